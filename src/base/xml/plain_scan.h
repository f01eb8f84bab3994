// Plain markup read straight from the pull reader's window (Reader::unread)
// by a caller's fast path, without one event per tag and text: names of
// ASCII letters and digits with at most one prefix, attribute values with
// nothing to unescape or normalise, end tags that name their element, text
// up to the next "<". Each routine accepts only what the reader would read
// the same way and gives null (or false) for anything else, so the caller
// hands that back to the events; it never reports a fault of its own.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/xml/reader.h"

namespace tabvell::xml::plain {

struct ScanAttribute {
  std::string_view name;  // local
  std::string_view qname;
  std::string_view value;
};

inline constexpr int kMaxAttributes = 16;

// Byte classes: what ends (or spoils) a plain attribute value, what ends
// (or needs a closer look in) element text.
inline constexpr std::uint8_t kValueStop = 1;  // " ' & < TAB LF CR
inline constexpr std::uint8_t kTextStop = 2;   // < & CR ]
inline constexpr std::uint8_t kLetter = 4;     // ASCII letters
inline constexpr std::uint8_t kNameChar = 8;   // ASCII letters and digits
struct ScanClasses {
  std::uint8_t c[256] = {};
  constexpr ScanClasses() {
    for (const char ch : {'"', '\'', '&', '<', '\t', '\n', '\r'}) c[static_cast<unsigned char>(ch)] |= kValueStop;
    for (const char ch : {'<', '&', '\r', ']'}) c[static_cast<unsigned char>(ch)] |= kTextStop;
    for (int ch = 'a'; ch <= 'z'; ++ch) c[ch] |= kLetter | kNameChar;
    for (int ch = 'A'; ch <= 'Z'; ++ch) c[ch] |= kLetter | kNameChar;
    for (int ch = '0'; ch <= '9'; ++ch) c[ch] |= kNameChar;
  }
};
inline constexpr ScanClasses kScan;
inline std::uint8_t scan_class(char ch) { return kScan.c[static_cast<unsigned char>(ch)]; }

inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline const char* skip_blanks(const char* p, const char* end) {
  while (p < end && is_blank(*p)) ++p;
  return p;
}

// Whether [p, end) starts with the markup `tag` ("<v>", "</c>", ...).
template <std::size_t N>
inline bool starts_with(const char* p, const char* end, const char (&tag)[N]) {
  if (end - p < static_cast<std::ptrdiff_t>(N - 1)) return false;
  for (std::size_t i = 0; i + 1 < N; ++i) {
    if (p[i] != tag[i]) return false;
  }
  return true;
}

#if defined(__SSE2__)
// The bytes of the 16 at p equal to any of `stops`, as a bit mask.
template <class... Stops>
inline int stop_mask(const char* p, Stops... stops) {
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i hit = _mm_setzero_si128();
  ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(b, _mm_set1_epi8(stops)))), ...);
  return _mm_movemask_epi8(hit);
}
#endif

// The end of a plain name at p: ASCII letters and digits, starting with a
// letter, with at most one prefix ("x:ClientData"); `local` is where its
// local part starts. Null for anything else (a name the reader reads with
// other characters is left to it).
inline const char* scan_name(const char* p, const char* end, const char*& local) {
  local = p;
  if (p >= end || !(scan_class(*p) & kLetter)) return nullptr;
  for (++p; p < end && (scan_class(*p) & kNameChar); ++p) {
  }
  if (p < end && *p == ':') {
    local = ++p;
    if (p >= end || !(scan_class(*p) & kLetter)) return nullptr;
    for (++p; p < end && (scan_class(*p) & kNameChar); ++p) {
    }
  }
  return p;
}

