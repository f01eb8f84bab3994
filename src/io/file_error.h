// FileError: the one failure of the front door (opening and saving files,
// loading from bytes, CSV text). Its text is the user-facing message exactly
// as the reader, the writer or the operating system words it; its kind is
// the canonical code of what went wrong (base/error_code.h), which every
// component's error reports itself, so that callers decide by the kind and
// never by the text. A failure of the operating system also keeps its errno.
#pragma once

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>

#include "base/error_code.h"
#include "base/result.h"

namespace tabvell::core {
class CoreError;
}
namespace tabvell::xlsx {
class XlsxError;
}
namespace tabvell::xls {
class XlsError;
}
namespace tabvell::xlsb {
class XlsbError;
}
namespace tabvell::cfb {
struct DecryptError;
}

namespace tabvell::io {

struct OsError;
struct CsvError;

class FileError {
 public:
  using Kind = ErrorCode;
  static constexpr int kKindCount = kErrorCodeCount;

  FileError(Kind kind, std::string text, int os_error = 0)
      : kind_(kind), text_(std::move(text)), os_error_(os_error) {}

  Kind kind() const { return kind_; }
  // The whole user-facing message.
  const std::string& display() const { return text_; }
  // The errno of a failure of the operating system; 0 for every other.
  int os_error() const { return os_error_; }

  friend bool operator==(const FileError&, const FileError&) = default;

 private:
  Kind kind_;
  std::string text_;
  int os_error_;
};

template <class T>
using FileResult = Result<T, FileError>;

// The system's failure, worded as it words it ("No such file or directory
// (os error 2)"), or behind "IO error: " for the failures of writers.
FileError os_file_error(const OsError& error);
FileError io_file_error(const OsError& error);

// The failures of the readers and writers: their display texts, unchanged,
// with their codes.
FileError file_error(const xlsx::XlsxError& error);
FileError file_error(const xls::XlsError& error);
FileError file_error(const xlsb::XlsbError& error);
FileError file_error(const CsvError& error);
FileError file_error(const core::CoreError& error);
// A failed decryption of an encrypted package, in the XLSX words (the
// package inside is an OOXML one): a damaged envelope is an invalid format
// with the envelope's message ("Invalid XLSX format: malformed OOXML
// envelope: ..."), a failed decryption as the encryption words it. A file
// named as XLSB (`xlsb_file`) is told of in the XLSB words.
FileError file_error(const cfb::DecryptError& error, bool xlsb_file = false);

// Runs `work`, which reads or writes a workbook; memory running out on the
// way (an allocation refused, or a container asked to grow past what it can
// hold) is an OutOfMemory failure that says what ran out for: "out of
// memory " followed by `doing()` ("opening the workbook /a/b.xlsx (a file of
// 4096 bytes)"). The words are made once the work has let go of what it
// held.
template <class Work, class Doing>
auto with_memory_said(Work&& work, Doing&& doing) -> decltype(work()) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return Err(FileError(ErrorCode::OutOfMemory, "out of memory " + doing()));
}

}  // namespace tabvell::io
