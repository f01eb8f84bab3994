#include "python/binding/py_error.h"

#include <deque>
#include <vector>

namespace tabvell::py {
namespace {

// Whether `text` names the file `name`: holds it as a word of its own,
// with nothing but the start or end of the text, a blank, a quote, a
// bracket or a separator on either side ("got dir/ro", "'ro'"); the same
// letters inside a word ("ro" in "error") do not name it. -1 with an
// exception set on failure.
int names_the_file(PyObject* text, PyObject* name) {
  const Py_ssize_t size = PyUnicode_GetLength(text), length = PyUnicode_GetLength(name);
  if (size < 0 || length < 0) return -1;
  if (length == 0) return 1;
  auto one_of = [](Py_UCS4 c, const char* set) {
    for (; *set; ++set) {
      if (c == static_cast<Py_UCS4>(*set)) return true;
    }
    return false;
  };
  for (Py_ssize_t from = 0; from + length <= size;) {
    const Py_ssize_t at = PyUnicode_Find(text, name, from, size, 1);
    if (at == -2) return -1;
    if (at == -1) return 0;
    const Py_ssize_t end = at + length;
    const bool open = at == 0 || one_of(PyUnicode_ReadChar(text, at - 1), " '\"([");
    const bool close = end == size || one_of(PyUnicode_ReadChar(text, end), " '\")],;:");
    if (open && close) return 1;
    from = at + 1;
  }
  return 0;
}

// `message` (a new reference, stolen) followed by the file of the OSError
// `self` when it has one the message does not name already:
// "No worksheets to save: 'book.xlsx'".
PyObject* naming_the_file(PyObject* self, PyObject* message) {
  OwnedRef text = OwnedRef::steal(message);
  OwnedRef filename = OwnedRef::steal(PyObject_GetAttrString(self, "filename"));
  if (!text || !filename) return nullptr;
  if (filename.get() == Py_None || !PyUnicode_Check(text.get())) return text.release();
  // The name as the message quotes it: its bytes read as UTF-8, U+FFFD for
  // what is not (message_text below).
  OwnedRef bytes = PyBytes_Check(filename.get()) ? OwnedRef::new_ref(filename.get())
                   : PyUnicode_Check(filename.get()) ? OwnedRef::steal(PyUnicode_EncodeFSDefault(filename.get()))
                                                     : OwnedRef();
  if (PyErr_Occurred()) return nullptr;
  OwnedRef name = bytes ? OwnedRef::steal(PyUnicode_DecodeUTF8(PyBytes_AsString(bytes.get()),
                                                               PyBytes_Size(bytes.get()), "replace"))
                        : OwnedRef::steal(PyObject_Str(filename.get()));
  if (!name) return nullptr;
  const int named = names_the_file(text.get(), name.get());
  if (named < 0) return nullptr;
  if (named) return text.release();
  return PyUnicode_FromFormat("%U: %R", text.get(), filename.get());
}

// The interpreter gives an OSError that carries a filename the str()
// "[Errno None] <strerror>: '<filename>'" when it has no errno; a failure
// that is not the system's is one of the library's own texts, so the
// OSError raised for it is a final subclass whose str() is the message and
// the file. It has the base's name, so a traceback reads as the
// interpreter's own, and pickles as the base.
PyObject* exact_message_str(PyObject* self) { return naming_the_file(self, PyObject_GetAttrString(self, "strerror")); }

PyObject* pickled_as_base(PyObject* self, PyObject*) {
  OwnedRef base = OwnedRef::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(self)), "__base__"));
  OwnedRef number = OwnedRef::steal(PyObject_GetAttrString(self, "errno"));
  OwnedRef text = OwnedRef::steal(PyObject_GetAttrString(self, "strerror"));
  OwnedRef filename = OwnedRef::steal(PyObject_GetAttrString(self, "filename"));
  if (!base || !number || !text || !filename) return nullptr;
  return Py_BuildValue("O(OOO)", base.get(), number.get(), text.get(), filename.get());
}

