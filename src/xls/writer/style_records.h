// Core fonts and cell styles as the BIFF8 FONT and XF records and the
// formats of conditional formats hold them:
// heights in twips, colour indexes of the workbook's palette, line, fill and
// alignment codes.
#pragma once

#include <cstdint>

#include "core/style.h"
#include "xls/biff/styles.h"

namespace tabvell::xls {

class XlsPalette;

Biff8Font font_record(const core::FontStyle& font, const XlsPalette& palette);
// A cell XF (parent: the Normal style, every attribute its own).
Biff8Xf xf_record(const core::Style& style, std::uint16_t font, std::uint16_t format, const XlsPalette& palette);
// The format a conditional format applies: the parts of the style that
// differ from the default style, as what the rule changes (a font's name
// and size only where they are not the default font's, so that the cell
// keeps its own).
Biff8Dxf dxf_record(const core::Style& style, const XlsPalette& palette);

}  // namespace tabvell::xls
