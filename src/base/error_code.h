// ErrorCode: the one vocabulary of what went wrong. Every component's error
// reports a code beside its own kind and its display text, so that the front
// door and the Python layer decide by the code, whatever the component and
// whatever the words (as every library's status reports one of abseil's
// canonical codes). A component's own kind stays: it chooses the words.
#pragma once

#include <cstdint>

namespace tabvell {

enum class ErrorCode : std::uint8_t {
  Io = 0,                     // the operating system refused a read or a write
  NotAWorkbook = 1,           // neither the content nor the name is a format we know
  Corrupt = 2,                // the content is damaged or malformed
  Unsupported = 3,            // a format, version or feature that is not read or written (yet)
  PasswordRequired = 4,       // encrypted, and no password was given
  IncorrectPassword = 5,      // encrypted under another password
  UnsupportedEncryption = 6,  // an encryption scheme or key size that is not supported
  IntegrityCheckFailed = 7,   // the decrypted content does not match its checksum
  Model = 8,                  // the workbook cannot be written as it is (no worksheet, a limit of the format)
  InvalidArgument = 9,        // a value the caller gave is refused
  NotFound = 10,              // a sheet, position or drawing the caller named does not exist
  OutOfMemory = 11,           // the process ran out of memory
};
inline constexpr int kErrorCodeCount = 12;

}  // namespace tabvell
