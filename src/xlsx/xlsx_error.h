// XlsxError: the one error through which the XLSX reader and writer report a
// failure - package, part readers, loader, writer and the encrypted open and
// save alike. It reaches users only as its display text, so the texts here
// are the user-facing messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error_code.h"
#include "base/result.h"
#include "base/xml/reader.h"
#include "core/error.h"
#include "opc/package_error.h"

namespace tabvell::xlsx {

class XlsxError {
 public:
  // The variant code is the enumerator's value.
  enum class Kind : std::uint8_t {
    Io = 0,                     // "IO error: {}"
    Zip = 1,                    // "ZIP error: {}"
    Xml = 2,                    // "XML error: {}"
    InvalidFormat = 3,          // "Invalid XLSX format: {}"
    MissingPart = 4,            // "Missing required part: {}"
    Encrypted = 5,              // "Encrypted XLSX file: {}"
    IncorrectPassword = 6,      // fixed text
    UnsupportedEncryption = 7,  // "Unsupported XLSX encryption: {}"
    IntegrityCheckFailed = 8,   // fixed text
    Core = 9,                   // "Core error: {}"
  };

  // `text` is the I/O or archive facility's own message.
  static XlsxError Io(std::string text) { return XlsxError(Kind::Io, std::move(text)); }
  static XlsxError Zip(std::string text) { return XlsxError(Kind::Zip, std::move(text)); }
  static XlsxError Xml(const xml::Error& error) {
    XlsxError e(Kind::Xml, {});
    e.xml_ = error;
    return e;
  }
  static XlsxError InvalidFormat(std::string message) { return XlsxError(Kind::InvalidFormat, std::move(message)); }
  // The part name without its leading "/".
  static XlsxError MissingPart(std::string part) { return XlsxError(Kind::MissingPart, std::move(part)); }
  static XlsxError Encrypted(std::string text) { return XlsxError(Kind::Encrypted, std::move(text)); }
  static XlsxError IncorrectPassword() { return XlsxError(Kind::IncorrectPassword, {}); }
  static XlsxError UnsupportedEncryption(std::string text) {
    return XlsxError(Kind::UnsupportedEncryption, std::move(text));
  }
  static XlsxError IntegrityCheckFailed() { return XlsxError(Kind::IntegrityCheckFailed, {}); }
  // A package failure keeps its kind and text (implicit, so that package
  // results pass through the readers and writers as they are).
  XlsxError(const opc::PackageError& error)
      : kind_(static_cast<Kind>(error.kind())),
        code_(error.code()),
        text_(error.text()),
        part_(error.part()),
        xml_(error.xml_error()) {}
  static XlsxError Core(core::CoreError error) {
    XlsxError e(Kind::Core, {});
    e.core_.emplace(std::move(error));
    return e;
  }

  Kind kind() const { return kind_; }
  // What went wrong, whatever the words: the kind's code unless the maker
  // said otherwise (a package failure keeps its own).
  ErrorCode code() const { return code_; }
  XlsxError with_code(ErrorCode code) && {
    code_ = code;
    return std::move(*this);
  }
  // The text payload (empty for Xml, Core and the two fixed texts).
  const std::string& text() const { return text_; }
  // The XML reader's fault of an Xml error.
  const std::optional<xml::Error>& xml_error() const { return xml_; }
  // An Xml error names the part it was met in ("xl/sharedStrings.xml"),
  // once the reader of that part is known; other errors are left as they are.
  XlsxError in_part(std::string_view part) && {
    if (kind_ == Kind::Xml && xml_ && part_.empty()) part_ = part;
    return std::move(*this);
  }
  const std::string& part() const { return part_; }
  // The core model's error of a Core error.
  const std::optional<core::CoreError>& core_error() const { return core_; }

  // An encrypted package in a file named as XLSB: its envelope tells
  // nothing of the package inside, and the file is told of in the words of
  // the format its name gives ("Encrypted XLSB file: ...").
  XlsxError in_xlsb_file() && {
    xlsb_file_ = true;
    return std::move(*this);
  }

  // The display text; never fails.
  std::string display() const;

  friend bool operator==(const XlsxError& x, const XlsxError& y) {
    return x.kind_ == y.kind_ && x.code_ == y.code_ && x.text_ == y.text_ && x.part_ == y.part_ && x.core_ == y.core_ &&
           x.xlsb_file_ == y.xlsb_file_ && x.xml_.has_value() == y.xml_.has_value() &&
           (!x.xml_ || (x.xml_->kind == y.xml_->kind && x.xml_->offset == y.xml_->offset));
  }

 private:
  XlsxError(Kind kind, std::string text) : kind_(kind), code_(code_of(kind)), text_(std::move(text)) {}
  static ErrorCode code_of(Kind kind);

  Kind kind_;
  ErrorCode code_;
  std::string text_;
  std::string part_;  // of an Xml error
  std::optional<xml::Error> xml_;
  std::optional<core::CoreError> core_;
  bool xlsb_file_ = false;
};

template <class T>
using XlsxResult = Result<T, XlsxError>;

// A part reader's result, its XML error naming the part.
template <class T>
XlsxResult<T> read_in_part(XlsxResult<T>&& result, std::string_view part) {
  if (!result) return Err(std::move(result).error().in_part(part));
  return std::move(result);
}

// The text of Encrypted when a protected package is opened without a
// password.
inline constexpr std::string_view kNoPasswordText = "workbook is encrypted but no password was supplied";

// A failure of decrypting or encrypting a package, given by its code and its
// text, in the XLSX words: a wrong password stays IncorrectPassword, a
// missing one is Encrypted, damage of the encryption is InvalidFormat
// "crypto: ...".
XlsxError xlsx_encryption_error(ErrorCode code, std::string text);

// The XML reader's fault in the words an XlsxError shows after "XML error: ",
// e.g. "mismatched end tag at offset 120".
using opc::xml_error_text;

}  // namespace tabvell::xlsx
