// The drawing side of an XLSB save. Drawings, pictures, charts with their
// style parts, the parts that drawings kept as read refer to and the
// drawings of chartsheets are the same XML parts in an XLSB package as in
// XLSX: they are planned by the code both formats share, and only the
// chartsheet parts themselves are record streams.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/workbook.h"
#include "ooxml/writer/package_plan.h"

namespace tabvell::xlsb {

struct XlsbDrawingParts {
  // Every part to store, with its relationships, and the content types its
  // media take by extension.
  ooxml::PackagePlan package;
  // Per worksheet, the target of its drawing part from the sheet's part
  // ("../drawings/drawing1.xml"), when it has one.
  std::vector<std::optional<std::string>> worksheet_drawings;
  // The first failure of a drawing writer; the save fails with it.
  std::optional<std::string> error;
};

// Plans the parts; the chartsheet at index c is stored as the record stream
// `chartsheet_part(c)` under "xl/chartsheets/sheet{c + 1}.bin".
XlsbDrawingParts plan_xlsb_drawing_parts(const core::Workbook& workbook,
                                         std::function<std::string(std::size_t)> chartsheet_part);

}  // namespace tabvell::xlsb
