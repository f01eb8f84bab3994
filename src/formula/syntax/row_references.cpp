#include "formula/syntax/row_references.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "core/address.h"
#include "formula/syntax/token.h"

namespace tabvell::formula {
namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// What a byte starts or continues, for the reference scan (one table look-up
// per byte: every formula cell's text is scanned).
enum ByteClass : std::uint8_t {
  kOther = 0,
  kWordStart = 1,  // a letter, "$", "_" or a byte of a multi-byte character
  kDigit = 2,
  kDot = 3,
  kQuote = 4,  // '"' or "'"
  kBracket = 5,
  kHash = 6,
};
constexpr std::array<std::uint8_t, 256> kByteClass = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = t[c + 32] = kWordStart;
  for (int c = 0x80; c < 0x100; ++c) t[c] = kWordStart;
  t['$'] = t['_'] = kWordStart;
  for (int c = '0'; c <= '9'; ++c) t[c] = kDigit;
  t['.'] = kDot;
  t['"'] = t['\''] = kQuote;
  t['['] = kBracket;
  t['#'] = kHash;
  return t;
}();
std::uint8_t byte_class(char c) { return kByteClass[static_cast<unsigned char>(c)]; }
// The bytes the tokenizer keeps inside one word (names, references, calls).
bool is_word_byte(char c) {
  const std::uint8_t k = byte_class(c);
  return k == kWordStart || k == kDigit || k == kDot;
}

