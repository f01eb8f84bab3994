// XlsError: the failures of the XLS reader, the XLS writer and the BIFF8
// record codecs. Its display text is what the user finally sees; encryption
// failures arrive as CryptoError and are converted here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/error_code.h"
#include "core/error.h"
#include "crypto/crypto_error.h"

namespace tabvell::xls {

class XlsError {
 public:
  enum class Kind : std::uint8_t {
    Core,
    Io,
    InvalidFormat,
    UnsupportedVersion,
    Encrypted,
    IncorrectPassword,
    UnsupportedEncryption,
    IntegrityCheckFailed,
    Parse,
  };

  static XlsError Core(core::CoreError error) {
    XlsError e(Kind::Core, {});
    e.core_ = std::move(error);
    return e;
  }
  static XlsError Io(std::string text) { return {Kind::Io, std::move(text)}; }
  static XlsError InvalidFormat(std::string text) { return {Kind::InvalidFormat, std::move(text)}; }
  static XlsError UnsupportedVersion(std::string text) { return {Kind::UnsupportedVersion, std::move(text)}; }
  static XlsError Encrypted(std::string text) { return {Kind::Encrypted, std::move(text)}; }
  static XlsError IncorrectPassword() { return {Kind::IncorrectPassword, {}}; }
  static XlsError UnsupportedEncryption(std::string text) { return {Kind::UnsupportedEncryption, std::move(text)}; }
  static XlsError IntegrityCheckFailed() { return {Kind::IntegrityCheckFailed, {}}; }
  static XlsError Parse(std::string text) { return {Kind::Parse, std::move(text)}; }

  Kind kind() const { return kind_; }
  // What went wrong, whatever the words: the kind's code unless the maker
  // said otherwise (a compound file that does not open is damage, though
  // worded as an I/O failure; a value the writer cannot put into a record is
  // the workbook not fitting the format, not damage).
  ErrorCode code() const { return code_; }
  XlsError with_code(ErrorCode code) && {
    code_ = code;
    return std::move(*this);
  }
  // The carried text (empty for the kinds without one and for Core).
  const std::string& text() const { return text_; }
  // The carried core error (Core only).
  const std::optional<core::CoreError>& core_error() const { return core_; }
  // Where the failure was met in the file ("record 0x0203 NUMBER at offset 1234,
  // sheet 'Data'"), shown after the text; the first place given stays.
  XlsError at(std::string where) && {
    if (where_.empty()) where_ = std::move(where);
    return std::move(*this);
  }
  const std::string& where() const { return where_; }

 private:
  XlsError(Kind kind, std::string text) : kind_(kind), code_(code_of(kind)), text_(std::move(text)) {}
  static ErrorCode code_of(Kind kind);

  Kind kind_;
  ErrorCode code_;
  std::string text_;
  std::optional<core::CoreError> core_;
  std::string where_;
};

// "Invalid XLS format: ...", "Incorrect password for encrypted XLS file", ...
std::string xls_error_display(const XlsError& error);

XlsError xls_error_from_crypto(const crypto::CryptoError& error);

}  // namespace tabvell::xls
