// tabvell::xml::Writer: builds an XML document by appending to an in-memory
// byte buffer - the declaration, start, end and empty-element tags with
// attributes in the order given, escaped text, numbers, and raw bytes (XML
// kept from a read, copied through unchanged). It writes no indentation and
// no line breaks of its own, and never fails: memory is its only output.
//
// Escaping is chosen per writer (and per call where needed) from the sets the
// writers of the formats use; see Escape.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace tabvell::xml {

// Which characters escaping replaces. "&", "<" and ">" always become "&amp;",
// "&lt;" and "&gt;"; the flags add more. What XML 1.0 cannot hold at all,
// not even as a character reference (control characters other than tab,
// line feed and carriage return, and U+FFFE / U+FFFF), is always dropped
// unless kXString writes it, and ill-formed UTF-8 always becomes U+FFFD: no
// set writes a text that a reader refuses, whatever the text holds.
enum class Escape : std::uint8_t {
  kMarkup = 0,
  kQuote = 1,        // '"' as "&quot;"
  kApostrophe = 2,   // "'" as "&apos;"
  // Tab, line feed and carriage return as "&#9;", "&#10;" and "&#13;", so
  // they survive the normalisation a reader applies to attribute values
  // (which would turn them into spaces).
  kBreaks = 4,
  // SpreadsheetML text (its "escaped string" type): what XML cannot hold is
  // written as "_xHHHH_" (the code point in four upper-case hexadecimal
  // digits) instead of being dropped, so the text reads back whole.
  kXString = 16,
  // With kXString: a literal "_x" + four hexadecimal digits + "_" in the text
  // would read back as the character it names, so its "_" is written as
  // "_x005F_".
  kXStringProtect = 32,
  // Carriage return in element text as "&#13;": a reader turns a raw one (and
  // a carriage return + line feed pair) into a line feed.
  kCarriageReturn = 64,
};
constexpr Escape operator|(Escape a, Escape b) {
  return static_cast<Escape>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr bool has_flag(Escape set, Escape flag) {
  return (static_cast<std::uint8_t>(set) & static_cast<std::uint8_t>(flag)) != 0;
}

// SpreadsheetML cell and run text: every character survives the round trip.
inline constexpr Escape kXStringText =
    Escape::kQuote | Escape::kApostrophe | Escape::kXString | Escape::kXStringProtect | Escape::kCarriageReturn;
// SpreadsheetML attribute values of the escaped-string type.
inline constexpr Escape kXStringAttribute =
    Escape::kQuote | Escape::kApostrophe | Escape::kBreaks | Escape::kXString | Escape::kXStringProtect;

// Element text: "&", "<", ">".
inline constexpr Escape kTextEscape = Escape::kMarkup;
// Attribute values in double quotes: also '"' and the three break characters.
inline constexpr Escape kAttributeEscape = Escape::kQuote | Escape::kBreaks;
// All five predefined entities, as the spreadsheet and chart parts write them.
inline constexpr Escape kFiveEntities = Escape::kQuote | Escape::kApostrophe;

void append_escaped(std::string& out, std::string_view text, Escape how);
std::string escape(std::string_view text, Escape how);

// How the declaration line ends.
enum class DeclarationEnd : std::uint8_t { kNone, kLf, kCrLf };

struct WriterOptions {
  Escape text = kTextEscape;
  Escape attribute = kAttributeEscape;
};

class Writer {
 public:
  Writer() = default;
  explicit Writer(WriterOptions options) : options_(options) {}

  // <?xml version="1.0" encoding="UTF-8" standalone="yes"?>, by default
  // directly followed by what comes next.
  void declaration(DeclarationEnd end = DeclarationEnd::kNone);

  // "<name"; attributes may follow, then content and end_element(name).
  void start_element(std::string_view name);
  // "<name"; attributes may follow; closed by "/>" before whatever comes next.
  void empty_element(std::string_view name);
  // Ends the innermost element: "</name>".
  void end_element(std::string_view name);

  // ' name="value"' on the tag just opened (ignored when no tag is open). The
  // value is escaped by the writer's attribute set, or `how`; '"' is always
  // escaped there, since the value stands in double quotes.
  void attribute(std::string_view name, std::string_view value);
  void attribute(std::string_view name, std::string_view value, Escape how);
  // The value as it is, already escaped.
  void attribute_raw(std::string_view name, std::string_view value);
  void attribute_int(std::string_view name, std::int64_t value);
  void attribute_uint(std::string_view name, std::uint64_t value);
  // Shortest round-trip decimal text in positional notation.
  void attribute_double(std::string_view name, double value);

  void text(std::string_view value);
  void text(std::string_view value, Escape how);
  void text_int(std::int64_t value);
  void text_uint(std::uint64_t value);
  void text_double(double value);

  // Bytes copied unchanged: neither escaped nor checked.
  void raw(std::string_view bytes);

  // The document so far, with a pending tag closed.
  const std::string& buffer() {
    close_tag();
    return out_;
  }
  std::string take() {
    close_tag();
    std::string out = std::move(out_);
    out_.clear();
    return out;
  }
  void reserve(std::size_t bytes) { out_.reserve(bytes); }
  // The buffer itself, with a pending tag closed, for callers that append
  // many small pieces of markup they have already escaped (a sheet's cells).
  std::string& raw_buffer() {
    close_tag();
    return out_;
  }

 private:
  enum class Open : std::uint8_t { kNone, kStart, kEmpty };

  void close_tag() {
    if (open_ == Open::kStart) {
      out_.push_back('>');
    } else if (open_ == Open::kEmpty) {
      out_.append("/>");
    }
    open_ = Open::kNone;
  }
  bool begin_attribute(std::string_view name);

  WriterOptions options_;
  std::string out_;
  Open open_ = Open::kNone;
};

}  // namespace tabvell::xml
