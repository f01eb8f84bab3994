#include "io/file_error.h"

#include "core/error.h"
#include "io/csv.h"
#include "io/file_io.h"
#include "xls/xls_error.h"
#include "xlsb/xlsb_error.h"
#include "xlsx/reader/encrypted_open.h"
#include "xlsx/xlsx_error.h"

namespace tabvell::io {

using K = FileError::Kind;

FileError os_file_error(const OsError& error) { return FileError(K::Io, error.display(), error.number); }

FileError io_file_error(const OsError& error) {
  return FileError(K::Io, "IO error: " + error.display(), error.number);
}

FileError file_error(const xlsx::XlsxError& error) {
  using X = xlsx::XlsxError::Kind;
  K kind = K::Corrupt;
  switch (error.kind()) {
    case X::Io: kind = K::Io; break;
    case X::Zip:
    case X::Xml:
    case X::InvalidFormat:
    case X::MissingPart: kind = K::Corrupt; break;
    case X::Encrypted: kind = K::PasswordRequired; break;
    case X::IncorrectPassword: kind = K::IncorrectPassword; break;
    case X::UnsupportedEncryption: kind = K::UnsupportedEncryption; break;
    case X::IntegrityCheckFailed: kind = K::IntegrityCheckFailed; break;
    case X::Core: kind = K::Model; break;
  }
  return FileError(kind, error.display());
}

FileError file_error(const xlsb::XlsbError& error) {
  using X = xlsb::XlsbError::Kind;
  K kind = K::Corrupt;
  switch (error.kind()) {
    case X::Io: kind = K::Io; break;
    case X::Zip:
    case X::InvalidFormat:
    case X::Parse: kind = K::Corrupt; break;
    case X::Core: kind = K::Model; break;
  }
  return FileError(kind, error.display());
}

FileError file_error(const xls::XlsError& error) {
  using X = xls::XlsError::Kind;
  K kind = K::Corrupt;
  switch (error.kind()) {
    case X::Core: kind = K::Model; break;
    case X::Io: kind = K::Io; break;
    case X::InvalidFormat:
    case X::Parse: kind = K::Corrupt; break;
    case X::UnsupportedVersion: kind = K::Unsupported; break;
    case X::Encrypted: kind = K::PasswordRequired; break;
    case X::IncorrectPassword: kind = K::IncorrectPassword; break;
    case X::UnsupportedEncryption: kind = K::UnsupportedEncryption; break;
    case X::IntegrityCheckFailed: kind = K::IntegrityCheckFailed; break;
  }
  return FileError(kind, xls::xls_error_display(error));
}

FileError file_error(const CsvError& error) {
  K kind = K::Corrupt;
  switch (error.kind) {
    case CsvError::Kind::Io: kind = K::Io; break;
    case CsvError::Kind::Csv: kind = K::Corrupt; break;
    // Rows or columns past the sheet's limits: content no sheet can hold.
    case CsvError::Kind::Core: kind = K::Unsupported; break;
  }
  return FileError(kind, csv_error_display(error), error.os_error);
}

FileError file_error(const core::CoreError& error) { return FileError(K::Model, error.display()); }

FileError file_error(const cfb::DecryptError& error) { return file_error(xlsx::xlsx_error_from_decrypt(error)); }

}  // namespace tabvell::io
