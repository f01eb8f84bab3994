#include "xls/writer/style_records.h"

#include <cmath>

#include "bridge/border_codes.h"
#include "xls/writer/write_context.h"

namespace tabvell::xls {

namespace {

// System colours of the palette: window text and window background.
constexpr std::uint16_t kSystemForeground = 64;
constexpr std::uint16_t kSystemBackground = 65;
constexpr std::uint16_t kAutomaticFontColor = 0x7FFF;

std::uint8_t underline_code(core::UnderlineStyle u) {
  switch (u) {
    case core::UnderlineStyle::Single: return 0x01;
    case core::UnderlineStyle::Double: return 0x02;
    case core::UnderlineStyle::SingleAccounting: return 0x21;
    case core::UnderlineStyle::DoubleAccounting: return 0x22;
    default: return 0x00;
  }
}

// Colour indexes of XF records are 7 bits.
std::uint16_t xf_color(const XlsPalette& palette, const core::Color& c, std::uint16_t automatic) {
  const std::uint16_t i = palette.index(c, automatic);
  return i > 0x7F ? automatic : i;
}

std::uint8_t rotation_code(std::int16_t r) {
  if (r == 0 || r == 255) return static_cast<std::uint8_t>(r);
  if (r >= 1 && r <= 90) return static_cast<std::uint8_t>(r);
  if (r >= -90 && r <= -1) return static_cast<std::uint8_t>(90 - r);
  return 0;
}

}  // namespace

Biff8Font font_record(const core::FontStyle& font, const XlsPalette& palette) {
  Biff8Font f;
  f.name = font.name;
  const double twips = std::round(font.size * 20.0);
  f.height = !(twips > 0) ? 0 : twips > 65535 ? 65535 : static_cast<std::uint16_t>(twips);
  f.italic = font.italic;
  f.strikeout = font.strikethrough;
  f.bold = font.bold;
  f.escapement = static_cast<std::uint16_t>(font.vertical_align);
  f.underline = underline_code(font.underline);
  f.color = palette.index(font.color, kAutomaticFontColor);
  return f;
}

Biff8Xf xf_record(const core::Style& style, std::uint16_t font, std::uint16_t format, const XlsPalette& palette) {
  Biff8Xf x;
  x.font = font;
  x.format = format;
  x.locked = style.protection.locked;
  x.hidden = style.protection.hidden;
  x.parent = 0;
  // Every attribute is the cell's own, not the parent style's.
  x.used_attributes = 0x3F;
  const core::Alignment& a = style.alignment;
  x.horizontal = static_cast<std::uint8_t>(a.horizontal);
  x.wrap = a.wrap_text;
  x.vertical = static_cast<std::uint8_t>(a.vertical);
  x.rotation = rotation_code(a.rotation);
  x.indent = a.indent > 15 ? 15 : a.indent;
  x.shrink = a.shrink_to_fit;
  x.reading_order = static_cast<std::uint8_t>(a.reading_order);

  auto edge = [&](const std::optional<core::BorderEdge>& e, std::uint8_t& line, std::uint16_t& color) {
    if (!e) {
      line = 0;
      color = kSystemForeground;
      return;
    }
    line = bridge::border_line_code(e->style);
    color = xf_color(palette, e->color, kSystemForeground);
  };
  const core::BorderStyle& b = style.border;
  edge(b.left, x.left_line, x.left_color);
  edge(b.right, x.right_line, x.right_color);
  edge(b.top, x.top_line, x.top_color);
  edge(b.bottom, x.bottom_line, x.bottom_color);
  edge(b.diagonal, x.diagonal_line, x.diagonal_color);
  x.diagonal_direction = static_cast<std::uint8_t>(b.diagonal_direction);

  const core::FillStyle& f = style.fill;
  x.fill_foreground = kSystemForeground;
  x.fill_background = kSystemBackground;
  switch (f.kind) {
    case core::FillStyle::Kind::None: x.pattern = 0; break;
    case core::FillStyle::Kind::Solid:
      x.pattern = 1;
      x.fill_foreground = xf_color(palette, f.color, kSystemForeground);
      break;
    case core::FillStyle::Kind::Pattern:
      x.pattern = static_cast<std::uint8_t>(f.pattern);
      x.fill_foreground = xf_color(palette, f.foreground, kSystemForeground);
      x.fill_background = xf_color(palette, f.background, kSystemBackground);
      break;
    case core::FillStyle::Kind::Gradient:
      // BIFF8 has no gradients: the first stop's colour, solid.
      x.pattern = 1;
      if (!f.stops.empty()) x.fill_foreground = xf_color(palette, f.stops.front().color, kSystemForeground);
      break;
  }
  return x;
}

}  // namespace tabvell::xls
