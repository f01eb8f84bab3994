#include "xlsx/writer/package_plan.h"

#include <algorithm>
#include <set>

#include "core/drawing/sheet_drawings.h"
#include "opc/part_kind.h"
#include "opc/relationships.h"
#include "vml/vml_writer.h"
#include "xlsx/styles/writer.h"
#include "xlsx/writer/chart_parts.h"
#include "xlsx/writer/comments_part.h"
#include "xlsx/writer/package_parts.h"
#include "xlsx/writer/shared_strings.h"
#include "xlsx/writer/workbook_part.h"
#include "xlsx/writer/worksheet_part.h"

namespace tabvell::xlsx {
namespace {

using opc::RelationshipKind;

// The conventional paths of the parts, from the package root and from the
// workbook's folder.
std::string path_of(RelationshipKind kind, std::uint64_t number = 1) {
  return opc::conventional_part_path(kind, opc::PackageFormat::kXlsx, static_cast<std::uint32_t>(number));
}
std::string name_of(RelationshipKind kind, std::uint64_t number = 1) {
  return opc::conventional_part_name(kind, opc::PackageFormat::kXlsx, static_cast<std::uint32_t>(number));
}

std::string content_type(RelationshipKind kind) {
  return std::string(opc::part_content_type(kind, opc::PackageFormat::kXlsx));
}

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
  const std::string workbook_path = path_of(RelationshipKind::kOfficeDocument);
  package.package_relationships.push_back(relationship(1, RelationshipKind::kOfficeDocument, workbook_path));
  auto add = [&](std::string path, std::string type, std::function<PartOutput()> produce,
                 std::vector<PartRelationship> relationships = {}) {
    package.parts.push_back(PlannedPart{std::move(path), std::move(type), std::move(relationships), std::move(produce)});
  };

  // The workbook's relationships: each sheet's leads to its own part,
  // whatever its place in the list, then the workbook-wide parts.
  std::vector<PartRelationship> book;
  std::uint64_t n = 1;
  for (const core::SheetSlot& slot : plan.order) {
    const RelationshipKind sheet_kind =
        slot.slot_type == core::SheetKind::Worksheet ? RelationshipKind::kWorksheet : RelationshipKind::kChartsheet;
    book.push_back(relationship(n++, sheet_kind, name_of(sheet_kind, slot.index + 1)));
  }
  // A kind of part the workbook relates to once, in the package's order.
  auto once = [&](RelationshipKind kind) { book.push_back(relationship(n++, kind, name_of(kind))); };
  once(RelationshipKind::kStyles);
  if (!plan.strings.empty()) once(RelationshipKind::kSharedStrings);
  once(RelationshipKind::kTheme);
  if (plan.dynamic_arrays) once(RelationshipKind::kSheetMetadata);
  add(workbook_path, std::string(opc::workbook_content_type(kind)),
      [&] { return whole(workbook_part_xml(workbook, plan)); }, std::move(book));

  add(path_of(RelationshipKind::kStyles), content_type(RelationshipKind::kStyles),
      [&] { return whole(write_styles_part(plan.styles)); });
  add(path_of(RelationshipKind::kTheme), content_type(RelationshipKind::kTheme),
      [&] { return whole(std::string(theme_part_text(workbook))); });
  if (!plan.strings.empty()) {
    add(path_of(RelationshipKind::kSharedStrings), content_type(RelationshipKind::kSharedStrings),
        [&] { return whole(shared_strings_part(plan.strings)); });
  }
  if (plan.dynamic_arrays) {
    add(path_of(RelationshipKind::kSheetMetadata), content_type(RelationshipKind::kSheetMetadata),
        [] { return whole(metadata_part_xml()); });
  }

  // The VML shapes of each sheet take ids from blocks of their own.
  std::vector<std::size_t> vml_shapes(workbook.worksheet_count());
  for (std::size_t i = 0; i < vml_shapes.size(); ++i) vml_shapes[i] = vml::vml_shape_count(workbook.worksheets()[i]);
  const std::vector<vml::VmlIdBlocks> vml_ids = vml::plan_vml_id_blocks(vml_shapes);
  if (std::any_of(vml_shapes.begin(), vml_shapes.end(), [](std::size_t n) { return n > 0; })) {
    package.defaults.emplace_back("vml", content_type(RelationshipKind::kVmlDrawing));
  }

