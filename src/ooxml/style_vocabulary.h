// The value names of the styles part - border line styles, fill patterns,
// alignments, underline kinds - mapped to the core style codes in both
// directions, and the colour attributes of its colour elements. The styles
// reader and writer share these tables, so a value is written under the name
// it is read by.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/xml/reader.h"
#include "core/style.h"

namespace tabvell::ooxml {

// Names to codes; none for a name not in the table (compared exactly). The
// border table has no "none": an edge without a line style is no edge.
std::optional<core::BorderLineStyle> parse_border_style(std::string_view name);
std::optional<core::PatternType> parse_pattern_type(std::string_view name);
std::optional<core::HorizontalAlignment> parse_horizontal_alignment(std::string_view name);
std::optional<core::VerticalAlignment> parse_vertical_alignment(std::string_view name);
// "none", "single", "double", "singleAccounting", "doubleAccounting".
std::optional<core::UnderlineStyle> parse_underline(std::string_view name);

// Codes to names ("" for BorderLineStyle::None).
std::string_view border_style_name(core::BorderLineStyle style);
std::string_view pattern_type_name(core::PatternType pattern);
std::string_view horizontal_alignment_name(core::HorizontalAlignment h);
std::string_view vertical_alignment_name(core::VerticalAlignment v);
std::string_view underline_name(core::UnderlineStyle u);

// The colour of a `color`, `fgColor` or `bgColor` element: `rgb` (six digits
// RGB, eight ARGB), else `theme` with its `tint`, else `indexed` (64 stays
// indexed), else automatic. Never fails.
core::Color read_style_color_attributes(const xml::Reader& reader, std::string& scratch);

}  // namespace tabvell::ooxml
