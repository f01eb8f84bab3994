/*
 * Decodes, validates, repairs, converts and counts UTF-8 and UTF-16 text. The UTF-8 walks rest on
 * decode_utf8, which decides how many bytes one step takes, so repair, conversion and counting
 * agree on where an ill-formed subpart ends. The conversions from UTF-16 share walk_utf16 in the
 * same way and differ in how they fetch units and treat a bad one. Validation and counting skip
 * ASCII in blocks first, which changes speed but not results. No state is kept between calls.
 */
#include "base/utf.h"

#include <cstring>

namespace tabvell {
namespace {

// True when the 8 bytes at p are all ASCII.
inline bool ascii8(const char* p) {
  // The caller must have checked that 8 bytes are there. Copying them avoids an unaligned read,
  // and byte order does not matter because the mask is the same for each byte.
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return (word & 0x8080808080808080ull) == 0;
}

inline bool is_cont(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

// The first byte is read unchecked, so pos must lie inside the text. The length returned is at
// least 1 even for ill-formed input, which is what lets the callers' loops end.
Utf8Step decode_utf8(std::string_view text, std::size_t pos) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data()) + pos;
  const std::size_t avail = text.size() - pos;
  const unsigned char b0 = s[0];
  if (b0 < 0x80) return {b0, 1, true};

  // Expected sequence length and the allowed range of the second byte, by the
  // table of well-formed UTF-8 byte sequences; every later byte is 80..BF.
  unsigned need;
  // The narrowed range makes ED A0 80, a surrogate, fail at its second byte: ED, A0 and 80 then
  // become one U+FFFD each.
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;        // no overlong forms
    else if (b0 == 0xED) hi = 0x9F;   // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;        // no overlong forms
    else if (b0 == 0xF4) hi = 0x8F;   // nothing above U+10FFFF
  } else {
    // Continuation bytes, C0 and C1 (which could only start overlong forms) and F5 to FF end up
    // here.
    return {kReplacementChar, 1, false};
  }

  // Each byte that fits extends the subpart; the first one that does not (or
  // the end of the text) ends it, and the subpart so far is one U+FFFD.
  if (avail < 2 || s[1] < lo || s[1] > hi) return {kReplacementChar, 1, false};
  // E2 82 AC runs through as 0x02, then 0x82, then 0x20AC, the euro sign.
  cp = (cp << 6) | (s[1] & 0x3F);
  for (unsigned i = 2; i < need; ++i) {
    // The i bytes matched so far form the subpart, and the failing byte is left for the next step:
    // E2 82 41 gives length 2, then the letter A.
    if (i >= avail || !is_cont(s[i])) return {kReplacementChar, static_cast<std::uint8_t>(i), false};
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  return {cp, static_cast<std::uint8_t>(need), true};
}

std::size_t find_invalid_utf8(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    // Markup is mostly ASCII: 32 bytes at a time while it lasts (every
    // part of a sheet goes through here as it is read).
    while (i + 32 <= n) {
      std::uint64_t w[4];
      std::memcpy(w, text.data() + i, sizeof w);
      if (((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ull) != 0) break;
      i += 32;
    }
    if (i + 8 <= n && ascii8(text.data() + i)) {
      i += 8;
      continue;
    }
    // The block loop may have consumed the whole text, as with exactly 32 ASCII bytes, so this
    // must come before text[i] is read.
    if (i >= n) break;
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    Utf8Step step = decode_utf8(text, i);
    if (!step.valid) return i;
    i += step.length;
  }
  return std::string_view::npos;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
    return;
  }
  // The replacement is below 0x10000, so it takes the three-byte branch and comes out as EF BF BD.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacementChar;
  char buf[4];
  std::size_t n;
  if (c < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (c >> 6));
    buf[1] = static_cast<char>(0x80 | (c & 0x3F));
    n = 2;
  } else if (c < 0x10000) {
    buf[0] = static_cast<char>(0xE0 | (c >> 12));
    buf[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (c & 0x3F));
    n = 3;
  } else {
    buf[0] = static_cast<char>(0xF0 | (c >> 18));
    buf[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    buf[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    buf[3] = static_cast<char>(0x80 | (c & 0x3F));
    n = 4;
  }
  out.append(buf, n);
}

void append_utf8_lossy(std::string& out, std::string_view text) {
  std::size_t bad = find_invalid_utf8(text);
  if (bad == std::string_view::npos) {
    out.append(text);
    return;
  }
  // A U+FFFD takes three bytes, so the 2 extra cover one replaced byte; more of them may grow the
  // string again. The reserve can move the buffer, so text must not view out itself.
  out.reserve(out.size() + text.size() + 2);
  out.append(text.substr(0, bad));
  std::size_t i = bad;
  while (i < text.size()) {
    // Copy the well-formed run up to the next ill-formed subpart in one go.
    std::size_t start = i;
    // Declared outside the inner loop because the length of the bad subpart is needed after it.
    // For 61 FF 62 the prefix 61 is already copied, FF gives an empty run and a U+FFFD, and the
    // next round copies 62.
    Utf8Step step{};
    while (i < text.size()) {
      step = decode_utf8(text, i);
      if (!step.valid) break;
      i += step.length;
    }
    out.append(text.substr(start, i - start));
    if (i < text.size()) {
      out.append("\xEF\xBF\xBD");
      i += step.length;
    }
  }
}

std::string utf8_lossy(std::string_view text) {
  std::string out;
  append_utf8_lossy(out, text);
  return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  // One unit per byte is enough: even a four-byte sequence yields only two units.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    Utf8Step step = decode_utf8(text, i);
    i += step.length;
    char32_t c = step.code_point;
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and whose lower ten bits 0x200 give
      // DE00.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

namespace {

// Walks UTF-16 units from `get(i)`; calls emit(code point, paired_ok).
template <class Get, class Emit>
void walk_utf16(std::size_t n, Get get, Emit emit) {
  std::size_t i = 0;
  while (i < n) {
    char16_t u = get(i);
    if (u < 0xD800 || u > 0xDFFF) {
      emit(static_cast<char32_t>(u), true);
      ++i;
    } else if (u <= 0xDBFF && i + 1 < n) {
      char16_t v = get(i + 1);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        emit(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (v - 0xDC00), true);
        i += 2;
      } else {
        // Only the high surrogate is consumed, so the unit after it is looked at again: D83D 0041
        // gives U+FFFD and then A.
        emit(kReplacementChar, false);
        ++i;
      }
    } else {
      emit(kReplacementChar, false);
      ++i;
    }
  }
}

}  // namespace

void append_utf16_as_utf8(std::string& out, std::u16string_view text) {
  out.reserve(out.size() + text.size());
  walk_utf16(
      text.size(), [&](std::size_t i) { return text[i]; },
      [&](char32_t c, bool) { append_utf8(out, c); });
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  append_utf16_as_utf8(out, text);
  return out;
}

std::optional<std::string> utf16_to_utf8_strict(std::u16string_view text) {
  std::string out;
  bool ok = true;
  out.reserve(text.size());
  walk_utf16(
      text.size(), [&](std::size_t i) { return text[i]; },
      [&](char32_t c, bool paired) {
        // The flag is tested rather than the code point, because a genuine U+FFFD in the input is
        // well formed and must not fail the conversion.
        ok = ok && paired;
        append_utf8(out, c);
      });
  if (!ok) return std::nullopt;
  return out;
}

std::string utf16le_to_utf8(std::string_view bytes) {
  std::string out;
  const std::size_t units = bytes.size() / 2;
  // The 3 extra bytes leave room for the U+FFFD that an odd trailing byte adds.
  out.reserve(units + 3);
  // Unsigned bytes keep the high half from being sign-extended: 3D D8 must combine to 0xD83D.
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  walk_utf16(
      units,
      [&](std::size_t i) { return static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8)); },
      [&](char32_t c, bool) { append_utf8(out, c); });
  if (bytes.size() % 2 != 0) append_utf8(out, kReplacementChar);
  return out;
}

