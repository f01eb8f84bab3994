#include "python/errors.h"

#include "base/os_error.h"

namespace tabvell::py {
namespace {

using C = ErrorCode;

constexpr int kind_of(C code) { return static_cast<int>(code); }

// An encrypted workbook opened without a password: the way to open it.
constexpr const char* kOpenWithPassword = "; open it with Workbook.open_with_password(path, password)";
constexpr const char* kBytesWithPassword =
    "; save the bytes to a file and open it with Workbook.open_with_password(path, password)";

constexpr ErrorRoute kRoutes[] = {
    {Failure::kMissing, kAnyKind, ErrorKind::kIndexError, ""},
    {Failure::kBadInput, kAnyKind, ErrorKind::kValueError, ""},
    {Failure::kChange, kAnyKind, ErrorKind::kRuntimeError, ""},
    // A drawing index or path that names no drawing is missing; anything
    // else a drawing change refuses is the value given.
    {Failure::kDrawingChange, kind_of(C::NotFound), ErrorKind::kIndexError, ""},
    {Failure::kDrawingChange, kAnyKind, ErrorKind::kValueError, ""},
    {Failure::kLock, kAnyKind, ErrorKind::kRuntimeError, ""},
    // A calculation refuses an option out of its range as the value given;
    // any other refusal is the workbook's.
    {Failure::kCalculation, kind_of(C::InvalidArgument), ErrorKind::kValueError, ""},
    // Running out of memory is MemoryError wherever it happens, as the
    // binding layer raises it for an allocation that fails in a call.
    {Failure::kCalculation, kind_of(C::OutOfMemory), ErrorKind::kMemoryError, ""},
    {Failure::kCalculation, kAnyKind, ErrorKind::kRuntimeError, ""},
    // Content that is no workbook raises one exception however it came: a
    // file, bytes or CSV text. It is an OSError, as a failed open is, and a
    // ValueError, as a failed load from memory is; the loads keep their own
    // words before the text. A failure of the system stays its OSError; an
    // argument the caller gave wrong is a ValueError.
    {Failure::kOpen, kind_of(C::Io), ErrorKind::kReadError, ""},
    {Failure::kOpen, kind_of(C::NotAWorkbook), ErrorKind::kReadError, ""},
    {Failure::kOpen, kind_of(C::Corrupt), ErrorKind::kReadError, ""},
    {Failure::kOpen, kind_of(C::Unsupported), ErrorKind::kReadError, ""},
    {Failure::kOpen, kind_of(C::PasswordRequired), ErrorKind::kReadError, "", kOpenWithPassword},
    {Failure::kOpen, kind_of(C::IncorrectPassword), ErrorKind::kReadError, ""},
    {Failure::kOpen, kind_of(C::UnsupportedEncryption), ErrorKind::kReadError, ""},
    {Failure::kOpen, kind_of(C::IntegrityCheckFailed), ErrorKind::kReadError, ""},
    {Failure::kOpen, kind_of(C::Model), ErrorKind::kReadError, ""},
    {Failure::kOpen, kind_of(C::InvalidArgument), ErrorKind::kValueError, ""},
    {Failure::kOpen, kind_of(C::NotFound), ErrorKind::kReadError, ""},
    {Failure::kOpen, kind_of(C::OutOfMemory), ErrorKind::kMemoryError, ""},
    {Failure::kBytes, kind_of(C::PasswordRequired), ErrorKind::kReadError, "Failed to read file from bytes: ", kBytesWithPassword},
    {Failure::kBytes, kind_of(C::OutOfMemory), ErrorKind::kMemoryError, ""},
    {Failure::kBytes, kAnyKind, ErrorKind::kReadError, "Failed to read file from bytes: "},
    {Failure::kCsvRead, kind_of(C::OutOfMemory), ErrorKind::kMemoryError, ""},
    {Failure::kCsvRead, kAnyKind, ErrorKind::kReadError, "Failed to read CSV: "},
    // A file that does not save is an OSError with the front door's text
    // (the subclass of the system's errno when the system refused), unless
    // the caller asked for what cannot be: an encryption profile the format
    // does not take is a ValueError.
    {Failure::kFile, kind_of(C::Io), ErrorKind::kIOError, ""},
    {Failure::kFile, kind_of(C::NotAWorkbook), ErrorKind::kIOError, ""},
    {Failure::kFile, kind_of(C::Corrupt), ErrorKind::kIOError, ""},
    {Failure::kFile, kind_of(C::Unsupported), ErrorKind::kIOError, ""},
    {Failure::kFile, kind_of(C::PasswordRequired), ErrorKind::kIOError, ""},
    {Failure::kFile, kind_of(C::IncorrectPassword), ErrorKind::kIOError, ""},
    {Failure::kFile, kind_of(C::UnsupportedEncryption), ErrorKind::kIOError, ""},
    {Failure::kFile, kind_of(C::IntegrityCheckFailed), ErrorKind::kIOError, ""},
    {Failure::kFile, kind_of(C::Model), ErrorKind::kIOError, ""},
    {Failure::kFile, kind_of(C::InvalidArgument), ErrorKind::kValueError, ""},
    {Failure::kFile, kind_of(C::NotFound), ErrorKind::kIOError, ""},
    {Failure::kFile, kind_of(C::OutOfMemory), ErrorKind::kMemoryError, ""},
    // A workbook without a worksheet has no sheet to write, and text that is
    // not UTF-8 ("Invalid UTF-8: ...") cannot become a str.
    {Failure::kCsvWrite, kind_of(C::Model), ErrorKind::kIndexError, ""},
    {Failure::kCsvWrite, kind_of(C::Corrupt), ErrorKind::kValueError, ""},
    {Failure::kCsvWrite, kind_of(C::OutOfMemory), ErrorKind::kMemoryError, ""},
    {Failure::kCsvWrite, kAnyKind, ErrorKind::kValueError, "Failed to write CSV: "},
};

// Every failure has a row for any kind or one for each of its kinds.
constexpr bool every_failure_routed() {
  for (const ErrorRoute& row : kRoutes) {
    bool any = false;
    for (int kind = 0; kind < kErrorCodeCount && !any; ++kind) {
      bool found = false;
      for (const ErrorRoute& r : kRoutes) {
        if (r.failure == row.failure && (r.kind == kind || r.kind == kAnyKind)) found = true;
      }
      if (!found) return false;
    }
  }
  return true;
}
static_assert(every_failure_routed());

}  // namespace

const ErrorRoute& error_route(Failure failure, int kind) {
  const ErrorRoute* any = nullptr;
  for (const ErrorRoute& row : kRoutes) {
    if (row.failure != failure) continue;
    if (row.kind == kind) return row;
    if (row.kind == kAnyKind && any == nullptr) any = &row;
  }
  return *any;  // every failure has one (checked above)
}

PyError py_error(Failure failure, std::string message, int kind) {
  const ErrorRoute& route = error_route(failure, kind);
  if (*route.prefix != '\0') message.insert(0, route.prefix);
  message += route.hint;
  return PyError(route.exception, std::move(message));
}

PyError py_error(Failure failure, const char* constant) {
  const ErrorRoute& route = error_route(failure);
  if (*route.prefix != '\0' || *route.hint != '\0') return py_error(failure, std::string(constant));
  return PyError::constant(route.exception, constant);
}

PyError py_error(Failure failure, const core::CoreError& error) {
  return py_error(failure, error.display(), static_cast<int>(error.code()));
}

PyError py_error(Failure failure, const io::FileError& error, FileName filename) {
  const int kind = static_cast<int>(error.kind());
  const ErrorRoute& route = error_route(failure, kind);
  const bool os_error = route.exception == ErrorKind::kIOError || route.exception == ErrorKind::kReadError;
  // A failure of the system is told as Python tells its own: the errno and
  // the system's description of it, with the file.
  PyError raised = os_error && error.os_error() != 0
                      ? PyError::os_error(error.os_error(), os_error_reason(error.os_error()), {})
                      : py_error(failure, error.display(), kind);
  if (!os_error || filename.native.empty()) return raised;
  return std::move(raised).with_filename(std::string(filename.native), filename.as_bytes);
}

}  // namespace tabvell::py
