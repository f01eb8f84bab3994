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
#include "ooxml/writer/sheet_parts.h"
#include "xlsx/writer/comments_part.h"
#include "xlsx/writer/control_parts.h"
#include "xlsx/writer/package_parts.h"
#include "xlsx/writer/shared_strings_part.h"
#include "xlsx/writer/sheet_elements.h"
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

using ooxml::SheetPartKind;
using ooxml::SheetPartNeeds;
using ooxml::SheetRelationshipPlan;
constexpr opc::PackageFormat kFormat = opc::PackageFormat::kXlsx;

// What the producers read of the parts kept from the package read, filled
// once every part the writer makes is planned (a kept part gives way to
// them), before any is produced.
struct KeptState {
  std::shared_ptr<const KeptSave> save;
  KeptWorkbookMarkup workbook;  // with the relationship ids of this save
};

// A VML part that keeps shapes as read, whose relationships (to the shapes'
// images) are given once the kept parts have their names.
struct KeptVmlPart {
  std::size_t part;
  const KeptSheet* sheet;
  std::shared_ptr<std::unordered_map<std::string, std::string>> ids;  // old relationship id -> new
};

// A table part, with the sheet whose kept relationships it may have.
struct TablePart {
  std::size_t part;
  const core::Worksheet* sheet;
  const core::Table* table;
};

// One save being planned: what its steps share.
struct Planning {
  const core::Workbook& workbook;
  const bridge::SavePlan& plan;
  WorkbookPackageKind kind;
  XlsxPackagePlan& out;
  PackagePlan& package;
  const KeptPackage* kept;
  std::shared_ptr<KeptState> state = std::make_shared<KeptState>();
  // Cells whose value the kept cell metadata gives (pictures in cells) keep
  // it when the save writes that metadata.
  bool value_metadata = false;
  bool metadata = false;
  // The other workbooks formulas name, and the ids of the links kept.
  std::shared_ptr<ExternalLinks> links;
  const ExternalLinks* numbering = nullptr;
  std::vector<std::string> kept_link_ids;
  std::shared_ptr<const DrawingPackagePlan> drawings;
  // The workbook part, the number of its next relationship, and the ids of
  // the links it gets parts for.
  std::size_t workbook_part = 0;
  std::uint64_t next_workbook_number = 1;
  std::vector<std::string> new_link_ids;
  std::unordered_map<std::string, std::string> kept_workbook_ids;  // old relationship id -> new
  std::vector<KeptVmlPart> kept_vml_parts;
  std::vector<TablePart> table_parts;
  std::vector<ooxml::PlannedSheet> sheets;
  std::uint64_t next_control_part = 1;

  Planning(const core::Workbook& book, const bridge::SavePlan& save_plan, WorkbookPackageKind package_kind,
           XlsxPackagePlan& result)
      : workbook(book), plan(save_plan), kind(package_kind), out(result), package(result.package),
        kept(remembered_kept_package(book)) {}

  void add(std::string path, std::string type, std::function<PartOutput()> produce,
           std::vector<PartRelationship> relationships = {}) {
    package.parts.push_back(
        PlannedPart{std::move(path), std::move(type), std::move(relationships), std::move(produce)});
  }
};

bool writes_value_metadata(const core::Workbook& workbook, const KeptPackage* kept) {
  if (!kept || !kept->metadata) return false;
  for (const core::Worksheet& sheet : workbook.worksheets()) {
    const KeptSheet* s = kept->sheet(sheet.id());
    if (s && !s->value_metadata.empty()) return true;
  }
  return false;
}

