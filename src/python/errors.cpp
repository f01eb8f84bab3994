#include "python/errors.h"

namespace tabvell::py {
namespace {

using FK = io::FileError::Kind;

constexpr int kind_of(FK kind) { return static_cast<int>(kind); }

constexpr ErrorRoute kRoutes[] = {
    {Failure::kMissing, kAnyKind, ErrorKind::kIndexError, ""},
    {Failure::kBadInput, kAnyKind, ErrorKind::kValueError, ""},
    {Failure::kChange, kAnyKind, ErrorKind::kRuntimeError, ""},
    {Failure::kLock, kAnyKind, ErrorKind::kRuntimeError, ""},
    {Failure::kCalculation, kAnyKind, ErrorKind::kRuntimeError, ""},
    // Content that is no workbook raises one exception however it came: a
    // file, bytes or CSV text. It is an OSError, as a failed open is, and a
    // ValueError, as a failed load from memory is; the loads keep their own
    // words before the text. A failure of the system stays its OSError.
    {Failure::kOpen, kAnyKind, ErrorKind::kReadError, ""},
    {Failure::kBytes, kAnyKind, ErrorKind::kReadError, "Failed to read file: "},
    {Failure::kCsvRead, kAnyKind, ErrorKind::kReadError, "Failed to read CSV: "},
    // Whatever went wrong, a file that does not save is an OSError with the
    // front door's text.
    {Failure::kFile, kind_of(FK::Io), ErrorKind::kIOError, ""},
    {Failure::kFile, kind_of(FK::NotAWorkbook), ErrorKind::kIOError, ""},
    {Failure::kFile, kind_of(FK::Corrupt), ErrorKind::kIOError, ""},
    {Failure::kFile, kind_of(FK::Unsupported), ErrorKind::kIOError, ""},
    {Failure::kFile, kind_of(FK::PasswordRequired), ErrorKind::kIOError, ""},
    {Failure::kFile, kind_of(FK::IncorrectPassword), ErrorKind::kIOError, ""},
    {Failure::kFile, kind_of(FK::UnsupportedEncryption), ErrorKind::kIOError, ""},
    {Failure::kFile, kind_of(FK::IntegrityCheckFailed), ErrorKind::kIOError, ""},
    {Failure::kFile, kind_of(FK::Model), ErrorKind::kIOError, ""},
    // A workbook without a worksheet has no sheet to write, and text that is
    // not UTF-8 ("Invalid UTF-8: ...") cannot become a str.
    {Failure::kCsvWrite, kind_of(FK::Model), ErrorKind::kIndexError, ""},
    {Failure::kCsvWrite, kind_of(FK::Corrupt), ErrorKind::kValueError, ""},
    {Failure::kCsvWrite, kAnyKind, ErrorKind::kValueError, "Failed to write CSV: "},
};

// Every failure has a row for any kind or one for each of its kinds.
constexpr bool every_failure_routed() {
  for (const ErrorRoute& row : kRoutes) {
    bool any = false;
    for (int kind = 0; kind < io::FileError::kKindCount && !any; ++kind) {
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

// The OSError subclass of the system's errno, carrying it and the file it
// concerned.
PyError os_failure(int error_number, std::string message, std::string_view filename) {
  return PyError::os_error(error_number, std::move(message), std::string(filename));
}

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
  return PyError(route.exception, std::move(message));
}

PyError py_error(Failure failure, const char* constant) {
  const ErrorRoute& route = error_route(failure);
  if (*route.prefix != '\0') return py_error(failure, std::string(constant));
  return PyError::constant(route.exception, constant);
}

PyError py_error(Failure failure, const core::CoreError& error) { return py_error(failure, error.display()); }

PyError py_error(Failure failure, const io::FileError& error, std::string_view filename) {
  const int kind = static_cast<int>(error.kind());
  const ErrorRoute& route = error_route(failure, kind);
  if ((route.exception == ErrorKind::kIOError || route.exception == ErrorKind::kReadError) && error.os_error() != 0) {
    return os_failure(error.os_error(), std::string(route.prefix) + error.display(), filename);
  }
  return py_error(failure, error.display(), kind);
}

}  // namespace tabvell::py
