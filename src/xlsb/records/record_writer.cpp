/*
 * Turns record types, payloads, texts and colours into BIFF12 bytes, appended to a buffer the
 * caller owns. Every record passes through one framing routine, which needs the finished payload
 * because its size stands in front of it. Text and colour helpers fill such payloads beforehand
 * and write no header themselves.
 */
#include "xlsb/records/record_writer.h"

#include <algorithm>
#include <cmath>

#include "base/utf.h"

namespace tabvell::xlsb {

// Type 426 with 300 bytes of payload gives AA 03 AC 02. The size loop runs at least once, so an
// empty payload still gets its size byte, 0.
void put_record_header(Bytes& out, std::uint16_t type, std::uint32_t size) {
  std::uint8_t head[6];
  std::size_t n = 0;
  if (type < 0x80) {
    head[n++] = static_cast<std::uint8_t>(type);
  } else {
    head[n++] = static_cast<std::uint8_t>((type & 0x7F) | 0x80);
    head[n++] = static_cast<std::uint8_t>((type >> 7) & 0x7F);
  }
  do {
    std::uint8_t b = size & 0x7F;
    size >>= 7;
    if (size != 0) b |= 0x80;
    head[n++] = b;
  } while (size != 0 && n < 6);
  out.insert(out.end(), head, head + n);
}

void append_record(Bytes& out, std::uint16_t type, ByteView payload) {
  put_record_header(out, type, static_cast<std::uint32_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
}

void RecordWriter::record(std::uint16_t type, ByteView payload) { append_record(out_, type, payload); }

void put_wide_string(Bytes& out, std::string_view text) {
  // Most texts are ASCII: one unit per byte, no conversion.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    put_u32(out, static_cast<std::uint32_t>(text.size()));
    const std::size_t at = out.size();
    out.resize(at + 2 * text.size());
    // The pointer is taken after the resize, which may move the buffer.
    std::uint8_t* p = out.data() + at;
    for (const char c : text) {
      *p++ = static_cast<std::uint8_t>(c);
      *p++ = 0;
    }
    return;
  }
  const std::u16string units = utf8_to_utf16(text);
  // The count is of UTF-16 units, not bytes or characters: a character beyond U+FFFF counts as 2.
  put_u32(out, static_cast<std::uint32_t>(units.size()));
  for (const char16_t u : units) put_u16(out, static_cast<std::uint16_t>(u));
}

void put_nullable_wide_string(Bytes& out, const std::optional<std::string>& text) {
  if (!text || text->empty()) {
    put_u32(out, 0xFFFFFFFFu);
    return;
  }
  put_wide_string(out, *text);
}

std::int16_t tint_units(double tint) {
  // NaN would pass through the clamp and has no integer value to convert to.
  if (!std::isfinite(tint)) return 0;
  const double r = std::round(std::clamp(tint, -1.0, 1.0) * 32767.0);
  return static_cast<std::int16_t>(std::clamp(r, -32768.0, 32767.0));
}

namespace {

// The first byte tells the kind: 0x03 a palette entry, 0x05 red, green, blue and alpha, 0x07 a
// theme colour, the one kind whose tint is written.
void put_color(Bytes& out, const core::Color& c, bool differential) {
  using T = core::Color::Type;
  switch (c.type) {
    case T::Auto:
      if (differential) {
        put_zeros(out, 8);
      } else {
        out.insert(out.end(), {0x03, 0x40, 0, 0, 0, 0, 0, 0});
      }
      return;
    case T::Rgb:
    case T::Argb:
      out.insert(out.end(), {0x05, static_cast<std::uint8_t>(differential ? 0xFF : 0), 0, 0, c.r, c.g, c.b,
                             static_cast<std::uint8_t>(c.type == T::Rgb ? 0xFF : c.a)});
      return;
    case T::Theme:
      out.push_back(0x07);
      out.push_back(c.theme_index);
      // The cast keeps the sign bits: a tint of -0.5 becomes -16384, stored as 0xC000.
      put_u16(out, static_cast<std::uint16_t>(tint_units(c.tint)));
      put_zeros(out, 4);
      return;
    case T::Indexed:
      out.insert(out.end(), {0x03, c.palette_index, 0, 0, 0, 0, 0, 0});
      return;
  }
}

}  // namespace

void put_style_color(Bytes& out, const core::Color& color) { put_color(out, color, false); }
void put_dxf_color(Bytes& out, const core::Color& color) { put_color(out, color, true); }

}  // namespace tabvell::xlsb
