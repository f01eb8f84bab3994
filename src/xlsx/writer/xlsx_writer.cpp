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
using opc::workbook_content_type;

// The conventional paths of the parts, from the package root and from the
// workbook's folder.
std::string path_of(RelationshipKind kind, std::uint64_t number = 1) {
  return opc::conventional_part_path(kind, opc::PackageFormat::kXlsx, static_cast<std::uint32_t>(number));
}
std::string name_of(RelationshipKind kind, std::uint64_t number = 1) {
  return opc::conventional_part_name(kind, opc::PackageFormat::kXlsx, static_cast<std::uint32_t>(number));
}

const std::string kWorkbookPath = path_of(RelationshipKind::kOfficeDocument);
const std::string kStylesPath = path_of(RelationshipKind::kStyles);
const std::string kThemePath = path_of(RelationshipKind::kTheme);
const std::string kSharedStringsPath = path_of(RelationshipKind::kSharedStrings);
const std::string kMetadataPath = path_of(RelationshipKind::kSheetMetadata);

std::string worksheet_path(std::size_t index) { return path_of(RelationshipKind::kWorksheet, index + 1); }
std::string chartsheet_path(std::size_t index) { return path_of(RelationshipKind::kChartsheet, index + 1); }
std::string table_path(std::uint32_t number) { return path_of(RelationshipKind::kTable, number); }
std::string drawing_path(std::uint32_t number) { return path_of(RelationshipKind::kDrawing, number); }

std::string_view content_type(RelationshipKind kind) {
  return opc::part_content_type(kind, opc::PackageFormat::kXlsx);
}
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
                           name_of(RelationshipKind::kWorksheet, slot.index + 1)));
    } else {
      TABVELL_TRY_VOID(rel(kWorkbookPath, n++, RelationshipKind::kChartsheet,
                           name_of(RelationshipKind::kChartsheet, slot.index + 1)));
    }
  }
  TABVELL_TRY_VOID(rel(kWorkbookPath, n++, RelationshipKind::kStyles, name_of(RelationshipKind::kStyles)));
  if (!plan.strings.empty()) TABVELL_TRY_VOID(rel(kWorkbookPath, n++, RelationshipKind::kSharedStrings, name_of(RelationshipKind::kSharedStrings)));
  TABVELL_TRY_VOID(rel(kWorkbookPath, n++, RelationshipKind::kTheme, name_of(RelationshipKind::kTheme)));
  if (plan.metadata) TABVELL_TRY_VOID(rel(kWorkbookPath, n++, RelationshipKind::kSheetMetadata, name_of(RelationshipKind::kSheetMetadata)));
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
        "../" + name_of(RelationshipKind::kDrawing, plan.chartsheet_drawings[c]), false));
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
