/*
 * Converts values both ways between Python objects and C++ at the edge of the binding. The to_
 * functions check an argument's type and range and return a value or a PyError inside a PyResult,
 * while the py_ functions build new objects and hand back owned references. Signed integers and
 * the narrow unsigned ones share one range check; the 64-bit unsigned one has its own path. When
 * an interpreter call fails, its pending exception is either fetched into the result or cleared
 * before another answer is given. All of it calls the C API, so the caller must hold the GIL.
 */
#include "python/binding/convert.h"

#include <limits>

namespace tabvell::py {
namespace {

PyError out_of_range() {
  return PyError::constant(ErrorKind::kOverflowError, "out of range integral type conversion attempted");
}

// An integer through the index protocol, checked against [low, high].
PyResult<long long> to_integer_in(PyObject* object, long long low, long long high) {
  // Accepts int and whatever has __index__, so True gives 1, while a float such as 3.0 raises
  // TypeError instead of being truncated.
  OwnedRef index = OwnedRef::steal(PyNumber_Index(object));
  if (!index) return Err(PyError::fetch());
  int overflow = 0;
  long long value = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
  // The overflow flag comes without a pending exception, so the error is made here and not
  // fetched.
  if (overflow != 0) return Err(out_of_range());
  // -1 is also a valid value; only a pending exception makes it a failure.
  if (value == -1 && PyErr_Occurred()) return Err(PyError::fetch());
  if (value < low || value > high) return Err(out_of_range());
  return value;
}

InternedName kModuleAttribute("__module__"), kNameAttribute("__name__"), kFspathAttribute("__fspath__");

// NumPy's boolean scalar, recognised by its type's module and name.
bool is_numpy_bool(PyObject* object) {
  // Comparing names on the type avoids importing NumPy, so the test also works where it is not
  // installed.
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(object));
  PyObject* module_key = kModuleAttribute.get();
  PyObject* name_key = kNameAttribute.get();
  if (module_key == nullptr || name_key == nullptr) {
    // A failed look-up counts as "not a NumPy boolean". The exception must be cleared, because
    // to_bool goes on to return its own error.
    PyErr_Clear();
    return false;
  }
  OwnedRef module = OwnedRef::steal(PyObject_GetAttr(type, module_key));
  OwnedRef name = OwnedRef::steal(PyObject_GetAttr(type, name_key));
  if (!module || !name) {
    PyErr_Clear();
    return false;
  }
  // The UTF-8 text belongs to the str objects, so module and name must outlive the comparison
  // below.
  const char* m = PyUnicode_Check(module.get()) ? PyUnicode_AsUTF8AndSize(module.get(), nullptr) : nullptr;
  const char* n = PyUnicode_Check(name.get()) ? PyUnicode_AsUTF8AndSize(name.get(), nullptr) : nullptr;
  if (m == nullptr || n == nullptr) {
    PyErr_Clear();
    return false;
  }
  std::string_view mv(m), nv(n);
  // The scalar type is called bool_ in some NumPy releases and bool in others.
  return mv == "numpy" && (nv == "bool_" || nv == "bool");
}

}  // namespace

// For a str, the exception from the failed UTF-8 conversion must still be pending when this is
// called.
PyError str_view_error(PyObject* object) {
  if (!PyUnicode_Check(object)) return conversion_error(object, "str");
  return PyError::fetch();  // lone surrogates
}

PyResult<std::string> to_string(PyObject* object) {
  PyResult<std::string_view> view = to_str_view(object);
  if (!view) return Err(std::move(view).error());
  return std::string(*view);
}

PyResult<std::int64_t> to_i64(PyObject* object) {
  PyResult<long long> v = to_integer_in(object, std::numeric_limits<std::int64_t>::min(),
                                        std::numeric_limits<std::int64_t>::max());
  if (!v) return Err(std::move(v).error());
  return static_cast<std::int64_t>(*v);
}

PyResult<std::int32_t> to_i32(PyObject* object) {
  PyResult<long long> v = to_integer_in(object, std::numeric_limits<std::int32_t>::min(),
                                        std::numeric_limits<std::int32_t>::max());
  if (!v) return Err(std::move(v).error());
  return static_cast<std::int32_t>(*v);
}