PyMethodDef kExactMessageMethods[] = {
    {"__reduce__", &pickled_as_base, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot kExactMessageSlots[] = {
    {Py_tp_str, reinterpret_cast<void*>(&exact_message_str)},
    {Py_tp_methods, kExactMessageMethods},
    {0, nullptr},
};

// The subclass of `base` (borrowed; null with an exception set on failure).
// Made once per base under the interpreter lock and kept for the process.
PyObject* exact_message_subclass(PyObject* base) {
  struct Made {
    PyObject* base;
    PyObject* type;
  };
  static std::vector<Made> made;
  static std::deque<std::string> names;  // the specs' names outlive the types
  for (const Made& m : made) {
    if (m.base == base) return m.type;
  }
  OwnedRef name = OwnedRef::steal(PyType_GetName(reinterpret_cast<PyTypeObject*>(base)));
  const char* utf8 = name ? PyUnicode_AsUTF8AndSize(name.get(), nullptr) : nullptr;
  if (utf8 == nullptr) return nullptr;
  names.push_back(std::string("builtins.") + utf8);
  PyType_Spec spec{names.back().c_str(), 0, 0, Py_TPFLAGS_DEFAULT, kExactMessageSlots};
  PyObject* type = PyType_FromSpecWithBases(&spec, base);
  if (type == nullptr) return nullptr;
  made.push_back({base, type});
  return type;
}

// A message as a str. A message may quote what the caller gave (a file name
// that is not UTF-8, say): bytes that are no UTF-8 show as U+FFFD rather than
// turning the exception into a UnicodeDecodeError.
OwnedRef message_text(std::string_view message) {
  return OwnedRef::steal(PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
}

}  // namespace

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

PyError PyError::os_error(int error_number, std::string message, std::string filename) {
  PyError error(ErrorKind::kIOError, std::move(message));
  error.os_error_number_ = error_number;
  if (filename.empty()) return error;
  return std::move(error).with_filename(std::move(filename), false);
}

PyError PyError::with_filename(std::string filename, bool as_bytes) && {
  filename_ = std::move(filename);
  has_filename_ = true;
  filename_bytes_ = as_bytes;
  return std::move(*this);
}

void PyError::raise_with_filename() && {
  PyObject* type = nullptr;
  if (os_error_number_ != 0) {
    // The interpreter's own OSError: made from the number it picks its
    // subclass (FileNotFoundError, ...) and reads "[Errno N] <strerror>:
    // '<filename>'", as the failures of Python's own file calls do.
    type = PyExc_OSError;
  } else if (kind_ == ErrorKind::kReadError) {
    type = read_error_type();
  } else {
    type = exact_message_subclass(PyExc_OSError);
  }
  if (type == nullptr) return;
  const std::string& message = constant_ != nullptr ? std::string(constant_) : owned_;
  OwnedRef text = message_text(message);
  const auto size = static_cast<Py_ssize_t>(filename_.size());
  OwnedRef filename = !has_filename_  ? OwnedRef::new_ref(Py_None)
                      : filename_bytes_ ? OwnedRef::steal(PyBytes_FromStringAndSize(filename_.data(), size))
                                        : OwnedRef::steal(PyUnicode_DecodeFSDefaultAndSize(filename_.data(), size));
  OwnedRef number =
      os_error_number_ != 0 ? OwnedRef::steal(PyLong_FromLong(os_error_number_)) : OwnedRef::new_ref(Py_None);
  if (!text || !filename || !number) return;
  OwnedRef exception =
      OwnedRef::steal(PyObject_CallFunction(type, "OOO", number.get(), text.get(), filename.get()));
  if (!exception) return;
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.get())), exception.get());
}

bool PyError::is_type_error() const {
  if (kind_ == ErrorKind::kTypeError) return true;
  return kind_ == ErrorKind::kRaised && PyErr_GivenExceptionMatches(type_.get(), PyExc_TypeError);
}

bool PyError::is_overflow_error() const {
  if (kind_ == ErrorKind::kOverflowError) return true;
  return kind_ == ErrorKind::kRaised && PyErr_GivenExceptionMatches(type_.get(), PyExc_OverflowError);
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
    case ErrorKind::kMemoryError: return PyExc_MemoryError;
    case ErrorKind::kReadError: return read_error_type();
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
  if (os_error_number_ != 0 || (has_filename_ && (kind_ == ErrorKind::kIOError || kind_ == ErrorKind::kReadError))) {
    return std::move(*this).raise_with_filename();
  }
  PyObject* type = exception_type();
  if (type == nullptr) return;  // creating the fault type failed; its error is set
  if (constant_ != nullptr) return PyErr_SetString(type, constant_);
  OwnedRef text = message_text(owned_);
  if (text) PyErr_SetObject(type, text.get());
}