// The other workbooks formulas, names and charts name: the links kept from
// the package read keep their numbers, each book named by a path none of
// them has gets a link of its own after them; charts then store their
// formulas with the books' numbers.
void scan_external_links(Planning& p) {
  if (p.kept) {
    for (const std::string& markup : p.kept->workbook.before_names) {
      if (auto ids = external_reference_ids(markup)) p.kept_link_ids = std::move(*ids);
    }
  }
  auto links = std::make_shared<ExternalLinks>(p.workbook, p.kept_link_ids.size());
  for (const core::Worksheet& sheet : p.workbook.worksheets()) {
    bridge::for_each_formula_text(sheet, [&](std::string_view text, bool) { links->scan(text); });
    for (const core::Table& table : sheet.tables()) {
      for (const core::TableColumn& c : table.columns) {
        if (c.calculated_column_formula) links->scan(*c.calculated_column_formula);
        if (c.totals_row_formula) links->scan(*c.totals_row_formula);
      }
    }
  }
  for (const bridge::PlannedName& name : p.plan.names) links->scan(name.name->refers_to);
  auto scan_chart = [&](const core::Chart* chart) {
    if (chart) core::for_each_chart_formula(*chart, [&](std::string_view text) { links->scan(text); });
  };
  for (const std::optional<SheetDrawingPart>& drawing : p.drawings->worksheets) {
    if (!drawing) continue;
    for (const auto& [chart, number] : drawing->charts) scan_chart(chart);
  }
  for (const core::ChartSheet& sheet : p.workbook.chartsheets()) scan_chart(sheet.chart.as<core::Chart>());
  p.links = links;
  p.numbering = links->kept() + links->written().size() > 0 ? links.get() : nullptr;
  if (p.numbering) {
    p.package.chart_formulas = std::make_shared<const drawingml::ChartFormulaText>(
        [links](std::string_view text) -> std::optional<std::string> {
          std::string out;
          if (!links->renumber(text, out)) return std::nullopt;
          return out;
        });
  }
}

// The package's relationship to the workbook part, the workbook part with
// its relationships (each sheet's leads to its own part, whatever its place
// in the list, then the workbook-wide parts and the new links' parts) and
// the new links' parts, each taking the first number no kept part has.
void plan_workbook_part(Planning& p) {
  const std::string workbook_path = path_of(RelationshipKind::kOfficeDocument);
  p.package.package_relationships.push_back(ooxml::workbook_package_relationship(kFormat));
  std::vector<PartRelationship> book = ooxml::workbook_relationships(p.plan, kFormat, !p.plan.strings.empty());
  std::uint64_t n = book.size() + 1;
  if (p.metadata) {
    book.push_back(relationship(n++, RelationshipKind::kSheetMetadata, name_of(RelationshipKind::kSheetMetadata)));
  }
  std::unordered_set<std::string> kept_paths;
  if (p.kept) {
    for (const KeptPart& part : p.kept->parts) kept_paths.insert(ascii_to_lower(part.path));
  }
  std::vector<std::string> new_link_paths;
  for (std::size_t number = 1; new_link_paths.size() < p.links->written().size(); ++number) {
    std::string path = ooxml::external_link_path(kFormat, number);
    if (kept_paths.count(ascii_to_lower(path))) continue;
    p.new_link_ids.push_back(relationship_id(n++));
    book.push_back(PartRelationship{p.new_link_ids.back(), std::string(kExternalLinkRelationship),
                                    ooxml::relative_target(workbook_path, path), false});
    new_link_paths.push_back(std::move(path));
  }
  p.next_workbook_number = n;
  p.workbook_part = p.package.parts.size();
  p.add(workbook_path, std::string(opc::workbook_content_type(p.kind)),
        [&workbook = p.workbook, &plan = p.plan, state = p.state, links = p.links, numbering = p.numbering] {
          return whole(workbook_part_xml(workbook, plan, &state->workbook, numbering));
        },
        std::move(book));
  for (std::size_t i = 0; i < new_link_paths.size(); ++i) {
    // A DDE link names its program in the part itself; its relationships
    // part is written all the same, empty, as spreadsheet programs write
    // it (and some readers open it for every link).
    std::vector<PartRelationship> path;
    if (p.links->written()[i].kind == core::ExternalLinkKind::Book) {
      path.push_back(PartRelationship{ooxml::external_link_book_id(), std::string(kExternalLinkPathRelationship),
                                      target_of_book_path(p.links->written()[i].path), true});
    }
    p.add(new_link_paths[i], std::string(kExternalLinkContentType),
          [links = p.links, i] { return whole(external_link_part_xml(links->written()[i])); }, std::move(path));
    p.package.parts.back().relationships_part = true;
  }
}

