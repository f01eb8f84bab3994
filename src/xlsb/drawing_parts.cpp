/*
 * Plans the drawing side of a save with the shared OOXML planners, adding each worksheet's
 * relative drawing target and the callback that supplies chartsheet bytes.
 */
#include "xlsb/drawing_parts.h"

#include <memory>

#include "opc/part_kind.h"
#include "ooxml/writer/drawing_parts.h"

namespace tabvell::xlsb {

XlsbDrawingParts plan_xlsb_drawing_parts(const core::Workbook& workbook,
                                         std::function<std::string(std::size_t)> chartsheet_part) {
  XlsbDrawingParts out;
  // Shared with the package, so the plan outlives this call.
  auto drawings = std::make_shared<const ooxml::DrawingPackagePlan>(ooxml::plan_drawing_parts(workbook));
  out.package.drawings = drawings;
  // Planning goes on after a failure, so the caller must check `error` before using the package.
  if (drawings->error) out.error = *drawings->error;
  out.worksheet_drawings.resize(workbook.worksheet_count());
  for (std::size_t i = 0; i < drawings->worksheets.size() && i < out.worksheet_drawings.size(); ++i) {
    const std::optional<ooxml::SheetDrawingPart>& drawing = drawings->worksheets[i];
    if (!drawing) continue;
    ooxml::plan_sheet_drawing(out.package, *drawing);
    // "xl/drawings/drawing1.xml" loses its first three characters and becomes
    // "../drawings/drawing1.xml"; the path must start with "xl/".
    out.worksheet_drawings[i] = "../" + drawing->path.substr(std::string_view("xl/").size());
  }
  // The chartsheet parts are the record streams of the binary format.
  const ooxml::ChartsheetWriting chartsheets{opc::PackageFormat::kXlsb,
                                             [chartsheet_part](std::size_t c, bool) { return chartsheet_part(c); }};
  ooxml::plan_kept_parts_and_charts(out.package, workbook, *drawings, chartsheets);
  return out;
}

}  // namespace tabvell::xlsb