// Does not use to_integer_in, because the upper half of the range, from 2**63 on, does not fit a
// long long.
PyResult<std::uint64_t> to_u64(PyObject* object) {
  OwnedRef index = OwnedRef::steal(PyNumber_Index(object));
  if (!index) return Err(PyError::fetch());
  // The interpreter's own OverflowError texts for negative and too large.
  unsigned long long value = PyLong_AsUnsignedLongLong(index.get());
  // The error marker equals 2**64 - 1, itself a valid argument, so the pending exception decides.
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return Err(PyError::fetch());
  return static_cast<std::uint64_t>(value);
}

PyResult<std::uint32_t> to_u32(PyObject* object) {
  PyResult<long long> v = to_integer_in(object, 0, std::numeric_limits<std::uint32_t>::max());
  if (!v) return Err(std::move(v).error());
  return static_cast<std::uint32_t>(*v);
}

PyResult<std::uint16_t> to_u16(PyObject* object) {
  PyResult<long long> v = to_integer_in(object, 0, std::numeric_limits<std::uint16_t>::max());
  if (!v) return Err(std::move(v).error());
  return static_cast<std::uint16_t>(*v);
}

// 255 passes; 256 and -1 fit a long long but fail the range check, giving the same OverflowError
// as 2**70.
PyResult<std::uint8_t> to_u8(PyObject* object) {
  PyResult<long long> v = to_integer_in(object, 0, std::numeric_limits<std::uint8_t>::max());
  if (!v) return Err(std::move(v).error());
  return static_cast<std::uint8_t>(*v);
}

// Integers are accepted too, so 3 gives 3.0. NaN and the infinities pass through unchanged.
PyResult<double> to_f64(PyObject* object) {
  double value = PyFloat_AsDouble(object);
  if (value == -1.0 && PyErr_Occurred()) return Err(PyError::fetch());
  return value;
}

// Strict on purpose of type, not truth: 0, 1, None and "" are refused. Identity is enough for
// Python's own booleans, as there is one object for each.
PyResult<bool> to_bool(PyObject* object) {
  if (object == Py_True) return true;
  if (object == Py_False) return false;
  if (is_numpy_bool(object)) {
    int truth = PyObject_IsTrue(object);
    if (truth < 0) return Err(PyError::fetch());
    return truth != 0;
  }
  return Err(conversion_error(object, "bool"));
}

namespace {

// A path reaches the operating system as a C string, which would end at a
// NUL: "report.csv\0.xlsx" would be saved as a CSV file named report.csv
// holding a zip. Such a path is refused, as open() refuses it.
PyResult<std::string> without_nul(PyResult<std::string> path) {
  if (path && path->find('\0') != std::string::npos) return Err(lazy_value_error("embedded null byte"));
  return path;
}

}  // namespace

PyResult<FsPath> to_path(PyObject* object) {
  OwnedRef path;
  if (PyUnicode_Check(object) || PyBytes_Check(object)) {
    path = OwnedRef::new_ref(object);
  } else {
    PyObject* fspath = kFspathAttribute.get();
    if (fspath == nullptr) return Err(PyError::fetch());
    // The type is tested, not the instance, because PyOS_FSPath also looks __fspath__ up on the
    // type.
    if (!PyObject_HasAttr(reinterpret_cast<PyObject*>(Py_TYPE(object)), fspath)) {
      return Err(conversion_error(object, "PathLike"));
    }
    path = OwnedRef::steal(PyOS_FSPath(object));
    if (!path) return Err(PyError::fetch());
  }
  FsPath out;
  // Must be read before the next line, which moves path away when it already holds bytes.
  out.as_bytes = PyBytes_Check(path.get());
  // A str is encoded with the interpreter's file system encoding and error handler, as its own
  // file functions do.
  OwnedRef encoded = out.as_bytes ? std::move(path) : OwnedRef::steal(PyUnicode_EncodeFSDefault(path.get()));
  if (!encoded) return Err(PyError::fetch());
  char* data = nullptr;
  Py_ssize_t size = 0;
  // Asking for the size makes the call accept embedded NULs, and the string built with that size
  // keeps them for without_nul to find.
  if (PyBytes_AsStringAndSize(encoded.get(), &data, &size) < 0) return Err(PyError::fetch());
  TABVELL_TRY(native, without_nul(std::string(data, static_cast<std::size_t>(size))));
  out.native = std::move(native);
  return out;
}

