/*
 * Turns a style table into the text of an XLSX styles part, in two passes. The first runs over the
 * cell formats, the cell-style formats and the number formats of the differential formats, and
 * fills one Tables object that folds equal fonts, fills, borders and codes together and hands out
 * their ids. The second writes those lists and then the formats that refer to them by id. The
 * first pass has to be complete before a list is written, because text already written cannot take
 * a late entry. Markup kept from a file that was read stands in for generated text where it
 * exists.
 */
#include "xlsx/styles/writer.h"

#include <cmath>
#include <string_view>

#include "bridge/style_keys.h"
#include "core/number_format.h"
#include "xlsx/styles/vocabulary.h"
#include "bridge/style_resolution.h"
#include "xlsx/kept_markup.h"

namespace tabvell::xlsx {
namespace {

using bridge::alignment_eq;
using bridge::border_eq;
using bridge::border_key;
using bridge::fill_eq;
using bridge::fill_key;
using bridge::font_eq;
using bridge::font_key;
using bridge::StyleIndexMap;

constexpr std::string_view kMainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Custom codes count up from here, so the first gets 164 and the second 165, while a built-in
// format keeps the id it carries.
constexpr std::uint32_t kFirstCustomFormatId = 164;

// What one format refers to in the shared lists. The font, fill and border values are positions in
// their lists; num_fmt is an id that is looked up by value, not a position.
struct XfIds {
  std::uint32_t font = 0, fill = 0, border = 0, num_fmt = 0;
};

// The part's shared lists, numbered by first use.
class Tables {
 public:
  // Font 0 is the one readers take for the workbook's default (cells they
  // make themselves, such as the covered cells of a merge, show it): the
  // font of the default cell format.
  explicit Tables(const core::FontStyle& first_font) {
    // Each seeded entry goes into both the list and its lookup, so that a later equal value finds
    // id 0 instead of being added again.
    fonts_.push_back(first_font);
    font_ids_.emplace(font_key(first_font), 0);
    fills_.push_back(core::FillStyle::none());
    // Entry 1 is the gray125 fill every styles part carries; it is not in
    // the lookup, so a cell's own gray125 fill gets an entry of its own.
    fills_.push_back(core::FillStyle::patterned(core::PatternType::Gray125, core::Color::automatic(),
                                                core::Color::automatic()));
    fill_ids_.emplace(fill_key(core::FillStyle::none()), 0);
    borders_.push_back(core::BorderStyle{});
    border_ids_.emplace(border_key(core::BorderStyle{}), 0);
  }

  // Enters one style's font, fill, border and number format in the shared lists and returns their
  // ids. Calling it again with equal parts adds nothing and gives the same ids, so formats that
  // differ only in alignment share all four.
  XfIds register_xf_parts(const core::Style& s) {
    XfIds ids;
    ids.font = intern(fonts_, font_ids_, font_key(s.font), s.font);
    // A fill of kind None is entry 0 whatever its other fields hold, so leftover colours in it
    // cannot create a second empty fill.
    ids.fill = s.fill.kind == core::FillStyle::Kind::None ? 0 : intern(fills_, fill_ids_, fill_key(s.fill), s.fill);
    ids.border = intern(borders_, border_ids_, border_key(s.border), s.border);
    ids.num_fmt = number_format_id(s.number_format);
    return ids;
  }

  // General 0, a built-in format its id, a custom code the id given to the
  // same code before or the next free one. Cell formats, cell-style formats
  // and differential formats draw from this one list, so an id never stands
  // for two codes.
  std::uint32_t number_format_id(const core::NumberFormat& f) {
    switch (f.type) {
      case core::NumberFormat::Type::General: return 0;
      case core::NumberFormat::Type::BuiltIn: return f.id;
      case core::NumberFormat::Type::Custom: break;
    }
    // The next id is used up only when the code is new: codes A, B, A get 164, 165 and 164 again.
    auto [it, added] = custom_ids_.try_emplace(f.format_string, next_custom_id_);
    if (added) {
      custom_.emplace_back(next_custom_id_, f.format_string);
      ++next_custom_id_;
    }
    return it->second;
  }

  const std::vector<std::pair<std::uint32_t, std::string>>& custom_formats() const { return custom_; }
  const std::vector<core::FontStyle>& fonts() const { return fonts_; }
  const std::vector<core::FillStyle>& fills() const { return fills_; }
  const std::vector<core::BorderStyle>& borders() const { return borders_; }

