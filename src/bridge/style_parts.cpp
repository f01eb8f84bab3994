/*
 * Breaks whole styles down into shared lists of fonts, fills, borders and number formats, each
 * style keeping only the ids of its parts. break_down_styles seeds the lists, then registers the
 * cell styles, the cell style xfs and last the number formats of the dxf styles, so ids follow the
 * order of first use. cell_xf_apply takes those ids and the parent style to tell which parts a
 * cell format states itself.
 */
#include "bridge/style_parts.h"

#include "bridge/style_resolution.h"

namespace tabvell::bridge {

template <class T>
std::uint32_t StyleParts::intern(std::vector<T>& list, StyleIndexMap& ids, core::Style key, const T& value) {
  // Only the key takes the caller's form: values whose keys become equal share one id, and the
  // list keeps the first value as given.
  if (form_) form_(key);
  auto [it, added] = ids.try_emplace(std::move(key), static_cast<std::uint32_t>(list.size()));
  if (added) list.push_back(value);
  return it->second;
}

StyleParts::StyleParts(const core::FontStyle& first_font, PartKeyForm form) : form_(form) {
  fonts_.push_back(first_font);
  core::Style key = font_key(first_font);
  if (form_) form_(key);
  font_ids_.emplace(std::move(key), 0);
  fills_.push_back(core::FillStyle::none());
  // Holds index 1 without a key of its own, so the first fill interned gets id 2.
  fills_.push_back(
      core::FillStyle::patterned(core::PatternType::Gray125, core::Color::automatic(), core::Color::automatic()));
  fill_ids_.emplace(fill_key(core::FillStyle::none()), 0);
  borders_.push_back(core::BorderStyle{});
  border_ids_.emplace(border_key(core::BorderStyle{}), 0);
}

XfPartIds StyleParts::register_xf_parts(const core::Style& s) {
  XfPartIds ids;
  ids.font = font_id(s.font);
  // Goes by the kind alone, so colours left in a fill of kind None add no entry.
  ids.fill = s.fill.kind == core::FillStyle::Kind::None ? 0 : intern(fills_, fill_ids_, fill_key(s.fill), s.fill);
  ids.border = intern(borders_, border_ids_, border_key(s.border), s.border);
  ids.num_fmt = number_format_id(s.number_format);
  return ids;
}

std::uint32_t StyleParts::font_id(const core::FontStyle& font) {
  return intern(fonts_, font_ids_, font_key(font), font);
}

std::uint32_t StyleParts::number_format_id(const core::NumberFormat& f) {
  switch (f.type) {
    case core::NumberFormat::Type::General: return 0;
    case core::NumberFormat::Type::BuiltIn: return f.id;
    case core::NumberFormat::Type::Custom: break;
  }
  // The number is used up only when the format string is new; a repeated string gets its earlier
  // id.
  auto [it, added] = custom_ids_.try_emplace(f.format_string, next_custom_id_);
  if (added) {
    custom_.emplace_back(next_custom_id_, f.format_string);
    ++next_custom_id_;
  }
  return it->second;
}

StyleBreakdown break_down_styles(const StyleTable& table, PartKeyForm form) {
  StyleBreakdown out{
      StyleParts(table.cell_xf_styles.empty() ? core::default_font() : table.cell_xf_styles[0].font, form), {}, {}};
  out.cell_xf_ids.reserve(table.cell_xf_styles.size());
  out.cell_style_xf_ids.reserve(table.cell_style_xf_styles.size());
  for (const core::Style& s : table.cell_xf_styles) out.cell_xf_ids.push_back(out.parts.register_xf_parts(s));
  for (const core::Style& s : table.cell_style_xf_styles) {
    out.cell_style_xf_ids.push_back(out.parts.register_xf_parts(s));
  }
  for (const core::Style& s : table.dxf_styles) out.parts.number_format_id(s.number_format);
  return out;
}

XfApply cell_xf_apply(const core::Style& s, const XfPartIds& ids, const core::Style& parent) {
  const core::Style dflt;
  XfApply a;
  // A part equal to the default still counts when the parent differs: General under a parent with
  // a custom format sets the flag, though its id is 0.
  a.number_format = ids.num_fmt != 0 || !(s.number_format == parent.number_format);
  a.font = !font_eq(s.font, dflt.font) || !font_eq(s.font, parent.font);
  a.fill = s.fill.kind != core::FillStyle::Kind::None || !fill_eq(s.fill, parent.fill);
  a.border = !border_eq(s.border, core::BorderStyle{}) || !border_eq(s.border, parent.border);
  a.alignment = !is_default_alignment(s.alignment) || !alignment_eq(s.alignment, parent.alignment);
  a.protection = !(s.protection.locked && !s.protection.hidden) || s.protection.locked != parent.protection.locked ||
                 s.protection.hidden != parent.protection.hidden;
  return a;
}

std::uint32_t cell_xf_parent(const StyleTable& table, std::size_t xf) {
  // A missing parent id, or one past the style list, falls back to 0.
  const std::uint32_t parent = xf < table.cell_xf_parent_ids.size() ? table.cell_xf_parent_ids[xf] : 0;
  return parent < table.cell_style_xf_styles.size() ? parent : 0;
}

}  // namespace tabvell::bridge
