// A described record or union whose codec is compiled once, in the source file that owns the
// type, instead of in every file that reads or writes it. For the large records (an agent
// base has up to 27 fields, each a reader on two roads) this keeps the many users of a type,
// such as the unions that try it, cheap to compile.
//
//   // header, in namespace velmora::serialization right after the Model:
//   VELMORA_SEPARATE_CODEC(agent::openrouter::AgentBase);
//   // the type's source file, once:
//   #include "serialization/separate_codec_definitions.hpp"
//   VELMORA_SEPARATE_CODEC_DEFINITIONS(openrouter::AgentBase);
//
// The codec is the description's own (same texts, same forms); only where it is compiled
// changes. Both error carriers are compiled.
#pragma once

#include "serialization/model.hpp"

namespace velmora::serialization {

struct KeptEntry;
using KeptEntries = std::vector<KeptEntry>;

template <class T>
struct SeparateCodec {
  template <class C>
  static ReadResult<C, T> read(const BufferedValue& value);
  template <class C>
  static ReadResult<C, T> take(BufferedValue& value);
  template <class C>
  static ReadResult<C, T> read_flattened(KeptEntries& kept);
  static PyResult<T> from_python(PyObject* object);
  static PyResult<PyRef> to_python(const T& value);
  static PyStatus write_into(PyObject* dict, const T& value);
};

}  // namespace velmora::serialization

// Used inside namespace velmora::serialization, right after the type's Model.
#define VELMORA_SEPARATE_CODEC(Type) \
  template <>                        \
  struct Codec<Type> : SeparateCodec<Type> {}