 private:
  // Returns the id of an equal value already in the list, or appends the value and returns its
  // position. The id comes from the size of the list, not of the map, because the fill list starts
  // with two entries and its map with one: the first new fill gets id 2. Entries must never be
  // removed or reordered, since ids already handed out are positions.
  template <class T>
  static std::uint32_t intern(std::vector<T>& list, StyleIndexMap& ids, core::Style key, const T& value) {
    auto [it, added] = ids.try_emplace(std::move(key), static_cast<std::uint32_t>(list.size()));
    if (added) list.push_back(value);
    return it->second;
  }

  std::vector<core::FontStyle> fonts_;
  std::vector<core::FillStyle> fills_;
  std::vector<core::BorderStyle> borders_;
  // The keys are whole Style values, each built from a single group, so two styles that differ
  // elsewhere still meet at the same font, fill or border. Each group has its own map because each
  // list is numbered on its own.
  StyleIndexMap font_ids_, fill_ids_, border_ids_;
  std::unordered_map<std::string, std::uint32_t> custom_ids_;
  // Holds the same codes as custom_ids_, in the order their ids were given; the unordered map
  // alone would give the `numFmts` element no fixed order.
  std::vector<std::pair<std::uint32_t, std::string>> custom_;
  std::uint32_t next_custom_id_ = kFirstCustomFormatId;
};

bool is_empty_border(const core::BorderStyle& b) { return border_eq(b, core::BorderStyle{}); }
// Locked and not hidden is the state a cell has when no protection is written, so only a departure
// from it needs markup.
bool is_default_protection(const core::CellProtection& p) { return p.locked && !p.hidden; }

// Appends two upper-case digits, high half first: 10 becomes "0A". The leading zero matters
// because the colour text has a fixed width.
void hex_byte(std::string& out, std::uint8_t v) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += kHex[v >> 4];
  out += kHex[v & 15];
}

// Writes one colour as an empty element called `name`. The attributes belong to the element just
// begun, so nothing else may be written between the two.
void write_style_color(xml::Writer& w, std::string_view name, const core::Color& c) {
  w.empty_element(name);
  switch (c.type) {
    // An automatic colour says so: "indexed 64" would read back as that
    // palette entry, another colour of the model.
    case core::Color::Type::Auto: w.attribute("auto", "1"); break;
    case core::Color::Type::Rgb:
    case core::Color::Type::Argb: {
      std::string rgb;
      // Alpha comes first, and a colour without one is written as opaque: red 255, green 128, blue
      // 0 gives "FFFF8000".
      hex_byte(rgb, c.type == core::Color::Type::Rgb ? 0xFF : c.a);
      hex_byte(rgb, c.r);
      hex_byte(rgb, c.g);
      hex_byte(rgb, c.b);
      w.attribute("rgb", rgb);
      break;
    }
    case core::Color::Type::Theme:
      w.attribute_uint("theme", c.theme_index);
      // A tint of zero changes nothing and is left out; an infinite or NaN tint is dropped too,
      // which leaves the plain theme colour.
      if (c.tint != 0.0 && std::isfinite(c.tint)) w.attribute_double("tint", c.tint);
      break;
    case core::Color::Type::Indexed: w.attribute_uint("indexed", c.palette_index); break;
  }
}

void write_val(xml::Writer& w, std::string_view element, std::string_view value) {
  w.empty_element(element);
  w.attribute("val", value);
}

void write_font(xml::Writer& w, const core::FontStyle& f) {
  w.start_element("font");
  if (f.bold) w.empty_element("b");
  if (f.italic) w.empty_element("i");
  if (f.strikethrough) w.empty_element("strike");
  // A `u` element without a value already means a single underline, so only the other kinds are
  // named.
  if (f.underline == core::UnderlineStyle::Single) {
    w.empty_element("u");
  } else if (f.underline != core::UnderlineStyle::None) {
    write_val(w, "u", underline_name(f.underline));
  }
  if (f.vertical_align != core::FontVerticalAlign::Baseline) {
    write_val(w, "vertAlign", f.vertical_align == core::FontVerticalAlign::Superscript ? "superscript" : "subscript");
  }
  // A size that is no number has no text the part can hold.
  if (std::isfinite(f.size)) {
    w.empty_element("sz");
    w.attribute_double("val", f.size);
  }
  // For a font, an automatic colour is expressed by having no colour element at all, unlike in
  // fills and borders, where it is written out.
  if (f.color.type != core::Color::Type::Auto) write_style_color(w, "color", f.color);
  write_val(w, "name", f.name);
  if (f.family) {
    w.empty_element("family");
    w.attribute_uint("val", *f.family);
  }
  if (f.charset) {
    w.empty_element("charset");
    w.attribute_uint("val", *f.charset);
  }
  if (f.scheme) write_val(w, "scheme", *f.scheme);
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
      // The element is opened in its empty or its containing form first, because the attributes
      // below are shared by both and must come before the first stop.
      if (f.stops.empty()) {
        w.empty_element("gradientFill");
      } else {
        w.start_element("gradientFill");
      }
      // A path gradient ignores the angle. A linear one is the form assumed when no type is given,
      // so it writes only its angle, and that only when it is finite and not zero.
      if (f.gradient_type == core::GradientType::Path) {
        w.attribute("type", "path");
      } else if (f.angle != 0.0 && std::isfinite(f.angle)) {
        w.attribute_double("degree", f.angle);
      }
      if (!f.stops.empty()) {
        for (const core::GradientStop& stop : f.stops) {
          w.start_element("stop");
          // The position is written for every stop, so one that is not finite becomes 0 instead of
          // being left out.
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
  // An edge that is absent and one with the style None give the same empty element, and the colour
  // of a None edge is not written. Every border therefore has all five edge elements.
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
  // The direction is held on the border and the line itself in the diagonal edge. Both sets the
  // two flags, and they must be written before the first edge because they are attributes of
  // `border`.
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

void write_alignment(xml::Writer& w, const core::Alignment& a) {
  // The default alignment produces no element; otherwise only the settings that differ from it are
  // written. Both write_xf and write_dxf rely on this and call without checking first.
  if (bridge::is_default_alignment(a)) return;
  w.empty_element("alignment");
  if (a.horizontal != core::HorizontalAlignment::General) w.attribute("horizontal", horizontal_alignment_name(a.horizontal));
  if (a.vertical != core::VerticalAlignment::Bottom) w.attribute("vertical", vertical_alignment_name(a.vertical));
  if (a.wrap_text) w.attribute("wrapText", "1");
  if (a.shrink_to_fit) w.attribute("shrinkToFit", "1");
  if (a.indent != 0) w.attribute_uint("indent", a.indent);
  if (a.rotation != 0) w.attribute_int("textRotation", text_rotation_attribute(a.rotation));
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
  // The ids must be those register_xf_parts returned for this same style. A null `xf_id` marks a
  // cell-style format, which gets neither a parent reference nor apply flags.
  w.start_element("xf");
  w.attribute_uint("numFmtId", ids.num_fmt);
  w.attribute_uint("fontId", ids.font);
  w.attribute_uint("fillId", ids.fill);
  w.attribute_uint("borderId", ids.border);
  if (xf_id) {
    w.attribute_uint("xfId", *xf_id);
    const core::Style dflt;
    // Without a parent the comparison falls back to a default style, so only departures from the
    // defaults set a flag.
    const core::Style& p = parent ? *parent : dflt;
    // A General cell under a parent with built-in format 2 has id 0 but still gets the flag,
    // because the formats differ; without it the cell would read back with format 2. The groups
    // below follow the same two-part test.
    if (ids.num_fmt != 0 || !(s.number_format == p.number_format)) w.attribute("applyNumberFormat", "1");
    if (!font_eq(s.font, dflt.font) || !font_eq(s.font, p.font)) w.attribute("applyFont", "1");
    if (s.fill.kind != core::FillStyle::Kind::None || !fill_eq(s.fill, p.fill)) w.attribute("applyFill", "1");
    if (!is_empty_border(s.border) || !border_eq(s.border, p.border)) w.attribute("applyBorder", "1");
    if (!bridge::is_default_alignment(s.alignment) || !alignment_eq(s.alignment, p.alignment)) {
      w.attribute("applyAlignment", "1");
    }
    if (!is_default_protection(s.protection) || s.protection.locked != p.protection.locked ||
        s.protection.hidden != p.protection.hidden) {
      w.attribute("applyProtection", "1");
    }
  }
  write_alignment(w, s.alignment);
  if (!is_default_protection(s.protection)) {
    w.empty_element("protection");
    if (!s.protection.locked) w.attribute("locked", "0");
    if (s.protection.hidden) w.attribute("hidden", "1");
  }
  w.end_element("xf");
}

// Writes only the groups that are set, since a differential format is laid over a cell's own and a
// group that is present would override it. Fonts, fills and borders are written in place here, not
// by id.
void write_dxf(xml::Writer& w, const core::Style& s, Tables& tables) {
  w.start_element("dxf");
  if (!font_eq(s.font, core::default_font())) write_font(w, s.font);
  if (s.number_format.type != core::NumberFormat::Type::General) {
    w.empty_element("numFmt");
    // The code was entered before the `numFmts` element was written, so this call only looks its
    // id up. A code first met here would get an id that the list does not contain.
    w.attribute_uint("numFmtId", tables.number_format_id(s.number_format));
    w.attribute("formatCode", core::number_format_code(s.number_format));
  }
  if (s.fill.kind != core::FillStyle::Kind::None) write_fill(w, s.fill, true);
  write_alignment(w, s.alignment);
  if (!is_empty_border(s.border)) write_border(w, s.border);
  w.end_element("dxf");
}

}  // namespace

int text_rotation_attribute(std::int16_t rotation) {
  // Upward angles past the range stop at the nearest allowed value: 200 gives 180 and 300 gives
  // 255, while 255 itself passes through.
  if (rotation >= 0) return rotation <= 180 || rotation == 255 ? rotation : (rotation < 255 ? 180 : 255);
  // Subtracting the negative angle adds its size: -1 gives 91, -45 gives 135 and -90 gives 180.
  // Anything steeper also ends at 180, through the last return.
  if (rotation >= -90) return 90 - rotation;
  return 180;
}

void write_styles_xml(const bridge::StyleTable& reg, xml::Writer& w, const KeptStyleMarkup* kept) {
  // Seeding with the font of cell format 0 gives that format font id 0. An empty table has no such
  // format, so the library's default font takes the place.
  Tables tables(reg.cell_xf_styles.empty() ? core::default_font() : reg.cell_xf_styles[0].font);
  std::vector<XfIds> cell_ids, style_ids;
  // Both id vectors run parallel to the table's own lists: entry i belongs to style i, and the
  // loops below index them together.
  cell_ids.reserve(reg.cell_xf_styles.size());
  style_ids.reserve(reg.cell_style_xf_styles.size());
  for (const core::Style& s : reg.cell_xf_styles) cell_ids.push_back(tables.register_xf_parts(s));
  for (const core::Style& s : reg.cell_style_xf_styles) style_ids.push_back(tables.register_xf_parts(s));
  // The differential formats' custom codes join the same list, ahead of the
  // `numFmts` element that lists them.
  for (const core::Style& s : reg.dxf_styles) tables.number_format_id(s.number_format);

  w.start_element("styleSheet");
  w.attribute("xmlns", kMainNamespace);

  // The element is left out when there are no custom codes. A custom code used only by a
  // differential format is enough to bring it in.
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

  w.start_element("fonts");
  w.attribute_uint("count", tables.fonts().size());
  for (const core::FontStyle& f : tables.fonts()) write_font(w, f);
  w.end_element("fonts");

  w.start_element("fills");
  w.attribute_uint("count", tables.fills().size());
  // These are shared cell fills, so the differential form of a solid fill is off.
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
    // A format with no recorded parent, or with one past the end of the list, falls back to parent
    // 0: with 3 cell-style formats, a parent of 7 becomes 0. If there are no cell-style formats
    // the pointer stays null and write_xf compares with the defaults.
    std::uint32_t parent = i < reg.cell_xf_parent_ids.size() ? reg.cell_xf_parent_ids[i] : 0;
    if (parent >= reg.cell_style_xf_styles.size()) parent = 0;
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
    for (std::size_t i = 0; i < reg.dxf_styles.size(); ++i) {
      const core::Style& s = reg.dxf_styles[i];
      // Kept fragments match the table by position. With 2 kept and 5 in the table, formats 0 and
      // 1 are copied and 2 to 4 are generated, so new formats have to be appended after those that
      // were read.
      if (!kept || i >= kept->dxfs.size()) {
        write_dxf(w, s, tables);
        continue;
      }
      // As read; a number format takes the id this part gives its code.
      if (s.number_format.type == core::NumberFormat::Type::General) {
        w.raw(kept->dxfs[i]);
      } else {
        // Ids are given out afresh on each save, so a code read as 170 may now be 164. Copying the
        // old number could point at a different code in this part's list.
        w.raw(replace_attribute(kept->dxfs[i], "numFmt", "numFmtId",
                                std::to_string(tables.number_format_id(s.number_format))));
      }
    }
    w.end_element("dxfs");
  }

  if (kept && kept->table_styles) {
    w.raw(*kept->table_styles);
  } else {
    w.empty_element("tableStyles");
    w.attribute("count", "0");
    w.attribute("defaultTableStyle", "TableStyleMedium9");
    w.attribute("defaultPivotStyle", "PivotStyleLight16");
  }
  // The schema fixes the order of these closing parts: table styles, then colours, then
  // extensions.
  if (kept && kept->colors) w.raw(*kept->colors);
  if (kept && kept->extensions) w.raw(*kept->extensions);
  w.end_element("styleSheet");
}

std::string write_styles_part(const bridge::StyleTable& table, const KeptStyleMarkup* kept) {
  // Font and style names and format codes come from users: what XML cannot
  // hold is written in the format's "_xHHHH_" form, which the reader turns
  // back into the character.
  xml::Writer w(xml::WriterOptions{xml::kXStringText, xml::kXStringAttribute});
  w.declaration();
  write_styles_xml(table, w, kept);
  return w.take();
}

}  // namespace tabvell::xlsx
