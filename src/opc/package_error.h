// PackageError: the failure of opening, reading or writing a zip package -
// the archive, part names, content types and relationships. XLSX and XLSB
// readers and writers both sit on this layer; each converts the error into
// its own, keeping the kind and the text. The display texts are the ones
// the XLSX reader has always shown, since the package layer also quotes
// them inside its diagnostics.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error_code.h"
#include "base/result.h"
#include "base/xml/reader.h"

namespace tabvell::opc {

class PackageError {
 public:
  // The values are those of the same kinds of the XLSX error.
  enum class Kind : std::uint8_t {
    Io = 0,             // "IO error: {}"
    Zip = 1,            // "ZIP error: {}"
    Xml = 2,            // "XML error: {}"
    InvalidFormat = 3,  // "Invalid XLSX format: {}"
    MissingPart = 4,    // "Missing required part: {}"
  };

  // `text` is the I/O or archive facility's own message.
  static PackageError Io(std::string text) { return PackageError(Kind::Io, std::move(text)); }
  static PackageError Zip(std::string text) { return PackageError(Kind::Zip, std::move(text)); }
  static PackageError Xml(const xml::Error& error) {
    PackageError e(Kind::Xml, {});
    e.xml_ = error;
    return e;
  }
  static PackageError InvalidFormat(std::string message) {
    return PackageError(Kind::InvalidFormat, std::move(message));
  }
  // The part name without its leading "/".
  static PackageError MissingPart(std::string part) { return PackageError(Kind::MissingPart, std::move(part)); }

  Kind kind() const { return kind_; }
  // What went wrong: the system's refusal for Io, damage for the others,
  // unless the maker said otherwise (a part that does not inflate is
  // damage, though worded as an I/O failure).
  ErrorCode code() const { return code_; }
  PackageError with_code(ErrorCode code) && {
    code_ = code;
    return std::move(*this);
  }
  // The text payload (empty for Xml).
  const std::string& text() const { return text_; }
  // The XML reader's fault of an Xml error.
  const std::optional<xml::Error>& xml_error() const { return xml_; }
  // An Xml error names the part it was met in ("xl/charts/chartEx1.xml"),
  // once the reader of that part is known; other errors are left as they are.
  PackageError in_part(std::string_view part) && {
    if (kind_ == Kind::Xml && xml_ && part_.empty()) part_ = part;
    return std::move(*this);
  }
  const std::string& part() const { return part_; }

  // The display text; never fails.
  std::string display() const;

  friend bool operator==(const PackageError& x, const PackageError& y) {
    return x.kind_ == y.kind_ && x.code_ == y.code_ && x.text_ == y.text_ && x.part_ == y.part_ &&
           x.xml_.has_value() == y.xml_.has_value() &&
           (!x.xml_ || (x.xml_->kind == y.xml_->kind && x.xml_->offset == y.xml_->offset));
  }

 private:
  PackageError(Kind kind, std::string text)
      : kind_(kind), code_(kind == Kind::Io ? ErrorCode::Io : ErrorCode::Corrupt), text_(std::move(text)) {}

  Kind kind_;
  ErrorCode code_;
  std::string text_;
  std::string part_;  // of an Xml error
  std::optional<xml::Error> xml_;
};

template <class T>
using PackageResult = Result<T, PackageError>;

inline Unexpected<PackageError> invalid_format(std::string message) {
  return Unexpected<PackageError>(PackageError::InvalidFormat(std::move(message)));
}

// The XML reader's fault in the words an error shows after "XML error: ",
// e.g. "mismatched end tag at offset 120".
std::string xml_error_text(const xml::Error& error);

}  // namespace tabvell::opc
