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
#include "vml/vml_writer.h"
#include "xlsb/external_link_part.h"
#include "xlsb/writer/parts_writer.h"
#include "xlsb/writer/shared_strings_writer.h"
#include "xlsb/writer/styles_writer.h"
#include "xlsb/writer/workbook_writer.h"
#include "xlsb/writer/worksheet_writer.h"
#include "xlsb/writer/writer.h"

namespace tabvell::xlsb {
namespace {

using opc::PackageFormat;
using opc::RelationshipKind;
using ooxml::PackagePlan;
using ooxml::PartOutput;
using ooxml::PartRelationship;
using ooxml::PlannedPart;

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

std::string path_of(RelationshipKind kind, std::size_t number = 1) {
  return opc::conventional_part_path(kind, PackageFormat::kXlsb, static_cast<std::uint32_t>(number));
}
std::string content_type(RelationshipKind kind) {
  return std::string(opc::part_content_type(kind, PackageFormat::kXlsb));
}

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

  explicit XlsbSave(const core::Workbook& book)
      : workbook(book), plan(bridge::plan_save(book, ooxml::remembered_styles_extras(book))) {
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

// The worksheet at `index` with the parts that belong to it: its tables,
// notes (their texts in the comments part, their boxes in the VML drawing)
// and drawing part (`drawing`, which lives in the package's drawing plan;
// null when the sheet has none). Its relationships come from its writer,
// which gives each of them its id.
void plan_worksheet(PackagePlan& package, XlsbSave& save, std::size_t index, const ooxml::SheetDrawingPart* drawing) {
  const core::Worksheet& sheet = save.workbook.worksheets()[index];
  auto in = std::make_shared<WorksheetWriteInputs>();
  in->index = index;
  in->position = save.plan.worksheet_positions[index];
  in->plan = &save.plan;
  in->formulas = &save.formulas;
  std::vector<PlannedPart> parts;
  const std::vector<std::uint32_t>& tables = save.plan.table_numbers[index];
  for (std::size_t k = 0; k < tables.size(); ++k) {
    parts.push_back(PlannedPart{path_of(RelationshipKind::kTable, tables[k]), content_type(RelationshipKind::kTable),
                                {}, [table = &sheet.tables()[k], formulas = &save.formulas.context, position = in->position] {
                                  return whole(write_xlsb_table(*table, *formulas, position));
                                }});
    in->table_targets.push_back("../" + parts.back().path.substr(opc::kWorkbookFolder.size()));
  }
  if (auto comments = write_xlsb_comments(sheet)) {
    parts.push_back(PlannedPart{path_of(RelationshipKind::kComments, index + 1),
                                content_type(RelationshipKind::kComments),
                                {},
                                [bytes = std::make_shared<const Bytes>(std::move(*comments))] {
                                  return whole(*bytes);
                                }});
    in->has_comments = true;
  }
  // The VML drawing: the notes' boxes and the form controls, then the
  // shapes kept as read, which name their images by the relationships the
  // save gives the kept parts.
  const ooxml::KeptSheet* kept = save.kept_sheet(index);
  const ooxml::SheetVmlIds& vml_ids = save.vml_ids[index];
  if (kept && !kept->vml.empty()) {
    const std::string path = path_of(RelationshipKind::kVmlDrawing, index + 1);
    auto produce = [&save, &sheet, kept, path, &vml_ids] {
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
    parts.push_back(PlannedPart{path, content_type(RelationshipKind::kVmlDrawing), {}, std::move(produce)});
    in->has_vml = true;
  } else if (auto vml = vml::write_vml_drawing(sheet, vml_ids.blocks, ooxml::theme_colors_of(save.workbook))) {
    parts.push_back(PlannedPart{path_of(RelationshipKind::kVmlDrawing, index + 1),
                                content_type(RelationshipKind::kVmlDrawing),
                                {},
                                [text = std::make_shared<const std::string>(std::move(*vml))] {
                                  return ooxml::whole_part(*text);
                                }});
    in->has_vml = true;
  }
  in->kept = kept;
  in->kept_shape_ids = vml_ids.kept;
  if (drawing) in->drawing_target = "../" + drawing->path.substr(opc::kWorkbookFolder.size());
  in->path = path_of(RelationshipKind::kWorksheet, index + 1);
  package.parts.push_back(PlannedPart{in->path,
                                      content_type(RelationshipKind::kWorksheet),
                                      {},
                                      [&sheet, &save, in] {
                                        in->kept_save = save.kept_save.get();
                                        WorksheetPartOut part = write_xlsb_worksheet(sheet, *in);
                                        PartOutput out;
                                        out.segments.reserve(part.segments.size());
                                        for (Bytes& s : part.segments) {
                                          out.segments.push_back(as_string(s));
                                          Bytes().swap(s);
                                        }
                                        for (SheetRelationship& r : part.relationships) {
                                          out.relationships.push_back(PartRelationship{
                                              std::move(r.id), std::move(r.type), std::move(r.target), r.external});
                                        }
                                        return out;
                                      }});
  for (PlannedPart& p : parts) package.parts.push_back(std::move(p));
  if (drawing) ooxml::plan_sheet_drawing(package, *drawing);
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

  const std::string workbook_path = path_of(RelationshipKind::kOfficeDocument);
  const std::string_view document = opc::relationship_type_uri(RelationshipKind::kOfficeDocument);
  package.package_relationships.push_back(
      PartRelationship{ooxml::relationship_id(1), std::string(document), workbook_path, false});
  // The shared strings part is written also when it holds no text (below),
  // so the workbook always names it: a part no relationship names is one
  // other readers report as damage.
  std::vector<PartRelationship> book = ooxml::workbook_relationships(plan, PackageFormat::kXlsb, true);
  // The linked books' parts, each with its relationship to the book's path.
  std::vector<PlannedPart> links;
  for (std::size_t k = 0; k < save.formulas.external_books.size(); ++k) {
    const std::string name = "externalLinks/externalLink" + std::to_string(k + 1) + ".bin";
    book.push_back(PartRelationship{external_link_relationship_id(plan.order.size(), k),
                                    std::string(ooxml::kExternalLinkRelationship), name, false});
    const core::ExternalBook& linked = save.formulas.external_books[k];
    std::vector<PartRelationship> path;
    if (!linked.path.empty() && linked.kind == core::ExternalLinkKind::Book) {
      path.push_back(PartRelationship{ooxml::relationship_id(1), std::string(ooxml::kExternalLinkPathRelationship),
                                      ooxml::target_of_book_path(linked.path), true});
    }
    links.push_back(PlannedPart{std::string(opc::kWorkbookFolder) + name, std::string(kExternalLinkContentType),
                                std::move(path), [&save, k] {
                                  return whole(write_xlsb_external_link(save.formulas.external_books[k],
                                                                        save.formulas.external_definitions[k]));
                                }});
  }
  package.parts.push_back(PlannedPart{workbook_path, content_type(RelationshipKind::kOfficeDocument), std::move(book),
                                      [&workbook, &save] {
                                        return whole(write_xlsb_workbook(workbook, save.plan, save.formulas));
                                      }});
  for (PlannedPart& p : links) package.parts.push_back(std::move(p));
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
                                      [&workbook] {
                                        return ooxml::whole_part(std::string(ooxml::theme_part_text(workbook)));
                                      }});

  for (std::size_t i = 0; i < workbook.worksheet_count(); ++i) {
    const bool drawn = i < drawings->worksheets.size() && drawings->worksheets[i];
    plan_worksheet(package, save, i, drawn ? &*drawings->worksheets[i] : nullptr);
  }
  // The chartsheet parts are record streams.
  const ooxml::ChartsheetWriting chartsheets{PackageFormat::kXlsb, [&workbook, &plan](std::size_t c, bool) {
                                               return as_string(write_xlsb_chartsheet(
                                                   workbook.chartsheets()[c], chartsheet_selected(plan, c)));
                                             }};
  ooxml::plan_kept_parts_and_charts(package, workbook, *drawings, chartsheets);
  // The parts the package read related to itself (the document properties,
  // ...) go back as they were, and so do those of the sheets' objects; the
  // records of the binary parts name no other kept part.
  const ooxml::KeptPackage* kept = save.kept;
  if (kept) {
    save.kept_save = std::make_shared<const ooxml::KeptSave>(*kept, workbook, opc::WorkbookPackageKind::MacroEnabled,
                                                             ooxml::planned_paths(package, kept),
                                                             ooxml::KeptScope::kSheetObjects);
    package.kept = save.kept_save;
    ooxml::plan_kept_parts(package, *package.kept);
  }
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
