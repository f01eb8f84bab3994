// What a workbook loaded from XLSX keeps of its styles and theme for its
// next save: the styles part's cell-style formats, named cell styles and
// each cell format's parent, which the core model has no place for, and the
// theme part as read. Both live in the workbook's XLSX file extras
// (xlsx/file_extras.h), so a renamed sheet or a new bold cell still saves
// with the file's theme and named styles.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/remembered_styles.h"
#include "core/style.h"
#include "core/workbook.h"
#include "xlsx/file_extras.h"
#include "xlsx/styles/stylesheet.h"

namespace tabvell::xlsx {

// The styles part's lists in the shape every format's style lists share.
using StylesheetExtras = bridge::RememberedStyles;

// Copies of the first four lists of a stylesheet as read.
StylesheetExtras styles_extras_from_read(const Stylesheet& sheet);

// Keep the extras, or the theme part's text, with the workbook (replacing
// what it kept before; the rest stays).
void remember_styles_extras(core::Workbook& workbook, StylesheetExtras extras);
void remember_theme_xml(core::Workbook& workbook, std::string theme_xml);
// Keep what the package holds beyond the model (replacing what was kept).
void remember_kept_package(core::Workbook& workbook, std::shared_ptr<const KeptPackage> kept);

// What the workbook keeps; null when it was not loaded from XLSX or the
// package had no such part. Valid while the workbook holds its extras.
const StylesheetExtras* remembered_styles_extras(const core::Workbook& workbook);
const std::string* remembered_theme_xml(const core::Workbook& workbook);
const KeptPackage* remembered_kept_package(const core::Workbook& workbook);

}  // namespace tabvell::xlsx
