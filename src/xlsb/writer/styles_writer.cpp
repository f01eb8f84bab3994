/*
 * Turns the style table of a save into the records of the styles part. The table is first broken
 * down into shared lists of number formats, fonts, fills and borders plus, for each format, its
 * indexes into them; the lists are then written, followed by the formats that point into them, the
 * named styles and the differential formats. The put_ helpers append fields to a record's payload,
 * and the writer's end call closes the record under its type. The same helpers also settle which
 * parts count as equal, by writing a part and reading it back, so a change to what they write can
 * change the indexes too.
 */
#include "xlsb/writer/styles_writer.h"

#include <algorithm>
#include <cmath>

#include "base/utf.h"
#include "bridge/border_codes.h"
#include "bridge/underline_codes.h"
#include "bridge/style_keys.h"
#include "bridge/style_parts.h"
#include "bridge/style_resolution.h"
#include "core/auto_filter.h"
#include "core/conditional_format.h"
#include "core/workbook.h"
#include "xlsb/records/record_types.h"
#include "xlsb/records/record_writer.h"
#include "xlsb/reader/styles_part.h"

namespace tabvell::xlsb {
namespace {

// Points become twentieths of a point, rounded: 11 gives 220. Zero, negative and non-finite sizes
// give 0, and with a max of 65535 a size of 3276.75 points or more stays at 65535.
std::uint16_t twips(double points, std::uint32_t max) {
  if (!std::isfinite(points) || points <= 0) return 0;
  return static_cast<std::uint16_t>(std::min<double>(std::round(points * 20.0), max));
}

// An absent scheme compares unequal to both texts, so it gives 0, as an unknown one does.
std::uint8_t scheme_code(const std::optional<std::string>& scheme) {
  if (scheme == "major") return 1;
  if (scheme == "minor") return 2;
  return 0;
}

void put_font(Bytes& p, const core::FontStyle& f) {
  put_u16(p, twips(f.size, 65535));
  // Each property has its own bit, so they combine freely: italic with strikethrough is 0x0A. Bold
  // is no flag here; it goes out as a weight in the next field.
  put_u16(p, static_cast<std::uint16_t>((f.italic ? 0x02 : 0) | (f.strikethrough ? 0x08 : 0) | (f.outline ? 0x10 : 0) |
                                        (f.shadow ? 0x20 : 0) | (f.condense ? 0x40 : 0) | (f.extend ? 0x80 : 0)));
  put_u16(p, f.bold ? 700 : 400);
  put_u16(p, static_cast<std::uint16_t>(f.vertical_align));
  put_u8(p, bridge::underline_code(f.underline));
  // A family that is not set and one that has no code both end as 0.
  put_u8(p, f.family ? bridge::font_family_code(*f.family).value_or(0) : 0);
  put_u8(p, f.charset.value_or(0));
  put_u8(p, 0);
  put_style_color(p, f.color);
  put_u8(p, scheme_code(f.scheme));
  put_wide_string(p, f.name);
}

// Each kind fills the same first 20 bytes, the pattern number and two colours, so that the
// gradient fields after them start at a fixed offset. Those fields are written for every kind, as
// zeros when the fill is no gradient; stops follow for gradients alone.
void put_fill(Bytes& p, const core::FillStyle& f) {
  using K = core::FillStyle::Kind;
  // The payload may already hold bytes, so the length of this fill is measured from here and not
  // from the start of the buffer.
  const std::size_t start = p.size();
  switch (f.kind) {
    case K::None: put_u32(p, 0); break;
    case K::Solid:
      put_u32(p, 1);
      put_style_color(p, f.color);
      put_style_color(p, core::Color::automatic());
      break;
    case K::Pattern:
      put_u32(p, static_cast<std::uint32_t>(f.pattern));
      put_style_color(p, f.foreground);
      put_style_color(p, f.background);
      break;
    case K::Gradient:
      put_u32(p, 40);
      put_zeros(p, 16);
      break;
  }
  // Makes up the colours a kind did not write: None has put down 4 bytes and gets 16 zeros.
  if (p.size() - start < 20) put_zeros(p, 20 - (p.size() - start));
  const bool gradient = f.kind == K::Gradient;
  put_u32(p, gradient && f.gradient_type == core::GradientType::Path ? 1 : 0);
  // Values left over in a fill that is no gradient are not written, so two such fills that differ
  // in them alone come out the same. A NaN or infinite angle, side or stop position becomes 0.
  put_f64(p, gradient && std::isfinite(f.angle) ? f.angle : 0.0);
  for (const double side : {f.fill_to_left, f.fill_to_right, f.fill_to_top, f.fill_to_bottom}) {
    put_f64(p, gradient && std::isfinite(side) ? side : 0.0);
  }
  put_u32(p, gradient ? static_cast<std::uint32_t>(f.stops.size()) : 0);
  if (!gradient) return;
  for (const core::GradientStop& stop : f.stops) {
    put_f64(p, std::isfinite(stop.position) ? stop.position : 0.0);
    put_style_color(p, stop.color);
  }
}

// The two fills every styles part starts with: none, and gray125.
void put_fixed_fill(Bytes& p, std::uint32_t pattern) {
  put_u32(p, pattern);
  p.insert(p.end(), {0x03, 0x40, 0, 0, 0, 0, 0, 0xFF});
  p.insert(p.end(), {0x03, 0x41, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
  // The gradient fields of a fill without a gradient: type 4, angle 8, four sides 32 and stop
  // count 4 make 48 bytes. This has to keep step with the tail put_fill writes.
  put_zeros(p, 48);
}

// An edge that is absent and one whose style is None are written alike, so any colour on the
// latter is dropped.
void put_edge(Bytes& p, const std::optional<core::BorderEdge>& e) {
  if (!e || e->style == core::BorderLineStyle::None) {
    put_u16(p, 0);
    p.insert(p.end(), {0x01, 0, 0, 0, 0, 0, 0, 0});
    return;
  }
  put_u16(p, bridge::border_line_code(e->style));
  put_style_color(p, e->color);
}

void put_border(Bytes& p, const core::BorderStyle& b) {
  put_u8(p, static_cast<std::uint8_t>(b.diagonal_direction));
  // The order is part of the layout: top and bottom come before left and right.
  for (const auto* edge : {&b.top, &b.bottom, &b.left, &b.right, &b.diagonal}) put_edge(p, *edge);
}

// Packs alignment and protection into one word: horizontal in bits 0 to 2, vertical in bits 3 to
// 5, reading order in bits 10 and 11, single bits for the rest. Horizontal 2, vertical 1, wrapped
// and locked give 0x0002 + 0x0008 + 0x0040 + 0x1000 = 0x104A. The masks keep a large enum value
// from spilling into its neighbours' bits.
std::uint16_t xf_flags(const core::Style& s) {
  const core::Alignment& a = s.alignment;
  std::uint16_t flags = static_cast<std::uint16_t>(static_cast<unsigned>(a.horizontal) & 7);
  flags |= static_cast<std::uint16_t>((static_cast<unsigned>(a.vertical) & 7) << 3);
  if (a.wrap_text) flags |= 0x0040;
  if (a.justify_last_line) flags |= 0x0080;
  if (a.shrink_to_fit) flags |= 0x0100;
  flags |= static_cast<std::uint16_t>((static_cast<unsigned>(a.reading_order) & 3) << 10);
  if (s.protection.locked) flags |= 0x1000;
  if (s.protection.hidden) flags |= 0x2000;
  if (s.quote_prefix) flags |= 0x8000;
  return flags;
}

void put_xf(Bytes& p, std::uint16_t parent, const core::Style& s, const bridge::XfPartIds& ids, std::uint8_t apply) {
  put_u16(p, parent);
  put_u16(p, static_cast<std::uint16_t>(ids.num_fmt));
  put_u16(p, static_cast<std::uint16_t>(ids.font));
  put_u16(p, static_cast<std::uint16_t>(ids.fill));
  put_u16(p, static_cast<std::uint16_t>(ids.border));
  put_u8(p, core::rotation_file_code(s.alignment.rotation));
  put_u8(p, s.alignment.indent);
  put_u16(p, xf_flags(s));
  put_u8(p, apply);
  put_u8(p, 0);
}

// One bit for each group of properties: font and fill together give 0x12.
std::uint8_t apply_bits(const bridge::XfApply& a) {
  return static_cast<std::uint8_t>((a.number_format ? 0x01 : 0) | (a.font ? 0x02 : 0) | (a.alignment ? 0x04 : 0) |
                                   (a.border ? 0x08 : 0) | (a.fill ? 0x10 : 0) | (a.protection ? 0x20 : 0));
}

// The properties of a differential format: each a type, its size with
// these four bytes, and its data.
class DxfProperties {
 public:
  explicit DxfProperties(Bytes& p) : p_(p) {}
  void add(std::uint16_t type, ByteView data) {
    put_u16(p_, type);
    // The size counts the type and size fields as well: a one-byte property says 5, a 16-bit one
    // 6.
    put_u16(p_, static_cast<std::uint16_t>(4 + data.size()));
    put_bytes(p_, data);
    ++count_;
  }
  void byte(std::uint16_t type, std::uint8_t v) { add(type, ByteView(&v, 1)); }
  void u16(std::uint16_t type, std::uint16_t v) {
    Bytes d;
    put_u16(d, v);
    add(type, d);
  }
  void color(std::uint16_t type, const core::Color& c) {
    Bytes d;
    put_dxf_color(d, c);
    add(type, d);
  }
  // Texts of properties carry a 16-bit count of UTF-16 units.
  void text(std::uint16_t type, std::string_view s) {
    const std::u16string units = utf8_to_utf16(s);
    const std::size_t n = std::min<std::size_t>(units.size(), 0x7FFF);
    Bytes d;
    put_u16(d, static_cast<std::uint16_t>(n));
    for (std::size_t i = 0; i < n; ++i) put_u16(d, static_cast<std::uint16_t>(units[i]));
    add(type, d);
  }
  std::uint16_t count() const { return count_; }

 private:
  // The properties go straight into the caller's buffer, which must outlive this object.
  Bytes& p_;
  // Goes up with each add; put_dxf copies it into the header once all properties are written.
  std::uint16_t count_ = 0;
};

// What a differential format changes from the default style, as
// properties.
void put_dxf(Bytes& p, const core::Style& s, bridge::StyleParts& parts) {
  put_u16(p, 0x8000);
  put_u16(p, 0);
  // The count is known only at the end, so a zero holds its place. An index is kept, not a
  // pointer, because the buffer may move as it grows.
  const std::size_t count_at = p.size();
  put_u16(p, 0);
  DxfProperties props(p);
  const core::FillStyle& fill = s.fill;
  // Fills of the other kinds, None and Gradient, add no property.
  if (fill.kind == core::FillStyle::Kind::Solid) {
    // The colour a rule shows: a solid fill carries it both ways.
    props.byte(0x00, 1);
    props.color(0x01, fill.color);
    props.color(0x02, fill.color);
  } else if (fill.kind == core::FillStyle::Kind::Pattern) {
    props.byte(0x00, static_cast<std::uint8_t>(fill.pattern));
    props.color(0x01, fill.foreground);
    props.color(0x02, fill.background);
  }
  const core::FontStyle& f = s.font;
  const core::FontStyle d = core::default_font();
  if (!core::color_eq(f.color, d.color)) props.color(0x05, f.color);
  const core::BorderStyle& b = s.border;
  const std::pair<std::uint16_t, const std::optional<core::BorderEdge>*> edges[] = {
      {0x06, &b.top}, {0x07, &b.bottom}, {0x08, &b.left}, {0x09, &b.right}, {0x0A, &b.diagonal}};
  for (const auto& [type, edge] : edges) {
    // An absent edge is left out, but one present with style None is still written. The colour
    // comes before the line code here, the reverse of put_edge.
    if (!*edge) continue;
    Bytes data;
    put_dxf_color(data, (*edge)->color);
    put_u16(data, bridge::border_line_code((*edge)->style));
    props.add(type, data);
  }
  const core::Alignment& a = s.alignment;
  // Alignment goes as a group: one setting off its default writes all seven properties, those at
  // their defaults too.
  if (!bridge::is_default_alignment(a)) {
    props.byte(0x0F, static_cast<std::uint8_t>(a.horizontal));
    props.byte(0x10, static_cast<std::uint8_t>(a.vertical));
    props.byte(0x11, core::rotation_file_code(a.rotation));
    props.byte(0x12, a.indent);
    props.byte(0x13, static_cast<std::uint8_t>(a.reading_order));
    props.byte(0x14, a.wrap_text ? 1 : 0);
    props.byte(0x16, a.shrink_to_fit ? 1 : 0);
  }
  if (f.name != d.name) props.text(0x18, f.name);
  // The test is for a difference, not for being set, so a format can also turn off what the
  // default font has.
  if (f.bold != d.bold) props.u16(0x19, f.bold ? 700 : 400);
  if (f.underline != d.underline) props.u16(0x1A, bridge::underline_code(f.underline));
  if (f.vertical_align != d.vertical_align) props.u16(0x1B, static_cast<std::uint16_t>(f.vertical_align));
  if (f.italic != d.italic) props.byte(0x1C, f.italic ? 1 : 0);
  if (f.strikethrough != d.strikethrough) props.byte(0x1D, f.strikethrough ? 1 : 0);
  if (f.charset) props.byte(0x22, *f.charset);
  // A family without a code is left out here, where put_font writes 0 for it.
  if (const auto family = f.family ? bridge::font_family_code(*f.family) : std::nullopt) props.byte(0x23, *family);
  if (f.size != d.size) {
    Bytes data;
    put_u32(data, twips(f.size, 0xFFFFFFFFu));
    props.add(0x24, data);
  }
  if (f.scheme) props.byte(0x25, scheme_code(f.scheme));
  if (s.number_format.type != core::NumberFormat::Type::General) {
    // The list of custom formats is already written when the differential formats are, and a
    // custom format carries its code as text beside its number.
    props.u16(0x29, static_cast<std::uint16_t>(parts.number_format_id(s.number_format)));
    if (s.number_format.type == core::NumberFormat::Type::Custom) props.text(0x26, s.number_format.format_string);
  }
  if (!s.protection.locked) props.byte(0x2B, 0);
  if (s.protection.hidden) props.byte(0x2C, 1);
  // Fills in the place held above, low byte first.
  p[count_at] = static_cast<std::uint8_t>(props.count());
  p[count_at + 1] = static_cast<std::uint8_t>(props.count() >> 8);
}

// The parts of a key as they read back: parts written alike (an opaque
// ARGB colour and its RGB, tints and sizes past what the records hold) are
// one entry of the lists, as a second save finds them.
void key_as_read_back(core::Style& key) {
  // Each part goes through its writer and its reader, so the two must agree on the layout. Fonts
  // of 11 and 11.01 points both write 220 and so read back with one size. The buffer is cleared
  // between parts so that each reader starts at its own first byte.
  Bytes p;
  put_font(p, key.font);
  key.font = read_font(p);
  p.clear();
  put_fill(p, key.fill);
  key.fill = read_fill(p);
  p.clear();
  put_border(p, key.border);
  key.border = read_border(p);
}

// The opening record of a list holds the number of entries, so the caller must write exactly that
// many before the closing record.
void begin_list(RecordWriter& w, std::uint16_t type, std::size_t count) {
  Bytes& p = w.payload();
  put_u32(p, static_cast<std::uint32_t>(count));
  w.end(type);
}

}  // namespace

XlsbStylesPart write_xlsb_styles(const bridge::StyleTable& table, std::span<const core::FontStyle> run_fonts) {
  bridge::StyleBreakdown breakdown = bridge::break_down_styles(table, key_as_read_back);
  bridge::StyleParts& parts = breakdown.parts;
  XlsbStylesPart out;
  out.run_font_ids.reserve(run_fonts.size());
  for (const core::FontStyle& f : run_fonts) {
    // Run fonts get their indexes before the font list is written below, so that a font met first
    // in a run is in that list. An index past 16 bits is held at 0xFFFF.
    out.run_font_ids.push_back(static_cast<std::uint16_t>(std::min<std::uint32_t>(parts.font_id(f), 0xFFFF)));
  }

  RecordWriter w;
  w.record(brt::kBeginStyleSheet);
  // With no custom formats the whole list is left out; the lists below are written even when
  // empty.
  if (!parts.custom_formats().empty()) {
    begin_list(w, brt::kBeginFmts, parts.custom_formats().size());
    for (const auto& [id, code] : parts.custom_formats()) {
      Bytes& p = w.payload();
      put_u16(p, static_cast<std::uint16_t>(id));
      put_wide_string(p, code);
      w.end(brt::kFmt);
    }
    w.record(brt::kEndFmts);
  }

  begin_list(w, brt::kBeginFonts, parts.fonts().size());
  for (const core::FontStyle& f : parts.fonts()) {
    put_font(w.payload(), f);
    w.end(brt::kFont);
  }
  w.record(brt::kEndFonts);

  begin_list(w, brt::kBeginFills, parts.fills().size());
  for (std::size_t i = 0; i < parts.fills().size(); ++i) {
    Bytes& p = w.payload();
    // The first two places are written as the fixed fills whatever the list holds there, so the
    // fills of the styles begin at index 2.
    if (i < 2) {
      put_fixed_fill(p, i == 0 ? 0 : 17);
    } else {
      put_fill(p, parts.fills()[i]);
    }
    w.end(brt::kFill);
  }
  w.record(brt::kEndFills);

  begin_list(w, brt::kBeginBorders, parts.borders().size());
  for (const core::BorderStyle& b : parts.borders()) {
    put_border(w.payload(), b);
    w.end(brt::kBorder);
  }
  w.record(brt::kEndBorders);

  begin_list(w, brt::kBeginCellStyleXfs, table.cell_style_xf_styles.size());
  for (std::size_t i = 0; i < table.cell_style_xf_styles.size(); ++i) {
    // A cell-style format has no parent, which 0xFFFF says, and sets no apply bits.
    put_xf(w.payload(), 0xFFFF, table.cell_style_xf_styles[i], breakdown.cell_style_xf_ids[i], 0);
    w.end(brt::kXf);
  }
  w.record(brt::kEndCellStyleXfs);

  begin_list(w, brt::kBeginCellXfs, table.cell_xf_styles.size());
  for (std::size_t i = 0; i < table.cell_xf_styles.size(); ++i) {
    const std::uint32_t parent = bridge::cell_xf_parent(table, i);
    const core::Style& s = table.cell_xf_styles[i];
    // The parent is used as an index unchecked, so it must lie within the cell-style formats. Its
    // style takes part in deciding which groups the cell format marks as its own.
    const bridge::XfApply apply = bridge::cell_xf_apply(s, breakdown.cell_xf_ids[i], table.cell_style_xf_styles[parent]);
    put_xf(w.payload(), static_cast<std::uint16_t>(parent), s, breakdown.cell_xf_ids[i], apply_bits(apply));
    w.end(brt::kXf);
  }
  w.record(brt::kEndCellXfs);

  begin_list(w, brt::kBeginStyles, table.named_cell_styles.size());
  for (const bridge::NamedCellStyle& s : table.named_cell_styles) {
    Bytes& p = w.payload();
    put_u32(p, s.xf_id);
    put_u16(p, s.builtin_id ? 0x0001 : 0x0000);
    // A style that is not built in has 0xFF in place of a number, along with a cleared flag before
    // it.
    put_u8(p, s.builtin_id ? static_cast<std::uint8_t>(*s.builtin_id) : 0xFF);
    put_u8(p, 0xFF);
    put_wide_string(p, s.name);
    w.end(brt::kStyle);
  }
  w.record(brt::kEndStyles);

  begin_list(w, brt::kBeginDxfs, table.dxf_styles.size());
  for (const core::Style& s : table.dxf_styles) {
    put_dxf(w.payload(), s, parts);
    w.end(brt::kDxf);
  }
  w.record(brt::kEndDxfs);

  {
    Bytes& p = w.payload();
    // No table styles are listed, hence the count of 0; the two names that follow are the default
    // styles for tables and pivot tables.
    put_u32(p, 0);
    put_wide_string(p, "TableStyleMedium2");
    put_wide_string(p, "PivotStyleLight16");
    w.end(brt::kBeginTableStyles);
  }
  w.record(brt::kEndTableStyles);
  w.record(brt::kEndStyleSheet);
  out.bytes = w.take();
  return out;
}

}  // namespace tabvell::xlsb