PyError lazy_index_error(std::string message) { return PyError(ErrorKind::kIndexError, std::move(message)); }
PyError lazy_value_error(std::string message) { return PyError(ErrorKind::kValueError, std::move(message)); }
PyError lazy_runtime_error(std::string message) { return PyError(ErrorKind::kRuntimeError, std::move(message)); }
PyError lazy_type_error(std::string message) { return PyError(ErrorKind::kTypeError, std::move(message)); }

PyError argument_error(const char* name, PyError error) {
  // An integer out of its parameter's range names the parameter too: a
  // call of several integers (a row and a column) says which one it was.
  const bool overflow = error.is_overflow_error();
  if (!error.is_type_error() && !overflow) return error;
  std::string text = "argument '";
  text += name;
  text += "': ";
  text += error.message();
  if (overflow) return PyError(ErrorKind::kOverflowError, std::move(text));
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
  // The package's class, tabvell.FaultException, so that a caller can catch
  // it by name: the package defines it once the module is imported, and is
  // found in the interpreter's table of imported modules (nothing is
  // imported while a fault is raised). A module loaded without the package
  // makes a class of the same name. Both are kept for the process, like
  // the classes of the module.
  static PyObject* package_type = nullptr;
  static PyObject* own_type = nullptr;
  if (package_type != nullptr) return package_type;
  PyObject* modules = PyImport_GetModuleDict();  // borrowed
  PyObject* package = modules != nullptr ? PyDict_GetItemString(modules, "tabvell") : nullptr;  // borrowed
  if (package != nullptr) {
    OwnedRef found = OwnedRef::steal(PyObject_GetAttrString(package, "FaultException"));
    if (found && PyType_Check(found.get()) &&
        PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(found.get()),
                         reinterpret_cast<PyTypeObject*>(PyExc_BaseException))) {
      package_type = found.release();
      return package_type;
    }
    PyErr_Clear();
  }
  if (own_type == nullptr) {
    own_type = PyErr_NewExceptionWithDoc(
        "tabvell.FaultException",
        "An internal fault inside the tabvell extension (a broken invariant, not a user error).",
        PyExc_BaseException, nullptr);
  }
  return own_type;
}

namespace {

// The read error's str(): the message and the file of one made with a
// filename (errno, message, filename), or BaseException's str() of one made
// with the message alone, never the "[Errno None] ..." form OSError gives
// the first.
PyObject* read_error_str(PyObject* self) {
  OwnedRef text = OwnedRef::steal(PyObject_GetAttrString(self, "strerror"));
  if (!text) return nullptr;
  if (text.get() != Py_None) return naming_the_file(self, text.release());
  auto base_str = reinterpret_cast<reprfunc>(
      PyType_GetSlot(reinterpret_cast<PyTypeObject*>(PyExc_BaseException), Py_tp_str));
  return base_str(self);
}

PyType_Slot kReadErrorSlots[] = {
    {Py_tp_str, reinterpret_cast<void*>(&read_error_str)},
    {Py_tp_doc, const_cast<char*>(
                    "The content given could not be read as a workbook (damaged, of an unknown format,\n"
                    "or encrypted). The same content raises it from Workbook.open, Workbook.from_bytes\n"
                    "and Workbook.from_csv_string; it is both an OSError and a ValueError, and from a\n"
                    "file its `filename` names the file.")},
    {0, nullptr},
};

}  // namespace

PyObject* read_error_type() {
  static PyObject* type = nullptr;
  if (type == nullptr) {
    OwnedRef bases = OwnedRef::steal(PyTuple_Pack(2, PyExc_OSError, PyExc_ValueError));
    if (!bases) return nullptr;
    PyType_Spec spec{"tabvell.WorkbookReadError", 0, 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, kReadErrorSlots};
    type = PyType_FromSpecWithBases(&spec, bases.get());
  }
  return type;
}

}  // namespace tabvell::py
