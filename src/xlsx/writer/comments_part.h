// The comments part of an XLSX save: the sheet's author table and its notes
// in cell order, each text written as runs. The note boxes are the VML
// drawing's.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/worksheet.h"

namespace tabvell::xlsx {

// The part handed to `sink` in blocks as it is made: a sheet's million
// notes are never held as one text.
void write_comments_part(const core::Worksheet& sheet, const std::function<void(std::string_view)>& sink);

}  // namespace tabvell::xlsx
