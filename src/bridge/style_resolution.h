// Cell format resolution: a cell format (an `xf` of a styles part, an XF
// record of a binary workbook) is a row of ids into the workbook's number
// formats, fonts, fills and borders, plus an alignment, a protection and
// apply flags. These functions turn such rows into complete core styles, a
// cell format laid over its cell-style format group by group. Every reader
// resolves its formats here, so that one file means one set of styles
// whatever its format.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/rich_text.h"
#include "core/style.h"

namespace tabvell::bridge {

// One cell format or cell-style format as read; the defaults are those of an
// `xf` without attributes or children.
struct CellXf {
  std::uint32_t num_fmt_id = 0;
  std::uint32_t font_id = 0;
  std::uint32_t fill_id = 0;
  std::uint32_t border_id = 0;
  std::uint32_t xf_id = 0;  // the parent among the cell-style formats
  core::Alignment alignment;
  core::CellProtection protection;
  bool quote_prefix = false;
  bool apply_number_format = false;
  bool apply_font = false;
  bool apply_fill = false;
  bool apply_border = false;
  bool apply_alignment = false;
  bool apply_protection = false;
};

// The tables the ids of a CellXf index, as the workbook lists them.
struct StyleTables {
  std::unordered_map<std::uint32_t, std::string> num_fmts;  // later codes of an id replace earlier ones
  std::vector<core::FontStyle> fonts;
  std::vector<core::FillStyle> fills;
  std::vector<core::BorderStyle> borders;
};

// The style of one xf from the tables alone: id 0 is General, an id with a
// custom code is that code (also for a built-in id), any other id is the
// built-in format; a font, fill or border id past its table gives the
// default font, no fill or no border.
core::Style style_from_xf(const CellXf& xf, const StyleTables& tables);

// Lays a cell xf's own style over a copy of its parent's, whole groups at a
// time: a group comes from the cell xf when its apply flag is set or the xf
// differs from the default in it (a nonzero id, a non-default alignment, an
// unlocked or hidden protection).
core::Style merge_xf_over_parent_style(core::Style parent, core::Style own, const CellXf& xf);

std::vector<core::Style> resolve_cell_style_xfs(const std::vector<CellXf>& xfs, const StyleTables& tables);
// A cell xf whose parent id is not below parents.size() stands alone.
std::vector<core::Style> resolve_cell_xfs(const std::vector<CellXf>& xfs, const StyleTables& tables,
                                          const std::vector<core::Style>& parents);

// The fill a pattern fill says: no pattern named with a colour is a solid
// fill too; a solid fill takes its foreground colour, or its background one
// when the foreground is automatic (as a differential format writes it).
core::FillStyle pattern_fill(std::optional<core::PatternType> pattern, const core::Color& foreground,
                             const core::Color& background);

// The character format of a rich-text run whose font is `font`: only what
// differs from the default font (name, size, bold, italic, underline,
// strikethrough, vertical alignment, a colour that is not automatic), and
// the family, character set and scheme the font names. None when that is
// nothing.
std::optional<core::RunFont> run_font_from_font(const core::FontStyle& font);
// The font a rich-text run or a drawing text shows: the default font with
// every field the run sets (the inverse of run_font_from_font).
core::FontStyle run_font_to_font_style(const core::RunFont& font);

// A font's family as a styles part states it, 0 to 14. The FONT record of
// the binary workbook, as many programs write it, and some other files hold
// a pitch-and-family byte there, whose family is its high nibble (0x22:
// family 2, variable pitch): a value past 14 is read that way, and gives
// none when its nibble is no family either. Readers of such bytes and every
// writer of the OOXML formats go through here, so no file states a family
// the format has no room for.
std::optional<std::uint8_t> font_family_code(std::uint8_t stored);

// Whether an alignment is the default one (general, bottom, no wrap, no
// shrink, indent 0, rotation 0, context reading order).
bool is_default_alignment(const core::Alignment& a);

}  // namespace tabvell::bridge