// The styles, the theme, the shared strings when there are any, the cell
// metadata when the save needs it.
void plan_workbook_wide_parts(Planning& p) {
  const bridge::SavePlan& plan = p.plan;
  const KeptPackage* kept = p.kept;
  p.add(path_of(RelationshipKind::kStyles), content_type(RelationshipKind::kStyles), [&plan, kept] {
    return whole(write_styles_part(plan.styles, kept ? &kept->styles : nullptr));
  });
  p.add(path_of(RelationshipKind::kTheme), content_type(RelationshipKind::kTheme),
        [&workbook = p.workbook] { return whole(std::string(theme_part_text(workbook))); });
  if (!plan.strings.empty()) {
    p.add(path_of(RelationshipKind::kSharedStrings), content_type(RelationshipKind::kSharedStrings),
          [&plan] { return whole(shared_strings_part(plan.strings)); });
  }
  if (p.metadata) {
    p.add(path_of(RelationshipKind::kSheetMetadata), content_type(RelationshipKind::kSheetMetadata),
          [&plan, kept, value_metadata = p.value_metadata] {
            return whole(value_metadata ? metadata_part_xml(plan.dynamic_arrays, *kept->metadata)
                                        : metadata_part_xml());
          });
  }
}

// The worksheet part at `i`; what it relates to is numbered later.
void plan_worksheet_part(Planning& p, std::size_t i, const ooxml::SheetVmlIds& vml_ids,
                         std::shared_ptr<SheetRelationshipPlan> relationships) {
  const core::Worksheet& sheet = p.workbook.worksheets()[i];
  const KeptSheet* kept_sheet = p.kept ? p.kept->sheet(sheet.id()) : nullptr;
  SheetAttachments attachments;
  attachments.vml_ids = vml_ids.blocks;
  attachments.kept_shape_ids = vml_ids.kept;
  std::string sheet_path = ooxml::worksheet_path(kFormat, i);
  p.add(sheet_path, content_type(RelationshipKind::kWorksheet),
        [&workbook = p.workbook, &plan = p.plan, &sheet, i, state = p.state, kept_sheet, sheet_path,
         value_metadata = p.value_metadata, links = p.links, numbering = p.numbering,
         attachments = std::move(attachments), relationships] {
          WorksheetWriteContext context;
          context.attachments = attachments;
          context.attachments.relationships = relationships.get();
          context.position = i;
          context.styles = &plan.styles;
          context.strings = &plan.strings;
          context.names = &workbook.named_ranges();
          context.used_range = &plan.used_ranges[i];
          context.shown_values = plan.shown_values[i];
          context.kept_save = state->save.get();
          context.kept = kept_sheet;
          context.path = sheet_path;
          context.value_metadata = value_metadata;
          context.links = numbering;
          WorksheetPart part = worksheet_part(sheet, context);
          return PartOutput{std::move(part.segments), {}, nullptr, {}};
        });
}

// The VML drawing of the sheet at `i`: its notes' boxes, its form controls
// and the shapes kept as read.
void plan_vml_part(Planning& p, std::size_t i, const std::string& path, const ooxml::SheetVmlIds& vml_ids,
                   bool has_notes, bool form) {
  const core::Worksheet& sheet = p.workbook.worksheets()[i];
  const KeptSheet* kept_sheet = p.kept ? p.kept->sheet(sheet.id()) : nullptr;
  const bool kept_shapes = kept_sheet && !kept_sheet->vml.empty();
  auto rel_ids = std::make_shared<std::unordered_map<std::string, std::string>>();
  if (kept_shapes) p.kept_vml_parts.push_back(KeptVmlPart{p.package.parts.size(), kept_sheet, rel_ids});
  p.add(path, content_type(RelationshipKind::kVmlDrawing),
        [&sheet, &workbook = p.workbook, ids = vml_ids, kept_sheet, kept_shapes, rel_ids, has_notes, form] {
          const core::ThemePalette& theme = ooxml::theme_colors_of(workbook);
          const std::string kept_markup =
              kept_shapes ? ooxml::kept_vml_markup(kept_sheet->vml, ids.kept, *rel_ids, has_notes, form)
                          : std::string();
          return ooxml::streamed_part([&sheet, ids, theme, kept_markup](const opc::ZipWriter::ByteSink& sink) {
            vml::write_vml_drawing_to(sheet, ids.blocks, theme, kept_markup, sink);
          });
        });
}

