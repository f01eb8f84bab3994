/*
 * Converts the failures of the operating system, the format readers and writers, CSV and
 * decryption into FileError. Most overloads carry over the code and display text of their source;
 * those for OsError set the Io code themselves. An errno is passed on only from OsError and
 * CsvError, and is 0 for the rest.
 */
#include "io/file_error.h"

#include <variant>

#include "cfb/encrypted_envelope.h"
#include "core/error.h"
#include "io/csv.h"
#include "io/file_io.h"
#include "xls/xls_error.h"
#include "xlsb/xlsb_error.h"
#include "xlsx/xlsx_error.h"

namespace tabvell::io {

FileError os_file_error(const OsError& error) { return FileError(ErrorCode::Io, error.display(), error.number); }

FileError io_file_error(const OsError& error) {
  return FileError(ErrorCode::Io, "IO error: " + error.display(), error.number);
}

FileError file_error(const xlsx::XlsxError& error) { return FileError(error.code(), error.display()); }

FileError file_error(const xlsb::XlsbError& error) { return FileError(error.code(), error.display()); }

FileError file_error(const xls::XlsError& error) { return FileError(error.code(), xls::xls_error_display(error)); }

FileError file_error(const CsvError& error) { return FileError(error.code(), csv_error_display(error), error.os_error); }

// A change the model refuses while a workbook is loaded or saved is the
// workbook not fitting what was asked of it, whatever the change's own code.
FileError file_error(const core::CoreError& error) { return FileError(ErrorCode::Model, error.display()); }

FileError file_error(const cfb::DecryptError& error, bool xlsb_file) {
  // get_if gives null when the cause is no CryptoError, and std::get then takes the EnvelopeError.
  // Either way an XLSX error is built first, which the last step turns into its XLSB form if
  // asked.
  const auto* failure = std::get_if<crypto::CryptoError>(&error.cause);
  xlsx::XlsxError e = failure ? xlsx::xlsx_encryption_error(failure->code(), failure->text())
                              : xlsx::XlsxError::InvalidFormat(std::get<cfb::EnvelopeError>(error.cause).message);
  return file_error(xlsb_file ? std::move(e).in_xlsb_file() : std::move(e));
}

}  // namespace tabvell::io