  auto drawings = std::make_shared<const DrawingPackagePlan>(plan_drawing_parts(workbook));
  package.drawings = drawings;
  for (std::size_t i = 0; i < workbook.worksheet_count(); ++i) {
    const core::Worksheet& sheet = workbook.worksheets()[i];
    // A sheet with notes relates to its VML drawing first (rId1) and its
    // comments part second, before the relationships its part makes.
    SheetAttachments attachments;
    const bool has_notes = sheet.drawings().comment_count() > 0;
    if (has_notes) {
      attachments.relationships.push_back(
          relationship(1, RelationshipKind::kVmlDrawing, "../" + name_of(RelationshipKind::kVmlDrawing, i + 1)));
      attachments.relationships.push_back(
          relationship(2, RelationshipKind::kComments, "../" + name_of(RelationshipKind::kComments, i + 1)));
      attachments.legacy_drawing_id = attachments.relationships.front().id;
    }
    // Then to its drawing part.
    const std::optional<SheetDrawingPart>& drawing = drawings->worksheets[i];
    if (drawing) {
      attachments.relationships.push_back(relationship(attachments.relationships.size() + 1,
                                                       RelationshipKind::kDrawing, "../" + drawing->path.substr(3)));
      attachments.drawing_id = attachments.relationships.back().id;
    }
    add(path_of(RelationshipKind::kWorksheet, i + 1), content_type(RelationshipKind::kWorksheet),
        [&workbook, &plan, &sheet, i, attachments = std::move(attachments)] {
      WorksheetWriteContext context;
      context.attachments = attachments;
      context.position = i;
      context.styles = &plan.styles;
      context.strings = &plan.strings;
      context.names = &workbook.named_ranges();
      context.used_range = &plan.used_ranges[i];
      context.table_numbers = plan.table_numbers[i];
      WorksheetPart part = worksheet_part(sheet, context);
      return PartOutput{std::move(part.segments), std::move(part.relationships)};
    });
    if (has_notes) {
      add(path_of(RelationshipKind::kVmlDrawing, i + 1), content_type(RelationshipKind::kVmlDrawing),
          [&sheet, ids = vml_ids[i]] { return whole(vml::write_vml_drawing(sheet, ids).value_or(std::string())); });
      add(path_of(RelationshipKind::kComments, i + 1), content_type(RelationshipKind::kComments),
          [&sheet] { return whole(comments_part_xml(sheet)); });
    }
    if (drawing) {
      add(drawing->path, content_type(RelationshipKind::kDrawing),
          [xml = &drawing->xml] { return whole(*xml); }, drawing->relationships);
      for (const MediaPart& media : drawing->media) {
        // Pictures are typed by their extension, once.
        const std::string ext = media.path.substr(media.path.rfind('.') + 1);
        bool known = false;
        for (const auto& d : package.defaults) known |= d.first == ext;
        if (!known) package.defaults.emplace_back(ext, media.content_type);
        add(media.path, media.content_type, [bytes = media.bytes] { return whole(std::string(bytes->view())); });
      }
    }
    for (std::size_t k = 0; k < sheet.tables().size(); ++k) {
      const core::Table& table = sheet.tables()[k];
      add(path_of(RelationshipKind::kTable, plan.table_numbers[i][k]), content_type(RelationshipKind::kTable),
          [&table] { return whole(table_part_xml(table)); });
    }
  }
  // The parts that kept drawings refer to, unless the package writes a part
  // of that name itself; then the chartsheets, whose kept parts take what is
  // left.
  std::set<std::string_view> written;
  for (const PlannedPart& p : package.parts) written.insert(p.path);
  for (const KeptPart& kept : drawings->kept) {
    if (written.count(kept.path)) continue;
    add(kept.path, kept.content_type, [bytes = kept.bytes] { return whole(*bytes); }, kept.relationships);
  }
  PlannedPaths paths;
  for (const PlannedPart& part : package.parts) paths.insert(part.path);
  plan_chartsheets(package, paths, workbook, drawings->chartsheets, 1);
  return package;
}

}  // namespace tabvell::xlsx
