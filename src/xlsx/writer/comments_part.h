// The comments part of an XLSX save: the sheet's author table and its notes
// in cell order, each text written as runs. The note boxes are the VML
// drawing's.
#pragma once

#include <string>

#include "core/worksheet.h"

namespace tabvell::xlsx {

std::string comments_part_xml(const core::Worksheet& sheet);

}  // namespace tabvell::xlsx
