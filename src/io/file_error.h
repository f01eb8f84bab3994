// FileError: the one failure of the front door (opening and saving files,
// loading from bytes, CSV text). Its text is the user-facing message exactly
// as the reader, the writer or the operating system words it; its kind says
// what went wrong whatever the format, so that callers decide by the kind
// and never by the text. A failure of the operating system also keeps its
// errno.
#pragma once

#include <cstdint>
#include <string>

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
  enum class Kind : std::uint8_t {
    Io = 0,                     // the system refused a read or a write
    NotAWorkbook = 1,           // neither the content nor the name is a format we know
    Corrupt = 2,                // the content is damaged or malformed
    Unsupported = 3,            // a format or a feature that is not read or written (yet)
    PasswordRequired = 4,       // encrypted, and no password was given
    IncorrectPassword = 5,      // encrypted under another password
    UnsupportedEncryption = 6,  // an encryption scheme, key size or profile that is not supported
    IntegrityCheckFailed = 7,   // the decrypted package does not match its checksum
    Model = 8,                  // the workbook model refused (no worksheet to save, a core error)
  };
  static constexpr int kKindCount = 9;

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
// with the kind of what went wrong.
FileError file_error(const xlsx::XlsxError& error);
FileError file_error(const xls::XlsError& error);
FileError file_error(const xlsb::XlsbError& error);
FileError file_error(const CsvError& error);
FileError file_error(const core::CoreError& error);
// A failed decryption of an encrypted package, in the XLSX words (the
// package inside is an OOXML one).
FileError file_error(const cfb::DecryptError& error);

}  // namespace tabvell::io
