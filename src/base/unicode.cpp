/*
 * Maps case, compares text without regard to case, tests character properties, trims white space
 * and converts code-page bytes to UTF-8. The case and property functions settle ASCII with byte
 * comparisons and turn to ICU for the rest; code-page conversion goes through an ICU converter
 * opened and closed within the call. Text is repaired before ICU maps its case, and trimming steps
 * by decode_utf8, so an ill-formed byte stops the trim instead of counting as white space.
 */
#include "base/unicode.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/utypes.h>

#include <cstring>

#include "base/utf.h"

namespace tabvell {
bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

namespace {

enum class Mapping { kUpper, kLower, kFold };

std::string map_case(std::string_view text, Mapping mapping) {
  // ASCII text maps byte by byte in the root locale (and folds to lower case).
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) c = mapping == Mapping::kUpper ? ascii_upper(c) : ascii_lower(c);
    return out;
  }
  // ICU copies ill-formed bytes through; repair them so the result is valid.
  std::string repaired;
  if (!is_valid_utf8(text)) {
    // The repaired string is declared outside this block because text views it from here on, both
    // in the ICU call and in the fallback return.
    repaired = utf8_lossy(text);
    text = repaired;
  }
  std::string out;
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  const icu::StringPiece src(text.data(), static_cast<int32_t>(text.size()));
  switch (mapping) {
    case Mapping::kUpper:
      icu::CaseMap::utf8ToUpper("", 0, src, sink, nullptr, status);
      break;
    case Mapping::kLower:
      icu::CaseMap::utf8ToLower("", 0, src, sink, nullptr, status);
      break;
    case Mapping::kFold:
      icu::CaseMap::utf8Fold(U_FOLD_CASE_DEFAULT, src, sink, nullptr, status);
      break;
  }
  // Failure is only possible on allocation or a text beyond 2 GiB; the text
  // is then returned unmapped rather than lost.
  if (U_FAILURE(status)) return std::string(text);
  return out;
}

}  // namespace

std::string to_upper(std::string_view text) { return map_case(text, Mapping::kUpper); }
std::string to_lower(std::string_view text) { return map_case(text, Mapping::kLower); }
std::string fold_case(std::string_view text) { return map_case(text, Mapping::kFold); }

bool equal_ignore_case(std::string_view a, std::string_view b) {
  // Both sides must be ASCII for the short way: the Kelvin sign U+212A folds to a plain k, so a
  // mixed pair can still be equal. Folding does not normalize, so a precomposed é and an e with a
  // combining accent stay different.
  if (is_ascii(a) && is_ascii(b)) return ascii_equal_ignore_case(a, b);
  return fold_case(a) == fold_case(b);
}

bool ascii_equal_ignore_case(std::string_view a, std::string_view b) {
  // ASCII case mapping keeps the length, so unequal sizes settle the answer; the check also keeps
  // b[i] in range.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::string ascii_to_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string ascii_to_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

bool is_white_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool is_alphabetic(char32_t c) {
  // Setting bit 0x20 turns A-Z into a-z without letting neighbours in: '@' (0x40) becomes 0x60,
  // just below 'a', and '[' (0x5B) becomes 0x7B, just above 'z'.
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

std::string_view trim_white_space(std::string_view text) {
  // Most texts start and end with a visible ASCII character: nothing to do.
  auto visible_ascii = [](char c) { return c > 0x20 && c < 0x7F; };
  // Bytes from 0x80 up fail the test whether char is signed or not, so a text ending in U+00A0
  // takes the slow way. The empty check comes first because front() and back() need a character.
  if (text.empty() || (visible_ascii(text.front()) && visible_ascii(text.back()))) return text;
  // Leading: decode forward.
  std::size_t start = 0;
  while (start < text.size()) {
    Utf8Step step = decode_utf8(text, start);
    if (!step.valid || !is_white_space(step.code_point)) break;
    start += step.length;
  }
  // Trailing: step back to the start of the last sequence and check that it
  // decodes to exactly the bytes up to the end.
  std::size_t end = text.size();
  while (end > start) {
    // For the bytes 61 C2 A0, lead moves from 2 back to 1, C2 A0 decodes to U+00A0 and ends
    // exactly at 3, so end becomes 1; the letter at 0 then stops the loop.
    std::size_t lead = end - 1;
    while (lead > start && end - lead < 4 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    Utf8Step step = decode_utf8(text, lead);
    if (!step.valid || lead + step.length != end || !is_white_space(step.code_point)) break;
    end = lead;
  }
  return text.substr(start, end - start);
}

namespace {

// ICU's converter for a Windows code page, or null.
struct Converter {
  UConverter* c = nullptr;
  explicit Converter(unsigned code_page, bool strict) {
    UErrorCode status = U_ZERO_ERROR;
    const std::string name = code_page == 65001 ? "UTF-8" : "windows-" + std::to_string(code_page);
    c = ucnv_open(name.c_str(), &status);
    if (U_FAILURE(status)) {
      c = nullptr;
      // ICU calls return at once when handed a failed status, so it must be reset before the
      // second name is tried.
      status = U_ZERO_ERROR;
      c = ucnv_open(("cp" + std::to_string(code_page)).c_str(), &status);
      if (U_FAILURE(status)) c = nullptr;
    }
    if (c && strict) {
      status = U_ZERO_ERROR;
      ucnv_setFromUCallBack(c, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    }
  }
  ~Converter() {
    if (c) ucnv_close(c);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
};

}  // namespace

std::optional<std::string> code_page_to_utf8(std::string_view bytes, unsigned code_page) {
  Converter conv(code_page, false);
  if (!conv.c) return std::nullopt;
  std::u16string units(bytes.size() * 2 + 2, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = ucnv_toUChars(conv.c, units.data(), static_cast<int32_t>(units.size()), bytes.data(),
                                  static_cast<int32_t>(bytes.size()), &status);
  // A result too long for the buffer also counts as a failure here, while a mere warning about a
  // missing terminator does not.
  if (U_FAILURE(status)) return std::nullopt;
  units.resize(static_cast<std::size_t>(n));
  return utf16_to_utf8(units);
}

}  // namespace tabvell
