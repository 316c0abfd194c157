#include "serialization/decimal.hpp"

namespace velmora::serialization {

PyResult<Decimal> read_decimal_from_python(PyObject* object) {
  if (PyFloat_Check(object)) {
    if (auto d = Decimal::from_f64(PyFloat_AsDouble(object))) return *d;
    return Err{ConversionError::message(std::string(decimal::kConversionErrorText))};
  }
  std::string description;
  if (PyLong_Check(object) && !PyBool_Check(object)) {
    const unsigned long long u = PyLong_AsUnsignedLongLong(object);
    if (!(u == static_cast<unsigned long long>(-1) && PyErr_Occurred())) return Decimal::from_u64(u);
    PyErr_Clear();
    const long long s = PyLong_AsLongLong(object);
    if (!(s == -1 && PyErr_Occurred())) return Decimal::from_i64(s);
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
