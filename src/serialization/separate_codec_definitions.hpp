// The definitions behind VELMORA_SEPARATE_CODEC (separate_codec.hpp), included only by the
// source file that owns the type.
#pragma once

#include "serialization/engine.hpp"
#include "serialization/separate_codec.hpp"

namespace velmora::serialization {

// Names the codec that the type's description selects, directly: Codec<T> is the SeparateCodec
// specialisation itself, so forwarding to Codec<T> would call these same functions again without
// end.
template <class T>
using OwnCodec = DescribedCodec<T, std::remove_cvref_t<decltype(Model<T>::description)>>;

// Each member forwards unchanged to OwnCodec, so the texts and forms are those of the
// description's own codec. Only the file that includes this header sees these bodies.
template <class T>
template <class C>
ReadResult<C, T> SeparateCodec<T>::read(const BufferedValue& value) {
  return OwnCodec<T>::template read<C>(value);
}
template <class T>
template <class C>
ReadResult<C, T> SeparateCodec<T>::take(BufferedValue& value) {
  return OwnCodec<T>::template take<C>(value);
}
template <class T>
template <class C>
ReadResult<C, T> SeparateCodec<T>::read_flattened(KeptEntries& kept) {
  return OwnCodec<T>::template read_flattened<C>(kept);
}
template <class T>
PyResult<T> SeparateCodec<T>::from_python(PyObject* object) {
  return OwnCodec<T>::from_python(object);
}
template <class T>
PyResult<PyRef> SeparateCodec<T>::to_python(const T& value) {
  return OwnCodec<T>::to_python(value);
}
template <class T>
PyStatus SeparateCodec<T>::write_into(PyObject* dict, const T& value) {
  return OwnCodec<T>::write_into(dict, value);
}

}  // namespace velmora::serialization

// An explicit instantiation of the class leaves member templates uninstantiated. This macro
// therefore instantiates read, take and read_flattened for one carrier, so that other files can
// link against them.
#define VELMORA_SEPARATE_CODEC_FOR_CARRIER(Type, Carrier)                                                       \
  template velmora::serialization::ReadResult<velmora::serialization::Carrier, Type>                            \
  velmora::serialization::SeparateCodec<Type>::read<velmora::serialization::Carrier>(                           \
      const velmora::serialization::BufferedValue&);                                                            \
  template velmora::serialization::ReadResult<velmora::serialization::Carrier, Type>                            \
  velmora::serialization::SeparateCodec<Type>::take<velmora::serialization::Carrier>(                           \
      velmora::serialization::BufferedValue&);                                                                  \
  template velmora::serialization::ReadResult<velmora::serialization::Carrier, Type>                            \
  velmora::serialization::SeparateCodec<Type>::read_flattened<velmora::serialization::Carrier>(                 \
      velmora::serialization::KeptEntries&)

// Use this once, in the type's source file. Instantiating the class defines from_python, to_python
// and write_into, and the two carrier lines define the readers for PyCarrier and JsonCarrier only.
#define VELMORA_SEPARATE_CODEC_DEFINITIONS(Type)                      \
  template struct velmora::serialization::SeparateCodec<Type>;        \
  VELMORA_SEPARATE_CODEC_FOR_CARRIER(Type, PyCarrier);                \
  VELMORA_SEPARATE_CODEC_FOR_CARRIER(Type, JsonCarrier)
