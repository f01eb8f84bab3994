// The theme part a workbook is saved with when it kept none from its file:
// the Office theme (colour, font and format schemes), as one constant.
#pragma once

#include <string_view>

namespace tabvell::ooxml {

extern const std::string_view kDefaultThemeXml;

}  // namespace tabvell::ooxml
