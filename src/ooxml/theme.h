// The theme part: its twelve scheme colours, which theme colour references of
// styles resolve against, and the part's bytes, kept so that a later save
// writes the theme back unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/color.h"
#include "core/workbook.h"
#include "opc/package_error.h"

namespace tabvell::ooxml {

// The colours by theme index: lt1, dk1, lt2, dk2, accent1..accent6, hlink,
// folHlink (the scheme element lists the first two pairs the other way
// round). The defaults are the Office theme's.
using ThemeColors = core::ThemePalette;
const ThemeColors& default_theme_colors();

struct ThemeRead {
  ThemeColors colors;
  std::string xml;  // the part's bytes as given
};

// Reads the colour scheme of the theme's `themeElements`; colour schemes
// elsewhere (the extra schemes a theme may list) change nothing. A slot that
// the scheme leaves out, or gives in a form that does not parse (a
// `schemeClr`, a bad hex value), keeps its default. Takes the part's bytes
// and hands them back in the result; an XML fault gives an Xml error.
opc::PackageResult<ThemeRead> read_theme_colors(std::string part);

// The colour of an `srgbClr` or `sysClr` element's attribute text: "#"s
// dropped; eight hex digits are AARRGGBB (the alpha is skipped); any other
// text of six or more bytes gives the colour of its first six.
std::optional<core::Rgb> parse_theme_hex_color(std::string_view text);

// The theme part a save writes: the text the workbook kept from its file,
// unchanged, else the default theme.
std::string_view theme_part_text(const core::Workbook& workbook);
// The colours theme colour references resolve to in the parts a save
// writes (the VML shapes of notes and controls among them): the workbook's
// theme as read, else the default theme's.
const ThemeColors& theme_colors_of(const core::Workbook& workbook);

}  // namespace tabvell::ooxml
