/*
 * Translates the model's cell styles into BIFF8 font, cell format (XF) and differential format
 * (DXF) structures, returned by value for the caller to write out. The font and XF conversions
 * fill in a complete description, with a default where the style has nothing to say, while the DXF
 * conversion records just what departs from the defaults. An XF refers to its font and number
 * format by numbers the caller passes in, so those must be assigned first. Colours go through the
 * caller's palette as indexes, and each use names the automatic index to fall back on.
 */
#include "xls/writer/style_records.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "bridge/border_codes.h"
#include "bridge/underline_codes.h"
#include "xls/writer/write_context.h"

namespace tabvell::xls {

namespace {

// System colours of the palette: window text and window background.
constexpr std::uint16_t kSystemForeground = 64;
constexpr std::uint16_t kSystemBackground = 65;
// Doubles as a marker: dxf_record leaves the font colour out when the palette lookup gives this
// index.
constexpr std::uint16_t kAutomaticFontColor = 0x7FFF;

// Colour indexes of XF records are 7 bits.
std::uint16_t xf_color(const XlsPalette& palette, const core::Color& c, std::uint16_t automatic) {
  const std::uint16_t i = palette.index(c, automatic);
  // An index that does not fit gives way to the automatic one instead of losing its high bits: 200
  // becomes 64 for a border, where a cut to 7 bits would give 72, another colour.
  return i > 0x7F ? automatic : i;
}

}  // namespace

Biff8Font font_record(const core::FontStyle& font, const XlsPalette& palette) {
  Biff8Font f;
  f.name = font.name;
  // Font heights are in twips, twentieths of a point: 11 points give 220.
  const double twips = std::round(font.size * 20.0);
  // The negated test also catches NaN, which fails every comparison; converting NaN or an
  // out-of-range double to an integer is undefined. Sizes above 3276.75 points stay at 65535.
  f.height = !(twips > 0) ? 0 : twips > 65535 ? 65535 : static_cast<std::uint16_t>(twips);
  f.italic = font.italic;
  f.strikeout = font.strikethrough;
  f.outline = font.outline;
  f.shadow = font.shadow;
  f.condense = font.condense;
  f.extend = font.extend;
  f.family = font.family.value_or(0);
  f.charset = font.charset.value_or(0);
  f.bold = font.bold;
  // The enumerator's number goes into the record as it stands, so renumbering the enum would
  // change the files written.
  f.escapement = static_cast<std::uint16_t>(font.vertical_align);
  f.underline = bridge::underline_code(font.underline);
  f.color = palette.index(font.color, kAutomaticFontColor);
  return f;
}

// The style's own font and number format are not read here: the caller must pass the numbers that
// belong to this same style.
Biff8Xf xf_record(const core::Style& style, std::uint16_t font, std::uint16_t format, const XlsPalette& palette) {
  Biff8Xf x;
  x.font = font;
  x.format = format;
  x.locked = style.protection.locked;
  x.hidden = style.protection.hidden;
  x.quote_prefix = style.quote_prefix;
  x.parent = 0;
  // Every attribute is the cell's own, not the parent style's.
  x.used_attributes = 0x3F;
  const core::Alignment& a = style.alignment;
  x.horizontal = static_cast<std::uint8_t>(a.horizontal);
  x.wrap = a.wrap_text;
  x.vertical = static_cast<std::uint8_t>(a.vertical);
  x.rotation = core::rotation_file_code(a.rotation);
  // The record has four bits for the indent, so 20 is written as 15.
  x.indent = a.indent > 15 ? 15 : a.indent;
  x.shrink = a.shrink_to_fit;
  x.justify_last_line = a.justify_last_line;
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
  // Set before the switch so that each kind of fill overrides just the colours it has; a solid
  // fill keeps the system background.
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

// A field left unset means the rule does not touch that attribute. A style value equal to the
// default therefore cannot be told from one never set, and is left out.
Biff8Dxf dxf_record(const core::Style& style, const XlsPalette& palette) {
  Biff8Dxf d;
  // A built-in format by its id, also where a code of its own is one's code
  // (other programs read the id more widely than a code).
  const core::NumberFormat& number = style.number_format;
  if (number.type == core::NumberFormat::Type::BuiltIn && number.id < 164) {
    // Id 0 is General, which counts as no number format at all.
    if (number.id != 0) d.format_id = static_cast<std::uint16_t>(number.id);
  } else if (number.type != core::NumberFormat::Type::General) {
    // Other codes, and built-in types with an id of 164 or more, are looked up by text among ids 1
    // to 163. The first match wins and ends the loop; without one, the code itself is kept.
    const std::string_view code = core::number_format_code(number);
    for (std::uint16_t id = 1; id < 164 && !d.format_id; ++id) {
      const core::NumberFormat built_in = core::NumberFormat::built_in(id);
      if (core::number_format_code(built_in) == code && code != "General") d.format_id = id;
    }
    if (!d.format_id) d.format_code = std::string(code);
  }

  const core::FontStyle& f = style.font;
  const core::FontStyle base = core::default_font();
  if (f.name != base.name) d.font_name = f.name;
  // A size that is zero, negative or NaN is left out. The rest is held between 1 and 0x7FFF twips:
  // 0.01 points round to 0 and become 1, and 2000 points (40000 twips) become 32767.
  if (f.size != base.size && f.size > 0) {
    const double twips = std::round(f.size * 20.0);
    d.height = twips > 0x7FFF ? 0x7FFF : static_cast<std::uint32_t>(std::max(twips, 1.0));
  }
  // Weight and italic are set as a pair, so italic alone also states the normal weight, 400, and
  // bold alone also states that the text is upright.
  if (f.bold || f.italic) {
    d.weight = f.bold ? 700 : 400;
    d.italic = f.italic;
  }
  if (f.strikethrough) d.strikeout = true;
  if (f.underline != core::UnderlineStyle::None) d.underline = bridge::underline_code(f.underline);
  if (f.vertical_align != core::FontVerticalAlign::Baseline) d.escapement = static_cast<std::uint16_t>(f.vertical_align);
  if (const std::uint16_t c = palette.index(f.color, kAutomaticFontColor); c != kAutomaticFontColor) d.font_color = c;
  // Italic needs no test of its own, since it is never set without a weight. A new font attribute
  // must be added here too, or a rule with nothing else set would not be marked as having a font
  // part.
  d.font = !d.font_name.empty() || d.height || d.weight || d.strikeout || d.underline || d.escapement || d.font_color;

  const core::Alignment& a = style.alignment;
  const core::Alignment plain;
  if (a.horizontal != plain.horizontal) d.horizontal = static_cast<std::uint8_t>(a.horizontal);
  if (a.vertical != plain.vertical) d.vertical = static_cast<std::uint8_t>(a.vertical);
  if (a.wrap_text) d.wrap = true;
  if (a.rotation != 0) d.rotation = core::rotation_file_code(a.rotation);
  if (a.indent != 0) d.indent = a.indent > 15 ? 15 : a.indent;
  if (a.shrink_to_fit) d.shrink = true;
  if (a.reading_order != plain.reading_order) d.reading_order = static_cast<std::uint8_t>(a.reading_order);

  auto edge = [&](const std::optional<core::BorderEdge>& e) -> std::optional<Biff8DxfEdge> {
    if (!e) return std::nullopt;
    return Biff8DxfEdge{bridge::border_line_code(e->style), xf_color(palette, e->color, kSystemForeground)};
  };
  const core::BorderStyle& b = style.border;
  d.left = edge(b.left);
  d.right = edge(b.right);
  d.top = edge(b.top);
  d.bottom = edge(b.bottom);
  // A diagonal needs both a line and a direction; Both sets the two flags together.
  if (b.diagonal && b.diagonal_direction != core::DiagonalDirection::None) {
    d.diagonal = edge(b.diagonal);
    d.diagonal_down = b.diagonal_direction == core::DiagonalDirection::Down || b.diagonal_direction == core::DiagonalDirection::Both;
    d.diagonal_up = b.diagonal_direction == core::DiagonalDirection::Up || b.diagonal_direction == core::DiagonalDirection::Both;
  }

  // A solid fill of a rule shows its background colour.
  const core::FillStyle& fill = style.fill;
  // The opposite of xf_record, which puts a solid fill's colour in the foreground, so the two
  // cannot share this step.
  auto solid = [&](const core::Color& c) {
    d.pattern = 1;
    d.pattern_color = kSystemForeground;
    d.background_color = xf_color(palette, c, kSystemBackground);
  };
  switch (fill.kind) {
    // Leaves the pattern and both colours unset, unlike an XF, which states pattern 0.
    case core::FillStyle::Kind::None: break;
    case core::FillStyle::Kind::Solid: solid(fill.color); break;
    case core::FillStyle::Kind::Pattern:
      d.pattern = static_cast<std::uint8_t>(fill.pattern);
      d.pattern_color = xf_color(palette, fill.foreground, kSystemForeground);
      d.background_color = xf_color(palette, fill.background, kSystemBackground);
      break;
    case core::FillStyle::Kind::Gradient:
      // BIFF8 has no gradients: the first stop's colour, solid.
      if (!fill.stops.empty()) solid(fill.stops.front().color);
      break;
  }

  // Locked and not hidden is the default and is left out. Once either differs both are stated, so
  // a hidden cell also says whether it is locked.
  if (!style.protection.locked || style.protection.hidden) {
    d.locked = style.protection.locked;
    d.hidden = style.protection.hidden;
  }
  return d;
}

}  // namespace tabvell::xls
