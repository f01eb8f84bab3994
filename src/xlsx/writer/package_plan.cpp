#include "xlsx/writer/package_plan.h"

#include <string_view>

#include "base/number_text.h"
#include "opc/package.h"
#include "opc/relationships.h"
#include "xlsx/styles/writer.h"
#include "xlsx/writer/package_parts.h"
#include "xlsx/writer/shared_strings.h"
#include "xlsx/writer/workbook_part.h"
#include "xlsx/writer/worksheet_part.h"

namespace tabvell::xlsx {
namespace {

using opc::RelationshipKind;

constexpr std::string_view kWorkbookPath = "xl/workbook.xml";
constexpr std::string_view kStylesPath = "xl/styles.xml";
constexpr std::string_view kThemePath = "xl/theme/theme1.xml";
constexpr std::string_view kSharedStringsPath = "xl/sharedStrings.xml";
constexpr std::string_view kMetadataPath = "xl/metadata.xml";

std::string_view workbook_content_type(WorkbookPackageKind kind) {
  switch (kind) {
    case WorkbookPackageKind::Workbook: break;
    case WorkbookPackageKind::MacroEnabled: return "application/vnd.ms-excel.sheet.macroEnabled.main+xml";
    case WorkbookPackageKind::Template:
      return "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml";
    case WorkbookPackageKind::MacroEnabledTemplate: return "application/vnd.ms-excel.template.macroEnabled.main+xml";
  }
  return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
}

std::string numbered(std::string_view prefix, std::uint64_t n, std::string_view suffix) {
  std::string out(prefix);
  append_uint(out, n);
  out.append(suffix);
  return out;
}

std::string worksheet_path(std::size_t index) { return numbered("xl/worksheets/sheet", index + 1, ".xml"); }
std::string chartsheet_path(std::size_t index) { return numbered("xl/chartsheets/sheet", index + 1, ".xml"); }
std::string table_path(std::uint32_t number) { return numbered("xl/tables/table", number, ".xml"); }
std::string drawing_path(std::uint32_t number) { return numbered("xl/drawings/drawing", number, ".xml"); }

std::string content_type(RelationshipKind kind) { return std::string(opc::expected_content_type(kind)); }

PartRelationship relationship(std::uint64_t n, RelationshipKind kind, std::string target) {
  return PartRelationship{relationship_id(n), std::string(opc::relationship_type_uri(kind)), std::move(target), false};
}

PartOutput whole(std::string bytes) {
  PartOutput out;
  out.segments.push_back(std::move(bytes));
  return out;
}

}  // namespace

PackagePlan plan_package(const core::Workbook& workbook, const bridge::SavePlan& plan, WorkbookPackageKind kind) {
  PackagePlan package;
  package.package_relationships.push_back(
      relationship(1, RelationshipKind::kOfficeDocument, std::string(kWorkbookPath)));
  auto add = [&](std::string path, std::string type, std::function<PartOutput()> produce,
                 std::vector<PartRelationship> relationships = {}) {
    package.parts.push_back(PlannedPart{std::move(path), std::move(type), std::move(relationships), std::move(produce)});
  };

  // The workbook's relationships: each sheet's leads to its own part,
  // whatever its place in the list, then the workbook-wide parts.
  std::vector<PartRelationship> book;
  std::uint64_t n = 1;
  for (const core::SheetSlot& slot : plan.order) {
    if (slot.slot_type == core::SheetKind::Worksheet) {
      book.push_back(
          relationship(n++, RelationshipKind::kWorksheet, numbered("worksheets/sheet", slot.index + 1, ".xml")));
    } else {
      book.push_back(
          relationship(n++, RelationshipKind::kChartsheet, numbered("chartsheets/sheet", slot.index + 1, ".xml")));
    }
  }
  book.push_back(relationship(n++, RelationshipKind::kStyles, "styles.xml"));
  if (!plan.strings.empty()) book.push_back(relationship(n++, RelationshipKind::kSharedStrings, "sharedStrings.xml"));
  book.push_back(relationship(n++, RelationshipKind::kTheme, "theme/theme1.xml"));
  if (plan.dynamic_arrays) book.push_back(relationship(n++, RelationshipKind::kSheetMetadata, "metadata.xml"));
  add(std::string(kWorkbookPath), std::string(workbook_content_type(kind)),
      [&] { return whole(workbook_part_xml(workbook, plan)); }, std::move(book));

  add(std::string(kStylesPath), content_type(RelationshipKind::kStyles),
      [&] { return whole(write_styles_part(plan.styles)); });
  add(std::string(kThemePath), content_type(RelationshipKind::kTheme),
      [&] { return whole(std::string(theme_part_text(workbook))); });
  if (!plan.strings.empty()) {
    add(std::string(kSharedStringsPath), content_type(RelationshipKind::kSharedStrings),
        [&] { return whole(shared_strings_part(plan.strings)); });
  }
  if (plan.dynamic_arrays) {
    add(std::string(kMetadataPath), content_type(RelationshipKind::kSheetMetadata),
        [] { return whole(metadata_part_xml()); });
  }

  for (std::size_t i = 0; i < workbook.worksheet_count(); ++i) {
    const core::Worksheet& sheet = workbook.worksheets()[i];
    add(worksheet_path(i), content_type(RelationshipKind::kWorksheet), [&workbook, &plan, &sheet, i] {
      WorksheetWriteContext context;
      context.position = i;
      context.styles = &plan.styles;
      context.strings = &plan.strings;
      context.names = &workbook.named_ranges();
      context.used_range = &plan.used_ranges[i];
      context.table_numbers = plan.table_numbers[i];
      WorksheetPart part = worksheet_part(sheet, context);
      return PartOutput{std::move(part.segments), std::move(part.relationships)};
    });
    for (std::size_t k = 0; k < sheet.tables().size(); ++k) {
      const core::Table& table = sheet.tables()[k];
      add(table_path(plan.table_numbers[i][k]), content_type(RelationshipKind::kTable),
          [&table] { return whole(table_part_xml(table)); });
    }
  }
  for (std::size_t c = 0; c < workbook.chartsheets().size(); ++c) {
    // The chart in the chartsheet's drawing comes with the chart writer;
    // until then the drawing is empty.
    add(chartsheet_path(c), content_type(RelationshipKind::kChartsheet), [] { return whole(chartsheet_part_xml(true)); },
        {relationship(1, RelationshipKind::kDrawing,
                      numbered("../drawings/drawing", plan.chartsheet_drawings[c], ".xml"))});
    add(drawing_path(plan.chartsheet_drawings[c]), content_type(RelationshipKind::kDrawing),
        [] { return whole(empty_chartsheet_drawing_xml()); });
  }
  return package;
}

}  // namespace tabvell::xlsx