void append_utf8_as_utf16le(std::string& out, std::string_view text) {
  out.reserve(out.size() + 2 * text.size());
  auto put = [&](char32_t u) {
    // The low byte goes first: U+20AC is stored as AC 20.
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>((u >> 8) & 0xFF));
  };
  std::size_t i = 0;
  while (i < text.size()) {
    Utf8Step step = decode_utf8(text, i);
    i += step.length;
    char32_t c = step.code_point;
    if (c >= 0x10000) {
      c -= 0x10000;
      put(0xD800 + (c >> 10));
      put(0xDC00 + (c & 0x3FF));
    } else {
      put(c);
    }
  }
}

std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    if (i + 8 <= n && ascii8(text.data() + i)) {
      units += 8;
      i += 8;
      continue;
    }
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++units;
      ++i;
      continue;
    }
    Utf8Step step = decode_utf8(text, i);
    // This must match what utf8_to_utf16 writes: a, the euro sign and U+1F600 count 1 + 1 + 2 = 4
    // units.
    units += step.code_point >= 0x10000 ? 2 : 1;
    i += step.length;
  }
  return units;
}

std::size_t utf8_prefix_within_utf16_units(std::string_view text, std::size_t max_units) {
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    Utf8Step step = decode_utf8(text, i);
    std::size_t u = step.code_point >= 0x10000 ? 2 : 1;
    // Stops at the first code point that does not fit, even if a later one would: for a, U+1F600,
    // b and a limit of 2 the result is 1 byte. A limit of 0 gives 0.
    if (units + u > max_units) break;
    units += u;
    i += step.length;
  }
  return i;
}

std::size_t code_point_count(std::string_view text) {
  std::size_t count = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    if (i + 8 <= n && ascii8(text.data() + i)) {
      count += 8;
      i += 8;
      continue;
    }
    // Single ASCII bytes need no branch of their own, as decode_utf8 returns length 1 for them.
    i += decode_utf8(text, i).length;
    ++count;
  }
  return count;
}

}  // namespace tabvell