// A bytes object is viewed in place, so it must stay alive as long as the view is used. Other
// buffers, such as a bytearray, are copied because their contents can change later.
PyResult<BytesLike> to_bytes_like(PyObject* object) {
  BytesLike bytes;
  if (PyBytes_Check(object)) {
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(object, &data, &size) < 0) return Err(PyError::fetch());
    bytes.view_ = std::string_view(data, static_cast<std::size_t>(size));
    return bytes;
  }
  if (!PyObject_CheckBuffer(object)) return Err(conversion_error(object, "bytes"));
  Py_buffer buffer;
  // A buffer that is not C-contiguous raises the interpreter's BufferError.
  if (PyObject_GetBuffer(object, &buffer, PyBUF_SIMPLE) < 0) return Err(PyError::fetch());
  bytes.copy_.assign(static_cast<const char*>(buffer.buf), static_cast<std::size_t>(buffer.len));
  PyBuffer_Release(&buffer);
  bytes.copied_ = true;
  bytes.view_ = bytes.copy_;
  return bytes;
}

PyResult<Py_ssize_t> sequence_length(PyObject* object) {
  // A str is a sequence to the interpreter, so without this test "abc" would pass as a list of
  // three items.
  if (PyUnicode_Check(object)) return Err(conversion_error(object, "list"));
  if (!PySequence_Check(object)) return Err(conversion_error(object, "Sequence"));
  Py_ssize_t length = PySequence_Size(object);
  if (length < 0) return Err(PyError::fetch());
  return length;
}

// The length may be out of date by now, since Python code can shrink the sequence between calls;
// the IndexError is then returned.
PyResult<OwnedRef> sequence_item(PyObject* sequence, Py_ssize_t index) {
  OwnedRef item = OwnedRef::steal(PySequence_GetItem(sequence, index));
  if (!item) return Err(PyError::fetch());
  return item;
}

// Makes the string on first use and returns the same borrowed pointer afterwards. Null means an
// exception is pending, and the next call tries again.
PyObject* InternedName::get() const {
  if (object_ == nullptr) object_ = PyUnicode_InternFromString(text_);
  return object_;
}

PyResult<OwnedRef> dict_item(PyObject* dict, const InternedName& key) {
  PyObject* name = key.get();
  if (name == nullptr) return Err(PyError::fetch());
  PyObject* value = PyDict_GetItemWithError(dict, name);  // borrowed
  // A null without an exception just means the key is absent; it is passed on to new_ref and not
  // reported as a KeyError.
  if (value == nullptr && PyErr_Occurred() != nullptr) return Err(PyError::fetch());
  return OwnedRef::new_ref(value);
}

OwnedRef py_none() { return OwnedRef::new_ref(Py_None); }
OwnedRef py_bool(bool value) { return OwnedRef::new_ref(value ? Py_True : Py_False); }

// Takes ownership of a new reference, so a borrowed one must not be passed. Null means the call
// that made the object left an exception pending.
static PyResult<OwnedRef> checked(PyObject* object) {
  if (object == nullptr) return Err(PyError::fetch());
  return OwnedRef::steal(object);
}

PyResult<OwnedRef> py_int(std::int64_t value) { return checked(PyLong_FromLongLong(value)); }
PyResult<OwnedRef> py_uint(std::uint64_t value) { return checked(PyLong_FromUnsignedLongLong(value)); }
PyResult<OwnedRef> py_float(double value) { return checked(PyFloat_FromDouble(value)); }
PyResult<OwnedRef> py_str(std::string_view utf8) {
  // Text inside is UTF-8; should a byte that is not ever come through, the
  // caller gets U+FFFD in its place rather than a UnicodeDecodeError for a
  // value it only wanted to read.
  return checked(PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "replace"));
}
PyResult<OwnedRef> py_bytes(std::string_view data) {
  return checked(PyBytes_FromStringAndSize(data.data(), static_cast<Py_ssize_t>(data.size())));
}
// The slots start out null; fill each one with list_set before Python code can see the list.
PyResult<OwnedRef> py_list(std::size_t size) { return checked(PyList_New(static_cast<Py_ssize_t>(size))); }

// The index must be below the size the list was made with, as setting an item does not grow it.
void list_set(PyObject* list, std::size_t index, OwnedRef item) {
  PyList_SetItem(list, static_cast<Py_ssize_t>(index), item.release());  // steals the item
}

}  // namespace tabvell::py
