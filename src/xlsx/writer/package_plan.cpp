#include "xlsx/writer/package_plan.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "base/unicode.h"
#include "bridge/formula_texts.h"
#include "core/drawing/sheet_drawings.h"
#include "drawingml/chart/chart_writer.h"
#include "opc/part_kind.h"
#include "opc/relationships.h"
#include "vml/vml_writer.h"
#include "xlsx/external_links.h"
#include "ooxml/remembered.h"
#include "ooxml/theme.h"
#include "xlsx/styles/styles_writer.h"
#include "ooxml/writer/chart_parts.h"
#include "ooxml/writer/drawing_parts.h"
#include "xlsx/writer/comments_part.h"
#include "xlsx/writer/control_parts.h"
#include "xlsx/writer/package_parts.h"
#include "xlsx/writer/shared_strings_part.h"
#include "xlsx/writer/workbook_part.h"
#include "xlsx/writer/worksheet_part.h"

namespace tabvell::xlsx {

using ooxml::DrawingPackagePlan;
using ooxml::KeptPackage;
using ooxml::KeptPart;
using ooxml::KeptSave;
using ooxml::KeptSheet;
using ooxml::KeptTable;
using ooxml::KeptWorkbookMarkup;
using ooxml::SheetDrawingPart;
using ooxml::plan_drawing_parts;
using ooxml::remembered_kept_package;
using ooxml::renumbered;
using ooxml::theme_part_text;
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

PartOutput whole(std::string bytes) { return ooxml::whole_part(std::move(bytes)); }

}  // namespace