// The worksheet at `i` and the parts it names, in the order the sheet
// planner gives them.
void plan_worksheet(Planning& p, std::size_t i, const ooxml::SheetVmlIds& vml_ids) {
  const core::Worksheet& sheet = p.workbook.worksheets()[i];
  const KeptSheet* kept_sheet = p.kept ? p.kept->sheet(sheet.id()) : nullptr;
  const bool has_notes = sheet.drawings().comment_count() > 0;
  const SheetControlParts controls = plan_sheet_controls(sheet, p.next_control_part);
  if (controls.error && !p.out.error) p.out.error = controls.error;
  const bool kept_shapes = kept_sheet && !kept_sheet->vml.empty();
  const std::optional<SheetDrawingPart>& drawing = p.drawings->worksheets[i];

  ooxml::PlannedSheet planned{0, SheetPartNeeds{i, {}}, kept_sheet};
  SheetPartNeeds& needs = planned.needs;
  if (has_notes || !controls.parts.empty() || kept_shapes) needs.add(SheetPartKind::kVmlDrawing);
  if (has_notes) needs.add(SheetPartKind::kComments);
  for (const ControlPart& part : controls.parts) {
    needs.add(SheetPartKind::kControl, static_cast<std::uint32_t>(part.number));
  }
  if (drawing) needs.add(SheetPartKind::kDrawing, 0, drawing->path);
  for (std::string& target : ooxml::hyperlink_targets(sheet)) {
    needs.add(SheetPartKind::kHyperlink, 0, std::move(target));
  }
  for (const std::uint32_t number : p.plan.table_numbers[i]) needs.add(SheetPartKind::kTable, number);

  planned.part = p.package.parts.size();
  plan_worksheet_part(p, i, vml_ids, planned.relationships);
  std::size_t control = 0, table = 0;
  for (const ooxml::SheetPart& part : ooxml::plan_sheet_parts(kFormat, needs)) {
    switch (part.kind) {
      case SheetPartKind::kVmlDrawing:
        plan_vml_part(p, i, part.path, vml_ids, has_notes, !controls.parts.empty());
        break;
      case SheetPartKind::kComments:
        p.add(part.path, part.content_type, [&sheet] {
          return ooxml::streamed_part(
              [&sheet](const opc::ZipWriter::ByteSink& sink) { write_comments_part(sheet, sink); });
        });
        break;
      case SheetPartKind::kControl:
        p.add(part.path, part.content_type, [xml = controls.parts[control++].xml] { return whole(xml); });
        break;
      case SheetPartKind::kDrawing: ooxml::plan_sheet_drawing(p.package, *drawing); break;
      case SheetPartKind::kTable: {
        const core::Table& t = sheet.tables()[table++];
        p.table_parts.push_back(TablePart{p.package.parts.size(), &sheet, &t});
        const KeptTable* kept_table = kept_sheet ? kept_sheet->table(t.name) : nullptr;
        p.add(part.path, part.content_type, [&t, kept_table, links = p.links, numbering = p.numbering] {
          return whole(table_part_xml(t, kept_table, numbering));
        });
        break;
      }
      case SheetPartKind::kHyperlink:
      case SheetPartKind::kKept: break;
    }
  }
  p.sheets.push_back(std::move(planned));
}

// Every worksheet with its parts. The VML shapes of each sheet take ids
// from blocks of their own, those kept as read after the model's.
void plan_worksheets(Planning& p) {
  const std::vector<ooxml::SheetVmlIds> vml_ids = ooxml::plan_vml_ids(p.workbook);
  bool any_vml = false;
  for (std::size_t i = 0; i < vml_ids.size(); ++i) {
    any_vml = any_vml || vml::vml_shape_count(p.workbook.worksheets()[i]) + vml_ids[i].kept_count > 0;
  }
  if (any_vml) p.package.defaults.emplace_back("vml", content_type(RelationshipKind::kVmlDrawing));
  p.package.drawings = p.drawings;
  for (std::size_t i = 0; i < p.workbook.worksheet_count(); ++i) plan_worksheet(p, i, vml_ids[i]);
}

