/*
 * Turns rows of style ids into complete core styles, and converts fonts between whole and
 * run-sized form. style_from_xf looks a row up in the tables; resolve_cell_style_xfs does that for
 * the parents, whose result must be ready before resolve_cell_xfs lays each cell format over the
 * parent it names. Both lists keep the order and length of their input, so an xf's index also
 * finds its style. The functions hold no state, and ids past a table fall back to defaults instead
 * of failing.
 */
#include "bridge/style_resolution.h"

namespace tabvell::bridge {

// Values up to 14 pass unchanged; above that the high nibble decides: 0x12 gives 1, while 0x0F
// (nibble 0) and 0xF0 (nibble 15) give none.
std::optional<std::uint8_t> font_family_code(std::uint8_t stored) {
  constexpr std::uint8_t kLastFamily = 14;
  if (stored <= kLastFamily) return stored;
  const std::uint8_t family = static_cast<std::uint8_t>(stored >> 4);
  if (family == 0 || family > kLastFamily) return std::nullopt;
  return family;
}

core::FontStyle run_font_to_font_style(const core::RunFont& run) {
  core::FontStyle f = core::default_font();
  if (run.name) f.name = *run.name;
  if (run.size) f.size = *run.size;
  if (run.bold) f.bold = *run.bold;
  if (run.italic) f.italic = *run.italic;
  if (run.underline) f.underline = *run.underline;
  if (run.strikethrough) f.strikethrough = *run.strikethrough;
  if (run.color) f.color = *run.color;
  if (run.vertical_align) f.vertical_align = *run.vertical_align;
  if (run.family) f.family = run.family;
  if (run.charset) f.charset = run.charset;
  if (run.scheme) f.scheme = run.scheme;
  return f;
}

bool is_default_alignment(const core::Alignment& a) {
  const core::Alignment d;
  return a.horizontal == d.horizontal && a.vertical == d.vertical && a.wrap_text == d.wrap_text &&
         a.shrink_to_fit == d.shrink_to_fit && a.indent == d.indent && a.rotation == d.rotation &&
         a.reading_order == d.reading_order && a.justify_last_line == d.justify_last_line;
}

core::FillStyle pattern_fill(std::optional<core::PatternType> pattern, const core::Color& foreground,
                             const core::Color& background) {
  const bool fg = foreground.type != core::Color::Type::Auto;
  const bool bg = background.type != core::Color::Type::Auto;
  // With no pattern named and both colours set, the foreground wins.
  if (!pattern) {
    if (fg || bg) return core::FillStyle::solid(fg ? foreground : background);
    return core::FillStyle::none();
  }
  switch (*pattern) {
    case core::PatternType::None: return core::FillStyle::none();
    case core::PatternType::Solid: return core::FillStyle::solid(fg ? foreground : background);
    default: return core::FillStyle::patterned(*pattern, foreground, background);
  }
}

std::optional<core::RunFont> run_font_from_font(const core::FontStyle& f) {
  const core::FontStyle d = core::default_font();
  core::RunFont r;
  if (f.bold != d.bold) r.bold = f.bold;
  if (f.italic != d.italic) r.italic = f.italic;
  if (f.strikethrough != d.strikethrough) r.strikethrough = f.strikethrough;
  if (f.underline != d.underline) r.underline = f.underline;
  if (f.vertical_align != d.vertical_align) r.vertical_align = f.vertical_align;
  if (f.size != d.size) r.size = f.size;
  if (!core::color_eq(f.color, d.color)) r.color = f.color;
  if (f.name != d.name) r.name = f.name;
  // These three are copied without a comparison, so a font equal to the default in all else still
  // yields a run font when it names one of them.
  r.family = f.family;
  r.charset = f.charset;
  r.scheme = f.scheme;
  if (r == core::RunFont{}) return std::nullopt;
  return r;
}

core::Style style_from_xf(const CellXf& xf, const StyleTables& tables) {
  core::Style s;
  if (xf.num_fmt_id != 0) {
    // The lookup comes before the built-in case, so a code the file lists for a built-in id wins.
    // Id 0 never gets here and stays General even if the table lists a code for it.
    if (auto it = tables.num_fmts.find(xf.num_fmt_id); it != tables.num_fmts.end()) {
      s.number_format = core::NumberFormat::custom(it->second);
    } else {
      s.number_format = core::NumberFormat::built_in(xf.num_fmt_id);
    }
  }
  if (xf.font_id < tables.fonts.size()) s.font = tables.fonts[xf.font_id];
  if (xf.fill_id < tables.fills.size()) s.fill = tables.fills[xf.fill_id];
  if (xf.border_id < tables.borders.size()) s.border = tables.borders[xf.border_id];
  s.alignment = xf.alignment;
  s.protection = xf.protection;
  s.quote_prefix = xf.quote_prefix;
  return s;
}

// The raw xf is needed beside `own`, because a resolved style cannot tell a stated default from an
// absent one: font id 0 without apply_font keeps the parent's font, but with the flag it replaces
// it by font 0.
core::Style merge_xf_over_parent_style(core::Style parent, core::Style own, const CellXf& xf) {
  if (xf.apply_number_format || xf.num_fmt_id != 0) parent.number_format = std::move(own.number_format);
  if (xf.apply_font || xf.font_id != 0) parent.font = std::move(own.font);
  if (xf.apply_fill || xf.fill_id != 0) parent.fill = std::move(own.fill);
  if (xf.apply_border || xf.border_id != 0) parent.border = std::move(own.border);
  if (xf.apply_alignment || !is_default_alignment(xf.alignment)) parent.alignment = own.alignment;
  if (xf.apply_protection || !xf.protection.locked || xf.protection.hidden) parent.protection = own.protection;
  // A cell's own flag: cell styles have none to give.
  parent.quote_prefix = own.quote_prefix;
  return parent;
}

std::vector<core::Style> resolve_cell_style_xfs(const std::vector<CellXf>& xfs, const StyleTables& tables) {
  std::vector<core::Style> out;
  out.reserve(xfs.size());
  for (const CellXf& xf : xfs) out.push_back(style_from_xf(xf, tables));
  return out;
}

std::vector<core::Style> resolve_cell_xfs(const std::vector<CellXf>& xfs, const StyleTables& tables,
                                          const std::vector<core::Style>& parents) {
  std::vector<core::Style> out;
  out.reserve(xfs.size());
  for (const CellXf& xf : xfs) {
    core::Style own = style_from_xf(xf, tables);
    // The parent is passed by value, so cell formats sharing one each start from an unchanged
    // copy.
    if (xf.xf_id < parents.size()) {
      out.push_back(merge_xf_over_parent_style(parents[xf.xf_id], std::move(own), xf));
    } else {
      out.push_back(std::move(own));
    }
  }
  return out;
}

}  // namespace tabvell::bridge
