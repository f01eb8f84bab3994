// XlsbError: the one error of the XLSB reader (and of the XLSB writer to
// come): the package, every part reader and the formula token codec report
// through it. Users see it only as its display text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/error_code.h"
#include "base/result.h"
#include "core/error.h"

namespace tabvell::xlsb {

class XlsbError {
 public:
  enum class Kind : std::uint8_t {
    Io = 0,             // "IO error: {}"
    Zip = 1,            // "ZIP error: {}"
    InvalidFormat = 2,  // "Invalid XLSB format: {}"
    Parse = 3,          // "Parse error: {}"
    Core = 4,           // "Core error: {}"
  };

  static XlsbError Io(std::string text) { return XlsbError(Kind::Io, std::move(text)); }
  static XlsbError Zip(std::string text) { return XlsbError(Kind::Zip, std::move(text)); }
  static XlsbError InvalidFormat(std::string text) { return XlsbError(Kind::InvalidFormat, std::move(text)); }
  static XlsbError Parse(std::string text) { return XlsbError(Kind::Parse, std::move(text)); }
  static XlsbError Core(core::CoreError error) {
    XlsbError e(Kind::Core, {});
    e.core_.emplace(std::move(error));
    return e;
  }

  Kind kind() const { return kind_; }
  // What went wrong, whatever the words: the system's refusal for Io, damage
  // for Zip, InvalidFormat and Parse, the model for Core, unless the maker
  // said otherwise (a part that ends inside a record is damage, though
  // worded as an I/O failure).
  ErrorCode code() const { return code_; }
  XlsbError with_code(ErrorCode code) && {
    code_ = code;
    return std::move(*this);
  }
  const std::string& text() const { return text_; }
  // The part the failure was met in ("xl/worksheets/sheet1.bin"), shown
  // after the text as " in part ..."; the first part given stays.
  XlsbError in_part(std::string part) && {
    if (part_.empty()) part_ = std::move(part);
    return std::move(*this);
  }
  const std::string& part() const { return part_; }
  std::string display() const;

  friend bool operator==(const XlsbError&, const XlsbError&) = default;

 private:
  XlsbError(Kind kind, std::string text)
      : kind_(kind),
        code_(kind == Kind::Io     ? ErrorCode::Io
              : kind == Kind::Core ? ErrorCode::Model
                                   : ErrorCode::Corrupt),
        text_(std::move(text)) {}

  Kind kind_;
  ErrorCode code_;
  std::string text_;
  std::string part_;
  std::optional<core::CoreError> core_;
};

template <class T>
using XlsbResult = Result<T, XlsbError>;

// The text of the Parse error at the end of a part: a reader that reads past
// the last record of a part meets it, and decides whether that ends its loop
// normally.
inline constexpr std::string_view kEndOfStreamText = "unexpected end of BIFF12 stream";

}  // namespace tabvell::xlsb
