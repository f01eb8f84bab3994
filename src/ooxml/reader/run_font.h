// Colour elements and rich-text run properties as the SpreadsheetML XML parts
// write them (every XLSX part, and the XML comments parts an XLSB package may
// hold). One colour reader serves every `color`-like element; the run-font
// reader turns the children of an `rPr` into the core's RunFont, the same way
// for shared strings, comments and inline strings of a worksheet.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/xml/reader.h"
#include "core/color.h"
#include "core/rich_text.h"

namespace tabvell::ooxml {

// What an eight-digit `rgb` gives: an ARGB colour (cell styles) or the RGB
// colour of its last six digits (run fonts and conditional formats).
enum class RgbAlpha : std::uint8_t { kKeep, kDrop };

// Reads the colour attributes of the reader's current tag: `rgb` (leading
// "#"s dropped; six or eight hexadecimal digits), else `theme` with `tint`,
// else `indexed`, else automatic. A theme or palette index that is not an
// unsigned 8-bit number and a tint that is not a finite number are ignored.
core::Color read_color_attributes(const xml::Reader& reader, std::string& scratch, RgbAlpha alpha);

// The colour of a `color` element of a run or a conditional format.
inline core::Color read_color_element(const xml::Reader& reader, std::string& scratch) {
  return read_color_attributes(reader, scratch, RgbAlpha::kDrop);
}

// Applies one element that starts inside an open `rPr` (start or empty tag;
// `local_name` without prefix) to the run font being built. Nothing happens
// while `font` is none, or for a name that is no run property.
void read_run_font_property(std::string_view local_name, const xml::Reader& reader,
                            std::optional<core::RunFont>& font, std::string& scratch);

// The font a finished run carries: none for no `rPr` and for an `rPr` that
// set nothing. Leaves `font` none.
std::optional<core::RunFont> finish_run_font(std::optional<core::RunFont>& font);

}  // namespace tabvell::ooxml
