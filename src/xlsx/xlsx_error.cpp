/*
 * Turns XLSX failures into display text and error codes. display() builds the message from the
 * kind and the payload that kind carries, while code_of supplies the code an error starts with
 * when it is made from a kind. xlsx_encryption_error goes the other way, from a code to an error.
 */
#include "xlsx/xlsx_error.h"

#include <iterator>

namespace tabvell::xlsx {

// A package error converts kind for kind.
static_assert(static_cast<int>(XlsxError::Kind::Io) == static_cast<int>(opc::PackageError::Kind::Io));
// The constructor taking a PackageError casts its kind by number, so renumbering either enum has
// to stop the build here.
static_assert(static_cast<int>(XlsxError::Kind::Zip) == static_cast<int>(opc::PackageError::Kind::Zip));
static_assert(static_cast<int>(XlsxError::Kind::Xml) == static_cast<int>(opc::PackageError::Kind::Xml));
static_assert(static_cast<int>(XlsxError::Kind::InvalidFormat) ==
              static_cast<int>(opc::PackageError::Kind::InvalidFormat));
static_assert(static_cast<int>(XlsxError::Kind::MissingPart) ==
              static_cast<int>(opc::PackageError::Kind::MissingPart));

std::string XlsxError::display() const {
  const std::string format = xlsb_file_ ? "XLSB" : "XLSX";
  switch (kind_) {
    case Kind::Io: return "IO error: " + text_;
    case Kind::Zip: return "ZIP error: " + text_;
    case Kind::Xml:
      // Without a reader fault there is only text_ to show; in_part names no part then either.
      if (!xml_) return "XML error: " + text_;
      return "XML error: " + xml_error_text(*xml_) + (part_.empty() ? std::string() : " in part " + part_);
    case Kind::InvalidFormat: return "Invalid " + format + " format: " + text_;
    case Kind::MissingPart: return "Missing required part: " + text_;
    case Kind::Encrypted: return "Encrypted " + format + " file: " + text_;
    case Kind::IncorrectPassword: return "Incorrect password for encrypted " + format + " file";
    case Kind::UnsupportedEncryption: return "Unsupported " + format + " encryption: " + text_;
    case Kind::IntegrityCheckFailed: return "Encrypted " + format + " file failed integrity check (HMAC mismatch)";
    case Kind::Core: return "Core error: " + (core_ ? core_->display() : text_);
  }
  // Reached only if kind_ holds none of the listed enumerators; the switch has no default.
  return text_;
}

ErrorCode XlsxError::code_of(Kind kind) {
  constexpr ErrorCode kCodes[] = {
      ErrorCode::Io,                     // Io
      ErrorCode::Corrupt,                // Zip
      ErrorCode::Corrupt,                // Xml
      ErrorCode::Corrupt,                // InvalidFormat
      ErrorCode::Corrupt,                // MissingPart
      ErrorCode::PasswordRequired,       // Encrypted
      ErrorCode::IncorrectPassword,      // IncorrectPassword
      ErrorCode::UnsupportedEncryption,  // UnsupportedEncryption
      ErrorCode::IntegrityCheckFailed,   // IntegrityCheckFailed
      ErrorCode::Model,                  // Core
  };
  // Kind::Core is 9, so ten entries are required. This catches a missing entry but not two swapped
  // ones.
  static_assert(std::size(kCodes) == static_cast<std::size_t>(Kind::Core) + 1);
  return kCodes[static_cast<std::size_t>(kind)];
}

XlsxError xlsx_encryption_error(ErrorCode code, std::string text) {
  switch (code) {
    case ErrorCode::IncorrectPassword: return XlsxError::IncorrectPassword();
    case ErrorCode::PasswordRequired: return XlsxError::Encrypted(std::string(kNoPasswordText));
    case ErrorCode::UnsupportedEncryption: return XlsxError::UnsupportedEncryption(std::move(text));
    case ErrorCode::IntegrityCheckFailed: return XlsxError::IntegrityCheckFailed();
    case ErrorCode::Io: return XlsxError::Io(std::move(text));
    default: break;
  }
  // InvalidFormat alone would set Corrupt; with_code keeps the caller's code. The text "bad block"
  // displays as "Invalid XLSX format: crypto: bad block".
  return XlsxError::InvalidFormat("crypto: " + text).with_code(code);
}

}  // namespace tabvell::xlsx
