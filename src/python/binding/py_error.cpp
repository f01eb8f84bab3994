#include "python/binding/py_error.h"

namespace tabvell::py {

PyError PyError::fetch() {
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  if (type == nullptr) {
    return PyError::constant(ErrorKind::kFault, "a Python call failed without setting an exception");
  }
  PyErr_NormalizeException(&type, &value, &traceback);
  PyError error(ErrorKind::kRaised, std::string());
  error.type_ = OwnedRef::steal(type);
  error.value_ = OwnedRef::steal(value);
  error.traceback_ = OwnedRef::steal(traceback);
  return error;
}

PyError PyError::chained(PyError outer, PyError cause) {
  std::move(cause).raise();
  PyError inner = fetch();
  std::move(outer).raise();
  PyError result = fetch();
  if (result.kind_ == ErrorKind::kRaised && result.value_ && inner.kind_ == ErrorKind::kRaised &&
      inner.value_) {
    PyException_SetCause(result.value_.get(), inner.value_.release());  // steals
  }
  return result;
}

bool PyError::is_type_error() const {
  if (kind_ == ErrorKind::kTypeError) return true;
  return kind_ == ErrorKind::kRaised && PyErr_GivenExceptionMatches(type_.get(), PyExc_TypeError);
}

std::string PyError::message() const {
  if (kind_ != ErrorKind::kRaised) return constant_ != nullptr ? std::string(constant_) : owned_;
  if (!value_) return std::string();
  OwnedRef text = OwnedRef::steal(PyObject_Str(value_.get()));
  Py_ssize_t size = 0;
  const char* utf8 = text ? PyUnicode_AsUTF8AndSize(text.get(), &size) : nullptr;
  if (utf8 == nullptr) {
    PyErr_Clear();  // the message is best effort; the error itself stays intact
    return std::string();
  }
  return std::string(utf8, static_cast<size_t>(size));
}

PyObject* PyError::exception_type() const {
  switch (kind_) {
    case ErrorKind::kIndexError: return PyExc_IndexError;
    case ErrorKind::kValueError: return PyExc_ValueError;
    case ErrorKind::kRuntimeError: return PyExc_RuntimeError;
    case ErrorKind::kIOError: return PyExc_OSError;
    case ErrorKind::kTypeError: return PyExc_TypeError;
    case ErrorKind::kOverflowError: return PyExc_OverflowError;
    case ErrorKind::kImportError: return PyExc_ImportError;
    case ErrorKind::kFault: return fault_exception_type();
    case ErrorKind::kRaised: return type_.get();
  }
  return PyExc_SystemError;
}

void PyError::raise() && {
  if (kind_ == ErrorKind::kRaised) {
    PyErr_Restore(type_.release(), value_.release(), traceback_.release());
    return;
  }
  PyObject* type = exception_type();
  if (type == nullptr) return;  // creating the fault type failed; its error is set
  PyErr_SetString(type, constant_ != nullptr ? constant_ : owned_.c_str());
}

PyError lazy_index_error(std::string message) { return PyError(ErrorKind::kIndexError, std::move(message)); }
PyError lazy_value_error(std::string message) { return PyError(ErrorKind::kValueError, std::move(message)); }
PyError lazy_runtime_error(std::string message) { return PyError(ErrorKind::kRuntimeError, std::move(message)); }
PyError lazy_io_error(std::string message) { return PyError(ErrorKind::kIOError, std::move(message)); }
PyError lazy_type_error(std::string message) { return PyError(ErrorKind::kTypeError, std::move(message)); }
PyError lazy_overflow_error(std::string message) { return PyError(ErrorKind::kOverflowError, std::move(message)); }

PyError argument_error(const char* name, PyError error) {
  if (!error.is_type_error()) return error;
  std::string text = "argument '";
  text += name;
  text += "': ";
  text += error.message();
  return lazy_type_error(std::move(text));
}

std::string type_name_of(PyObject* object) {
  OwnedRef name = OwnedRef::steal(PyType_GetName(Py_TYPE(object)));
  Py_ssize_t size = 0;
  const char* utf8 = name ? PyUnicode_AsUTF8AndSize(name.get(), &size) : nullptr;
  if (utf8 == nullptr) {
    PyErr_Clear();
    return "?";
  }
  return std::string(utf8, static_cast<std::size_t>(size));
}

PyError conversion_error(PyObject* object, const char* target) {
  std::string text = "'";
  text += type_name_of(object);
  text += "' object cannot be converted to '";
  text += target;
  text += '\'';
  return lazy_type_error(std::move(text));
}

PyObject* fault_exception_type() {
  // Created under the interpreter lock and never released: a process-wide
  // type, like the classes of the module.
  static PyObject* type = nullptr;
  if (type == nullptr) {
    type = PyErr_NewExceptionWithDoc(
        "tabvell_runtime.FaultException",
        "An internal fault inside the tabvell extension (a broken invariant, not a user error).",
        PyExc_BaseException, nullptr);
  }
  return type;
}

}  // namespace tabvell::py
