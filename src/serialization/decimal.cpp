/*
 * Reads a Python object into a Decimal: a float by the decimal type's float conversion, an int
 * within the signed or unsigned 64-bit range exactly; a wider int and every other object fail with
 * the invalid-type text expecting "a number".
 */
#include "serialization/decimal.hpp"

namespace velmora::serialization {

PyResult<Decimal> read_decimal_from_python(PyObject* object) {
  if (PyFloat_Check(object)) {
    if (auto d = Decimal::from_f64(PyFloat_AsDouble(object))) return *d;
    return Err{ConversionError::message(std::string(decimal::kConversionErrorText))};
  }
  std::string description;
  // Booleans are Python ints, so they are excluded here and reach the invalid-type failure.
  if (PyLong_Check(object) && !PyBool_Check(object)) {
    const Int64Value v = int64_value(object);
    if (v.kind == Int64Value::Kind::unsigned_value) return Decimal::from_u64(v.u);
    if (v.kind == Int64Value::Kind::signed_value) return Decimal::from_i64(v.s);
    PyErr_Clear();
    auto wide = wide_integer_description(object);
    if (!wide) return wide.take_error();
    description = std::move(wide).value();
  } else {
    // Every other object is described by its buffered form.
    auto buffered = BufferedValue::from_python(object);
    if (!buffered) return buffered.take_error();
    description = serialization::describe(buffered.value(), Wording::python);
  }
  return Err{ConversionError::message(invalid_type(description, "a number"))};
}

}  // namespace velmora::serialization
