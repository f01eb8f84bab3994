// Hash-map keys over whole core styles and over their parts (font, fill,
// border), with the core's style equality, for the style table and the
// writers that break styles down into shared lists. A part is keyed as a
// style that differs from the default only in that part, so one equality
// and one hash serve all four.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "core/style.h"

namespace tabvell::bridge {

struct StyleKeyHash {
  std::size_t operator()(const core::Style& s) const { return static_cast<std::size_t>(core::style_hash(s)); }
};
struct StyleKeyEq {
  bool operator()(const core::Style& x, const core::Style& y) const { return core::style_eq(x, y); }
};
using StyleIndexMap = std::unordered_map<core::Style, std::uint32_t, StyleKeyHash, StyleKeyEq>;

inline core::Style font_key(const core::FontStyle& f) {
  core::Style s;
  s.font = f;
  return s;
}
inline core::Style fill_key(const core::FillStyle& f) {
  core::Style s;
  s.fill = f;
  return s;
}
inline core::Style border_key(const core::BorderStyle& b) {
  core::Style s;
  s.border = b;
  return s;
}
inline core::Style alignment_key(const core::Alignment& a) {
  core::Style s;
  s.alignment = a;
  return s;
}

inline bool font_eq(const core::FontStyle& x, const core::FontStyle& y) { return core::style_eq(font_key(x), font_key(y)); }
inline bool fill_eq(const core::FillStyle& x, const core::FillStyle& y) { return core::style_eq(fill_key(x), fill_key(y)); }
inline bool border_eq(const core::BorderStyle& x, const core::BorderStyle& y) {
  return core::style_eq(border_key(x), border_key(y));
}
inline bool alignment_eq(const core::Alignment& x, const core::Alignment& y) {
  return core::style_eq(alignment_key(x), alignment_key(y));
}

}  // namespace tabvell::bridge
