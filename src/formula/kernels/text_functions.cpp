#include "formula/kernels/text_functions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "base/number_text.h"
#include "base/unicode.h"
#include "base/utf.h"

namespace tabvell::formula::functions {
namespace {

TextResult text_error(CellError e) { return Err(e); }

// Byte offset after the first `count` characters of `text` (its size when it
// has fewer).
std::size_t offset_after(std::string_view text, std::uint64_t count) {
  std::size_t pos = 0;
  while (count > 0 && pos < text.size()) {
    pos += decode_utf8(text, pos).length;
    --count;
  }
  return pos;
}

// A double truncated toward zero into a signed 64-bit integer, saturating;
// NaN gives 0.
std::int64_t truncate_saturating(double x) {
  if (std::isnan(x)) return 0;
  const double t = std::trunc(x);
  if (t >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (t <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(t);
}

// Whether appending `piece` keeps a text of `units` UTF-16 units within the
// cell limit; adds the piece's units.
bool fits(std::size_t& units, std::string_view piece) {
  units += utf16_length(piece);
  return units <= kMaxTextUnits;
}

std::string one_character(char32_t c) {
  std::string out;
  append_utf8(out, c);
  return out;
}

// Lower- or upper-cases one character with the full mapping, ASCII directly.
void append_cased(std::string& out, std::string_view character, char32_t c, bool upper_case) {
  if (c < 0x80) {
    char b = static_cast<char>(c);
    if (upper_case && b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (!upper_case && b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    out += b;
    return;
  }
  out += upper_case ? to_upper(character) : to_lower(character);
}

// --- wildcard search -----------------------------------------------------------------

struct PatternToken {
  enum Kind : std::uint8_t { kLiteral, kAny, kOne } kind;
  char32_t c;
};

std::vector<PatternToken> wildcard_tokens(std::string_view pattern) {
  std::vector<PatternToken> out;
  bool escaped = false;
  for (char32_t c : CodePoints(pattern)) {
    if (escaped) {
      out.push_back({PatternToken::kLiteral, c});
      escaped = false;
    } else if (c == U'~') {
      escaped = true;
    } else if (c == U'*') {
      out.push_back({PatternToken::kAny, 0});
    } else if (c == U'?') {
      out.push_back({PatternToken::kOne, 0});
    } else {
      out.push_back({PatternToken::kLiteral, c});
    }
  }
  // A "~" at the very end stands for itself.
  if (escaped) out.push_back({PatternToken::kLiteral, U'~'});
  return out;
}

// The index of the leftmost character of `text` at which the pattern
// matches (it need not reach the end of the text), or none. One pass over
// the text keeping, for each pattern position, the earliest start of a
// partial match that has reached it: O(text x pattern) whatever the pattern.
std::optional<std::size_t> wildcard_find(const std::vector<PatternToken>& pattern,
                                         const std::vector<char32_t>& text) {
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  const std::size_t m = pattern.size();
  std::vector<std::size_t> best(m + 1, kNone), next(m + 1, kNone);
  std::size_t answer = kNone;
  // "*" also matches nothing: carry each start over the stars that follow.
  auto close = [&](std::vector<std::size_t>& states) {
    for (std::size_t k = 0; k < m; ++k) {
      if (pattern[k].kind == PatternToken::kAny && states[k] < states[k + 1]) {
        states[k + 1] = states[k];
      }
    }
  };
  for (std::size_t j = 0;; ++j) {
    // A match may start before character j.
    best[0] = std::min(best[0], j);
    close(best);
    answer = std::min(answer, best[m]);
    if (j == text.size()) break;
    // Every live start is later than the answer found: nothing can beat it.
    std::size_t earliest = kNone;
    for (std::size_t k = 0; k < m; ++k) earliest = std::min(earliest, best[k]);
    if (answer != kNone && earliest >= answer) break;
    std::fill(next.begin(), next.end(), kNone);
    for (std::size_t k = 0; k < m; ++k) {
      if (best[k] == kNone) continue;
      const PatternToken& t = pattern[k];
      switch (t.kind) {
        case PatternToken::kAny: next[k] = std::min(next[k], best[k]); break;
        case PatternToken::kOne: next[k + 1] = std::min(next[k + 1], best[k]); break;
        case PatternToken::kLiteral:
          if (text[j] == t.c) next[k + 1] = std::min(next[k + 1], best[k]);
          break;
      }
    }
    std::swap(best, next);
  }
  if (answer == kNone) return std::nullopt;
  return answer;
}

std::vector<char32_t> code_point_vector(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (char32_t c : CodePoints(text)) out.push_back(c);
  return out;
}

// The start index of FIND and SEARCH: start_num truncated, 1 when absent;
// none when it lies outside 1..characters.
std::optional<std::uint64_t> start_index(std::optional<double> start_num, std::string_view within) {
  const std::int64_t start = start_num ? truncate_saturating(*start_num) : 1;
  if (start < 1) return std::nullopt;
  if (static_cast<std::uint64_t>(start) > code_point_count(within)) return std::nullopt;
  return static_cast<std::uint64_t>(start - 1);
}

// --- character width -----------------------------------------------------------------

// The full-width counterparts of U+FF61..U+FF9F: the narrow compatibility
// decompositions of the character database, except that the two sound marks
// map to their spacing forms (U+309B, U+309C), not the combining ones.
constexpr char16_t kFullWidthKana[] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,
    0x30E3, 0x30E5, 0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB,
    0x30AD, 0x30AF, 0x30B1, 0x30B3, 0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1,
    0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5,
    0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4, 0x30E6, 0x30E8, 0x30E9,
    0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C,
};
constexpr char32_t kHalfWidthFirst = 0xFF61;
constexpr char32_t kHalfWidthLast = 0xFF9F;
constexpr char32_t kHalfVoicedMark = 0xFF9E;
constexpr char32_t kHalfSemiVoicedMark = 0xFF9F;
static_assert(sizeof kFullWidthKana / sizeof kFullWidthKana[0] == kHalfWidthLast - kHalfWidthFirst + 1);

// Half-width letters that take the voiced mark: ｳ, ｶ..ﾄ, ﾊ..ﾎ; the
// semi-voiced mark: ﾊ..ﾎ.
bool takes_voiced_mark(char32_t half) {
  return half == 0xFF73 || (half >= 0xFF76 && half <= 0xFF84) || (half >= 0xFF8A && half <= 0xFF8E);
}
bool takes_semi_voiced_mark(char32_t half) { return half >= 0xFF8A && half <= 0xFF8E; }

// The canonical composition of a full-width letter and a sound mark: the
// voiced letters follow their plain letter (ガ after カ), the semi-voiced ones
// come two after (パ after ハ); ヴ stands apart.
char32_t voiced(char32_t full_letter) { return full_letter == 0x30A6 ? 0x30F4 : full_letter + 1; }
char32_t semi_voiced(char32_t full_letter) { return full_letter + 2; }

char32_t full_width_kana(char32_t half) { return kFullWidthKana[half - kHalfWidthFirst]; }

// The half-width form of a full-width character JIS produces, or 0.
char32_t half_width_kana(char32_t full) {
  if (full < 0x3001 || full > 0x30FC) return 0;
  for (char32_t h = kHalfWidthFirst; h <= kHalfWidthLast; ++h) {
    if (full_width_kana(h) == full) return h;
  }
  return 0;
}

}  // namespace

// --- measuring and cutting -------------------------------------------------------

double len(std::string_view text) { return static_cast<double>(code_point_count(text)); }

TextResult left(std::string_view text, std::int64_t num_chars) {
  if (num_chars < 0) return text_error(CellError::Value);
  return std::string(text.substr(0, offset_after(text, static_cast<std::uint64_t>(num_chars))));
}

TextResult right(std::string_view text, std::int64_t num_chars) {
  if (num_chars < 0) return text_error(CellError::Value);
  const std::uint64_t count = code_point_count(text);
  const std::uint64_t n = static_cast<std::uint64_t>(num_chars);
  if (n >= count) return std::string(text);
  return std::string(text.substr(offset_after(text, count - n)));
}

TextResult mid(std::string_view text, std::int64_t start_num, std::int64_t num_chars) {
  if (start_num < 1 || num_chars < 0) return text_error(CellError::Value);
  const std::size_t from = offset_after(text, static_cast<std::uint64_t>(start_num - 1));
  const std::string_view rest = text.substr(from);
  return std::string(rest.substr(0, offset_after(rest, static_cast<std::uint64_t>(num_chars))));
}

// --- case and cleaning -----------------------------------------------------------

std::string lower(std::string_view text) { return to_lower(text); }

std::string upper(std::string_view text) { return to_upper(text); }

std::string proper(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool word_start = true;
  for (auto it = CodePoints(text).begin(), end = CodePoints(text).end(); it != end; ++it) {
    const char32_t c = *it;
    const std::string_view character = text.substr(it.offset(), it.length());
    // Only letters make a word: a letter after a digit starts one, as the
    // author program documents ("76BudGet" is "76Budget").
    if (is_alphabetic(c)) {
      // Each character by itself: upper case (not title case) at a word
      // start, and no context, so a capital sigma always lowers to σ.
      append_cased(out, character, c, word_start);
      word_start = false;
    } else {
      out += character;
      word_start = true;
    }
  }
  return out;
}

std::string trim(std::string_view text) {
  // Only the space U+0020 is trimmed and collapsed: a no-break space, a tab
  // or a line break stays where it is, as the author program documents (text
  // pasted from web pages keeps its no-break spaces). The space is one byte
  // in UTF-8 and never part of a longer sequence.
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  for (char b : text) {
    if (b == ' ') {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out += b;
  }
  return out;
}

std::string clean(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Characters below U+0020 are single bytes in UTF-8 and never part of a
  // longer sequence.
  for (char b : text) {
    if (static_cast<unsigned char>(b) >= 0x20) out += b;
  }
  return out;
}

bool exact(std::string_view text1, std::string_view text2) { return text1 == text2; }

// --- building ----------------------------------------------------------------------

TextResult rept(std::string_view text, double number_times) {
  if (number_times < 0) return text_error(CellError::Value);
  // Truncated toward zero, saturating; NaN repeats nothing.
  std::uint64_t count = 0;
  if (number_times >= 18446744073709551616.0) {
    count = std::numeric_limits<std::uint64_t>::max();
  } else if (number_times >= 1) {
    count = static_cast<std::uint64_t>(number_times);
  }
  const std::size_t units = utf16_length(text);
  if (units != 0 && count > kMaxTextUnits / units) return text_error(CellError::Value);
  std::string out;
  out.reserve(text.size() * static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count && !text.empty(); ++i) out += text;
  return out;
}

TextResult concat(std::span<const std::string_view> pieces) {
  std::size_t units = 0;
  std::size_t bytes = 0;
  for (std::string_view piece : pieces) {
    if (!fits(units, piece)) return text_error(CellError::Value);
    bytes += piece.size();
  }
  std::string out;
  out.reserve(bytes);
  for (std::string_view piece : pieces) out += piece;
  return out;
}

TextResult textjoin(std::span<const std::string_view> delimiters, bool ignore_empty,
                    std::span<const std::string_view> texts) {
  std::string out;
  std::size_t units = 0;
  bool first = true;
  std::size_t joins = 0;
  for (std::string_view piece : texts) {
    if (ignore_empty && piece.empty()) continue;
    if (!first && !delimiters.empty()) {
      const std::string_view delimiter = delimiters[joins++ % delimiters.size()];
      if (!fits(units, delimiter)) return text_error(CellError::Value);
      out += delimiter;
    }
    if (!fits(units, piece)) return text_error(CellError::Value);
    out += piece;
    first = false;
  }
  return out;
}

// --- code points ---------------------------------------------------------------------

TextResult char_of_code(double number) {
  double t = std::isnan(number) ? 0.0 : std::trunc(number);
  t = std::clamp(t, 0.0, 4294967295.0);
  const auto c = static_cast<std::uint32_t>(t);
  // The codes of a single-byte character set, as documented.
  if (c == 0 || c > 255) return text_error(CellError::Value);
  return one_character(static_cast<char32_t>(c));
}

TextResult unichar(double number) {
  const std::int64_t c = truncate_saturating(number);
  if (c <= 0 || c > 0x10FFFF) return text_error(CellError::Value);
  // Half of a surrogate pair is no character: #N/A, as documented.
  if (c >= 0xD800 && c <= 0xDFFF) return text_error(CellError::Na);
  return one_character(static_cast<char32_t>(c));
}

NumberResult code(std::string_view text) {
  if (text.empty()) return Err(CellError::Value);
  return static_cast<double>(decode_utf8(text, 0).code_point);
}

// --- search and replace --------------------------------------------------------------

NumberResult text_find(std::string_view find_text, std::string_view within_text,
                  std::optional<double> start_num) {
  const auto start = start_index(start_num, within_text);
  if (!start) return Err(CellError::Value);
  const std::size_t from = offset_after(within_text, *start);
  const std::size_t at = within_text.find(find_text, from);
  if (at == std::string_view::npos) return Err(CellError::Value);
  return static_cast<double>(*start + code_point_count(within_text.substr(from, at - from)) + 1);
}

NumberResult text_search(std::string_view find_text, std::string_view within_text,
                    std::optional<double> start_num) {
  const auto start = start_index(start_num, within_text);
  if (!start) return Err(CellError::Value);
  const std::string pattern_text = to_lower(find_text);
  const std::string rest = to_lower(within_text.substr(offset_after(within_text, *start)));
  std::optional<std::size_t> at;
  if (pattern_text.find_first_of("*?~") == std::string::npos) {
    // No wildcard: a plain substring search, positions in characters.
    const std::size_t byte = rest.find(pattern_text);
    if (byte != std::string::npos) at = code_point_count(std::string_view(rest).substr(0, byte));
  } else {
    at = wildcard_find(wildcard_tokens(pattern_text), code_point_vector(rest));
  }
  if (!at) return Err(CellError::Value);
  return static_cast<double>(*start + *at + 1);
}

TextResult substitute(std::string_view text, std::string_view old_text, std::string_view new_text,
                      std::optional<double> instance_num) {
  std::uint64_t instance = 0;  // 0: every occurrence
  if (instance_num) {
    if (std::isnan(*instance_num) || *instance_num < 1) return text_error(CellError::Value);
    instance = *instance_num >= 18446744073709551616.0 ? std::numeric_limits<std::uint64_t>::max()
                                                        : static_cast<std::uint64_t>(*instance_num);
  }
  std::string out;
  std::size_t units = 0;
  if (!old_text.empty()) {
    std::size_t pos = 0;
    std::uint64_t seen = 0;
    for (;;) {
      const std::size_t at = text.find(old_text, pos);
      if (at == std::string_view::npos) break;
      ++seen;
      if (instance == 0 || seen == instance) {
        const std::string_view kept = text.substr(pos, at - pos);
        if (!fits(units, kept) || !fits(units, new_text)) return text_error(CellError::Value);
        out += kept;
        out += new_text;
      } else {
        const std::string_view kept = text.substr(pos, at + old_text.size() - pos);
        if (!fits(units, kept)) return text_error(CellError::Value);
        out += kept;
      }
      pos = at + old_text.size();
      if (seen == instance) break;
    }
    text.remove_prefix(pos);
  }
  if (!fits(units, text)) return text_error(CellError::Value);
  out += text;
  return out;
}

TextResult text_replace(std::string_view old_text, std::int64_t start_num, std::int64_t num_chars,
                   std::string_view new_text) {
  if (start_num < 1 || num_chars < 0) return text_error(CellError::Value);
  const std::uint64_t head = static_cast<std::uint64_t>(start_num - 1);
  const std::size_t cut = offset_after(old_text, head);
  // The characters after the replaced ones start num_chars further on; both
  // counts stay below 2^63, so their sum cannot overflow 64 unsigned bits.
  const std::size_t resume = offset_after(old_text, head + static_cast<std::uint64_t>(num_chars));
  // The result holds no more than a cell can; checked before it is built,
  // so that replacements nested in one another cannot double a text
  // without end.
  std::size_t units = 0;
  if (!fits(units, old_text.substr(0, cut)) || !fits(units, new_text) || !fits(units, old_text.substr(resume))) {
    return text_error(CellError::Value);
  }
  std::string out;
  out.reserve(cut + new_text.size() + (old_text.size() - resume));
  out += old_text.substr(0, cut);
  out += new_text;
  out += old_text.substr(resume);
  return out;
}

// --- character width -----------------------------------------------------------------

std::string jis(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  const auto end = CodePoints(text).end();
  for (auto it = CodePoints(text).begin(); it != end; ++it) {
    const char32_t c = *it;
    if (c == U' ') {
      append_utf8(out, 0x3000);
    } else if (c >= 0x21 && c <= 0x7E) {
      append_utf8(out, c + 0xFEE0);
    } else if (c >= kHalfWidthFirst && c <= kHalfWidthLast) {
      char32_t full = full_width_kana(c);
      auto next = it;
      ++next;
      if (next != end) {
        if (*next == kHalfVoicedMark && takes_voiced_mark(c)) {
          full = voiced(full);
          it = next;
        } else if (*next == kHalfSemiVoicedMark && takes_semi_voiced_mark(c)) {
          full = semi_voiced(full);
          it = next;
        }
      }
      append_utf8(out, full);
    } else {
      out += text.substr(it.offset(), it.length());
    }
  }
  return out;
}

std::string asc(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (auto it = CodePoints(text).begin(), end = CodePoints(text).end(); it != end; ++it) {
    const char32_t c = *it;
    if (c == 0x3000) {
      out += ' ';
    } else if (c >= 0xFF01 && c <= 0xFF5E) {
      out += static_cast<char>(c - 0xFEE0);
    } else if (const char32_t half = half_width_kana(c)) {
      append_utf8(out, half);
    } else if (const char32_t base = half_width_kana(c - 1);
               base != 0 && takes_voiced_mark(base) && voiced(c - 1) == c) {
      append_utf8(out, base);
      append_utf8(out, kHalfVoicedMark);
    } else if (c == 0x30F4) {
      append_utf8(out, 0xFF73);
      append_utf8(out, kHalfVoicedMark);
    } else if (const char32_t semi_base = half_width_kana(c - 2);
               semi_base != 0 && takes_semi_voiced_mark(semi_base)) {
      append_utf8(out, semi_base);
      append_utf8(out, kHalfSemiVoicedMark);
    } else {
      out += text.substr(it.offset(), it.length());
    }
  }
  return out;
}

std::string number_to_general_text(double value) {
  if (!std::isfinite(value)) return "#NUM!";
  if (value == 0) return "0";
  // Whole numbers below 10^15 are their digits: the common case, written
  // without the scientific detour.
  if (std::fabs(value) < 1e15 && value == std::trunc(value)) return format_int(static_cast<std::int64_t>(value));
  // Fifteen significant digits, correctly rounded: "d.dddddddddddddde+xx".
  char buf[40];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  const std::size_t e_at = sci.find('e');
  const bool negative = sci[0] == '-';
  std::string digits;
  for (std::size_t i = negative ? 1 : 0; i < e_at; ++i) {
    if (sci[i] != '.') digits += sci[i];
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_at + 1);
  if (exp_text[0] == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  std::string out = negative ? "-" : "";
  if (exponent >= 15 || exponent < -14) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1, std::string::npos);
    }
    out += exponent < 0 ? "E-" : "E+";
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) out += '0';
    append_int(out, magnitude);
  } else if (exponent >= 0) {
    const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole) {
      out += digits;
      out.append(whole - digits.size(), '0');
    } else {
      out.append(digits, 0, whole);
      out += '.';
      out.append(digits, whole, std::string::npos);
    }
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  }
  return out;
}

}  // namespace tabvell::formula::functions