XlsxPackagePlan plan_package(const core::Workbook& workbook, const bridge::SavePlan& plan, WorkbookPackageKind kind) {
  XlsxPackagePlan out;
  PackagePlan& package = out.package;
  const KeptPackage* kept = remembered_kept_package(workbook);
  // What the producers read of the parts kept from the package read, filled
  // once every part the writer makes is planned (a kept part gives way to
  // them), before any is produced.
  struct KeptState {
    std::shared_ptr<const KeptSave> save;
    KeptWorkbookMarkup workbook;  // with the relationship ids of this save
  };
  auto state = std::make_shared<KeptState>();

  // Cells whose value the kept cell metadata gives (pictures in cells) keep
  // it when the save writes that metadata.
  bool value_metadata = false;
  if (kept && kept->metadata) {
    for (const core::Worksheet& sheet : workbook.worksheets()) {
      const KeptSheet* s = kept->sheet(sheet.id());
      value_metadata = value_metadata || (s && !s->value_metadata.empty());
    }
  }
  const bool metadata = plan.dynamic_arrays || value_metadata;

  // The other workbooks formulas name: the links kept from the package read
  // keep their numbers, each book named by a path none of them has gets a
  // link of its own after them.
  std::vector<std::string> kept_link_ids;
  if (kept) {
    for (const std::string& markup : kept->workbook.before_names) {
      if (auto ids = external_reference_ids(markup)) kept_link_ids = std::move(*ids);
    }
  }
  auto links = std::make_shared<ExternalLinks>(workbook, kept_link_ids.size());
  for (const core::Worksheet& sheet : workbook.worksheets()) {
    bridge::for_each_formula_text(sheet, [&](std::string_view text, bool) { links->scan(text); });
    for (const core::Table& table : sheet.tables()) {
      for (const core::TableColumn& c : table.columns) {
        if (c.calculated_column_formula) links->scan(*c.calculated_column_formula);
        if (c.totals_row_formula) links->scan(*c.totals_row_formula);
      }
    }
  }
  for (const bridge::PlannedName& name : plan.names) links->scan(name.name->refers_to);
  // Charts refer to other workbooks' cells too.
  auto drawings = std::make_shared<const DrawingPackagePlan>(plan_drawing_parts(workbook, true));
  auto scan_chart = [&](const core::Chart* chart) {
    if (chart) core::for_each_chart_formula(*chart, [&](std::string_view text) { links->scan(text); });
  };
  for (const std::optional<SheetDrawingPart>& drawing : drawings->worksheets) {
    if (!drawing) continue;
    for (const auto& [chart, number] : drawing->charts) scan_chart(chart);
  }
  for (const core::ChartSheet& sheet : workbook.chartsheets()) scan_chart(sheet.chart.as<core::Chart>());
  const ExternalLinks* numbering = links->kept() + links->written().size() > 0 ? links.get() : nullptr;
  if (numbering) {
    package.chart_formulas = std::make_shared<const drawingml::ChartFormulaText>(
        [links](std::string_view text) -> std::optional<std::string> {
          std::string out;
          if (!links->renumber(text, out)) return std::nullopt;
          return out;
        });
  }

  const std::string workbook_path = path_of(RelationshipKind::kOfficeDocument);
  package.package_relationships.push_back(relationship(1, RelationshipKind::kOfficeDocument, workbook_path));
  auto add = [&](std::string path, std::string type, std::function<PartOutput()> produce,
                 std::vector<PartRelationship> relationships = {}) {
    package.parts.push_back(PlannedPart{std::move(path), std::move(type), std::move(relationships), std::move(produce)});
  };

  // The workbook's relationships: each sheet's leads to its own part,
  // whatever its place in the list, then the workbook-wide parts.
  std::vector<PartRelationship> book =
      ooxml::workbook_relationships(plan, opc::PackageFormat::kXlsx, !plan.strings.empty());
  std::uint64_t n = book.size() + 1;
  if (metadata) {
    book.push_back(relationship(n++, RelationshipKind::kSheetMetadata, name_of(RelationshipKind::kSheetMetadata)));
  }
  // Each new link's part takes the first number no kept part has.
  std::unordered_set<std::string> kept_paths;
  if (kept) {
    for (const KeptPart& part : kept->parts) kept_paths.insert(ascii_to_lower(part.path));
  }
  std::vector<std::string> new_link_ids;
  std::vector<std::string> new_link_paths;
  for (std::uint64_t number = 1; new_link_paths.size() < links->written().size(); ++number) {
    std::string name = "externalLinks/externalLink" + std::to_string(number) + ".xml";
    if (kept_paths.count(ascii_to_lower("xl/" + name))) continue;
    new_link_ids.push_back(relationship_id(n++));
    book.push_back(PartRelationship{new_link_ids.back(), std::string(kExternalLinkRelationship), name, false});
    new_link_paths.push_back("xl/" + name);
  }
  const std::size_t workbook_part = package.parts.size();
  add(workbook_path, std::string(opc::workbook_content_type(kind)),
      [&workbook, &plan, state, links, numbering] {
        return whole(workbook_part_xml(workbook, plan, &state->workbook, numbering));
      },
      std::move(book));
  for (std::size_t i = 0; i < new_link_paths.size(); ++i) {
    // A DDE link names its program in the part itself.
    std::vector<PartRelationship> path;
    if (links->written()[i].kind == core::ExternalLinkKind::Book) {
      path.push_back(PartRelationship{relationship_id(1), std::string(kExternalLinkPathRelationship),
                                      target_of_book_path(links->written()[i].path), true});
    }
    add(new_link_paths[i], std::string(kExternalLinkContentType),
        [links, i] { return whole(external_link_part_xml(links->written()[i])); }, std::move(path));
  }

  add(path_of(RelationshipKind::kStyles), content_type(RelationshipKind::kStyles), [&plan, kept] {
    return whole(write_styles_part(plan.styles, kept ? &kept->styles : nullptr));
  });
  add(path_of(RelationshipKind::kTheme), content_type(RelationshipKind::kTheme),
      [&] { return whole(std::string(theme_part_text(workbook))); });
  if (!plan.strings.empty()) {
    add(path_of(RelationshipKind::kSharedStrings), content_type(RelationshipKind::kSharedStrings),
        [&] { return whole(shared_strings_part(plan.strings)); });
  }
  if (metadata) {
    add(path_of(RelationshipKind::kSheetMetadata), content_type(RelationshipKind::kSheetMetadata),
        [&plan, kept, value_metadata] {
          return whole(value_metadata ? metadata_part_xml(plan.dynamic_arrays, *kept->metadata) : metadata_part_xml());
        });
  }

  // The VML shapes of each sheet take ids from blocks of their own, those
  // kept as read after the model's.
  const std::vector<ooxml::SheetVmlIds> vml_ids = ooxml::plan_vml_ids(workbook);
  bool any_vml = false;
  for (std::size_t i = 0; i < vml_ids.size(); ++i) {
    any_vml = any_vml || vml::vml_shape_count(workbook.worksheets()[i]) + vml_ids[i].kept_count > 0;
  }
  if (any_vml) package.defaults.emplace_back("vml", content_type(RelationshipKind::kVmlDrawing));
  // The VML parts that keep shapes as read, whose relationships (to the
  // shapes' images) are given once the kept parts have their names.
  struct KeptVmlPart {
    std::size_t part;
    const KeptSheet* sheet;
    std::shared_ptr<std::unordered_map<std::string, std::string>> ids;  // old relationship id -> new
  };
  std::vector<KeptVmlPart> kept_vml_parts;

  std::uint64_t next_control_part = 1;
  package.drawings = drawings;
  // Each table part, with the sheet whose kept relationships it may have.
  struct TablePart {
    std::size_t part;
    const core::Worksheet* sheet;
    const core::Table* table;
  };
  std::vector<TablePart> table_parts;
  for (std::size_t i = 0; i < workbook.worksheet_count(); ++i) {
    const core::Worksheet& sheet = workbook.worksheets()[i];
    std::string sheet_path = path_of(RelationshipKind::kWorksheet, i + 1);
    const KeptSheet* kept_sheet = kept ? kept->sheet(sheet.id()) : nullptr;
    // A sheet with notes or form controls relates to its VML drawing first
    // (rId1), then to its comments part and to each control's properties
    // part, before the relationships its part makes.
    SheetAttachments attachments;
    const bool has_notes = sheet.drawings().comment_count() > 0;
    const SheetControlParts controls = plan_sheet_controls(sheet, next_control_part);
    if (controls.error && !out.error) out.error = controls.error;
    const bool kept_shapes = kept_sheet && !kept_sheet->vml.empty();
    const bool has_vml = has_notes || !controls.parts.empty() || kept_shapes;
    if (has_vml) {
      attachments.relationships.push_back(
          relationship(1, RelationshipKind::kVmlDrawing, "../" + name_of(RelationshipKind::kVmlDrawing, i + 1)));
      attachments.legacy_drawing_id = attachments.relationships.front().id;
    }
    if (has_notes) {
      attachments.relationships.push_back(
          relationship(2, RelationshipKind::kComments, "../" + name_of(RelationshipKind::kComments, i + 1)));
    }
    if (!controls.parts.empty()) {
      std::vector<std::string> ids;
      for (const ControlPart& part : controls.parts) {
        attachments.relationships.push_back(relationship(attachments.relationships.size() + 1,
                                                         RelationshipKind::kCtrlProp,
                                                         "../" + name_of(RelationshipKind::kCtrlProp, part.number)));
        ids.push_back(attachments.relationships.back().id);
      }
      attachments.control_ids = std::move(ids);
    }
    attachments.vml_ids = vml_ids[i].blocks;
    attachments.kept_shape_ids = vml_ids[i].kept;
    // Then to its drawing part.
    const std::optional<SheetDrawingPart>& drawing = drawings->worksheets[i];
    if (drawing) {
      attachments.relationships.push_back(relationship(attachments.relationships.size() + 1,
                                                       RelationshipKind::kDrawing, "../" + drawing->path.substr(3)));
      attachments.drawing_id = attachments.relationships.back().id;
    }
    add(sheet_path, content_type(RelationshipKind::kWorksheet),
        [&workbook, &plan, &sheet, i, state, kept_sheet, sheet_path, value_metadata, links, numbering,
         attachments = std::move(attachments)] {
      WorksheetWriteContext context;
      context.attachments = attachments;
      context.position = i;
      context.styles = &plan.styles;
      context.strings = &plan.strings;
      context.names = &workbook.named_ranges();
      context.used_range = &plan.used_ranges[i];
      context.shown_values = plan.shown_values[i];
      context.table_numbers = plan.table_numbers[i];
      context.kept_save = state->save.get();
      context.kept = kept_sheet;
      context.path = sheet_path;
      context.value_metadata = value_metadata;
      context.links = numbering;
      WorksheetPart part = worksheet_part(sheet, context);
      return PartOutput{std::move(part.segments), std::move(part.relationships)};
    });
    if (has_vml) {
      auto rel_ids = std::make_shared<std::unordered_map<std::string, std::string>>();
      if (kept_shapes) kept_vml_parts.push_back(KeptVmlPart{package.parts.size(), kept_sheet, rel_ids});
      add(path_of(RelationshipKind::kVmlDrawing, i + 1), content_type(RelationshipKind::kVmlDrawing),
          [&sheet, &workbook, ids = vml_ids[i], kept_sheet, kept_shapes, rel_ids, has_notes,
           form = !controls.parts.empty()] {
            const core::ThemePalette& theme =
                workbook.theme_palette ? *workbook.theme_palette : core::default_theme_palette();
            const std::string kept_markup =
                kept_shapes ? ooxml::kept_vml_markup(kept_sheet->vml, ids.kept, *rel_ids, has_notes, form)
                            : std::string();
            return whole(vml::write_vml_drawing(sheet, ids.blocks, theme, kept_markup).value_or(std::string()));
          });
    }
    if (has_notes) {
      add(path_of(RelationshipKind::kComments, i + 1), content_type(RelationshipKind::kComments),
          [&sheet] { return whole(comments_part_xml(sheet)); });
    }
    for (const ControlPart& part : controls.parts) {
      add(path_of(RelationshipKind::kCtrlProp, part.number), content_type(RelationshipKind::kCtrlProp),
          [xml = part.xml] { return whole(xml); });
    }
    if (drawing) ooxml::plan_sheet_drawing(package, *drawing);
    for (std::size_t k = 0; k < sheet.tables().size(); ++k) {
      const core::Table& table = sheet.tables()[k];
      table_parts.push_back(TablePart{package.parts.size(), &sheet, &table});
      const KeptTable* kept_table = kept_sheet ? kept_sheet->table(table.name) : nullptr;
      add(path_of(RelationshipKind::kTable, plan.table_numbers[i][k]), content_type(RelationshipKind::kTable),
          [&table, kept_table, links, numbering] { return whole(table_part_xml(table, kept_table, numbering)); });
    }
  }
  // Chartsheets are XML parts of their own in this package.
  const ooxml::ChartsheetWriting chartsheets{opc::PackageFormat::kXlsx, [&workbook](std::size_t c, bool has_drawing) {
                                               return chartsheet_part_xml(workbook.chartsheets()[c], has_drawing);
                                             }};
  ooxml::plan_kept_parts_and_charts(package, workbook, *drawings, chartsheets);

  // What was kept from the package read: the relationships that lead to it
  // from the package, the workbook and the tables, and the parts
  // themselves, written as they were.
  std::unordered_map<std::string, std::string> kept_workbook_ids;  // old relationship id -> new
  if (kept) {
    auto save = std::make_shared<const KeptSave>(*kept, workbook, kind, ooxml::planned_paths(package, kept));
    state->save = save;
    package.kept = save;

    std::unordered_map<std::string, std::string>& ids = kept_workbook_ids;
    for (PartRelationship& r : save->relationships(workbook_path, kept->workbook_relationships, n, &ids)) {
      package.parts[workbook_part].relationships.push_back(std::move(r));
    }
    state->workbook = kept->workbook;
    for (std::vector<std::string>* list :
         {&state->workbook.before_properties, &state->workbook.before_names, &state->workbook.after_calculation}) {
      for (std::string& xml : *list) xml = renumbered(xml, ids);
    }
    for (const KeptVmlPart& v : kept_vml_parts) {
      std::uint64_t vml_next = 1;
      PlannedPart& part = package.parts[v.part];
      part.relationships = save->relationships(part.path, v.sheet->vml.relationships, vml_next, v.ids.get());
    }
    for (const TablePart& t : table_parts) {
      const KeptSheet* kept_sheet = kept->sheet(t.sheet->id());
      const KeptTable* kept_table = kept_sheet ? kept_sheet->table(t.table->name) : nullptr;
      if (!kept_table) continue;
      std::uint64_t table_next = 1;
      PlannedPart& part = package.parts[t.part];
      part.relationships = save->relationships(part.path, kept_table->relationships, table_next);
    }
    ooxml::plan_kept_parts(package, *save);
  }
  // The new links follow the kept ones in the workbook's list, which is
  // written anew then.
  if (!new_link_ids.empty()) {
    std::vector<std::string>& markup = state->workbook.before_names;
    std::vector<std::string> ids;
    for (const std::string& id : kept_link_ids) ids.push_back(kept_workbook_ids.count(id) ? kept_workbook_ids[id] : id);
    ids.insert(ids.end(), new_link_ids.begin(), new_link_ids.end());
    std::string references = external_references_xml(ids);
    bool replaced = false;
    for (std::string& x : markup) {
      if (!replaced && external_reference_ids(x)) {
        x = std::move(references);
        replaced = true;
      }
    }
    if (!replaced) markup.push_back(std::move(references));
  }
  // Without document properties other programs take the package for one a
  // program of their own kind did not write, and calculate it anew on open.
  ooxml::plan_document_properties(package, kept, workbook.properties);
  return out;
}

}  // namespace tabvell::xlsx
