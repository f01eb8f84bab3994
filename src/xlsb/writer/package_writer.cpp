#include <memory>
#include <unordered_map>

#include "bridge/save_plan.h"
#include "core/table.h"
#include "core/workbook.h"
#include "opc/part_kind.h"
#include "opc/zip.h"
#include "ooxml/remembered.h"
#include "ooxml/theme.h"
#include "ooxml/writer/package_plan.h"
#include "ooxml/writer/sheet_parts.h"
#include "ooxml/writer/kept_parts.h"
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
using ooxml::PackagePlan;
using ooxml::PartOutput;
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
  // What the save writes of the parts kept from the package read.
  std::shared_ptr<const ooxml::KeptSave> kept_save;

  explicit XlsbSave(const core::Workbook& book)
      : workbook(book), plan(bridge::plan_save(book, ooxml::remembered_styles_extras(book))) {
    bridge::warn_left_out(plan, ooxml::kept_from_package(workbook));
    bridge::add_spilled_texts(plan.strings, workbook);
    bridge::add_rich_texts(plan.strings, workbook);
    formulas = plan_xlsb_formulas(workbook, plan);
    run_fonts = collect_run_fonts(plan.strings);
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

// The VML drawing of a sheet whose shapes kept as read name their images by
// the relationships the save gives the kept parts.
PartOutput kept_vml_part(const XlsbSave& save, const core::Worksheet& sheet, const ooxml::WorksheetRequest& in,
                         const std::string& path) {
  std::unordered_map<std::string, std::string> ids;
  std::uint64_t next = 1;
  PartOutput out;
  if (save.kept_save) out.relationships = save.kept_save->relationships(path, in.kept->vml.relationships, next, &ids);
  const std::size_t notes = sheet.drawings().comment_count();
  const std::string markup =
      ooxml::kept_vml_markup(in.kept->vml, in.vml_ids->kept, ids, notes > 0, vml::vml_shape_count(sheet) > notes);
  out.segments.push_back(vml::write_vml_drawing(sheet, in.vml_ids->blocks, ooxml::theme_colors_of(save.workbook),
                                                markup)
                             .value_or(std::string()));
  return out;
}

// The bytes of the parts the package planner plans: record streams, but for
// the theme, the VML drawings and what the planner makes itself.
class XlsbParts final : public ooxml::PackageParts {
 public:
  explicit XlsbParts(XlsbSave& save) : save_(save) {}

  void prepare(PackagePlan&) override {}

  ooxml::LinkParts links() override {
    ooxml::LinkParts out{std::string(kExternalLinkContentType), {}};
    for (const core::ExternalBook& linked : save_.formulas.external_books) {
      const bool book = !linked.path.empty() && linked.kind == core::ExternalLinkKind::Book;
      out.books.push_back(book ? std::optional<std::string>(linked.path) : std::nullopt);
    }
    return out;
  }

  ooxml::PartProducer workbook(std::shared_ptr<const ooxml::WorkbookRelationshipIds> ids) override {
    return [&save = save_, ids] {
      return whole(write_xlsb_workbook(save.workbook, save.plan, save.formulas, *ids));
    };
  }

  ooxml::PartProducer link(std::size_t k) override {
    return [&save = save_, k] {
      return whole(write_xlsb_external_link(save.formulas.external_books[k], save.formulas.external_definitions[k]));
    };
  }

  ooxml::PartProducer book_part(ooxml::BookPartKind kind) override {
    switch (kind) {
      case ooxml::BookPartKind::kStyles:
        return [&save = save_] {
          XlsbStylesPart styles = write_xlsb_styles(save.plan.styles, save.run_fonts.fonts);
          save.run_font_ids = std::move(styles.run_font_ids);
          return whole(styles.bytes);
        };
      case ooxml::BookPartKind::kSharedStrings:
        return [&save = save_] {
          return whole(write_xlsb_shared_strings(save.plan.strings, save.run_fonts, save.run_font_ids));
        };
      case ooxml::BookPartKind::kTheme:
        return [&workbook = save_.workbook] {
          return ooxml::whole_part(std::string(ooxml::theme_part_text(workbook)));
        };
      case ooxml::BookPartKind::kMetadata: break;  // not in this format
    }
    return {};
  }

  // The worksheet part, which writes the relationship ids planned for it.
  ooxml::PartProducer worksheet(const ooxml::WorksheetRequest& request) override {
    const core::Worksheet& sheet = save_.workbook.worksheets()[request.sheet];
    auto in = std::make_shared<WorksheetWriteInputs>();
    in->index = request.sheet;
    in->position = save_.plan.worksheet_positions[request.sheet];
    in->plan = &save_.plan;
    in->formulas = &save_.formulas;
    in->kept = request.kept;
    in->kept_shape_ids = request.vml_ids->kept;
    in->relationships = request.relationships.get();
    return [&sheet, in, relationships = request.relationships] {
      WorksheetPartOut part = write_xlsb_worksheet(sheet, *in);
      PartOutput out;
      out.segments.reserve(part.segments.size());
      for (Bytes& s : part.segments) {
        out.segments.push_back(as_string(s));
        Bytes().swap(s);
      }
      return out;
    };
  }

  ooxml::PartProducer sheet_part(const ooxml::SheetPartRequest& request) override {
    const ooxml::WorksheetRequest& in = *request.sheet;
    const core::Worksheet& sheet = save_.workbook.worksheets()[in.sheet];
    switch (request.part->kind) {
      case SheetPartKind::kTable:
        return [t = &sheet.tables()[request.position], formulas = &save_.formulas.context,
                position = save_.plan.worksheet_positions[in.sheet]] {
          return whole(write_xlsb_table(*t, *formulas, position));
        };
      case SheetPartKind::kComments:
        return [&sheet] { return whole(write_xlsb_comments(sheet).value_or(Bytes())); };
      case SheetPartKind::kVmlDrawing:
        // The notes' boxes and the form controls, and the shapes kept as read.
        if (in.kept && !in.kept->vml.empty()) {
          return [&save = save_, &sheet, in, path = request.part->path] {
            return kept_vml_part(save, sheet, in, path);
          };
        }
        return [&sheet, ids = in.vml_ids->blocks, &workbook = save_.workbook] {
          return ooxml::streamed_part([&sheet, ids, &workbook](const opc::ZipWriter::ByteSink& sink) {
            vml::write_vml_drawing_to(sheet, ids, ooxml::theme_colors_of(workbook), {}, sink);
          });
        };
      case SheetPartKind::kControl:    // not in this format: the controls live in the VML drawing
      case SheetPartKind::kDrawing:    // planned with its pictures and charts
      case SheetPartKind::kHyperlink:  // no part
      case SheetPartKind::kKept: break;
    }
    return {};
  }

  // The chartsheet parts are record streams.
  ooxml::PartProducer chartsheet(std::size_t index, bool has_drawing) override {
    return [&sheet = save_.workbook.chartsheets()[index], selected = chartsheet_selected(save_.plan, index),
            has_drawing] { return whole(write_xlsb_chartsheet(sheet, selected, has_drawing)); };
  }

  // The workbook part leads to the VBA project the package read held.
  void plan_kept(PackagePlan& package, const ooxml::KeptSave& save, ooxml::PlannedWorkbook& book) override {
    save_.kept_save = package.kept;
    ooxml::PlannedPart& part = package.parts[book.part];
    for (ooxml::PartRelationship& r : save.relationships(
             part.path, ooxml::macro_relationships(save.kept().workbook_relationships), book.next_number)) {
      part.relationships.push_back(std::move(r));
    }
  }

  void planned(PackagePlan&, const ooxml::PlannedWorkbook&) override {}

 private:
  XlsbSave& save_;
};

XlsbResult<void> write_package(opc::ZipWriter& zip, const core::Workbook& workbook) {
  XlsbSave save(workbook);
  XlsbParts parts(save);
  // A binary package holds macros: those the package read kept stay.
  const PackagePlan package = ooxml::plan_package(
      ooxml::PackageSave{workbook, save.plan, kFormat, opc::WorkbookPackageKind::MacroEnabled}, parts);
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
