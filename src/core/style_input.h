// Style input: a change of a cell style given as plain fields (a caller's
// patch: the fields it names, each present or absent), the checks of those
// fields with the messages callers show, and the application of the change
// to a cell's current style. Reading the fields (from Python dictionaries,
// say) is the caller's; a whole part given as a core record replaces the
// part as it stands.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/text_literal.h"
#include "core/enum_names.h"
#include "core/style.h"

namespace tabvell::core {

// A message about a bad input value (the Python layer raises it as a
// ValueError).
using StyleInputError = std::string;

// --- field checks ---------------------------------------------------------------------

// A value by its spreadsheet name; any other text fails with `unknown`
// followed by the text in quotes ("unknown fill pattern \"stripes\"").
template <class E>
Result<E, StyleInputError> named_input(std::string_view name, std::string_view unknown) {
  if (std::optional<E> value = parse_enum<E>(name)) return *value;
  std::string message(unknown);
  append_quoted_literal(message, name);
  return Err(std::move(message));
}

// Sizes and positions that no file can hold are refused rather than stored:
// a size (a font's, a row's height, a column's width) is finite and not
// negative, else "<what> must be a finite number, not negative".
Result<double, StyleInputError> size_input(double size, std::string_view what);
Result<double, StyleInputError> font_size_input(double size);
// A finite number, else `message`.
Result<double, StyleInputError> finite_input(double value, const char* message);
inline constexpr const char* kGradientAngleMessage = "gradient angle must be a finite number";
inline constexpr const char* kGradientPositionMessage = "gradient stop position must be a finite number";
// At most 255, else "<name> must be between 0 and 255" (family, charset, indent).
Result<std::uint8_t, StyleInputError> byte_input(std::uint64_t value, const char* name);
// From -90 to 90, or 255 (vertical text).
Result<std::int16_t, StyleInputError> rotation_input(std::int64_t value);

// --- the change ----------------------------------------------------------------------

// Font fields named by a patch; absent fields stay as they are.
struct FontFields {
  std::optional<std::string> name;
  std::optional<double> size;
  std::optional<bool> bold, italic;
  std::optional<UnderlineStyle> underline;
  std::optional<bool> strikethrough;
  std::optional<Color> color;
  std::optional<FontVerticalAlign> vertical_align;
  std::optional<std::uint8_t> family, charset;
  std::optional<std::string> scheme;
};

// One side of a border: left as it is, edge removed, or an edge changed (a
// side without edge starts as a thin black edge).
struct EdgePatch {
  enum class Kind : std::uint8_t { Keep, Remove, Modify };
  Kind kind = Kind::Keep;
  std::optional<BorderLineStyle> style;
  std::optional<Color> color;
};

struct AlignmentFields {
  std::optional<HorizontalAlignment> horizontal;
  std::optional<VerticalAlignment> vertical;
  std::optional<bool> wrap_text, shrink_to_fit;
  std::optional<std::uint8_t> indent;
  std::optional<std::int16_t> rotation;
  std::optional<ReadingOrder> reading_order;
};

// How one part of the style changes. Keep: unchanged; Replace: the part
// becomes the given record; Patch: the fields apply to the current part;
// PatchDefault: the fields apply to the part's default.
enum class PartMode : std::uint8_t { Keep, Replace, Patch, PatchDefault };

struct StylePatch {
  PartMode font_mode = PartMode::Keep;
  FontStyle font;  // Replace
  FontFields font_fields;

  std::optional<FillStyle> fill;  // a fill is always given whole

  PartMode border_mode = PartMode::Keep;  // PatchDefault starts from the empty border
  BorderStyle border;                     // Replace
  std::array<EdgePatch, 5> edges;         // left, right, top, bottom, diagonal
  std::optional<DiagonalDirection> diagonal_direction;

  PartMode alignment_mode = PartMode::Keep;
  Alignment alignment;  // Replace
  AlignmentFields alignment_fields;

  std::optional<NumberFormat> number_format;
  std::optional<bool> locked, hidden;
};

// Whole parts given as core records, checked as their fields would be: a
// font size that no file can hold, a gradient angle or stop position that is
// not finite are refused; a border edge whose line style is "none" is no
// edge.
Result<FontStyle, StyleInputError> font_input(const FontStyle& font);
Result<FillStyle, StyleInputError> fill_input(const FillStyle& fill);
BorderStyle border_input(const BorderStyle& border);
// A patch that replaces every part by the given style's (checked as above).
Result<StylePatch, StyleInputError> style_patch_replacing(const Style& style);

// The base style changed by the patch; cannot fail (the fields were
// checked when the patch was made).
Style apply_style_patch(const StylePatch& patch, Style base);

}  // namespace tabvell::core
