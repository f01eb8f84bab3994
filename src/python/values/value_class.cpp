/*
 * Holds the non-template ends of the attribute conversion: scalars, text and cell ranges become
 * Python objects here, and the container templates in the header call back into these overloads
 * for their elements. Failures travel as a PyResult error.
 */
#include "python/values/value_class.h"

namespace tabvell::py {

PyResult<OwnedRef> field_to_py(const std::string& value) { return py_str(value); }
PyResult<OwnedRef> field_to_py(bool value) { return py_bool(value); }
// One overload per width gives each integer type an exact match; without its own, a std::uint32_t
// argument would be ambiguous.
PyResult<OwnedRef> field_to_py(std::uint8_t value) { return py_uint(value); }
PyResult<OwnedRef> field_to_py(std::uint16_t value) { return py_uint(value); }
PyResult<OwnedRef> field_to_py(std::uint32_t value) { return py_uint(value); }
PyResult<OwnedRef> field_to_py(std::uint64_t value) { return py_uint(value); }
PyResult<OwnedRef> field_to_py(std::int16_t value) { return py_int(value); }
PyResult<OwnedRef> field_to_py(std::int32_t value) { return py_int(value); }
PyResult<OwnedRef> field_to_py(std::int64_t value) { return py_int(value); }
PyResult<OwnedRef> field_to_py(double value) { return py_float(value); }

PyResult<OwnedRef> field_to_py(const core::CellRange& range) {
  std::string text;
  core::cell_range_display(text, range);
  return py_str(text);
}

PyResult<OwnedRef> py_dict() {
  PyObject* dict = PyDict_New();
  if (dict == nullptr) return Err(PyError::fetch());
  return OwnedRef::steal(dict);
}

// PyDict_SetItem takes its own references, so key and value are still released here on return; an
// equal key is overwritten.
PyResult<void> dict_set(PyObject* dict, const std::string& key, OwnedRef value) {
  PyResult<OwnedRef> text = py_str(key);
  if (!text) return Err(std::move(text).error());
  if (PyDict_SetItem(dict, text->get(), value.get()) < 0) return Err(PyError::fetch());
  return {};
}

}  // namespace tabvell::py