// What was kept from the package read: the relationships that lead to it
// from the package, the workbook, the VML drawings and the tables, and the
// parts themselves, written as they were.
void plan_kept(Planning& p) {
  auto save = std::make_shared<const KeptSave>(*p.kept, p.workbook, p.kind, ooxml::planned_paths(p.package, p.kept));
  p.state->save = save;
  p.package.kept = save;
  PlannedPart& book = p.package.parts[p.workbook_part];
  for (PartRelationship& r :
       save->relationships(book.path, p.kept->workbook_relationships, p.next_workbook_number, &p.kept_workbook_ids)) {
    book.relationships.push_back(std::move(r));
  }
  p.state->workbook = p.kept->workbook;
  for (std::vector<std::string>* list : {&p.state->workbook.before_properties, &p.state->workbook.before_names,
                                         &p.state->workbook.after_calculation}) {
    for (std::string& xml : *list) xml = renumbered(xml, p.kept_workbook_ids);
  }
  for (const KeptVmlPart& v : p.kept_vml_parts) {
    std::uint64_t vml_next = 1;
    PlannedPart& part = p.package.parts[v.part];
    part.relationships = save->relationships(part.path, v.sheet->vml.relationships, vml_next, v.ids.get());
  }
  for (const TablePart& t : p.table_parts) {
    const KeptSheet* kept_sheet = p.kept->sheet(t.sheet->id());
    const KeptTable* kept_table = kept_sheet ? kept_sheet->table(t.table->name) : nullptr;
    if (!kept_table) continue;
    std::uint64_t table_next = 1;
    PlannedPart& part = p.package.parts[t.part];
    part.relationships = save->relationships(part.path, kept_table->relationships, table_next);
  }
  const std::size_t first_kept = p.package.parts.size();
  ooxml::plan_kept_parts(p.package, *save);
  // A link kept as read has its relationships part like a new one, empty
  // for a DDE link.
  for (std::size_t i = first_kept; i < p.package.parts.size(); ++i) {
    PlannedPart& part = p.package.parts[i];
    if (part.content_type == kExternalLinkContentType) part.relationships_part = true;
  }
}

// The new links follow the kept ones in the workbook's list, which is
// written anew then.
void plan_link_references(Planning& p) {
  if (p.new_link_ids.empty()) return;
  std::vector<std::string>& markup = p.state->workbook.before_names;
  std::vector<std::string> ids;
  for (const std::string& id : p.kept_link_ids) {
    const auto it = p.kept_workbook_ids.find(id);
    ids.push_back(it != p.kept_workbook_ids.end() ? it->second : id);
  }
  ids.insert(ids.end(), p.new_link_ids.begin(), p.new_link_ids.end());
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

}  // namespace

XlsxPackagePlan plan_package(const core::Workbook& workbook, const bridge::SavePlan& plan, WorkbookPackageKind kind) {
  XlsxPackagePlan out;
  Planning p(workbook, plan, kind, out);
  p.value_metadata = writes_value_metadata(workbook, p.kept);
  p.metadata = plan.dynamic_arrays || p.value_metadata;
  // Charts refer to other workbooks' cells too.
  p.drawings = std::make_shared<const DrawingPackagePlan>(plan_drawing_parts(workbook, true));
  scan_external_links(p);
  plan_workbook_part(p);
  plan_workbook_wide_parts(p);
  plan_worksheets(p);
  // Chartsheets are XML parts of their own in this package.
  const ooxml::ChartsheetWriting chartsheets{kFormat, [&workbook](std::size_t c, bool has_drawing) {
                                               return chartsheet_part_xml(workbook.chartsheets()[c], has_drawing);
                                             }};
  ooxml::plan_kept_parts_and_charts(p.package, workbook, *p.drawings, chartsheets);
  if (p.kept) plan_kept(p);
  // Each worksheet's relationships, those kept from the package read among
  // them once the kept parts have their names.
  ooxml::number_planned_sheets(p.package, kFormat, p.sheets, p.state->save.get(),
                               [](const KeptSheet& sheet) { return sheet.relationships; });
  plan_link_references(p);
  // Without document properties other programs take the package for one a
  // program of their own kind did not write, and calculate it anew on open.
  ooxml::plan_document_properties(p.package, p.kept, workbook.properties);
  return out;
}

}  // namespace tabvell::xlsx
