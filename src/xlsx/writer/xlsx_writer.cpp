#include "xlsx/writer/xlsx_writer.h"

#include <string_view>
#include <vector>

#include "base/number_text.h"
#include "opc/package.h"
#include "opc/relationships.h"
#include "xlsx/styles/registry.h"
#include "xlsx/styles/writer.h"
#include "opc/manifest.h"
#include "xlsx/writer/package_parts.h"
#include "xlsx/writer/part_writing.h"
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

std::string_view content_type(RelationshipKind kind) { return opc::expected_content_type(kind); }
std::string_view rel_type(RelationshipKind kind) { return opc::relationship_type_uri(kind); }

// Everything decided before the first entry is written.
struct SavePlan {
  std::vector<core::SheetSlot> order;
  bool metadata = false;
  StyleRegistry styles;
  std::vector<std::optional<core::CellRange>> used_ranges;  // per worksheet
  SavedStringTable strings;
  // Per worksheet, the part number of each of its tables: numbered from 1
  // over all worksheets in order.
  std::vector<std::vector<std::uint32_t>> table_numbers;
  // Per chartsheet, the number of its drawing part (after the worksheets').
  std::vector<std::uint32_t> chartsheet_drawings;
  opc::PackageManifest manifest;
};

WriteResult<opc::PackageManifest> build_manifest(const core::Workbook& workbook, const SavePlan& plan,
                                                 WorkbookPackageKind kind) {
  TABVELL_TRY(manifest, opc::manifest_new());
  auto part = [&](std::string_view path, std::string_view type) {
    return opc::manifest_add_part(manifest, path, type);
  };
  TABVELL_TRY_VOID(part(kWorkbookPath, workbook_content_type(kind)));
  TABVELL_TRY_VOID(part(kStylesPath, content_type(RelationshipKind::kStyles)));
  TABVELL_TRY_VOID(part(kThemePath, content_type(RelationshipKind::kTheme)));
  if (!plan.strings.empty()) {
    TABVELL_TRY_VOID(part(kSharedStringsPath, content_type(RelationshipKind::kSharedStrings)));
  }
  for (std::size_t i = 0; i < workbook.worksheet_count(); ++i) {
    TABVELL_TRY_VOID(part(worksheet_path(i), content_type(RelationshipKind::kWorksheet)));
  }
  for (std::size_t i = 0; i < workbook.chartsheets().size(); ++i) {
    TABVELL_TRY_VOID(part(chartsheet_path(i), content_type(RelationshipKind::kChartsheet)));
  }
  // Comments, VML drawings and control properties of the worksheets come
  // here, with the drawing layer.
  for (const auto& numbers : plan.table_numbers) {
    for (const std::uint32_t t : numbers) TABVELL_TRY_VOID(part(table_path(t), content_type(RelationshipKind::kTable)));
  }
  // The worksheets' drawings, charts, media and parts kept from reading come
  // here, with the drawing layer.
  for (const std::uint32_t d : plan.chartsheet_drawings) {
    TABVELL_TRY_VOID(part(drawing_path(d), content_type(RelationshipKind::kDrawing)));
  }
  if (plan.metadata) TABVELL_TRY_VOID(part(kMetadataPath, content_type(RelationshipKind::kSheetMetadata)));

  auto rel = [&](std::optional<std::string_view> source, std::uint64_t n, RelationshipKind kind,
                 std::string_view target) {
    return 
        opc::add_emitted_relationship(manifest, source, relationship_id(n), rel_type(kind), target, false);
  };
  TABVELL_TRY_VOID(rel(std::nullopt, 1, RelationshipKind::kOfficeDocument, kWorkbookPath));
  std::uint64_t n = 1;
  for (const core::SheetSlot& slot : plan.order) {
    // Each sheet's relationship leads to its own part, whatever its place in
    // the list.
    if (slot.slot_type == core::SheetKind::Worksheet) {
      TABVELL_TRY_VOID(rel(kWorkbookPath, n++, RelationshipKind::kWorksheet,
                           numbered("worksheets/sheet", slot.index + 1, ".xml")));
    } else {
      TABVELL_TRY_VOID(rel(kWorkbookPath, n++, RelationshipKind::kChartsheet,
                           numbered("chartsheets/sheet", slot.index + 1, ".xml")));
    }
  }
  TABVELL_TRY_VOID(rel(kWorkbookPath, n++, RelationshipKind::kStyles, "styles.xml"));
  if (!plan.strings.empty()) TABVELL_TRY_VOID(rel(kWorkbookPath, n++, RelationshipKind::kSharedStrings, "sharedStrings.xml"));
  TABVELL_TRY_VOID(rel(kWorkbookPath, n++, RelationshipKind::kTheme, "theme/theme1.xml"));
  if (plan.metadata) TABVELL_TRY_VOID(rel(kWorkbookPath, n++, RelationshipKind::kSheetMetadata, "metadata.xml"));
  return manifest;
}

