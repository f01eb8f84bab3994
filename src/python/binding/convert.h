// Conversions between Python objects and C++ values. Arguments: each
// converter refuses what the parameter's type does not accept (a TypeError,
// worded "argument '<name>': ..." by `argument`) or an integer out of the
// parameter's range (OverflowError). Results: new Python objects from plain
// C++ values.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "python/binding/object_ref.h"
#include "python/binding/py_error.h"

namespace tabvell::py {

// --- arguments --------------------------------------------------------------

// Why `object` gave no view: not a str, or a str with lone surrogates
// (whose exception is pending).
PyError str_view_error(PyObject* object);
// str only (subclasses included); the view lives as long as the object.
// In line: every method that takes an address or a name converts one.
inline PyResult<std::string_view> to_str_view(PyObject* object) {
  if (PyUnicode_CheckExact(object) || PyUnicode_Check(object)) {
    Py_ssize_t size = 0;
    if (const char* utf8 = PyUnicode_AsUTF8AndSize(object, &size)) {
      return std::string_view(utf8, static_cast<std::size_t>(size));
    }
  }
  return ::tabvell::Err(str_view_error(object));
}
PyResult<std::string> to_string(PyObject* object);
// Integers through the index protocol (int, bool, integer-like objects).
PyResult<std::int64_t> to_i64(PyObject* object);
PyResult<std::int32_t> to_i32(PyObject* object);
PyResult<std::uint64_t> to_u64(PyObject* object);  // unsigned machine word
PyResult<std::uint32_t> to_u32(PyObject* object);
PyResult<std::uint16_t> to_u16(PyObject* object);
PyResult<std::uint8_t> to_u8(PyObject* object);
// float, int and objects with __float__ or __index__; never parses a str.
PyResult<double> to_f64(PyObject* object);
// True and False only (and NumPy's boolean scalar).
PyResult<bool> to_bool(PyObject* object);
// A file path as the system takes it, as Python's open() takes one: str
// (encoded as os.fsencode does, so that the str os.fsdecode made of a name
// that is not UTF-8 comes back to that name), bytes, or an os.PathLike whose
// __fspath__ gives either. `as_bytes` keeps which the caller gave, for the
// exceptions that name the file.
struct FsPath {
  std::string native;
  bool as_bytes = false;
};
PyResult<FsPath> to_path(PyObject* object);

// The bytes of a bytes-like argument (bytes, bytearray, memoryview, any
// object exporting a C-contiguous buffer). A bytes object is read in place
// (it is immutable and the call holds it); any other buffer is copied, since
// nothing keeps its owner from changing or unmapping it while the bytes are
// read without the interpreter lock.
class BytesLike {
 public:
  BytesLike() = default;
  BytesLike(BytesLike&& other) noexcept
      : copy_(std::move(other.copy_)), view_(other.copied_ ? std::string_view(copy_) : other.view_),
        copied_(other.copied_) {}
  BytesLike& operator=(BytesLike&&) = delete;

  std::string_view view() const { return view_; }

 private:
  friend PyResult<BytesLike> to_bytes_like(PyObject* object);
  std::string copy_;
  std::string_view view_;
  bool copied_ = false;
};
PyResult<BytesLike> to_bytes_like(PyObject* object);

// The length of a sequence argument (anything but str), for to_list.
PyResult<Py_ssize_t> sequence_length(PyObject* object);
// An item of a sequence (new reference).
PyResult<OwnedRef> sequence_item(PyObject* sequence, Py_ssize_t index);

// A list argument: any sequence except str, each item converted.
template <class T>
PyResult<std::vector<T>> to_list(PyObject* object, PyResult<T> (*convert)(PyObject*)) {
  PyResult<Py_ssize_t> length = sequence_length(object);
  if (!length) return ::tabvell::Err(std::move(length).error());
  std::vector<T> values;
  // A sequence's __len__ may claim more than it yields: reserve within reason.
  values.reserve(static_cast<std::size_t>(*length < 4096 ? *length : 4096));
  for (Py_ssize_t i = 0; i < *length; ++i) {
    PyResult<OwnedRef> item = sequence_item(object, i);
    if (!item) return ::tabvell::Err(std::move(item).error());
    PyResult<T> value = convert(item->get());
    if (!value) return ::tabvell::Err(std::move(value).error());
    values.push_back(std::move(value).value());
  }
  return values;
}

// An optional parameter (default None): a missing argument or None is absent.
inline bool is_absent(PyObject* object) { return object == nullptr || object == Py_None; }

template <class T>
PyResult<std::optional<T>> to_optional(PyObject* object, PyResult<T> (*convert)(PyObject*)) {
  if (is_absent(object)) return std::optional<T>();
  PyResult<T> value = convert(object);
  if (!value) return ::tabvell::Err(std::move(value).error());
  return std::optional<T>(std::move(value).value());
}

// A name used as a dictionary key or attribute on every call: interned once,
// on first use (interpreter lock held), and kept for the process, so a
// look-up neither makes nor hashes a new string.
class InternedName {
 public:
  constexpr explicit InternedName(const char* text) : text_(text) {}
  const char* text() const { return text_; }
  // Borrowed; null with the error set when interning failed.
  PyObject* get() const;

 private:
  const char* text_;
  mutable PyObject* object_ = nullptr;
};

// The value under a key of a dict (or dict subclass) as a new reference, so
// that Python code run while it is converted cannot free it; empty when the
// key is missing.
PyResult<OwnedRef> dict_item(PyObject* dict, const InternedName& key);

// --- results ----------------------------------------------------------------

OwnedRef py_none();
OwnedRef py_bool(bool value);
PyResult<OwnedRef> py_int(std::int64_t value);
PyResult<OwnedRef> py_uint(std::uint64_t value);
PyResult<OwnedRef> py_float(double value);
// A str of UTF-8 text (a byte that is not UTF-8 becomes U+FFFD).
PyResult<OwnedRef> py_str(std::string_view utf8);
PyResult<OwnedRef> py_bytes(std::string_view data);
// A new list of `size` items, each stored by the caller with list_set.
PyResult<OwnedRef> py_list(std::size_t size);
void list_set(PyObject* list, std::size_t index, OwnedRef item);

template <class T>
PyResult<OwnedRef> to_py_list(std::span<const T> values, PyResult<OwnedRef> (*convert)(const T&)) {
  PyResult<OwnedRef> list = py_list(values.size());
  if (!list) return list;
  for (std::size_t i = 0; i < values.size(); ++i) {
    PyResult<OwnedRef> item = convert(values[i]);
    if (!item) return item;
    list_set(list->get(), i, std::move(item).value());
  }
  return list;
}

}  // namespace tabvell::py
