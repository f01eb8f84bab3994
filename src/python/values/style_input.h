// Style input: the style argument of the worksheet style setters (a Style
// tree or a dictionary patch) read into a StylePatch, a plain C++ record
// that holds no Python object. Reading happens once, before the workbook
// lock is taken; applying the patch to a cell's current style happens under
// the lock, once per distinct base style, and cannot fail.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/style.h"
#include "python/binding/py_error.h"

namespace tabvell::py {

// Font fields named by a font dictionary; absent fields stay as they are.
struct FontFields {
  std::optional<std::string> name;
  std::optional<double> size;
  std::optional<bool> bold, italic;
  std::optional<core::UnderlineStyle> underline;
  std::optional<bool> strikethrough;
  std::optional<core::Color> color;
  std::optional<core::FontVerticalAlign> vertical_align;
  std::optional<std::uint8_t> family, charset;
  std::optional<std::string> scheme;
};

// One side of a border: left as it is, edge removed, or an edge changed
// (a side without edge starts as a thin black edge).
struct EdgePatch {
  enum class Kind : std::uint8_t { Keep, Remove, Modify };
  Kind kind = Kind::Keep;
  std::optional<core::BorderLineStyle> style;
  std::optional<core::Color> color;
};

struct AlignmentFields {
  std::optional<core::HorizontalAlignment> horizontal;
  std::optional<core::VerticalAlignment> vertical;
  std::optional<bool> wrap_text, shrink_to_fit;
  std::optional<std::uint8_t> indent;
  std::optional<std::int16_t> rotation;
  std::optional<core::ReadingOrder> reading_order;
};

// How one part of the style changes. Keep: unchanged; Replace: the part
// becomes `value`; Patch: the fields apply to the current part;
// PatchDefault: the fields apply to the part's default.
enum class PartMode : std::uint8_t { Keep, Replace, Patch, PatchDefault };

struct StylePatch {
  PartMode font_mode = PartMode::Keep;
  core::FontStyle font;  // Replace
  FontFields font_fields;

  std::optional<core::FillStyle> fill;  // a fill input always builds a whole fill

  PartMode border_mode = PartMode::Keep;  // PatchDefault starts from the empty border
  core::BorderStyle border;               // Replace
  std::array<EdgePatch, 5> edges;         // left, right, top, bottom, diagonal
  std::optional<core::DiagonalDirection> diagonal_direction;

  PartMode alignment_mode = PartMode::Keep;
  core::Alignment alignment;  // Replace
  AlignmentFields alignment_fields;

  std::optional<core::NumberFormat> number_format;
  std::optional<bool> locked, hidden;
};

// Reads a Style object or a style dictionary; anything else is a ValueError
// "style must be a Style or dict". Fails on the first bad part or key.
PyResult<StylePatch> style_patch_from_py(PyObject* input);
// The base style changed by the patch.
core::Style apply_style_patch(const StylePatch& patch, core::Style base);
// Both in one step; `style` is changed only on success.
PyResult<void> style_from_py(PyObject* input, core::Style& style);

}  // namespace tabvell::py