WriteResult<void> add_entry(opc::ZipWriter& zip, std::string_view path, std::string bytes) {
  return zip.add(path, std::move(bytes));
}

WriteResult<void> write_package(opc::ZipWriter& zip, const core::Workbook& workbook, WorkbookPackageKind kind) {
  SavePlan plan;
  plan.order = package_sheet_order(workbook);
  plan.styles = build_style_registry(workbook);
  for (const core::Worksheet& sheet : workbook.worksheets()) plan.used_ranges.push_back(sheet.used_range());
  plan.strings = build_saved_string_table(workbook, plan.used_ranges);
  plan.metadata = plan.strings.spill_targets || has_spilling_formula(workbook);
  std::uint32_t next_table = 1;
  for (const core::Worksheet& sheet : workbook.worksheets()) {
    std::vector<std::uint32_t>& numbers = plan.table_numbers.emplace_back();
    for (std::size_t k = 0; k < sheet.tables().size(); ++k) numbers.push_back(next_table++);
  }
  for (std::size_t c = 0; c < workbook.chartsheets().size(); ++c) {
    plan.chartsheet_drawings.push_back(static_cast<std::uint32_t>(c + 1));
  }
  TABVELL_TRY(manifest, build_manifest(workbook, plan, kind));
  plan.manifest = std::move(manifest);

  TABVELL_TRY_VOID(add_entry(zip, kWorkbookPath, workbook_part_xml(workbook, plan.order)));
  TABVELL_TRY_VOID(add_entry(zip, kStylesPath, write_styles_part(plan.styles)));
  TABVELL_TRY_VOID(add_entry(zip, kThemePath, std::string(theme_part_text(workbook))));
  if (!plan.strings.empty()) TABVELL_TRY_VOID(add_entry(zip, kSharedStringsPath, shared_strings_part(plan.strings)));
  if (plan.metadata) TABVELL_TRY_VOID(add_entry(zip, kMetadataPath, metadata_part_xml()));

  for (std::size_t i = 0; i < workbook.worksheet_count(); ++i) {
    const core::Worksheet& sheet = workbook.worksheets()[i];
    WorksheetWriteContext context;
    context.position = i;
    context.styles = &plan.styles;
    context.strings = &plan.strings;
    context.names = &workbook.named_ranges();
    context.used_range = &plan.used_ranges[i];
    context.table_numbers = plan.table_numbers[i];
    // The drawing layer's attachments of the sheet (notes, controls,
    // drawing) go into context.attachments here.
    WorksheetPart part = worksheet_part(sheet, context);
    const std::string path = worksheet_path(i);
    TABVELL_TRY_VOID(zip.add(path, part.segments));
    for (const PartRelationship& r : part.relationships) {
      TABVELL_TRY_VOID(
          opc::add_emitted_relationship(plan.manifest, path, r.id, r.type, r.target, r.external));
    }
    // VML drawing, comments and control properties of the sheet go here.
    for (std::size_t k = 0; k < sheet.tables().size(); ++k) {
      TABVELL_TRY_VOID(add_entry(zip, table_path(plan.table_numbers[i][k]), table_part_xml(sheet.tables()[k])));
    }
    // The sheet's drawing, media, charts and kept parts go here.
  }
  for (std::size_t c = 0; c < workbook.chartsheets().size(); ++c) {
    // The chart in the chartsheet's drawing comes with the chart writer;
    // until then the drawing is empty.
    const std::string path = chartsheet_path(c);
    const std::string drawing = drawing_path(plan.chartsheet_drawings[c]);
    TABVELL_TRY_VOID(add_entry(zip, path, chartsheet_part_xml(true)));
    TABVELL_TRY_VOID(opc::add_emitted_relationship(
        plan.manifest, path, "rId1", rel_type(RelationshipKind::kDrawing),
        numbered("../drawings/drawing", plan.chartsheet_drawings[c], ".xml"), false));
    TABVELL_TRY_VOID(add_entry(zip, drawing, empty_chartsheet_drawing_xml()));
  }
  TABVELL_TRY_VOID(opc::write_content_types_xml(zip, "[Content_Types].xml", plan.manifest));
  TABVELL_TRY_VOID(opc::write_relationship_parts(plan.manifest, zip));
  return {};
}

}  // namespace

Result<void, XlsxError> write_xlsx_file(const core::Workbook& workbook, const std::string& path) {
  TABVELL_TRY(zip, opc::ZipWriter::to_file(path));
  TABVELL_TRY_VOID(write_package(zip, workbook, WorkbookPackageKind::Workbook));
  return zip.close();
}

Result<std::string, XlsxError> write_xlsx_bytes(const core::Workbook& workbook, WorkbookPackageKind kind) {
  TABVELL_TRY(zip, opc::ZipWriter::to_memory());
  TABVELL_TRY_VOID(write_package(zip, workbook, kind));
  TABVELL_TRY_VOID(zip.close());
  return zip.take_bytes();
}

}  // namespace tabvell::xlsx
