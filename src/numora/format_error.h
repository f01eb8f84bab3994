// Failures of the number-format engine. A parse error carries no text: every
// caller answers it by showing the value through the General format.
#pragma once

#include <cstddef>
#include <cstdint>

namespace numora {

struct FormatParseError {
  enum class Kind : uint8_t {
    UnexpectedEnd,    // a trailing backslash or an unclosed double quote
    UnclosedBracket,  // a "[" whose "]" never came
    EmptyFormat,      // the code is empty
    TooLong,          // the code is longer than kMaxFormatCodeBytes
  };
  Kind kind = Kind::EmptyFormat;
  size_t position = 0;  // byte offset of the backslash, quote or bracket
  char opener = 0;      // '\\' or '"' for UnexpectedEnd, '[' for UnclosedBracket

  friend bool operator==(const FormatParseError&, const FormatParseError&) = default;
};

// Codes longer than this are refused without parsing.
inline constexpr size_t kMaxFormatCodeBytes = 65535;

// A renderer that cannot use a section; the entry points show General instead.
struct FormatRenderError {
  enum class Kind : uint8_t { InvalidFormat };
  Kind kind = Kind::InvalidFormat;
  const char* context = "";
  const char* message = "";
};

}  // namespace numora
