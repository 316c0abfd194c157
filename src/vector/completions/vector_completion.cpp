/*
 * Gives both vector completion records their Python road from one translation unit: each function
 * forwards to the `Codec` of its record, so reading and writing follow the `Model` descriptions in
 * the header and other units only need the declarations.
 */
#include "vector/completions/vector_completion.hpp"

namespace velmora::vector::completions {

using serialization::Codec;
using serialization::PyRef;
using serialization::PyResult;

PyResult<VectorCompletion> vector_completion_from_python(PyObject* object) {
  return Codec<VectorCompletion>::from_python(object);
}

PyResult<VectorCompletionChunk> vector_completion_chunk_from_python(PyObject* object) {
  return Codec<VectorCompletionChunk>::from_python(object);
}

PyResult<PyRef> to_python(const VectorCompletion& completion) { return Codec<VectorCompletion>::to_python(completion); }

PyResult<PyRef> to_python(const VectorCompletionChunk& chunk) { return Codec<VectorCompletionChunk>::to_python(chunk); }

}  // namespace velmora::vector::completions
