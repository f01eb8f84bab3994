/*
 * Checks style values given by callers, builds patches from whole styles and lays a patch over a
 * style. The input functions that can refuse a value return it or a message, so bad numbers are
 * stopped while a patch is being made. apply_style_patch does no checks of its own and relies on
 * that order. Font, border and alignment each follow a mode, while the remaining fields are plain
 * optionals whose absence leaves the style as it was.
 */
#include "core/style_input.h"

#include <cmath>

namespace tabvell::core {
namespace {

// Same order as StylePatch::edges, so one index picks both a side and its patch. Changing one
// order without the other would put edges on the wrong sides.
constexpr std::optional<BorderEdge> BorderStyle::*kSides[5] = {&BorderStyle::left, &BorderStyle::right,
                                                               &BorderStyle::top, &BorderStyle::bottom,
                                                               &BorderStyle::diagonal};

template <class T>
void set_if(const std::optional<T>& value, T& target) {
  if (value) target = *value;
}

void apply_font(const FontFields& f, FontStyle& font) {
  set_if(f.name, font.name);
  set_if(f.size, font.size);
  set_if(f.bold, font.bold);
  set_if(f.italic, font.italic);
  set_if(f.underline, font.underline);
  set_if(f.strikethrough, font.strikethrough);
  set_if(f.color, font.color);
  set_if(f.vertical_align, font.vertical_align);
  // These targets are optionals themselves, so set_if cannot deduce one type for both arguments.
  // The test keeps an absent field from wiping a value the font already has.
  if (f.family) font.family = f.family;
  if (f.charset) font.charset = f.charset;
  if (f.scheme) font.scheme = f.scheme;
}

void apply_alignment(const AlignmentFields& f, Alignment& a) {
  set_if(f.horizontal, a.horizontal);
  set_if(f.vertical, a.vertical);
  set_if(f.wrap_text, a.wrap_text);
  set_if(f.shrink_to_fit, a.shrink_to_fit);
  set_if(f.indent, a.indent);
  set_if(f.rotation, a.rotation);
  set_if(f.reading_order, a.reading_order);
}

void apply_edge(const EdgePatch& patch, std::optional<BorderEdge>& edge) {
  switch (patch.kind) {
    case EdgePatch::Kind::Keep: return;
    case EdgePatch::Kind::Remove: edge.reset(); return;
    case EdgePatch::Kind::Modify: {
      // A patch with only a red colour gives a bare side a thin red line, while a thick edge stays
      // thick and turns red.
      BorderEdge e = edge ? *edge : BorderEdge{BorderLineStyle::Thin, Color::rgb(0, 0, 0)};
      if (patch.style) e.style = *patch.style;
      if (patch.color) e.color = *patch.color;
      edge = e;
      return;
    }
  }
}

}  // namespace

Result<double, StyleInputError> size_input(double size, std::string_view what) {
  // NaN compares false with 0.0, so only the isfinite test stops it; a size of 0 passes.
  if (!std::isfinite(size) || size < 0.0) return Err(std::string(what) + " must be a finite number, not negative");
  return size;
}

Result<double, StyleInputError> font_size_input(double size) { return size_input(size, "font size"); }

Result<double, StyleInputError> finite_input(double value, const char* message) {
  if (!std::isfinite(value)) return Err(StyleInputError(message));
  return value;
}

Result<std::uint8_t, StyleInputError> byte_input(std::uint64_t value, const char* name) {
  // Tested before the cast, which would turn 256 into 0.
  if (value > 255) return Err(std::string(name) + " must be between 0 and 255");
  return static_cast<std::uint8_t>(value);
}

Result<std::int16_t, StyleInputError> rotation_input(std::int64_t value) {
  // 255 stands apart from the range: 90 and 255 pass, 91 and 254 fail.
  if (value != 255 && (value < -90 || value > 90)) {
    return Err(StyleInputError("rotation must be between -90 and 90, or 255"));
  }
  return static_cast<std::int16_t>(value);
}

Result<FontStyle, StyleInputError> font_input(const FontStyle& font) {
  TABVELL_TRY_VOID(font_size_input(font.size));
  return font;
}

Result<FillStyle, StyleInputError> fill_input(const FillStyle& fill) {
  // A solid or pattern fill passes even with a NaN angle, since that field belongs to gradients
  // alone.
  if (fill.kind == FillStyle::Kind::Gradient) {
    TABVELL_TRY_VOID(finite_input(fill.angle, kGradientAngleMessage));
    for (const GradientStop& stop : fill.stops) TABVELL_TRY_VOID(finite_input(stop.position, kGradientPositionMessage));
  }
  return fill;
}

BorderStyle border_input(const BorderStyle& border) {
  BorderStyle out = border;
  for (auto side : kSides) {
    std::optional<BorderEdge>& edge = out.*side;
    if (edge && edge->style == BorderLineStyle::None) edge.reset();
  }
  return out;
}

Result<StylePatch, StyleInputError> style_patch_replacing(const Style& style) {
  StylePatch patch;
  TABVELL_TRY(font, font_input(style.font));
  TABVELL_TRY(fill, fill_input(style.fill));
  patch.font_mode = PartMode::Replace;
  patch.font = std::move(font);
  // The fill needs no mode: its presence in the patch is what replaces the old one.
  patch.fill = std::move(fill);
  patch.border_mode = PartMode::Replace;
  patch.border = border_input(style.border);
  patch.alignment_mode = PartMode::Replace;
  patch.alignment = style.alignment;
  patch.number_format = style.number_format;
  patch.locked = style.protection.locked;
  patch.hidden = style.protection.hidden;
  return patch;
}

// quote_prefix has no place in a patch, so the base's value survives even when the other parts are
// replaced.
Style apply_style_patch(const StylePatch& patch, Style style) {
  switch (patch.font_mode) {
    case PartMode::Keep: break;
    case PartMode::Replace: style.font = patch.font; break;
    case PartMode::Patch: apply_font(patch.font_fields, style.font); break;
    case PartMode::PatchDefault:
      // Starting over also replaces what FontFields cannot name, such as outline and shadow; a
      // plain Patch keeps those.
      style.font = default_font();
      apply_font(patch.font_fields, style.font);
      break;
  }
  if (patch.fill) style.fill = *patch.fill;
  switch (patch.border_mode) {
    case PartMode::Keep: break;
    case PartMode::Replace: style.border = patch.border; break;
    case PartMode::Patch:
    case PartMode::PatchDefault:
      // With the border emptied first, a side marked Keep ends up with no edge rather than its old
      // one.
      if (patch.border_mode == PartMode::PatchDefault) style.border = BorderStyle();
      for (int i = 0; i < 5; ++i) apply_edge(patch.edges[i], style.border.*kSides[i]);
      set_if(patch.diagonal_direction, style.border.diagonal_direction);
      break;
  }
  switch (patch.alignment_mode) {
    case PartMode::Keep: break;
    case PartMode::Replace: style.alignment = patch.alignment; break;
    case PartMode::Patch: apply_alignment(patch.alignment_fields, style.alignment); break;
    case PartMode::PatchDefault:
      style.alignment = Alignment();
      apply_alignment(patch.alignment_fields, style.alignment);
      break;
  }
  if (patch.number_format) style.number_format = *patch.number_format;
  set_if(patch.locked, style.protection.locked);
  set_if(patch.hidden, style.protection.hidden);
  return style;
}

}  // namespace tabvell::core
