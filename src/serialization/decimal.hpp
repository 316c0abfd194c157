// Fixed-point decimals in the model (costs, weights, scores, task outputs): read from any
// integer exactly and from floats by the decimal type's float conversion; written to Python
// as floats by the decimal type's float conversion.
#pragma once

#include <velmora/decimal/decimal.hpp>

#include "serialization/model.hpp"

namespace velmora::serialization {

using decimal::Decimal;

// `read_decimal`: integers of every kind exactly; floats by the float conversion ("Error
// while converting to Decimal" for NaN, the infinities and magnitudes of 2^96 or more);
// anything else, a text holding a number included, "invalid type: {}, expected a number".
template <class C>
ReadResult<C, Decimal> read_decimal(const BufferedValue& value) {
  if (value.is_unsigned()) return Decimal::from_u64(value.as_unsigned());
  if (value.is_signed()) return Decimal::from_i64(value.as_signed());
  if (value.is_float()) {
    if (auto d = Decimal::from_f64(value.as_float())) return *d;
    return fail<C>(std::string(decimal::kConversionErrorText));
  }
  return fail_invalid_type<C>(value, "a number");
}

// `read_decimal_from_python`: an int from -2^63 to 2^64 - 1 exactly, a float by the float
// conversion; None, booleans, texts and every other object fail with the invalid-type text
// expecting "a number".
PyResult<Decimal> read_decimal_from_python(PyObject* object);

template <>
struct Codec<Decimal> {
  template <class C>
  static ReadResult<C, Decimal> read(const BufferedValue& value) {
    return read_decimal<C>(value);
  }
  static PyResult<Decimal> from_python(PyObject* object) { return read_decimal_from_python(object); }
  // An exact float or int as its copy reads (an int out of the 64-bit ranges fails to copy).
  static bool read_plain(PyObject* object, Decimal& out) {
    if (PyFloat_CheckExact(object)) {
      const std::optional<Decimal> d = Decimal::from_f64(PyFloat_AsDouble(object));
      if (!d) return false;
      out = *d;
      return true;
    }
    if (!PyLong_CheckExact(object)) return read_plain_buffered<Codec>(object, out);
    const Int64Value v = int64_value(object);
    switch (v.kind) {
      case Int64Value::Kind::unsigned_value: out = Decimal::from_u64(v.u); return true;
      case Int64Value::Kind::signed_value: out = Decimal::from_i64(v.s); return true;
      default: PyErr_Clear(); return false;
    }
  }
  static PyResult<PyRef> to_python(const Decimal& value) { return write_float(value.to_f64()); }
  static PyResult<PyRef> to_python_like(const Decimal& value, PyObject* like) {
    const double v = value.to_f64();
    return shared_or(is_float_of(like, v), like, [&] { return write_float(v); });
  }
};

}  // namespace velmora::serialization
