// The front door: the one place that decides which reader opens a workbook
// and which writer saves it, by walking the codec table (codecs.h). A file
// is recognised by its first bytes (a zip package is XLSB when it holds
// "xl/workbook.bin" and XLSX otherwise, a compound file is XLS) and only
// when they say nothing by its extension; a byte buffer by its bytes alone;
// a save goes by the lower-cased extension. A password open first takes an
// encrypted package out of its envelope and decrypts it, then goes on with
// the plain package as with any other content. Every failure is a FileError
// whose text is the user-facing message: reader and writer errors keep
// their own display text.
//
// The XLS and XLSB readers and writers are not part of the build yet: their
// rows are in the table and fail with a text saying that the format is not
// yet supported. Password-protected XLSX-family files open and save.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/workbook.h"
#include "crypto/password_options.h"
#include "io/codecs.h"
#include "io/encryption_profile.h"
#include "io/file_error.h"

namespace tabvell::io {

// Never fails; reads only the zip central directory, decompresses nothing.
FileFormat detect_format_from_bytes(std::string_view data);
// Opens the file read-only for its head (and, for a zip, its directory);
// a file that cannot be read fails with the operating system's text.
FileResult<FileFormat> detect_format_from_path(const std::string& path);

// The workbook at `path`, by content and then by extension ("xlsx", "xlsm",
// "xltx", "xltm", "xls", "xlsb", "csv", any letter case); anything else
// fails with "Unsupported file format: " and the path.
FileResult<core::Workbook> open_workbook_path(const std::string& path);
// The workbook in `data` (read in place), by content only.
FileResult<core::Workbook> open_workbook_bytes(std::string_view data);

// The final path component's extension (the text after its last "."; none
// for a name whose only "." leads it, or an extension that is not UTF-8) equals
// `extension` without regard to ASCII case.
bool extension_eq_ignore_case(std::string_view path, std::string_view extension);
// The extension is one of "xlsx", "xlsm", "xltx", "xltm".
bool has_xlsx_family_extension(std::string_view path);
// The extension as the path rules above give it, or none.
std::optional<std::string_view> path_extension(std::string_view path);

// NotAWorkbook("Unsupported file format: <path>").
FileError unsupported_format_error(std::string_view path);

inline constexpr std::string_view kUndetectedBytesText =
    "Unable to detect file format from bytes (expected XLSX, XLSB, or XLS magic bytes)";

// --- saving and passwords ----------------------------------------------------

// How a password open may use a password (the password, whether to try the
// default one without it, whether to skip the Agile integrity check).
using PasswordOpenOptions = crypto::PasswordOpenOptions;

// Saves by the lower-cased extension: "xlsx", "csv" (the first worksheet),
// "xls", "xlsb". Form-control state is shown in the linked cells the file
// stores; `workbook` is never changed nor copied, and the previous file is
// replaced only by a complete new one.
FileResult<void> save_workbook_path(const core::Workbook& workbook, const std::string& path);

// Opens with a password: a compound file is decrypted as an encrypted OOXML
// package first and, when it is none (no readable compound file, or no
// encryption stream in it), read as an (encrypted) XLS workbook; a plain
// package opens as it is; XLSB and CSV ignore the password.
FileResult<core::Workbook> open_workbook_with_password(const std::string& path, const PasswordOpenOptions& options);
// The same over bytes in memory (read in place), by content only: a
// compound file that no envelope holds reads as an XLS workbook.
FileResult<core::Workbook> open_workbook_bytes_with_password(std::string_view data,
                                                             const PasswordOpenOptions& options);

// Saves encrypted under `profile`: XLSX-family extensions as an encrypted
// OOXML package, "xls" with its workbook stream encrypted. Without a
// password this is save_workbook_path, whatever the profile.
FileResult<void> save_workbook_with_password(const core::Workbook& workbook, const std::string& path,
                                             const std::optional<std::string>& password,
                                             const EncryptionProfile& profile);

}  // namespace tabvell::io
