// The front door: the one place that decides which reader opens a workbook
// and which writer saves it. A file is recognised by its first bytes (a zip
// package is XLSB when it holds "xl/workbook.bin" and XLSX otherwise, a
// compound file is XLS) and only when they say nothing by its extension;
// a byte buffer by its bytes alone; a save goes by the lower-cased
// extension. Every failure is a CoreError whose text is the user-facing
// message: reader and writer errors keep their own display text.
//
// The XLS and XLSB readers and writers are not part of the build yet: their
// routes are in place and fail with a text saying that the format is not
// yet supported. Password-protected XLSX-family files open and save.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/error.h"
#include "core/workbook.h"
#include "crypto/password_options.h"

namespace tabvell::xlsx {
class XlsxError;
}
namespace tabvell::xls {
class XlsError;
}

namespace tabvell::io {

// What the first bytes of a workbook say it is.
enum class FileFormat : std::uint8_t {
  Xlsx = 0,     // a zip package without "xl/workbook.bin", or a zip that cannot be opened
  Xls = 1,      // a compound file (an encrypted OOXML package is one too)
  Xlsb = 2,     // a zip package with the entry "xl/workbook.bin" (exact name)
  Unknown = 3,  // neither signature, or too few bytes for one
};

// Never fails; reads only the zip central directory, decompresses nothing.
FileFormat detect_format_from_bytes(std::string_view data);
// Opens the file read-only for its head (and, for a zip, its directory);
// a file that cannot be read fails with the operating system's text.
Result<FileFormat, core::CoreError> detect_format_from_path(const std::string& path);

// The workbook at `path`, by content and then by extension ("xlsx", "xlsm",
// "xltx", "xltm", "xls", "xlsb", "csv", any letter case); anything else
// fails with "Unsupported file format: " and the path.
Result<core::Workbook, core::CoreError> open_workbook_path(const std::string& path);
// The workbook in `data` (read in place), by content only.
Result<core::Workbook, core::CoreError> open_workbook_bytes(std::string_view data);

// The final path component's extension (the text after its last "."; none
// for a name whose only "." leads it, or a name that is not UTF-8) equals
// `extension` without regard to ASCII case.
bool extension_eq_ignore_case(std::string_view path, std::string_view extension);
// The extension is one of "xlsx", "xlsm", "xltx", "xltm".
bool has_xlsx_family_extension(std::string_view path);
// The extension as the path rules above give it, or none.
std::optional<std::string_view> path_extension(std::string_view path);

// Other("Unsupported file format: <path>").
core::CoreError unsupported_format_error(std::string_view path);
// Other(<the reader's or writer's display text>).
core::CoreError xlsx_error_to_core(const xlsx::XlsxError& error);
core::CoreError xls_error_to_core(const xls::XlsError& error);

inline constexpr std::string_view kUndetectedBytesText =
    "Unable to detect file format from bytes (expected XLSX, XLSB, or XLS magic bytes)";

// --- saving and passwords ----------------------------------------------------

// How a password open may use a password (the password, whether to try the
// default one without it, whether to skip the Agile integrity check).
using PasswordOpenOptions = crypto::PasswordOpenOptions;

// The encryption scheme of a password save.
struct EncryptionProfile {
  enum class Kind : std::uint8_t {
    Default = 0,  // Agile (256-bit, 100,000 spins) for OOXML, RC4 CryptoAPI 128-bit for XLS
    OoxmlAgile = 1,
    OoxmlStandard = 2,
    OoxmlBinaryRc4 = 3,
    XlsRc4CryptoApi = 4,
    XlsRc4Legacy = 5,
    XlsXor = 6,
  };
  Kind kind = Kind::Default;
  std::uint32_t key_bits = 0;    // Agile, Standard, binary RC4, RC4 CryptoAPI
  std::uint32_t spin_count = 0;  // Agile only

  static EncryptionProfile agile(std::uint32_t key_bits, std::uint32_t spin_count) {
    return {Kind::OoxmlAgile, key_bits, spin_count};
  }
  static EncryptionProfile with_key_bits(Kind kind, std::uint32_t key_bits) { return {kind, key_bits, 0}; }
  static EncryptionProfile plain(Kind kind) { return {kind, 0, 0}; }
};
// "OoxmlAgile { key_bits: 256, spin_count: 100000 }", "XlsXor", ...: the
// form in which messages name a profile.
std::string encryption_profile_debug(const EncryptionProfile& profile);

// Saves by the lower-cased extension: "xlsx", "csv" (the first worksheet),
// "xls", "xlsb". Form-control state is projected into linked cells of a copy;
// `workbook` is never changed, and the previous file is replaced only by a
// complete new one.
Result<void, core::CoreError> save_workbook_path(const core::Workbook& workbook, const std::string& path);

// Opens with a password: a compound file is tried as an encrypted OOXML
// package first and, when it is not one, as an (encrypted) XLS workbook; a
// plain XLSX package opens as it is; XLSB and CSV ignore the password.
Result<core::Workbook, core::CoreError> open_workbook_with_password(const std::string& path,
                                                                    const PasswordOpenOptions& options);

// Saves encrypted under `profile`: XLSX-family extensions as an encrypted
// OOXML package, "xls" with its workbook stream encrypted. Without a
// password this is save_workbook_path, whatever the profile.
Result<void, core::CoreError> save_workbook_with_password(const core::Workbook& workbook, const std::string& path,
                                                          const std::optional<std::string>& password,
                                                          const EncryptionProfile& profile);

// The text says the compound file is no encrypted OOXML package ("CFB
// envelope open failed:" or "not an OOXML envelope" at its start).
bool is_envelope_error_message(std::string_view text);

}  // namespace tabvell::io
