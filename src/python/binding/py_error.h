// The pending exception: what a method body returns when it fails. It keeps
// only the kind and the message (or an exception the interpreter already
// raised) and becomes a Python exception only when the guarded call raises it,
// so a failure that is handled in C++ costs no Python objects.
#pragma once

#include <Python.h>

#include <cstdint>
#include <string>

#include "base/result.h"
#include "python/binding/object_ref.h"

namespace tabvell::py {

enum class ErrorKind : std::uint8_t {
  kIndexError,
  kValueError,
  kRuntimeError,
  kIOError,  // the interpreter's OSError
  kTypeError,
  kOverflowError,
  kImportError,
  kMemoryError,
  kReadError,  // a workbook's content could not be read: both an OSError and a ValueError
  kFault,   // the binding layer's own fault exception (derived from BaseException)
  kRaised,  // an exception the interpreter raised, kept as it is
};

class PyError {
 public:
  PyError(ErrorKind kind, std::string message) : kind_(kind), owned_(std::move(message)) {}
  // A message with static storage: no allocation until it is raised.
  static PyError constant(ErrorKind kind, const char* text) {
    PyError error(kind, std::string());
    error.constant_ = text;
    return error;
  }
  // Takes the exception the interpreter has set (after a C API call failed)
  // and clears it. Without one, a fault saying so.
  static PyError fetch();
  // `outer` with `cause` as its __cause__ (both materialised now).
  static PyError chained(PyError outer, PyError cause);
  // A failure of the operating system: raised as the interpreter's own
  // OSError(error_number, message, filename), of the subclass it picks for
  // the number (FileNotFoundError, PermissionError, ...), whose str() reads
  // "[Errno 2] No such file or directory: 'book.xlsx'": `message` is the
  // system's description of the number, as os.strerror gives it.
  static PyError os_error(int error_number, std::string message, std::string filename);
  // The file an OSError (or a read error) concerned, set as its `filename`
  // without changing its str(): the path's bytes as the system takes them,
  // given back as bytes when the caller gave bytes, else as the str
  // os.fsdecode makes of them.
  PyError with_filename(std::string filename, bool as_bytes) &&;

  ErrorKind kind() const { return kind_; }
  // True for our TypeError and for a raised TypeError (or subclass).
  bool is_type_error() const;
  bool is_overflow_error() const;
  // The message as it would read in Python (str() of a raised exception).
  std::string message() const;
  // The Python exception type this error is raised as (borrowed).
  PyObject* exception_type() const;
  // Sets the Python exception; the error is spent afterwards.
  void raise() &&;

 private:
  void raise_with_filename() &&;

  ErrorKind kind_;
  std::string owned_;
  const char* constant_ = nullptr;
  int os_error_number_ = 0;  // kIOError of the operating system only
  bool has_filename_ = false;
  bool filename_bytes_ = false;
  std::string filename_;
  OwnedRef type_, value_, traceback_;  // kRaised only
};

template <class T>
using PyResult = ::tabvell::Result<T, PyError>;

PyError lazy_index_error(std::string message);
PyError lazy_value_error(std::string message);
PyError lazy_runtime_error(std::string message);
PyError lazy_type_error(std::string message);

// A TypeError or OverflowError raised while converting an argument reads
// "argument '<name>': <message>"; other errors pass unchanged.
PyError argument_error(const char* name, PyError error);

// Converts one argument and words a failure with the parameter's name:
// `TABVELL_TRY(path, argument("path", to_string(slot)));`
template <class T>
PyResult<T> argument(const char* name, PyResult<T> result) {
  if (!result) return ::tabvell::Err(argument_error(name, std::move(result).error()));
  return result;
}

// The name of an object's type as Python shows it ("int", "Workbook").
std::string type_name_of(PyObject* object);
// TypeError "'<type of object>' object cannot be converted to '<target>'",
// for receivers and arguments of the wrong type.
PyError conversion_error(PyObject* object, const char* target);

// The binding layer's fault exception type, created on first use and kept for
// the life of the process (borrowed; null with an exception set on failure).
PyObject* fault_exception_type();
// The exception of content that cannot be read as a workbook, however it
// was given (a file, bytes, CSV text): a subclass of both OSError (what a
// failed open raises) and ValueError (what a failed load from memory
// raises), as io.UnsupportedOperation is of both; from a file it names the
// file in `filename`, and its str() is the message and the file. Made like the
// fault type.
PyObject* read_error_type();
// The text a fault carries when the C++ fault has no message of its own.
inline constexpr const char* kGenericFaultText = "internal fault in the tabvell extension";

}  // namespace tabvell::py
