// How failures reach Python: one table from what failed, and of which kind,
// to the exception the caller sees and the words put before the failure's
// own text. Method bodies say what failed (a missing sheet, a refused input
// value, a file that did not open, ...) and never choose an exception
// themselves; the binding layer's own TypeErrors and OverflowErrors for
// arguments of the wrong type or range are the one exception.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/result.h"
#include "core/error.h"
#include "io/file_error.h"
#include "python/binding/py_error.h"

namespace tabvell::py {

// What failed, as the caller's exception tells it.
enum class Failure : std::uint8_t {
  kMissing,      // a sheet, drawing or handle that does not (or no longer) exist
  kBadInput,     // a value the caller passed is refused
  kChange,       // a core error returned by a change of the workbook
  kDrawingChange,  // a core error returned by a change of a sheet's drawings
  kLock,         // the workbook lock is poisoned, or the call re-entered it
  kCalculation,  // the calculation could not run
  kFile,         // saving a file (io::FileError)
  kOpen,         // opening a file (io::FileError)
  kBytes,        // loading a workbook from bytes (io::FileError)
  kCsvRead,      // reading CSV text (io::FileError)
  kCsvWrite,     // writing CSV text (io::FileError)
};

// A failure without a kind of its own, or any kind of it.
inline constexpr int kAnyKind = -1;

// One row of the table: a failure (of one code, or of any) and how Python
// sees it.
struct ErrorRoute {
  Failure failure;
  int kind;  // an ErrorCode, or kAnyKind
  ErrorKind exception;
  const char* prefix;     // put before the failure's own text
  const char* hint = "";  // put after it: what the caller can do instead
};

// The route of a failure of code `kind`: the first row that names it, else
// the failure's row for any code.
const ErrorRoute& error_route(Failure failure, int kind = kAnyKind);

// The exception of a failure with this text.
PyError py_error(Failure failure, std::string message, int kind = kAnyKind);
// The same for a text with static storage (no allocation until raised).
PyError py_error(Failure failure, const char* constant);
// A core error, with its display text, by its code.
PyError py_error(Failure failure, const core::CoreError& error);
// A front-door failure, with its display text. An OSError (or read error) of
// a file names it in `filename` (bytes when the caller gave the path as
// bytes); a failure of the operating system carries its errno too.
struct FileName {
  std::string_view native;  // the path as the system takes it; empty: none
  bool as_bytes = false;
};
PyError py_error(Failure failure, const io::FileError& error, FileName filename = {});

// A result passed on as it is, its error becoming the failure's exception.
// The error may be a core error, a front-door failure or the message of a
// refused input value (std::string).
template <class T, class E>
PyResult<T> or_error(Failure failure, Result<T, E>&& result) {
  if (!result) return Err(py_error(failure, std::move(result).error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace tabvell::py
