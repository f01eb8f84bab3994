// The shared lists a styles part is made of: the style table's cell
// formats broken down into number formats, fonts, fills and borders, each
// kept once and numbered by first use, with the ids every cell format (and
// cell-style format) points to. The XLSX styles part and the XLSB styles
// records write the same lists; a format that needs further fonts (the
// fonts of rich-text runs) adds them after the cell formats' ones.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bridge/style_keys.h"
#include "bridge/style_table.h"

namespace tabvell::bridge {

// The ids a cell format points to in the shared lists.
struct XfPartIds {
  std::uint32_t font = 0, fill = 0, border = 0, num_fmt = 0;
};

inline constexpr std::uint32_t kFirstCustomFormatId = 164;

// The form a format's lists look their entries up by: parts a format writes
// alike (and reads back as one) are one entry there. Applied to a key, a
// style holding the one part; none: the parts as the model holds them.
using PartKeyForm = void (*)(core::Style& key);

class StyleParts {
 public:
  // Font 0 is the one readers take for the workbook's default (cells they
  // make themselves, such as the covered cells of a merge, show it): the
  // font of the default cell format. Fill 1 is the gray125 fill every
  // styles part carries; it is not in the lookup, so a cell's own gray125
  // fill gets an entry of its own.
  explicit StyleParts(const core::FontStyle& first_font, PartKeyForm form = nullptr);

  // The ids of a style's parts, adding the parts not seen before.
  XfPartIds register_xf_parts(const core::Style& s);
  // A font's id, adding it when new.
  std::uint32_t font_id(const core::FontStyle& font);
  // General 0, a built-in format its id, a custom code the id given to the
  // same code before or the next free one from 164. Cell formats, cell-style
  // formats and differential formats draw from this one list, so an id
  // never stands for two codes.
  std::uint32_t number_format_id(const core::NumberFormat& f);

  const std::vector<std::pair<std::uint32_t, std::string>>& custom_formats() const { return custom_; }
  const std::vector<core::FontStyle>& fonts() const { return fonts_; }
  const std::vector<core::FillStyle>& fills() const { return fills_; }
  const std::vector<core::BorderStyle>& borders() const { return borders_; }

 private:
  std::vector<core::FontStyle> fonts_;
  std::vector<core::FillStyle> fills_;
  std::vector<core::BorderStyle> borders_;
  StyleIndexMap font_ids_, fill_ids_, border_ids_;
  std::unordered_map<std::string, std::uint32_t> custom_ids_;
  std::vector<std::pair<std::uint32_t, std::string>> custom_;
  std::uint32_t next_custom_id_ = kFirstCustomFormatId;
  PartKeyForm form_ = nullptr;

  template <class T>
  std::uint32_t intern(std::vector<T>& list, StyleIndexMap& ids, core::Style key, const T& value);
};

// The breakdown of a whole style table: the lists, and per cell format and
// per cell-style format the ids it points to. The differential formats'
// custom codes are numbered too (after the cell formats'), so that a list
// of number formats written before the formats is complete.
struct StyleBreakdown {
  StyleParts parts;
  std::vector<XfPartIds> cell_xf_ids;
  std::vector<XfPartIds> cell_style_xf_ids;
};
StyleBreakdown break_down_styles(const StyleTable& table, PartKeyForm form = nullptr);

// Which groups of a cell format say something of their own, over the
// cell-style format it lies on: a group that differs from the default or
// from the parent. A reader lays a cell format over its parent, and a group
// without its flag (with id 0 or default values) would come back as the
// parent's.
struct XfApply {
  bool number_format = false, font = false, fill = false, border = false, alignment = false, protection = false;
};
XfApply cell_xf_apply(const core::Style& s, const XfPartIds& ids, const core::Style& parent);

// The cell-style format a cell format names as its parent, within range
// (0 when the table names none or one that does not exist).
std::uint32_t cell_xf_parent(const StyleTable& table, std::size_t xf);

}  // namespace tabvell::bridge
