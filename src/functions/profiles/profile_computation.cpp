/*
 * Defines the four Python conversions the header declares: reading either record, unary or chunk,
 * from a Python object and writing either back. Each forwards to the codec that the record's Model
 * description drives, so that codec code is instantiated here.
 */
#include "functions/profiles/profile_computation.hpp"

namespace velmora::functions::profiles {

using serialization::Codec;
using serialization::PyRef;
using serialization::PyResult;

PyResult<FunctionProfileComputation> function_profile_computation_from_python(PyObject* object) {
  return Codec<FunctionProfileComputation>::from_python(object);
}

PyResult<FunctionProfileComputationChunk> function_profile_computation_chunk_from_python(PyObject* object) {
  return Codec<FunctionProfileComputationChunk>::from_python(object);
}

PyResult<PyRef> to_python(const FunctionProfileComputation& computation) {
  return Codec<FunctionProfileComputation>::to_python(computation);
}

PyResult<PyRef> to_python(const FunctionProfileComputationChunk& chunk) {
  return Codec<FunctionProfileComputationChunk>::to_python(chunk);
}

}  // namespace velmora::functions::profiles
