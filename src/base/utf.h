// UTF-8 and UTF-16 helpers. Text inside tabvell is UTF-8; the file formats
// store UTF-16 in places and count many limits in UTF-16 code units, so these
// helpers validate, repair, convert and count.
//
// Ill-formed UTF-8 is repaired by the "maximal subpart" rule of the Unicode
// standard (the rule of the WHATWG encoding standard and of Python's
// bytes.decode("utf-8", "replace")): each maximal prefix of a well-formed
// sequence that cannot be completed, and each byte that cannot start one,
// becomes one U+FFFD. Ill-formed UTF-16 (an unpaired surrogate) becomes one
// U+FFFD per unpaired unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tabvell {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// One decoded step of UTF-8: the code point (U+FFFD for an ill-formed
// subpart), the number of bytes it took (at least 1 unless at the end) and
// whether the bytes were well formed.
struct Utf8Step {
  char32_t code_point;
  std::uint8_t length;
  bool valid;
};

// Decodes the sequence starting at byte `pos` (which must be < text.size()).
Utf8Step decode_utf8(std::string_view text, std::size_t pos);

// Byte offset of the first ill-formed sequence, or std::string_view::npos when
// the whole text is well-formed UTF-8.
std::size_t find_invalid_utf8(std::string_view text);
inline bool is_valid_utf8(std::string_view text) {
  return find_invalid_utf8(text) == std::string_view::npos;
}

// The text with every ill-formed subpart replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);
void append_utf8_lossy(std::string& out, std::string_view text);

// Appends the UTF-8 form of a code point; surrogates and values above
// U+10FFFF are written as U+FFFD.
void append_utf8(std::string& out, char32_t code_point);

// UTF-8 -> UTF-16 (ill-formed input is repaired as above).
std::u16string utf8_to_utf16(std::string_view text);
// UTF-16 -> UTF-8, each unpaired surrogate becoming U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);
void append_utf16_as_utf8(std::string& out, std::u16string_view text);
// UTF-16 -> UTF-8, failing (nullopt) on an unpaired surrogate.
std::optional<std::string> utf16_to_utf8_strict(std::u16string_view text);

// The same conversions over little-endian byte images of UTF-16, as the binary
// formats store them. An odd trailing byte decodes as one U+FFFD.
std::string utf16le_to_utf8(std::string_view bytes);
void append_utf8_as_utf16le(std::string& out, std::string_view text);

// Number of UTF-16 code units of the text (a code point above U+FFFF counts
// two; each ill-formed subpart counts one, as its U+FFFD would).
std::size_t utf16_length(std::string_view text);

// Byte length of the longest prefix of `text` that takes at most `max_units`
// UTF-16 units without splitting a code point (or an ill-formed subpart).
std::size_t utf8_prefix_within_utf16_units(std::string_view text, std::size_t max_units);

// Number of code points (ill-formed subparts count one each).
std::size_t code_point_count(std::string_view text);

// Iterates the code points of UTF-8 text, ill-formed subparts as U+FFFD:
//   for (char32_t c : CodePoints(text)) ...
// offset() of an iterator is the byte position of the current code point.
class CodePoints {
 public:
  class Iterator {
   public:
    using value_type = char32_t;
    using difference_type = std::ptrdiff_t;

    Iterator() = default;
    Iterator(std::string_view text, std::size_t pos) : text_(text), pos_(pos) { load(); }

    char32_t operator*() const { return step_.code_point; }
    Iterator& operator++() {
      pos_ += step_.length;
      load();
      return *this;
    }
    Iterator operator++(int) {
      Iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const Iterator& other) const { return pos_ == other.pos_; }

    std::size_t offset() const { return pos_; }
    // Byte length of the current sequence and whether it was well formed.
    std::size_t length() const { return step_.length; }
    bool valid() const { return step_.valid; }

   private:
    void load() {
      if (pos_ < text_.size()) {
        step_ = decode_utf8(text_, pos_);
      } else {
        step_ = Utf8Step{0, 0, true};
      }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    Utf8Step step_{0, 0, true};
  };

  explicit CodePoints(std::string_view text) : text_(text) {}
  Iterator begin() const { return Iterator(text_, 0); }
  Iterator end() const { return Iterator(text_, text_.size()); }

 private:
  std::string_view text_;
};

}  // namespace tabvell
