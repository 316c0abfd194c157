// Codecs compiled once. A large described type (a recursive union, a union of records that
// hold other large types) costs much compile time in every translation unit that reads it.
// Declaring its codec out of line keeps the description as the single source and moves the
// instantiation into one translation unit:
//
//   // in the header, after Model<T>:
//   VELMORA_OUT_OF_LINE_CODEC(fn::InputSchema);
//   // in one .cpp file:
//   VELMORA_DEFINE_OUT_OF_LINE_CODEC(fn::InputSchema);
//
// The codec reads and writes exactly as the described one (it forwards to it); readers of
// nested values that name the type go through the out-of-line functions too, so each type is
// instantiated once however deeply the types nest. Only the roads a type travels are compiled:
// the Python road always, the JSON road and the Python writer when asked for (a call of a
// road that was not asked for fails to link). Such a type cannot be a flattened member.
#pragma once

#include <type_traits>

#include "serialization/model.hpp"

namespace velmora::serialization {

template <class T>
using InlineCodec = DescribedCodec<T, std::remove_cvref_t<decltype(Model<T>::description)>>;

}  // namespace velmora::serialization

// Expands in namespace velmora::serialization.
#define VELMORA_OUT_OF_LINE_CODEC(T)                             \
  template <>                                                   \
  struct Codec<T> {                                             \
    template <class C>                                          \
    static ReadResult<C, T> read(const BufferedValue& value);   \
    template <class C>                                          \
    static ReadResult<C, T> take(BufferedValue& value);         \
    static PyResult<T> from_python(PyObject* object);           \
    static PyResult<PyRef> to_python(const T& value);           \
  }

// Expands in namespace velmora::serialization, in one .cpp file that includes the full
// descriptions of T and of everything T holds: the readers from Python objects and from
// buffered values on the Python road.
#define VELMORA_DEFINE_OUT_OF_LINE_CODEC(T)                                                           \
  template <class C>                                                                                  \
  ReadResult<C, T> Codec<T>::read(const BufferedValue& value) {                                       \
    return InlineCodec<T>::template read<C>(value);                                                   \
  }                                                                                                   \
  template <class C>                                                                                  \
  ReadResult<C, T> Codec<T>::take(BufferedValue& value) {                                             \
    return InlineCodec<T>::template take<C>(value);                                                   \
  }                                                                                                   \
  PyResult<T> Codec<T>::from_python(PyObject* object) { return InlineCodec<T>::from_python(object); } \
  template ReadResult<PyCarrier, T> Codec<T>::read<PyCarrier>(const BufferedValue&);                  \
  template ReadResult<PyCarrier, T> Codec<T>::take<PyCarrier>(BufferedValue&)

// Adds the readers of the JSON road (texts and expression results), for types read there.
#define VELMORA_DEFINE_OUT_OF_LINE_JSON_ROAD(T)                                          \
  template ReadResult<JsonCarrier, T> Codec<T>::read<JsonCarrier>(const BufferedValue&); \
  template ReadResult<JsonCarrier, T> Codec<T>::take<JsonCarrier>(BufferedValue&)

// Adds the Python writer, for types written back.
#define VELMORA_DEFINE_OUT_OF_LINE_WRITER(T) \
  PyResult<PyRef> Codec<T>::to_python(const T& value) { return InlineCodec<T>::to_python(value); }