// The position after a run of `quote`-delimited text starting at `i` (the
// opening quote); a doubled quote stays inside. Unclosed text runs to the end.
std::size_t skip_quoted(std::string_view s, std::size_t i, char quote) {
  ++i;
  while (i < s.size()) {
    if (s[i] == quote) {
      if (i + 1 < s.size() && s[i + 1] == quote) {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  return s.size();
}

// The position after a bracketed run (nesting counted), as the tokenizer
// reads structured references and book names; unclosed runs to the end.
std::size_t skip_bracket(std::string_view s, std::size_t i) {
  std::size_t depth = 0;
  for (std::size_t k = i + 1; k < s.size(); ++k) {
    if (s[k] == '[') {
      ++depth;
    } else if (s[k] == ']') {
      if (depth == 0) return k + 1;
      --depth;
    }
  }
  return s.size();
}

// Whether the word s[start, end) is a cell reference; fills the match.
bool match_reference(std::string_view s, std::size_t start, std::size_t end, RowReference& m) {
  std::size_t i = start;
  if (i < end && s[i] == '$') ++i;
  const std::size_t letters = i;
  std::uint32_t col = 0;
  while (i < end && is_letter(s[i])) {
    if (i - letters == 3) return false;
    col = col * 26 + static_cast<std::uint32_t>((s[i] | 0x20) - 'a' + 1);
    ++i;
  }
  if (i == letters || col > core::kMaxColumn + 1u) return false;
  bool absolute = false;
  if (i < end && s[i] == '$') {
    absolute = true;
    ++i;
  }
  const std::size_t digits = i;
  // The rest of the word is the row: digits, at most seven of them after
  // any leading zeros (more would be past the sheet).
  if (end == digits) return false;
  while (i < end && s[i] == '0') ++i;
  if (end - i > 7) return false;
  std::uint32_t row = 0;
  for (; i < end; ++i) {
    if (!is_digit(s[i])) return false;
    row = row * 10 + static_cast<std::uint32_t>(s[i] - '0');
  }
  if (row < 1 || row > core::kMaxRow + 1u) return false;
  m = RowReference{start, digits, end, absolute, static_cast<std::uint32_t>(row - 1)};
  return true;
}

}  // namespace

// Every cell reference of the text, in order, read the way the tokenizer
// splits text into words, numbers, strings, quoted sheet names and brackets,
// into `out` (cleared first).
void scan_row_references(std::string_view s, std::vector<RowReference>& out) {
  out.clear();
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    const std::uint8_t k = byte_class(c);
    if (k == kOther) {
      ++i;
    } else if (k == kQuote) {
      i = skip_quoted(s, i, c);
    } else if (k == kBracket) {
      i = skip_bracket(s, i);
    } else if (k == kDigit || (k == kDot && i + 1 < s.size() && is_digit(s[i + 1]))) {
      i = number_literal_end(s, i);
    } else if (k == kHash) {
      // An error literal such as #REF! or a spill marker.
      ++i;
      while (i < s.size() && (is_letter(s[i]) || is_digit(s[i]) || s[i] == '/' || s[i] == '?' || s[i] == '!')) ++i;
    } else if (k == kWordStart) {
      const std::size_t start = i;
      while (i < s.size() && is_word_byte(s[i])) ++i;
      const char next = i < s.size() ? s[i] : '\0';
      RowReference m;
      if (next != '!' && next != '(' && next != '[' && match_reference(s, start, i, m)) out.push_back(m);
    } else {
      ++i;
    }
  }
}


std::uint32_t write_row_key(std::string_view text, std::uint32_t row, const std::vector<RowReference>& refs,
                            std::string& key) {
  std::int64_t base = 0;
  for (const RowReference& m : refs) {
    if (!m.row_absolute) base = std::max(base, std::int64_t{row} - std::int64_t{m.row_index});
  }
  key.clear();
  std::size_t at = 0;
  for (const RowReference& m : refs) {
    if (m.row_absolute) continue;  // written as it stands
    key.append(text.substr(at, m.digits - at));
    // Never negative: the base is at least the cell's distance to every
    // relative row above it.
    const std::int64_t moved = std::int64_t{m.row_index} + base - std::int64_t{row} + 1;
    char digits[24];
    const auto done = std::to_chars(digits, digits + sizeof digits, moved);
    key.append(digits, done.ptr);
    at = m.end;
  }
  key.append(text.substr(at));
  return static_cast<std::uint32_t>(base);
}

bool moved_down_one_row(std::string_view above, const std::vector<RowReference>& above_refs, std::string_view text,
                        std::vector<RowReference>& refs) {
  refs.clear();
  std::size_t a = 0;  // where the bytes of `above` still to compare start
  std::size_t t = 0;  // and where those of `text` do
  for (const RowReference& m : above_refs) {
    // The bytes up to a relative row are the same in both texts, so a
    // reference among them (absolute, or before its row) moves by the same
    // number of bytes as the first byte still to compare.
    const std::size_t delta = t - a;
    if (m.row_absolute) {
      refs.push_back(RowReference{m.start + delta, m.digits + delta, m.end + delta, true, m.row_index});
      continue;
    }
    const std::size_t same = m.digits - a;
    if (text.size() - t < same || std::memcmp(text.data() + t, above.data() + a, same) != 0) return false;
    t += same;
    // The row written in `text`: digits up to the byte that ended the word
    // in `above` (never a digit), leading zeros allowed as the scan allows.
    const std::size_t digits = t;
    while (t < text.size() && text[t] == '0') ++t;
    std::uint32_t row = 0;
    std::size_t counted = 0;
    for (; t < text.size() && is_digit(text[t]); ++t) {
      if (++counted > 7) return false;
      row = row * 10 + static_cast<std::uint32_t>(text[t] - '0');
    }
    if (row != m.row_index + 2 || row > core::kMaxRow + 1u) return false;
    refs.push_back(RowReference{m.start + delta, digits, t, false, m.row_index + 1});
    a = m.end;
  }
  return text.size() - t == above.size() - a && std::memcmp(text.data() + t, above.data() + a, above.size() - a) == 0;
}

std::string text_at_row_shift(std::string_view text, std::int64_t shift) {
  // A text shared down a column is moved for every cell of it, one after
  // another on a thread: its scan is kept for the next (by content, so a
  // text met again anywhere reuses it).
  struct LastScan {
    std::string text;
    std::vector<RowReference> refs;
  };
  thread_local LastScan last;
  if (last.text != text) {
    scan_row_references(text, last.refs);
    last.text.assign(text);
  }
  // Written into a buffer on the stack and made a string once (a row takes
  // at most 20 characters, which a short text has room for).
  char buffer[256];
  if (text.size() + 20 * last.refs.size() > sizeof buffer) {
    std::string out;
    std::size_t at = 0;
    for (const RowReference& m : last.refs) {
      if (m.row_absolute) continue;
      out.append(text.data() + at, m.digits - at).append(std::to_string(std::int64_t{m.row_index} + shift + 1));
      at = m.end;
    }
    return out.append(text.data() + at, text.size() - at);
  }
  char* p = buffer;
  std::size_t at = 0;
  for (const RowReference& m : last.refs) {
    if (m.row_absolute) continue;
    std::memcpy(p, text.data() + at, m.digits - at);
    p += m.digits - at;
    p = std::to_chars(p, p + 20, std::int64_t{m.row_index} + shift + 1).ptr;
    at = m.end;
  }
  std::memcpy(p, text.data() + at, text.size() - at);
  p += text.size() - at;
  return std::string(buffer, p);
}

}  // namespace tabvell::formula
