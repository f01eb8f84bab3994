// Readable text forms of core styles for the xlsx tests: failures show the
// differing field, and the comparison with openpyxl (gen_styles_oracle.py
// writes the same forms from openpyxl's view of each cell) compares field
// by field.
#pragma once

#include <string>

#include "base/number_text.h"
#include "core/number_format.h"
#include "core/style.h"
#include "ooxml/style_vocabulary.h"

namespace tabvell::xlsx::test {

using ooxml::border_style_name;
using ooxml::horizontal_alignment_name;
using ooxml::pattern_type_name;
using ooxml::underline_name;
using ooxml::vertical_alignment_name;

// Two upper-case digits for the low byte, with a leading zero where needed: 10 gives "0A". Higher
// bits are cut off.
inline std::string hex2(unsigned v) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return {kHex[(v >> 4) & 15], kHex[v & 15]};
}

// Rgb gets a fixed "00" in the place of the alpha, so both direct colour types have eight digits.
// Pure red is "rgb:00FF0000" as Rgb but "rgb:FFFF0000" as opaque Argb, and the two do not compare
// equal.
inline std::string color_text(const core::Color& c) {
  switch (c.type) {
    case core::Color::Type::Auto: return "auto";
    case core::Color::Type::Rgb: return "rgb:00" + hex2(c.r) + hex2(c.g) + hex2(c.b);
    case core::Color::Type::Argb: return "rgb:" + hex2(c.a) + hex2(c.r) + hex2(c.g) + hex2(c.b);
    case core::Color::Type::Theme: return "theme:" + std::to_string(c.theme_index) + ":" + format_double(c.tint);
    case core::Color::Type::Indexed: return "indexed:" + std::to_string(c.palette_index);
  }
  // Reached only when the type holds none of the values listed above.
  return "?";
}

inline std::string font_text(const core::FontStyle& f) {
  // Indexed by the numeric value of the enum, so the names must stay in the order of its
  // enumerators. Flags below are written as 0 or 1.
  static const char* const kVa[] = {"baseline", "superscript", "subscript"};
  std::string s = f.name + "|" + format_double(f.size) + "|b" + std::to_string(f.bold) + "|i" +
                  std::to_string(f.italic) + "|u=" + std::string(underline_name(f.underline)) + "|s" +
                  std::to_string(f.strikethrough) + "|va=" + kVa[static_cast<int>(f.vertical_align)] +
                  "|c=" + color_text(f.color);
  // An unset optional is written as "-", which keeps it apart from a family or charset that is set
  // to 0.
  s += "|fam=" + (f.family ? std::to_string(*f.family) : std::string("-"));
  s += "|cs=" + (f.charset ? std::to_string(*f.charset) : std::string("-"));
  s += "|sch=" + (f.scheme ? *f.scheme : std::string("-"));
  return s;
}

// Writes only the fields that the kind uses, so a value left in a field of another kind makes no
// difference to the comparison.
inline std::string fill_text(const core::FillStyle& f) {
  switch (f.kind) {
    case core::FillStyle::Kind::None: return "none";
    case core::FillStyle::Kind::Solid: return "solid:" + color_text(f.color);
    case core::FillStyle::Kind::Pattern:
      return "pattern:" + std::string(pattern_type_name(f.pattern)) + ":" + color_text(f.foreground) + ":" +
             color_text(f.background);
    case core::FillStyle::Kind::Gradient: {
      std::string s = std::string("gradient:") + (f.gradient_type == core::GradientType::Path ? "path" : "linear") +
                      ":" + format_double(f.angle) + ":";
      // Each stop ends with a comma, the last one too, so the oracle's form must have that closing
      // comma as well.
      for (const auto& stop : f.stops) s += format_double(stop.position) + "=" + color_text(stop.color) + ",";
      // The four edges are written together as soon as one of them is not zero, in the order left,
      // right, top, bottom; with all at zero the "to:" part is missing.
      if (f.fill_to_left != 0 || f.fill_to_right != 0 || f.fill_to_top != 0 || f.fill_to_bottom != 0) {
        s += "to:" + format_double(f.fill_to_left) + "," + format_double(f.fill_to_right) + "," +
             format_double(f.fill_to_top) + "," + format_double(f.fill_to_bottom);
      }
      return s;
    }
  }
  return "?";
}

// "-" means that there is no edge at all, which differs from an edge that is present with some
// style and colour.
inline std::string edge_text(const std::optional<core::BorderEdge>& e) {
  if (!e) return "-";
  return std::string(border_style_name(e->style)) + ":" + color_text(e->color);
}

inline std::string border_text(const core::BorderStyle& b) {
  // Also indexed by enum value; a reordered enum would give wrong names without a compile error.
  static const char* const kDir[] = {"none", "down", "up", "both"};
  return "l=" + edge_text(b.left) + ";r=" + edge_text(b.right) + ";t=" + edge_text(b.top) + ";b=" +
         edge_text(b.bottom) + ";d=" + edge_text(b.diagonal) + ";dir=" + kDir[static_cast<int>(b.diagonal_direction)];
}

// The reading order is written as the number of its enum value, not as a name, so that number is
// part of the form shared with the oracle.
inline std::string alignment_text(const core::Alignment& a) {
  return "h=" + std::string(horizontal_alignment_name(a.horizontal)) +
         "|v=" + std::string(vertical_alignment_name(a.vertical)) + "|wrap=" + std::to_string(a.wrap_text) +
         "|shrink=" + std::to_string(a.shrink_to_fit) + "|indent=" + std::to_string(a.indent) +
         "|rot=" + std::to_string(a.rotation) + "|ro=" + std::to_string(static_cast<int>(a.reading_order));
}

inline std::string protection_text(const core::CellProtection& p) {
  return "locked=" + std::to_string(p.locked) + "|hidden=" + std::to_string(p.hidden);
}

inline std::string number_format_text(const core::NumberFormat& f) {
  return std::string(core::number_format_code(f));
}

// Every field of a style on one line.
inline std::string style_text(const core::Style& s) {
  // Braces mark off the six parts, since the texts inside them use "|", ":" and ";" themselves.
  return "font{" + font_text(s.font) + "} fill{" + fill_text(s.fill) + "} border{" + border_text(s.border) +
         "} numfmt{" + number_format_text(s.number_format) + "} align{" + alignment_text(s.alignment) + "} prot{" +
         protection_text(s.protection) + "}";
}

}  // namespace tabvell::xlsx::test
