#include "xlsb/drawing_parts.h"

#include <memory>

#include "opc/part_kind.h"
#include "xlsx/writer/drawing_parts.h"

namespace tabvell::xlsb {

XlsbDrawingParts plan_xlsb_drawing_parts(const core::Workbook& workbook,
                                         std::function<std::string(std::size_t)> chartsheet_part) {
  using opc::PackageFormat;
  using opc::RelationshipKind;
  XlsbDrawingParts out;
  auto drawings = std::make_shared<const xlsx::DrawingPackagePlan>(xlsx::plan_drawing_parts(workbook));
  out.package.drawings = drawings;
  if (drawings->error) out.error = drawings->error->display();
  out.worksheet_drawings.resize(workbook.worksheet_count());
  for (std::size_t i = 0; i < drawings->worksheets.size() && i < out.worksheet_drawings.size(); ++i) {
    const std::optional<xlsx::SheetDrawingPart>& drawing = drawings->worksheets[i];
    if (!drawing) continue;
    xlsx::plan_sheet_drawing(out.package, *drawing);
    out.worksheet_drawings[i] = "../" + drawing->path.substr(std::string_view("xl/").size());
  }
  const std::size_t first = out.package.parts.size();
  xlsx::plan_kept_parts_and_charts(out.package, workbook, *drawings);
  // The chartsheet parts are planned in chartsheet order; each becomes the
  // record stream of the binary format, with the relationships planned.
  const std::string_view xml_type = opc::part_content_type(RelationshipKind::kChartsheet, PackageFormat::kXlsx);
  std::size_t c = 0;
  for (std::size_t k = first; k < out.package.parts.size(); ++k) {
    xlsx::PlannedPart& part = out.package.parts[k];
    if (part.content_type != xml_type) continue;
    part.path = opc::conventional_part_path(RelationshipKind::kChartsheet, PackageFormat::kXlsb,
                                            static_cast<std::uint32_t>(c + 1));
    part.content_type = std::string(opc::part_content_type(RelationshipKind::kChartsheet, PackageFormat::kXlsb));
    part.produce = [chartsheet_part, c] {
      xlsx::PartOutput output;
      output.segments.push_back(chartsheet_part(c));
      return output;
    };
    ++c;
  }
  return out;
}

}  // namespace tabvell::xlsb
