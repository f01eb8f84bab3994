/*
 * Turns a style table into the XML of a styles part. The styles are first broken down into shared
 * tables of fonts, fills, borders and number formats, and each cell format then refers to its
 * entries there by id. The tables are therefore written in their own order, ahead of the formats
 * that use them. Differential formats carry their parts inline, and markup kept from a read file
 * can stand in for them, for the table styles, and for the colours and extensions at the end.
 * Attributes go to the element opened last, so they are written before any child element.
 */
#include "xlsx/styles/styles_writer.h"

#include <cmath>
#include <optional>
#include <string_view>

#include "bridge/style_keys.h"
#include "bridge/style_parts.h"
#include "core/number_format.h"
#include "ooxml/style_vocabulary.h"
#include "bridge/style_resolution.h"
#include "ooxml/kept_markup.h"
#include "xlsx/writer/part_writing.h"

namespace tabvell::xlsx {

using ooxml::KeptStyleMarkup;
using ooxml::border_style_name;
using ooxml::horizontal_alignment_name;
using ooxml::pattern_type_name;
using ooxml::replace_attribute;
using ooxml::vertical_alignment_name;
namespace {

using bridge::border_eq;
using bridge::font_eq;

using XfIds = bridge::XfPartIds;
using Tables = bridge::StyleParts;

// Compares with a default-constructed border, so a differential format whose border equals that
// default gets no border element.
bool is_empty_border(const core::BorderStyle& b) { return border_eq(b, core::BorderStyle{}); }
// Locked and not hidden is the default state; a cell format in that state gets no protection
// element.
bool is_default_protection(const core::CellProtection& p) { return p.locked && !p.hidden; }

// Colours are written as every other part writes them; an automatic colour
// says so: "indexed 64" would read back as that palette entry, another
// colour of the model.
void write_style_color(xml::Writer& w, std::string_view name, const core::Color& c) {
  write_color_element(w, name, c, AutoColor::kAutoAttribute);
}

// `differential`: the font of a differential format names only what it
// changes, so a name and size that are the default font's are left out (the
// cell keeps its own).
void write_font(xml::Writer& w, const core::FontStyle& f, bool differential = false) {
  const core::FontStyle base = core::default_font();
  FontProperties p;
  // Bold and italic are set only when true, so a false value leaves the property unset instead of
  // passing an explicit false.
  if (f.bold) p.bold = true;
  if (f.italic) p.italic = true;
  p.strikethrough = f.strikethrough;
  p.condense = f.condense;
  p.extend = f.extend;
  p.outline = f.outline;
  p.shadow = f.shadow;
  p.underline = f.underline;
  if (f.vertical_align != core::FontVerticalAlign::Baseline) p.vertical_align = f.vertical_align;
  if (!(differential && f.size == base.size)) p.size = f.size;
  // The colour, name and scheme are passed as pointers into `f`, so `f` must stay alive until
  // write_font_properties returns. An automatic colour is left unset.
  if (f.color.type != core::Color::Type::Auto) p.color = &f.color;
  if (!(differential && f.name == base.name)) p.name = &f.name;
  p.family = f.family;
  p.charset = f.charset;
  if (f.scheme) p.scheme = &*f.scheme;
  w.start_element("font");
  write_font_properties(w, p, "name");
  w.end_element("font");
}

// `differential`: a solid fill of a differential format carries its colour
// as the background too, the colour conditional formats show.
void write_fill(xml::Writer& w, const core::FillStyle& f, bool differential) {
  w.start_element("fill");
  switch (f.kind) {
    case core::FillStyle::Kind::None:
      w.empty_element("patternFill");
      w.attribute("patternType", "none");
      break;
    // The visible colour of a solid fill goes into fgColor, not bgColor. An ordinary fill gets the
    // fixed indexed 64 as its background, while a differential one repeats its own colour there.
    case core::FillStyle::Kind::Solid:
      w.start_element("patternFill");
      w.attribute("patternType", "solid");
      write_style_color(w, "fgColor", f.color);
      if (differential) {
        write_style_color(w, "bgColor", f.color);
      } else {
        w.empty_element("bgColor");
        w.attribute("indexed", "64");
      }
      w.end_element("patternFill");
      break;
    case core::FillStyle::Kind::Pattern:
      w.start_element("patternFill");
      w.attribute("patternType", pattern_type_name(f.pattern));
      write_style_color(w, "fgColor", f.foreground);
      write_style_color(w, "bgColor", f.background);
      w.end_element("patternFill");
      break;
    case core::FillStyle::Kind::Gradient:
      // With no stops the element is opened as an empty one. The attributes below apply to either
      // form, but the closing call must stay under the same condition as start_element, or the
      // elements would no longer balance.
      if (f.stops.empty()) {
        w.empty_element("gradientFill");
      } else {
        w.start_element("gradientFill");
      }
      // A path gradient gets a type and no degree. A linear one gets a degree only when the angle
      // is finite and not 0, so an angle of 90 is written and an angle of 0 leaves the attribute
      // out.
      if (f.gradient_type == core::GradientType::Path) {
        w.attribute("type", "path");
      } else if (f.angle != 0.0 && std::isfinite(f.angle)) {
        w.attribute_double("degree", f.angle);
      }
      // The four offsets are written whatever the gradient type, skipping zero and non-finite
      // values. With left 0.5 and the rest 0, only left="0.5" appears.
      for (const auto& [side, value] : {std::pair{"left", f.fill_to_left}, std::pair{"right", f.fill_to_right},
                                        std::pair{"top", f.fill_to_top}, std::pair{"bottom", f.fill_to_bottom}}) {
        if (value != 0.0 && std::isfinite(value)) w.attribute_double(side, value);
      }
      if (!f.stops.empty()) {
        for (const core::GradientStop& stop : f.stops) {
          w.start_element("stop");
          // Unlike the offsets, a position is written for each stop, so a non-finite one becomes 0
          // instead of being dropped.
          w.attribute_double("position", std::isfinite(stop.position) ? stop.position : 0.0);
          write_style_color(w, "color", stop.color);
          w.end_element("stop");
        }
        w.end_element("gradientFill");
      }
      break;
  }
  w.end_element("fill");
}

void write_border_edge(xml::Writer& w, std::string_view name, const std::optional<core::BorderEdge>& edge) {
  // A missing edge and an edge of style None give the same bare element; a colour set on a None
  // edge is not written.
  if (!edge || edge->style == core::BorderLineStyle::None) {
    w.empty_element(name);
    return;
  }
  w.start_element(name);
  w.attribute("style", border_style_name(edge->style));
  write_style_color(w, "color", edge->color);
  w.end_element(name);
}

void write_border(xml::Writer& w, const core::BorderStyle& b) {
  w.start_element("border");
  // The direction becomes two independent flags, and Both sets the two of them. They are
  // attributes of the border element, so they come before the edges, which follow in the order the
  // schema fixes.
  const auto d = b.diagonal_direction;
  if (d == core::DiagonalDirection::Down || d == core::DiagonalDirection::Both) w.attribute("diagonalDown", "1");
  if (d == core::DiagonalDirection::Up || d == core::DiagonalDirection::Both) w.attribute("diagonalUp", "1");
  write_border_edge(w, "left", b.left);
  write_border_edge(w, "right", b.right);
  write_border_edge(w, "top", b.top);
  write_border_edge(w, "bottom", b.bottom);
  write_border_edge(w, "diagonal", b.diagonal);
  w.end_element("border");
}

// Writes nothing for a default alignment; otherwise only the fields that differ from their
// defaults. A cell that is merely wrapped gets an alignment element with wrapText alone.
void write_alignment(xml::Writer& w, const core::Alignment& a) {
  if (bridge::is_default_alignment(a)) return;
  w.empty_element("alignment");
  if (a.horizontal != core::HorizontalAlignment::General) w.attribute("horizontal", horizontal_alignment_name(a.horizontal));
  if (a.vertical != core::VerticalAlignment::Bottom) w.attribute("vertical", vertical_alignment_name(a.vertical));
  if (a.wrap_text) w.attribute("wrapText", "1");
  if (a.shrink_to_fit) w.attribute("shrinkToFit", "1");
  if (a.justify_last_line) w.attribute("justifyLastLine", "1");
  if (a.indent != 0) w.attribute_uint("indent", a.indent);
  if (a.rotation != 0) w.attribute_int("textRotation", text_rotation_attribute(a.rotation));
  // A context-dependent reading order is the default and is left out; left-to-right is written as
  // 1 and right-to-left as 2.
  if (a.reading_order != core::ReadingOrder::ContextDependent) {
    w.attribute("readingOrder", a.reading_order == core::ReadingOrder::LeftToRight ? "1" : "2");
  }
}

// One `xf`. For a cell format (`parent` given), each apply flag is written
// when its group differs from the default, or from the parent cell-style
// format: a reader lays a cell format over its parent, and a group without
// its flag (and with id 0 or default values) would come back as the
// parent's.
void write_xf(xml::Writer& w, const core::Style& s, const XfIds& ids, const std::uint32_t* xf_id,
              const core::Style* parent) {
  w.start_element("xf");
  w.attribute_uint("numFmtId", ids.num_fmt);
  w.attribute_uint("fontId", ids.font);
  w.attribute_uint("fillId", ids.fill);
  w.attribute_uint("borderId", ids.border);
  // A null `xf_id` marks a cell-style format, which gets neither a parent id, nor apply flags, nor
  // a quote prefix.
  if (xf_id) {
    w.attribute_uint("xfId", *xf_id);
    const core::Style dflt;
    // Without a parent style the comparison falls back to a default style. The flags are
    // attributes, so they must be settled before the alignment and protection children are
    // written.
    const bridge::XfApply apply = bridge::cell_xf_apply(s, ids, parent ? *parent : dflt);
    if (apply.number_format) w.attribute("applyNumberFormat", "1");
    if (apply.font) w.attribute("applyFont", "1");
    if (apply.fill) w.attribute("applyFill", "1");
    if (apply.border) w.attribute("applyBorder", "1");
    if (apply.alignment) w.attribute("applyAlignment", "1");
    if (apply.protection) w.attribute("applyProtection", "1");
    if (s.quote_prefix) w.attribute("quotePrefix", "1");
  }
  write_alignment(w, s.alignment);
  if (!is_default_protection(s.protection)) {
    w.empty_element("protection");
    if (!s.protection.locked) w.attribute("locked", "0");
    if (s.protection.hidden) w.attribute("hidden", "1");
  }
  w.end_element("xf");
}

// Writes only the groups that differ from the defaults, in the order the schema fixes for a dxf:
// font, number format, fill, alignment, border. The number format carries its code next to its id,
// so it can be read without the numFmts section, which is already written by then.
void write_dxf(xml::Writer& w, const core::Style& s, Tables& tables) {
  w.start_element("dxf");
  if (!font_eq(s.font, core::default_font())) write_font(w, s.font, true);
  if (s.number_format.type != core::NumberFormat::Type::General) {
    w.empty_element("numFmt");
    w.attribute_uint("numFmtId", tables.number_format_id(s.number_format));
    w.attribute("formatCode", core::number_format_code(s.number_format));
  }
  if (s.fill.kind != core::FillStyle::Kind::None) write_fill(w, s.fill, true);
  write_alignment(w, s.alignment);
  if (!is_empty_border(s.border)) write_border(w, s.border);
  w.end_element("dxf");
}

}  // namespace

int text_rotation_attribute(std::int16_t rotation) { return core::rotation_file_code(rotation); }

void write_styles_xml(const bridge::StyleTable& reg, xml::Writer& w, const KeptStyleMarkup* kept) {
  // The breakdown must outlive the whole function, since the references below point into it. Its
  // id lists run parallel to the style lists: entry i holds the part ids of style i.
  bridge::StyleBreakdown breakdown = bridge::break_down_styles(reg);
  Tables& tables = breakdown.parts;
  const std::vector<XfIds>& cell_ids = breakdown.cell_xf_ids;
  const std::vector<XfIds>& style_ids = breakdown.cell_style_xf_ids;

  w.start_element("styleSheet");
  w.attribute("xmlns", kMainNamespace);

  // The section is left out entirely when there are no custom formats. The sections from here on
  // follow the order the schema fixes for a styleSheet, so a new one has to go in its proper
  // place.
  if (!tables.custom_formats().empty()) {
    w.start_element("numFmts");
    w.attribute_uint("count", tables.custom_formats().size());
    for (const auto& [id, code] : tables.custom_formats()) {
      w.empty_element("numFmt");
      w.attribute_uint("numFmtId", id);
      w.attribute("formatCode", code);
    }
    w.end_element("numFmts");
  }

  // A fontId is a position in this list, counted from 0, so the fonts must be written in table
  // order without skipping any. The same holds for fills and borders.
  w.start_element("fonts");
  w.attribute_uint("count", tables.fonts().size());
  for (const core::FontStyle& f : tables.fonts()) write_font(w, f);
  w.end_element("fonts");

  w.start_element("fills");
  w.attribute_uint("count", tables.fills().size());
  for (const core::FillStyle& f : tables.fills()) write_fill(w, f, false);
  w.end_element("fills");

  w.start_element("borders");
  w.attribute_uint("count", tables.borders().size());
  for (const core::BorderStyle& b : tables.borders()) write_border(w, b);
  w.end_element("borders");

  w.start_element("cellStyleXfs");
  w.attribute_uint("count", reg.cell_style_xf_styles.size());
  for (std::size_t i = 0; i < reg.cell_style_xf_styles.size(); ++i) {
    write_xf(w, reg.cell_style_xf_styles[i], style_ids[i], nullptr, nullptr);
  }
  w.end_element("cellStyleXfs");

  w.start_element("cellXfs");
  w.attribute_uint("count", reg.cell_xf_styles.size());
  for (std::size_t i = 0; i < reg.cell_xf_styles.size(); ++i) {
    const std::uint32_t parent = bridge::cell_xf_parent(reg, i);
    // A parent index past the end of the cell-style formats gives a null parent style, so the
    // apply flags are worked out against the defaults and nothing is read out of range.
    const core::Style* parent_style =
        parent < reg.cell_style_xf_styles.size() ? &reg.cell_style_xf_styles[parent] : nullptr;
    write_xf(w, reg.cell_xf_styles[i], cell_ids[i], &parent, parent_style);
  }
  w.end_element("cellXfs");

  w.start_element("cellStyles");
  w.attribute_uint("count", reg.named_cell_styles.size());
  for (const bridge::NamedCellStyle& s : reg.named_cell_styles) {
    w.empty_element("cellStyle");
    w.attribute("name", s.name);
    w.attribute_uint("xfId", s.xf_id);
    if (s.builtin_id) w.attribute_uint("builtinId", *s.builtin_id);
  }
  w.end_element("cellStyles");

  if (reg.dxf_styles.empty()) {
    w.empty_element("dxfs");
    w.attribute("count", "0");
  } else {
    w.start_element("dxfs");
    w.attribute_uint("count", reg.dxf_styles.size());
    // Other parts refer to differential formats by position, so each style yields exactly one dxf,
    // in order. Kept markup is matched by the same index: with 2 kept entries and 5 styles, the
    // first two come from the markup and the other three from the model. Where a kept entry
    // exists, the model supplies only the number format id.
    for (std::size_t i = 0; i < reg.dxf_styles.size(); ++i) {
      const core::Style& s = reg.dxf_styles[i];
      if (!kept || i >= kept->dxfs.size()) {
        write_dxf(w, s, tables);
        continue;
      }
      // As read; a number format takes the id this part gives its code.
      if (s.number_format.type == core::NumberFormat::Type::General) {
        w.raw(kept->dxfs[i]);
      } else {
        // The id in the kept markup belongs to the file it was read from and may mean another code
        // here, so only the numFmtId is replaced.
        w.raw(replace_attribute(kept->dxfs[i], "numFmt", "numFmtId",
                                std::to_string(tables.number_format_id(s.number_format))));
      }
    }
    w.end_element("dxfs");
  }

  // Kept table styles are written whole, with their own defaults; the fixed element below is used
  // only when there are none.
  if (kept && kept->table_styles) {
    w.raw(*kept->table_styles);
  } else {
    w.empty_element("tableStyles");
    w.attribute("count", "0");
    w.attribute("defaultTableStyle", "TableStyleMedium9");
    w.attribute("defaultPivotStyle", "PivotStyleLight16");
  }
  // Colours come before extensions, as the schema requires, and either is left out when nothing
  // was kept.
  if (kept && kept->colors) w.raw(*kept->colors);
  if (kept && kept->extensions) w.raw(*kept->extensions);
  w.end_element("styleSheet");
}

std::string write_styles_part(const bridge::StyleTable& table, const KeptStyleMarkup* kept) {
  // Font and style names and format codes come from users: what XML cannot
  // hold is written in the format's "_xHHHH_" form, which the reader turns
  // back into the character.
  xml::Writer w(xml::WriterOptions{xml::kXStringText, xml::kXStringAttribute});
  // The declaration has to be the first output, and the text is taken from the writer only after
  // the root element is closed.
  w.declaration();
  write_styles_xml(table, w, kept);
  return w.take();
}

}  // namespace tabvell::xlsx