// The closing quote of an attribute value starting at v, or null when the
// value holds something to unescape or normalise (or runs out of window).
inline const char* scan_value(const char* v, const char* end, char quote) {
#if defined(__SSE2__)
  // Sixteen bytes at a time while the window has them: the other quote
  // character is plain text here.
  for (; end - v >= 16; v += 16) {
    if (const int mask = stop_mask(v, quote, '&', '<', '\t', '\n', '\r')) {
      const char* const q = v + __builtin_ctz(static_cast<unsigned>(mask));
      return *q == quote ? q : nullptr;
    }
  }
#endif
  for (const char* q = v; q < end; ++q) {
    if (!(scan_class(*q) & kValueStop)) continue;
    if (*q == quote) return q;
    if (*q != '"' && *q != '\'') return nullptr;
  }
  return nullptr;
}

// Reads the attributes of a tag up to its ">" or "/>", from just after its
// name. Plain forms only: each attribute after white space, a plain name (see
// scan_name; never a namespace declaration), "=" and a quoted value with
// nothing to unescape or normalise; no name twice. The attributes come
// with their local names. Gives the position after the tag (and whether it
// was "/>"), or null for anything else.
inline const char* scan_tag_rest(const char* p, const char* end, ScanAttribute* out, int& count, bool& empty) {
  count = 0;
  for (;;) {
    if (p >= end) return nullptr;
    if (*p == '>') {
      empty = false;
      return p + 1;
    }
    if (*p == '/') {
      if (end - p < 2 || p[1] != '>') return nullptr;
      empty = true;
      return p + 2;
    }
    if (!is_blank(*p)) return nullptr;
    while (p < end && is_blank(*p)) ++p;
    if (p >= end) return nullptr;
    if (*p == '>' || *p == '/') continue;
    const char* const name = p;
    const char* local = p;
    p = scan_name(p, end, local);
    if (!p) return nullptr;
    const auto size = static_cast<std::size_t>(p - name);
    // No namespace declaration: "xmlns", or a name of the prefix "xmlns".
    const std::size_t prefix = local == name ? size : static_cast<std::size_t>(local - name - 1);
    if (prefix == 5 && __builtin_memcmp(name, "xmlns", 5) == 0) return nullptr;
    if (end - p < 2 || *p != '=' || (p[1] != '"' && p[1] != '\'')) return nullptr;
    const char* const v = p + 2;
    const char* const close = scan_value(v, end, p[1]);
    if (!close || count == kMaxAttributes) return nullptr;
    for (int i = 0; i < count; ++i) {
      if (out[i].qname.size() == size && std::memcmp(out[i].qname.data(), name, size) == 0) return nullptr;
    }
    out[count++] = {std::string_view(local, static_cast<std::size_t>(p - local)), std::string_view(name, size),
                    std::string_view(v, static_cast<std::size_t>(close - v))};
    p = close + 1;
  }
}

// The "<" that ends the text starting at p, when the text has nothing to
// unescape or look into (no "&", "]" or carriage return); null otherwise,
// or when the window holds no "<".
inline const char* plain_text_end(const char* p, const char* end) {
#if defined(__SSE2__)
  for (; end - p >= 16; p += 16) {
    if (const int mask = stop_mask(p, '<', '&', '\r', ']')) {
      p += __builtin_ctz(static_cast<unsigned>(mask));
      return *p == '<' ? p : nullptr;
    }
  }
#endif
  while (p < end && !(scan_class(*p) & kTextStop)) ++p;
  return p < end && *p == '<' ? p : nullptr;
}

// The text from p up to the next "<", checked as the reader checks
// character data and unescaped as the text handlers unescape it. False for
// text the event loop must see: a "]]>" (a fault), a malformed reference or
// an entity the reader keeps unexpanded (a warning), or no "<" before the
// end of the window.
inline bool scan_text(const char*& p, const char* end, std::string& scratch, std::string_view& out) {
  if (const char* q = plain_text_end(p, end)) {
    out = std::string_view(p, static_cast<std::size_t>(q - p));
    p = q;
    return true;
  }
  const auto* lt = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
  if (!lt) return false;
  const std::string_view raw(p, static_cast<std::size_t>(lt - p));
  if (raw.find("]]>") != std::string_view::npos) return false;
  auto u = xml::unescape_text(raw, scratch);
  if (!u || u->unknown_entity) return false;
  out = u->text;
  p = lt;
  return true;
}

}  // namespace tabvell::xml::plain
