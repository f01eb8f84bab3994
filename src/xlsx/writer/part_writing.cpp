/*
 * Holds the small text and element writers that the builders of XLSX parts share: numbers, cell
 * and range references, colours, font properties and formulas. Most append to a string or to the
 * writer the caller passes in and keep no state. Rows and columns arrive counted from 0 and become
 * 1-based numbers and letters here. Formula text takes two steps, function prefixes first and then
 * the numbers of linked workbooks, before it is written as an element.
 */
#include "xlsx/writer/part_writing.h"

#include <cmath>

#include "base/number_text.h"
#include "bridge/style_resolution.h"
#include "ooxml/style_vocabulary.h"
#include "formula/syntax/function_prefixes.h"
#include "xlsx/external_links.h"

namespace tabvell::xlsx {

// XML Schema has its own spellings for values that are not finite, so these are sorted out before
// the ordinary number text is made. The sign of a NaN is dropped.
void append_xsd_double(std::string& out, double value) {
  if (std::isnan(value)) {
    out.append("NaN");
  } else if (std::isinf(value)) {
    out.append(value < 0 ? "-INF" : "INF");
  } else {
    append_double(out, value);
  }
}

std::string xsd_double(double value) {
  std::string out;
  append_xsd_double(out, value);
  return out;
}

// Fills four places from the right, one hex digit a round, so short values keep their leading
// zeros: 0x2A gives "002A".
std::string hex4(std::uint16_t value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out(4, '0');
  for (int i = 3; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = kHex[value & 0xF];
    value = static_cast<std::uint16_t>(value >> 4);
  }
  return out;
}

// Letters have no zero digit, hence the 1 taken off before each division. Column 25 gives c = 26,
// remainder 25, "Z"; column 26 gives c = 27, remainder 0 and then c = 1, so "AA". Letters come out
// last first and are pushed in reverse. Four places are enough for any 16-bit column, and the
// wider type keeps 65535 + 1 from wrapping.
void append_column_letters(std::string& out, std::uint16_t col) {
  char letters[4];
  int n = 0;
  std::uint32_t c = std::uint32_t{col} + 1;
  while (c > 0 && n < 4) {
    const std::uint32_t rem = (c - 1) % 26;
    letters[n++] = static_cast<char>('A' + rem);
    c = (c - 1) / 26;
  }
  while (n > 0) out.push_back(letters[--n]);
}

// The row is widened before 1 is added, so the highest 32-bit row does not wrap to 0.
void append_cell_ref(std::string& out, std::uint32_t row, std::uint16_t col) {
  append_column_letters(out, col);
  append_uint(out, std::uint64_t{row} + 1);
}

std::string cell_ref(std::uint32_t row, std::uint16_t col) {
  std::string out;
  append_cell_ref(out, row, col);
  return out;
}

std::string range_ref(const core::CellRange& range) {
  std::string out;
  core::cell_range_display(out, range);
  return out;
}

// The ranges are joined by single spaces, the list form of the format; no ranges give an empty
// string.
std::string sqref(std::span<const core::CellRange> ranges) {
  std::string out;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (i) out.push_back(' ');
    core::cell_range_display(out, ranges[i]);
  }
  return out;
}

// The element is opened before the type is looked at, so one is written whatever the colour.
// `automatic` picks which of two spellings an automatic colour gets.
void write_color_element(xml::Writer& w, std::string_view name, const core::Color& color, AutoColor automatic) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto hex_byte = [](std::string& s, std::uint8_t b) {
    s.push_back(kHex[b >> 4]);
    s.push_back(kHex[b & 0xF]);
  };
  w.empty_element(name);
  switch (color.type) {
    case core::Color::Type::Auto:
      if (automatic == AutoColor::kAutoAttribute) {
        w.attribute_raw("auto", "1");
      } else {
        w.attribute_raw("indexed", "64");
      }
      break;
    case core::Color::Type::Rgb:
    case core::Color::Type::Argb: {
      std::string rgb;
      // Alpha comes first, and a colour without one counts as opaque: red 1, green 2, blue 3 gives
      // "FF010203".
      hex_byte(rgb, color.type == core::Color::Type::Argb ? color.a : std::uint8_t{0xFF});
      hex_byte(rgb, color.r);
      hex_byte(rgb, color.g);
      hex_byte(rgb, color.b);
      w.attribute_raw("rgb", rgb);
      break;
    }
    case core::Color::Type::Theme:
      w.attribute_uint("theme", color.theme_index);
      // A tint that is no number is no tint: the colour is the theme's own.
      if (color.tint != 0.0 && std::isfinite(color.tint)) w.attribute_double("tint", color.tint);
      break;
    case core::Color::Type::Indexed:
      w.attribute_uint("indexed", color.palette_index);
      break;
  }
}

