/*
 * Defines, in one translation unit, the Python conversions of the two execution records. Each
 * function forwards to the record's Codec, either reading a Python object into a FunctionExecution
 * or FunctionExecutionChunk or writing one back.
 */
#include "functions/executions/function_execution.hpp"

namespace velmora::functions::executions {

using serialization::Codec;
using serialization::PyRef;
using serialization::PyResult;

PyResult<FunctionExecution> function_execution_from_python(PyObject* object) {
  return Codec<FunctionExecution>::from_python(object);
}

PyResult<FunctionExecutionChunk> function_execution_chunk_from_python(PyObject* object) {
  return Codec<FunctionExecutionChunk>::from_python(object);
}

PyResult<PyRef> to_python(const FunctionExecution& execution) { return Codec<FunctionExecution>::to_python(execution); }

PyResult<PyRef> to_python(const FunctionExecutionChunk& chunk) { return Codec<FunctionExecutionChunk>::to_python(chunk); }

}  // namespace velmora::functions::executions

namespace velmora::serialization {

// These define here the out-of-line flattenable codecs that the header declares for both records,
// so their conversion code is compiled in this file only.
VELMORA_DEFINE_OUT_OF_LINE_FLATTENABLE_ALL_ROADS(functions::executions::FunctionExecution);
VELMORA_DEFINE_OUT_OF_LINE_FLATTENABLE_ALL_ROADS(functions::executions::FunctionExecutionChunk);

}  // namespace velmora::serialization
