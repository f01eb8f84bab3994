/*
 * Turns an XLS failure into the words a user reads and the ErrorCode that classifies it, and
 * converts crypto failures to the same type. The constructor takes its code from code_of, so an
 * error has one from the start and with_code only replaces it. The display text is made from the
 * kind, the carried text and the place, so a replaced code leaves the wording as it was.
 */
#include "xls/xls_error.h"

#include <iterator>

namespace tabvell::xls {

namespace {

std::string display_text(const XlsError& error) {
  const std::string& t = error.text();
  switch (error.kind()) {
    case XlsError::Kind::Core: return "Core error: " + (error.core_error() ? error.core_error()->display() : t);
    case XlsError::Kind::Io: return "IO error: " + t;
    case XlsError::Kind::InvalidFormat: return "Invalid XLS format: " + t;
    case XlsError::Kind::UnsupportedVersion: return "Unsupported XLS version: " + t;
    case XlsError::Kind::Encrypted: return "Encrypted XLS file: " + t;
    case XlsError::Kind::IncorrectPassword: return "Incorrect password for encrypted XLS file";
    case XlsError::Kind::UnsupportedEncryption: return "Unsupported XLS encryption: " + t;
    case XlsError::Kind::IntegrityCheckFailed: return "Encrypted XLS file failed integrity check (HMAC mismatch)";
    case XlsError::Kind::Parse: return "Parse error: " + t;
  }
  return t;
}

}  // namespace

// The place goes last, whatever the kind: InvalidFormat("x") met at "sheet 'Data'" reads "Invalid
// XLS format: x (sheet 'Data')".
std::string xls_error_display(const XlsError& error) {
  std::string text = display_text(error);
  if (!error.where().empty()) text += " (" + error.where() + ")";
  return text;
}

ErrorCode XlsError::code_of(Kind kind) {
  constexpr ErrorCode kCodes[] = {
      ErrorCode::Model,                  // Core
      ErrorCode::Io,                     // Io
      ErrorCode::Corrupt,                // InvalidFormat
      ErrorCode::Unsupported,            // UnsupportedVersion
      ErrorCode::PasswordRequired,       // Encrypted
      ErrorCode::IncorrectPassword,      // IncorrectPassword
      ErrorCode::UnsupportedEncryption,  // UnsupportedEncryption
      ErrorCode::IntegrityCheckFailed,   // IntegrityCheckFailed
      ErrorCode::Corrupt,                // Parse
  };
  // Checks the count (Parse is 8, so 9 codes), not the order: a new kind goes before Parse, with
  // its code at the same position.
  static_assert(std::size(kCodes) == static_cast<std::size_t>(Kind::Parse) + 1);
  return kCodes[static_cast<std::size_t>(kind)];
}

XlsError xls_error_from_crypto(const crypto::CryptoError& error) {
  using K = crypto::CryptoError::Kind;
  switch (error.kind()) {
    case K::IncorrectPassword: return XlsError::IncorrectPassword();
    case K::PasswordRequired: return XlsError::Encrypted("workbook is encrypted but no password was supplied");
    case K::Unsupported: return XlsError::UnsupportedEncryption(error.text());
    case K::InvalidFormat: return XlsError::InvalidFormat("crypto: " + error.text());
    case K::IntegrityCheckFailed: return XlsError::IntegrityCheckFailed();
    // The crypto error's own code is carried over, since the Io kind alone would reset it to
    // ErrorCode::Io.
    case K::Io: return XlsError::Io(error.text()).with_code(error.code());
  }
  return XlsError::InvalidFormat("crypto: " + error.text());
}

}  // namespace tabvell::xls
