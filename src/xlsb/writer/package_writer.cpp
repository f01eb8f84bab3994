#include <memory>
#include <unordered_map>

#include "bridge/save_plan.h"
#include "core/table.h"
#include "core/workbook.h"
#include "opc/part_kind.h"
#include "opc/zip.h"
#include "ooxml/link_paths.h"
#include "ooxml/remembered.h"
#include "ooxml/theme.h"
#include "ooxml/writer/drawing_parts.h"
#include "ooxml/writer/package_plan.h"
#include "ooxml/writer/sheet_parts.h"
#include "ooxml/writer/kept_parts.h"
#include "ooxml/sheet_objects.h"
#include "vml/vml_writer.h"
#include "xlsb/external_link_part.h"
#include "xlsb/writer/parts_writer.h"
#include "xlsb/writer/shared_strings_writer.h"
#include "xlsb/writer/styles_writer.h"
#include "xlsb/writer/workbook_writer.h"
#include "xlsb/writer/worksheet_writer.h"
#include "xlsb/writer/xlsb_writer.h"

namespace tabvell::xlsb {
namespace {

using opc::PackageFormat;
using opc::RelationshipKind;
using ooxml::PackagePlan;
using ooxml::PartOutput;
using ooxml::PartRelationship;
using ooxml::PlannedPart;
using ooxml::SheetPartKind;
constexpr PackageFormat kFormat = PackageFormat::kXlsb;

XlsbError package_error(const opc::PackageError& e) {
  if (e.kind() == opc::PackageError::Kind::Io) return XlsbError::Io(e.text()).with_code(e.code());
  if (e.kind() == opc::PackageError::Kind::Zip) return XlsbError::Zip(e.text()).with_code(e.code());
  return XlsbError::Zip(e.display()).with_code(e.code());
}

template <class T>
XlsbResult<T> checked(opc::PackageResult<T> r) {
  if (!r) return Err(package_error(r.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(r).value();
  }
}

std::string as_string(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string path_of(RelationshipKind kind) { return opc::conventional_part_path(kind, kFormat); }
std::string content_type(RelationshipKind kind) { return std::string(opc::part_content_type(kind, kFormat)); }

// A part that is one record stream.
PartOutput whole(const Bytes& bytes) { return ooxml::whole_part(as_string(bytes)); }

// What the producers of one save read: the save plan, the formula context
// and the fonts of the rich texts' runs, made before the first part and
// kept until the last is written.
struct XlsbSave {
  const core::Workbook& workbook;
  bridge::SavePlan plan;
  XlsbFormulaPlan formulas;
  RunFonts run_fonts;
  // Written with the styles part, which comes before the shared strings.
  std::vector<std::uint16_t> run_font_ids;
  // The VML shapes of each sheet take ids from blocks of their own, those
  // kept as read after the model's.
  std::vector<ooxml::SheetVmlIds> vml_ids;
  // What the package read kept, and what of it the save writes (made once
  // every part the writer makes has its name).
  const ooxml::KeptPackage* kept = nullptr;
  std::shared_ptr<const ooxml::KeptSave> kept_save;
  // The worksheets planned, whose relationships are numbered last.
  std::vector<ooxml::PlannedSheet> sheets;

  explicit XlsbSave(const core::Workbook& book)
      : workbook(book), plan(bridge::plan_save(book, ooxml::remembered_styles_extras(book))) {
    bridge::warn_left_out(plan);
    bridge::add_spilled_texts(plan.strings, workbook);
    bridge::add_rich_texts(plan.strings, workbook);
    formulas = plan_xlsb_formulas(workbook, plan);
    run_fonts = collect_run_fonts(plan.strings);
    vml_ids = ooxml::plan_vml_ids(workbook);
    kept = ooxml::remembered_kept_package(workbook);
  }

  const ooxml::KeptSheet* kept_sheet(std::size_t index) const {
    return kept ? kept->sheet(workbook.worksheets()[index].id()) : nullptr;
  }
};

// Whether the chartsheet at `index` is the workbook's selected sheet.
bool chartsheet_selected(const bridge::SavePlan& plan, std::size_t index) {
  bool selected = false;
  for (std::size_t p = 0; p < plan.order.size(); ++p) {
    const core::SheetSlot& slot = plan.order[p];
    if (slot.slot_type != core::SheetKind::Worksheet && slot.index == index) selected = p == plan.active_tab;
  }
  return selected;
}

// The parts the worksheet at `index` names (its tables, notes, VML drawing
// and drawing part: `drawing`, which lives in the package's drawing plan,
// null when the sheet has none) and what its records name them by.
ooxml::SheetPartNeeds sheet_needs(const XlsbSave& save, std::size_t index, bool comments, bool vml,
                                  const ooxml::SheetDrawingPart* drawing) {
  ooxml::SheetPartNeeds needs{index, {}};
  const core::Worksheet& sheet = save.workbook.worksheets()[index];
  for (std::string& target : detail::hyperlink_targets(sheet)) {
    needs.add(SheetPartKind::kHyperlink, 0, std::move(target));
  }
  for (const std::uint32_t number : save.plan.table_numbers[index]) needs.add(SheetPartKind::kTable, number);
  if (comments) needs.add(SheetPartKind::kComments);
  if (vml) needs.add(SheetPartKind::kVmlDrawing);
  if (drawing) needs.add(SheetPartKind::kDrawing, 0, drawing->path);
  return needs;
}

// The VML drawing of the sheet at `index` whose shapes kept as read name
// their images by the relationships the save gives the kept parts.
PlannedPart kept_vml_part(XlsbSave& save, std::size_t index, const ooxml::SheetPart& part) {
  const core::Worksheet& sheet = save.workbook.worksheets()[index];
  const ooxml::KeptSheet* kept = save.kept_sheet(index);
  const ooxml::SheetVmlIds& vml_ids = save.vml_ids[index];
  auto produce = [&save, &sheet, kept, path = part.path, &vml_ids] {
    std::unordered_map<std::string, std::string> ids;
    std::uint64_t next = 1;
    PartOutput out;
    if (save.kept_save) out.relationships = save.kept_save->relationships(path, kept->vml.relationships, next, &ids);
    const std::size_t notes = sheet.drawings().comment_count();
    const std::string markup =
        ooxml::kept_vml_markup(kept->vml, vml_ids.kept, ids, notes > 0, vml::vml_shape_count(sheet) > notes);
    out.segments.push_back(vml::write_vml_drawing(sheet, vml_ids.blocks, ooxml::theme_colors_of(save.workbook), markup)
                               .value_or(std::string()));
    return out;
  };
  return PlannedPart{part.path, part.content_type, {}, std::move(produce)};
}

// The worksheet part at `index`, which writes the relationship ids planned
// for it.
PlannedPart worksheet_part(XlsbSave& save, std::size_t index,
                           std::shared_ptr<const ooxml::SheetRelationshipPlan> relationships) {
  const core::Worksheet& sheet = save.workbook.worksheets()[index];
  auto in = std::make_shared<WorksheetWriteInputs>();
  in->index = index;
  in->position = save.plan.worksheet_positions[index];
  in->plan = &save.plan;
  in->formulas = &save.formulas;
  in->kept = save.kept_sheet(index);
  in->kept_shape_ids = save.vml_ids[index].kept;
  in->relationships = relationships.get();
  return PlannedPart{ooxml::worksheet_path(kFormat, index), content_type(RelationshipKind::kWorksheet), {},
                     [&sheet, in, relationships] {
                       WorksheetPartOut part = write_xlsb_worksheet(sheet, *in);
                       PartOutput out;
                       out.segments.reserve(part.segments.size());
                       for (Bytes& s : part.segments) {
                         out.segments.push_back(as_string(s));
                         Bytes().swap(s);
                       }
                       return out;
                     }};
}

// The worksheet at `index` with the parts it names, in the order the sheet
// planner gives them; its relationships are numbered once the kept parts
// have their names.
void plan_worksheet(PackagePlan& package, XlsbSave& save, std::size_t index, const ooxml::SheetDrawingPart* drawing) {
  const core::Worksheet& sheet = save.workbook.worksheets()[index];
  const ooxml::KeptSheet* kept = save.kept_sheet(index);
  const bool kept_shapes = kept && !kept->vml.empty();
  const bool comments = sheet.drawings().comment_count() > 0;
  // The notes' boxes and the form controls (or, when the sheet keeps shapes
  // as read, those too), made when the part is written.
  const bool vml = kept_shapes || vml::vml_shape_count(sheet) > 0;
  ooxml::PlannedSheet planned{package.parts.size(),
                              sheet_needs(save, index, comments, vml, drawing), kept};
  package.parts.push_back(worksheet_part(save, index, planned.relationships));
  std::size_t table = 0;
  for (const ooxml::SheetPart& part : ooxml::plan_sheet_parts(kFormat, planned.needs)) {
    switch (part.kind) {
      case SheetPartKind::kTable:
        package.parts.push_back(PlannedPart{part.path, part.content_type, {},
                                            [t = &sheet.tables()[table++], formulas = &save.formulas.context,
                                             position = save.plan.worksheet_positions[index]] {
                                              return whole(write_xlsb_table(*t, *formulas, position));
                                            }});
        break;
      case SheetPartKind::kComments:
        // Made when written, as the VML drawing is.
        package.parts.push_back(PlannedPart{part.path, part.content_type, {},
                                            [&sheet] { return whole(write_xlsb_comments(sheet).value_or(Bytes())); }});
        break;
      case SheetPartKind::kVmlDrawing:
        if (kept_shapes) {
          package.parts.push_back(kept_vml_part(save, index, part));
        } else {
          const vml::VmlIdBlocks blocks = save.vml_ids[index].blocks;
          package.parts.push_back(PlannedPart{part.path, part.content_type, {}, [&sheet, blocks, &save] {
            return ooxml::streamed_part([&sheet, blocks, &save](const opc::ZipWriter::ByteSink& sink) {
              vml::write_vml_drawing_to(sheet, blocks, ooxml::theme_colors_of(save.workbook), {}, sink);
            });
          }});
        }
        break;
      case SheetPartKind::kDrawing: ooxml::plan_sheet_drawing(package, *drawing); break;
      case SheetPartKind::kControl:
      case SheetPartKind::kHyperlink:
      case SheetPartKind::kKept: break;
    }
  }
  save.sheets.push_back(std::move(planned));
}

// The workbook part with its relationships (the sheets, the workbook-wide
// parts, then the linked books' parts), and the linked books' parts, each
// with its relationship to the book's path.
void plan_workbook_part(PackagePlan& package, XlsbSave& save) {
  const std::string workbook_path = path_of(RelationshipKind::kOfficeDocument);
  // The shared strings part is written also when it holds no text (below),
  // so the workbook always names it: a part no relationship names is one
  // other readers report as damage.
  std::vector<PartRelationship> book = ooxml::workbook_relationships(save.plan, kFormat, true);
  auto ids = std::make_shared<WorkbookRelationshipIds>();
  for (std::size_t p = 0; p < save.plan.order.size(); ++p) ids->sheets.push_back(book[p].id);
  std::vector<PlannedPart> links;
  for (std::size_t k = 0; k < save.formulas.external_books.size(); ++k) {
    const std::string path = ooxml::external_link_path(kFormat, k + 1);
    ids->links.push_back(ooxml::relationship_id(book.size() + 1));
    book.push_back(PartRelationship{ids->links.back(), std::string(ooxml::kExternalLinkRelationship),
                                    ooxml::relative_target(workbook_path, path), false});
    const core::ExternalBook& linked = save.formulas.external_books[k];
    std::vector<PartRelationship> book_path;
    if (!linked.path.empty() && linked.kind == core::ExternalLinkKind::Book) {
      book_path.push_back(PartRelationship{ooxml::external_link_book_id(),
                                           std::string(ooxml::kExternalLinkPathRelationship),
                                           ooxml::target_of_book_path(linked.path), true});
    }
    links.push_back(PlannedPart{path, std::string(kExternalLinkContentType), std::move(book_path), [&save, k] {
                                  return whole(write_xlsb_external_link(save.formulas.external_books[k],
                                                                        save.formulas.external_definitions[k]));
                                }});
  }
  package.package_relationships.push_back(ooxml::workbook_package_relationship(kFormat));
  package.parts.push_back(PlannedPart{workbook_path, content_type(RelationshipKind::kOfficeDocument), std::move(book),
                                      [&save, ids] {
                                        return whole(
                                            write_xlsb_workbook(save.workbook, save.plan, save.formulas, *ids));
                                      }});
  for (PlannedPart& p : links) package.parts.push_back(std::move(p));
}

// The styles, shared strings and theme.
void plan_workbook_wide_parts(PackagePlan& package, XlsbSave& save) {
  package.parts.push_back(PlannedPart{path_of(RelationshipKind::kStyles), content_type(RelationshipKind::kStyles), {},
                                      [&save] {
                                        XlsbStylesPart styles =
                                            write_xlsb_styles(save.plan.styles, save.run_fonts.fonts);
                                        save.run_font_ids = std::move(styles.run_font_ids);
                                        return whole(styles.bytes);
                                      }});
  // Written also when it holds no text, as the format has always had it.
  package.parts.push_back(PlannedPart{path_of(RelationshipKind::kSharedStrings),
                                      content_type(RelationshipKind::kSharedStrings),
                                      {},
                                      [&save] {
                                        return whole(write_xlsb_shared_strings(save.plan.strings, save.run_fonts,
                                                                               save.run_font_ids));
                                      }});
  package.parts.push_back(PlannedPart{path_of(RelationshipKind::kTheme), content_type(RelationshipKind::kTheme), {},
                                      [&workbook = save.workbook] {
                                        return ooxml::whole_part(std::string(ooxml::theme_part_text(workbook)));
                                      }});
}

// The parts of the package in the order they are written: the workbook,
// styles, shared strings and theme, each worksheet with its parts, the
// charts and chartsheets, the parts kept from the package read and the
// document properties.
PackagePlan plan_xlsb_package(XlsbSave& save) {
  const core::Workbook& workbook = save.workbook;
  const bridge::SavePlan& plan = save.plan;
  PackagePlan package;
  // The drawings without form controls: their faces are in the VML drawing.
  auto drawings = std::make_shared<const ooxml::DrawingPackagePlan>(ooxml::plan_drawing_parts(workbook));
  package.drawings = drawings;
  plan_workbook_part(package, save);
  plan_workbook_wide_parts(package, save);
  for (std::size_t i = 0; i < workbook.worksheet_count(); ++i) {
    const bool drawn = i < drawings->worksheets.size() && drawings->worksheets[i];
    plan_worksheet(package, save, i, drawn ? &*drawings->worksheets[i] : nullptr);
  }
  // The chartsheet parts are record streams.
  const ooxml::ChartsheetWriting chartsheets{kFormat, [&workbook, &plan](std::size_t c, bool has_drawing) {
                                               return as_string(write_xlsb_chartsheet(
                                                   workbook.chartsheets()[c], chartsheet_selected(plan, c),
                                                   has_drawing));
                                             }};
  ooxml::plan_kept_parts_and_charts(package, workbook, *drawings, chartsheets);
  // The parts the package read related to itself (the document properties,
  // ...) go back as they were, and so do those of the sheets' objects.
  const ooxml::KeptPackage* kept = save.kept;
  if (kept) {
    save.kept_save = std::make_shared<const ooxml::KeptSave>(*kept, workbook, opc::WorkbookPackageKind::MacroEnabled,
                                                             ooxml::planned_paths(package, kept),
                                                             ooxml::KeptScope::kSheetObjects);
    package.kept = save.kept_save;
    ooxml::plan_kept_parts(package, *package.kept);
  }
  // Each worksheet's relationships, those to the objects it kept from the
  // package read last; the records of the binary parts name no other kept
  // part.
  ooxml::number_planned_sheets(package, kFormat, save.sheets, save.kept_save.get(), &ooxml::object_relationships);
  ooxml::plan_document_properties(package, kept, workbook.properties);
  return package;
}

XlsbResult<void> write_package(opc::ZipWriter& zip, const core::Workbook& workbook) {
  XlsbSave save(workbook);
  const PackagePlan package = plan_xlsb_package(save);
  if (package.drawings->error) return Err(XlsbError::Io(*package.drawings->error));
  return checked(ooxml::write_planned_package(zip, package));
}

}  // namespace

XlsbResult<std::string> write_xlsb_bytes(const core::Workbook& workbook) {
  TABVELL_TRY(zip, checked(opc::ZipWriter::to_memory()));
  TABVELL_TRY_VOID(write_package(zip, workbook));
  TABVELL_TRY_VOID(checked(zip.close()));
  return zip.take_bytes();
}

}  // namespace tabvell::xlsb
