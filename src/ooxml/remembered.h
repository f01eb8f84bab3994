// What a workbook loaded from an XLSX or XLSB package keeps for its next
// save: the styles part's cell-style formats, named cell styles and each
// cell format's parent, which the core model has no place for, the theme
// part as read, and the parts kept as read. All live in what the workbook
// keeps from its file (ooxml/kept_from_file.h), so a renamed sheet or a new
// bold cell still saves with the file's theme and named styles.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/kept_styles.h"
#include "core/style.h"
#include "core/workbook.h"
#include "ooxml/kept_from_file.h"
#include "ooxml/stylesheet.h"

namespace tabvell::ooxml {

// The styles part's lists in the shape every format's style lists share.
using StylesheetExtras = bridge::KeptStyles;

// Copies of the first four lists of a stylesheet as read.
StylesheetExtras styles_extras_from_read(const Stylesheet& sheet);

// Keep the style lists, or the theme part's text, with the workbook (replacing
// what it kept before; the rest stays).
void remember_styles_extras(core::Workbook& workbook, StylesheetExtras extras);
void remember_theme_xml(core::Workbook& workbook, std::string theme_xml);
// Keep what the package holds beyond the model (replacing what was kept).
void remember_kept_package(core::Workbook& workbook, std::shared_ptr<const KeptPackage> kept);

// What the open of the package left out of the workbook (a drawing part that
// does not parse, a note at no cell, ...), each as the warning every save
// gives: the log of the open is not the only place a caller learns of it.
void remember_open_losses(core::Workbook& workbook, std::vector<std::string> texts);

// A fresh copy of what the workbook keeps now, to change and give back: what
// it keeps is shared with copies of the workbook and never changed in place.
std::shared_ptr<KeptFromFile> kept_copy(const core::Workbook& workbook);

// What the workbook keeps; null when it was not loaded from a package or
// the package had no such part. Valid while the workbook holds what it keeps.
const StylesheetExtras* remembered_styles_extras(const core::Workbook& workbook);
const std::string* remembered_theme_xml(const core::Workbook& workbook);
const KeptPackage* kept_package_of(const core::Workbook& workbook);
// What the workbook keeps from a package; null when it keeps nothing of one
// (it was read from another format, or made anew).
const KeptFromFile* kept_from_package(const core::Workbook& workbook);

}  // namespace tabvell::ooxml
