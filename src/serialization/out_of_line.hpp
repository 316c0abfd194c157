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
// road that was not asked for fails to link). The plain road (`read_plain`, `plain_rejects`,
// model.hpp) is forwarded always, so a type compiled once is read straight from plain objects
// wherever it stands rather than through a plain copy. A record or union that also stands
// flattened in other records declares its codec with VELMORA_OUT_OF_LINE_FLATTENABLE_CODEC and
// defines the flattened reader and the in-place writer with VELMORA_DEFINE_OUT_OF_LINE_FLATTENED.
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
    static bool read_plain(PyObject* object, T& out);           \
    static bool plain_rejects(PyObject* object);                \
    static PyResult<PyRef> to_python(const T& value);           \
  }

// The same for a record or union that is also read flattened from the entries an enclosing
// record kept, and written into the enclosing record's dict.
#define VELMORA_OUT_OF_LINE_FLATTENABLE_CODEC(T)                  \
  template <>                                                   \
  struct Codec<T> {                                             \
    template <class C>                                          \
    static ReadResult<C, T> read(const BufferedValue& value);   \
    template <class C>                                          \
    static ReadResult<C, T> take(BufferedValue& value);         \
    template <class C>                                          \
    static ReadResult<C, T> read_flattened(KeptEntries& kept);  \
    static PyResult<T> from_python(PyObject* object);           \
    static bool read_plain(PyObject* object, T& out);           \
    static bool plain_rejects(PyObject* object);                \
    static PyResult<PyRef> to_python(const T& value);           \
    static PyStatus write_into(PyObject* dict, const T& value); \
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
  bool Codec<T>::read_plain(PyObject* object, T& out) { return read_plain_with<InlineCodec<T>>(object, out); } \
  bool Codec<T>::plain_rejects(PyObject* object) { return plain_rejected_by<InlineCodec<T>>(object); } \
  template ReadResult<PyCarrier, T> Codec<T>::read<PyCarrier>(const BufferedValue&);                  \
  template ReadResult<PyCarrier, T> Codec<T>::take<PyCarrier>(BufferedValue&)

// Adds the readers of the JSON road (texts and expression results), for types read there.
#define VELMORA_DEFINE_OUT_OF_LINE_JSON_ROAD(T)                                          \
  template ReadResult<JsonCarrier, T> Codec<T>::read<JsonCarrier>(const BufferedValue&); \
  template ReadResult<JsonCarrier, T> Codec<T>::take<JsonCarrier>(BufferedValue&)

// Adds the Python writer, for types written back.
#define VELMORA_DEFINE_OUT_OF_LINE_WRITER(T) \
  PyResult<PyRef> Codec<T>::to_python(const T& value) { return InlineCodec<T>::to_python(value); }

// Adds the flattened reader (Python road) and the in-place writer of a flattenable type.
#define VELMORA_DEFINE_OUT_OF_LINE_FLATTENED(T)                                                  \
  template <class C>                                                                             \
  ReadResult<C, T> Codec<T>::read_flattened(KeptEntries& kept) {                                 \
    return InlineCodec<T>::template read_flattened<C>(kept);                                     \
  }                                                                                              \
  PyStatus Codec<T>::write_into(PyObject* dict, const T& value) {                                \
    return InlineCodec<T>::write_into(dict, value);                                              \
  }                                                                                              \
  template ReadResult<PyCarrier, T> Codec<T>::read_flattened<PyCarrier>(KeptEntries&)

// Adds the flattened reader of the JSON road, for flattenable types read there.
#define VELMORA_DEFINE_OUT_OF_LINE_FLATTENED_JSON_ROAD(T) \
  template ReadResult<JsonCarrier, T> Codec<T>::read_flattened<JsonCarrier>(KeptEntries&)

// Every road of a type: the Python road, the JSON road and the Python writer.
#define VELMORA_DEFINE_OUT_OF_LINE_ALL_ROADS(T) \
  VELMORA_DEFINE_OUT_OF_LINE_CODEC(T);          \
  VELMORA_DEFINE_OUT_OF_LINE_JSON_ROAD(T);      \
  VELMORA_DEFINE_OUT_OF_LINE_WRITER(T)

// Every road of a flattenable type, flattened reading and in-place writing included.
#define VELMORA_DEFINE_OUT_OF_LINE_FLATTENABLE_ALL_ROADS(T) \
  VELMORA_DEFINE_OUT_OF_LINE_ALL_ROADS(T)                   \
  VELMORA_DEFINE_OUT_OF_LINE_FLATTENED(T);                  \
  VELMORA_DEFINE_OUT_OF_LINE_FLATTENED_JSON_ROAD(T)