// Properties that are unset leave no element, so the reader's defaults apply to them. The caller
// chooses the element for the font's name, since cell styles and rich text runs use different
// ones.
void write_font_properties(xml::Writer& w, const FontProperties& f, std::string_view name_element) {
  // Three states: unset writes nothing, true writes the bare element, and false writes val="0",
  // which can switch off what would otherwise be inherited.
  auto flag = [&](std::string_view element, const std::optional<bool>& value) {
    if (!value) return;
    w.empty_element(element);
    if (!*value) w.attribute_raw("val", "0");
  };
  auto val = [&](std::string_view element, std::string_view value) {
    w.empty_element(element);
    w.attribute("val", value);
  };
  flag("b", f.bold);
  flag("i", f.italic);
  if (f.strikethrough) w.empty_element("strike");
  if (f.condense) w.empty_element("condense");
  if (f.extend) w.empty_element("extend");
  if (f.outline) w.empty_element("outline");
  if (f.shadow) w.empty_element("shadow");
  if (f.underline != core::UnderlineStyle::None) {
    // Single underlining is the element's default.
    const std::string_view kind = ooxml::underline_name(f.underline);
    w.empty_element("u");
    // A style without a name in the vocabulary also ends up as the bare element.
    if (!kind.empty() && f.underline != core::UnderlineStyle::Single) w.attribute("val", kind);
  }
  if (f.vertical_align) {
    using V = core::FontVerticalAlign;
    val("vertAlign", *f.vertical_align == V::Baseline      ? "baseline"
                     : *f.vertical_align == V::Superscript ? "superscript"
                                                           : "subscript");
  }
  // A size that is no number has no text the part can hold.
  if (f.size && std::isfinite(*f.size)) {
    w.empty_element("sz");
    w.attribute_double("val", *f.size);
  }
  if (f.color) write_color_element(w, "color", *f.color, AutoColor::kAutoAttribute);
  if (f.name) val(name_element, *f.name);
  // A family that has no code in the file format is left out.
  if (const auto family = f.family ? bridge::font_family_code(*f.family) : std::nullopt) {
    w.empty_element("family");
    w.attribute_uint("val", *family);
  }
  if (f.charset) {
    w.empty_element("charset");
    w.attribute_uint("val", *f.charset);
  }
  if (f.scheme) val("scheme", *f.scheme);
}

// The result is a view into `text` or into `scratch`, so both must stay alive and unchanged while
// it is used. Without links, or when renumbering reports nothing to change, the prefixed text is
// returned as it is.
std::string_view stored_formula_text(std::string_view text, std::string& scratch, const ExternalLinks* links) {
  const std::string_view stored = formula::add_function_prefixes(text, scratch) ? std::string_view(scratch) : text;
  // A string of its own is needed because `stored` may point into `scratch`, which must not be
  // overwritten while it is being read.
  std::string numbered;
  if (!links || !links->renumber(stored, numbered)) return stored;
  scratch = std::move(numbered);
  return scratch;
}

void write_formula_element(xml::Writer& w, std::string_view name, std::string_view text,
                           const ExternalLinks* links) {
  std::string scratch;
  w.start_element(name);
  w.text(stored_formula_text(text, scratch, links), kFormulaText);
  w.end_element(name);
}

}  // namespace tabvell::xlsx
