#include "xlsx/xlsx_error.h"

#include "crypto/crypto_error.h"

namespace tabvell::xlsx {

// A package error converts kind for kind.
static_assert(static_cast<int>(XlsxError::Kind::Io) == static_cast<int>(opc::PackageError::Kind::Io));
static_assert(static_cast<int>(XlsxError::Kind::Zip) == static_cast<int>(opc::PackageError::Kind::Zip));
static_assert(static_cast<int>(XlsxError::Kind::Xml) == static_cast<int>(opc::PackageError::Kind::Xml));
static_assert(static_cast<int>(XlsxError::Kind::InvalidFormat) ==
              static_cast<int>(opc::PackageError::Kind::InvalidFormat));
static_assert(static_cast<int>(XlsxError::Kind::MissingPart) ==
              static_cast<int>(opc::PackageError::Kind::MissingPart));

std::string XlsxError::display() const {
  switch (kind_) {
    case Kind::Io: return "IO error: " + text_;
    case Kind::Zip: return "ZIP error: " + text_;
    case Kind::Xml:
      if (!xml_) return "XML error: " + text_;
      return "XML error: " + xml_error_text(*xml_) + (part_.empty() ? std::string() : " in part " + part_);
    case Kind::InvalidFormat: return "Invalid XLSX format: " + text_;
    case Kind::MissingPart: return "Missing required part: " + text_;
    case Kind::Encrypted: return "Encrypted XLSX file: " + text_;
    case Kind::IncorrectPassword: return "Incorrect password for encrypted XLSX file";
    case Kind::UnsupportedEncryption: return "Unsupported XLSX encryption: " + text_;
    case Kind::IntegrityCheckFailed: return "Encrypted XLSX file failed integrity check (HMAC mismatch)";
    case Kind::Core: return "Core error: " + (core_ ? core_->display() : text_);
  }
  return text_;
}

XlsxError xlsx_error_from_crypto(const crypto::CryptoError& error) {
  using K = crypto::CryptoError::Kind;
  switch (error.kind()) {
    case K::IncorrectPassword: return XlsxError::IncorrectPassword();
    case K::PasswordRequired: return XlsxError::Encrypted(std::string(kNoPasswordText));
    case K::Unsupported: return XlsxError::UnsupportedEncryption(error.text());
    case K::InvalidFormat: return XlsxError::InvalidFormat("crypto: " + error.text());
    case K::IntegrityCheckFailed: return XlsxError::IntegrityCheckFailed();
    case K::Io: return XlsxError::Io(error.text());
  }
  return XlsxError::InvalidFormat("crypto: " + error.text());
}

}  // namespace tabvell::xlsx
