#include "xlsx/writer/package_plan.h"

#include <unordered_map>


#include "bridge/formula_texts.h"
#include "core/drawing/sheet_drawings.h"
#include "drawingml/chart/chart_writer.h"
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

using ooxml::KeptPackage;
using ooxml::KeptSave;
using ooxml::KeptSheet;
using ooxml::KeptTable;
using ooxml::KeptWorkbookMarkup;
using ooxml::SheetDrawingPart;
using ooxml::kept_package_of;
using ooxml::renumbered;
using ooxml::theme_part_text;
namespace {

PartOutput whole(std::string bytes) { return ooxml::whole_part(std::move(bytes)); }

using ooxml::SheetPartKind;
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

bool writes_value_metadata(const core::Workbook& workbook, const KeptPackage* kept) {
  if (!kept || !kept->metadata) return false;
  for (const core::Worksheet& sheet : workbook.worksheets()) {
    const KeptSheet* s = kept->sheet(sheet.id());
    if (s && !s->value_metadata.empty()) return true;
  }
  return false;
}

// The bytes of the parts the package planner plans, and what this package
// keeps beyond the sheets' objects: the workbook's relationships to the
// parts kept from the package read, the markup that names them, and the
// links to other workbooks kept as read.
class XlsxParts final : public ooxml::PackageParts {
 public:
  XlsxParts(const core::Workbook& book, const bridge::SavePlan& save_plan, std::optional<XlsxError>& error)
      : workbook_(book), plan_(save_plan), kept_(kept_package_of(book)), error_(error) {
    value_metadata_ = writes_value_metadata(workbook_, kept_);
  }

  // Cells whose value the kept cell metadata gives (pictures in cells) keep
  // it when the save writes that metadata.
  bool metadata() const { return plan_.dynamic_arrays || value_metadata_; }

  // The other workbooks formulas, names and charts name: the links kept
  // from the package read keep their numbers, each book named by a path
  // none of them has gets a link of its own after them; charts then store
  // their formulas with the books' numbers.
  void prepare(PackagePlan& package) override {
    if (kept_) {
      for (const std::string& markup : kept_->workbook.before_names) {
        if (auto ids = external_reference_ids(markup)) kept_link_ids_ = std::move(*ids);
      }
    }
    auto links = std::make_shared<ExternalLinks>(workbook_, kept_link_ids_.size());
    for (const core::Worksheet& sheet : workbook_.worksheets()) {
      bridge::for_each_formula_text(sheet, [&](std::string_view text, bool) { links->scan(text); });
      for (const core::Table& table : sheet.tables()) {
        for (const core::TableColumn& c : table.columns) {
          if (c.calculated_column_formula) links->scan(*c.calculated_column_formula);
          if (c.totals_row_formula) links->scan(*c.totals_row_formula);
        }
      }
    }
    for (const bridge::PlannedName& name : plan_.names) links->scan(name.name->refers_to);
    auto scan_chart = [&](const core::Chart* chart) {
      if (chart) core::for_each_chart_formula(*chart, [&](std::string_view text) { links->scan(text); });
    };
    for (const std::optional<SheetDrawingPart>& drawing : package.drawings->worksheets) {
      if (!drawing) continue;
      for (const auto& [chart, number] : drawing->charts) scan_chart(chart);
    }
    for (const core::ChartSheet& sheet : workbook_.chartsheets()) scan_chart(sheet.chart.as<core::Chart>());
    links_ = links;
    numbering_ = links->kept() + links->written().size() > 0 ? links.get() : nullptr;
    if (numbering_) {
      package.chart_formulas = std::make_shared<const drawingml::ChartFormulaText>(
          [links](std::string_view text) -> std::optional<std::string> {
            std::string out;
            if (!links->renumber(text, out)) return std::nullopt;
            return out;
          });
    }
  }

  // A DDE link names its program in the part itself.
  ooxml::LinkParts links() override {
    ooxml::LinkParts out{std::string(kExternalLinkContentType), {}};
    for (const core::ExternalBook& book : links_->written()) {
      out.books.push_back(book.kind == core::ExternalLinkKind::Book ? std::optional<std::string>(book.path)
                                                                    : std::nullopt);
    }
    return out;
  }

  ooxml::PartProducer workbook(std::shared_ptr<const ooxml::WorkbookRelationshipIds>) override {
    return [&workbook = workbook_, &plan = plan_, state = state_, links = links_, numbering = numbering_] {
      return whole(workbook_part_xml(workbook, plan, &state->workbook, numbering));
    };
  }

  ooxml::PartProducer link(std::size_t i) override {
    return [links = links_, i] { return whole(external_link_part_xml(links->written()[i])); };
  }

  ooxml::PartProducer book_part(ooxml::BookPartKind kind) override {
    const bridge::SavePlan& plan = plan_;
    const KeptPackage* kept = kept_;
    switch (kind) {
      case ooxml::BookPartKind::kStyles:
        return [&plan, kept] { return whole(write_styles_part(plan.styles, kept ? &kept->styles : nullptr)); };
      case ooxml::BookPartKind::kTheme:
        return [&workbook = workbook_] { return whole(std::string(theme_part_text(workbook))); };
      case ooxml::BookPartKind::kSharedStrings: return [&plan] { return whole(shared_strings_part(plan.strings)); };
      case ooxml::BookPartKind::kMetadata:
        return [&plan, kept, value_metadata = value_metadata_] {
          return whole(value_metadata ? metadata_part_xml(plan.dynamic_arrays, *kept->metadata)
                                      : metadata_part_xml());
        };
    }
    return {};
  }

  // The worksheet part; the form controls' parts of the sheet are made
  // here, so that a control the format cannot hold fails the save before
  // anything is written.
  ooxml::PartProducer worksheet(const ooxml::WorksheetRequest& request) override {
    const std::size_t i = request.sheet;
    const core::Worksheet& sheet = workbook_.worksheets()[i];
    std::uint64_t next_control = request.first_control;
    controls_ = plan_sheet_controls(sheet, next_control);
    if (controls_.error && !error_) error_ = controls_.error;
    SheetAttachments attachments;
    attachments.vml_ids = request.vml_ids->blocks;
    attachments.kept_shape_ids = request.vml_ids->kept;
    return [&workbook = workbook_, &plan = plan_, &sheet, i, state = state_, kept_sheet = request.kept,
            sheet_path = request.path, value_metadata = value_metadata_, links = links_, numbering = numbering_,
            attachments = std::move(attachments), relationships = request.relationships] {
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
      context.dynamic_arrays = plan.dynamic_arrays;
      context.links = numbering;
      WorksheetPart part = worksheet_part(sheet, context);
      return PartOutput{std::move(part.segments), {}, nullptr, {}};
    };
  }

  ooxml::PartProducer sheet_part(const ooxml::SheetPartRequest& request) override {
    const ooxml::WorksheetRequest& in = *request.sheet;
    const core::Worksheet& sheet = workbook_.worksheets()[in.sheet];
    switch (request.part->kind) {
      case SheetPartKind::kVmlDrawing: return vml_part(request);
      case SheetPartKind::kComments:
        return [&sheet] {
          return ooxml::streamed_part(
              [&sheet](const opc::ZipWriter::ByteSink& sink) { write_comments_part(sheet, sink); });
        };
      case SheetPartKind::kControl: {
        if (request.position >= controls_.parts.size()) return [] { return whole({}); };  // the save fails
        return [xml = controls_.parts[request.position].xml] { return whole(xml); };
      }
      case SheetPartKind::kTable: {
        const core::Table& t = sheet.tables()[request.position];
        table_parts_.push_back(TablePart{request.index, &sheet, &t});
        const KeptTable* kept_table = in.kept ? in.kept->table(t.name) : nullptr;
        return [&t, kept_table, links = links_, numbering = numbering_] {
          return whole(table_part_xml(t, kept_table, numbering));
        };
      }
      case SheetPartKind::kDrawing:    // planned with its pictures and charts
      case SheetPartKind::kHyperlink:  // no part
      case SheetPartKind::kKept: break;
    }
    return {};
  }

  // Chartsheets are XML parts of their own in this package.
  ooxml::PartProducer chartsheet(std::size_t index, bool has_drawing) override {
    const bool printer_settings = ooxml::kept_chartsheet_printer_settings(workbook_, index) != nullptr;
    return [&sheet = workbook_.chartsheets()[index], has_drawing, printer_settings] {
      return whole(chartsheet_part_xml(sheet, has_drawing, printer_settings));
    };
  }

  // The relationships that lead to what was kept from the workbook, the VML
  // drawings and the tables, and the workbook's markup with their ids.
  void plan_kept(PackagePlan& package, const KeptSave& save, ooxml::PlannedWorkbook& book) override {
    state_->save = package.kept;
    PlannedPart& part = package.parts[book.part];
    for (PartRelationship& r :
         save.relationships(part.path, kept_->workbook_relationships, book.next_number, &kept_workbook_ids_)) {
      part.relationships.push_back(std::move(r));
    }
    state_->workbook = kept_->workbook;
    for (std::vector<std::string>* list : {&state_->workbook.before_properties, &state_->workbook.before_names,
                                           &state_->workbook.after_calculation}) {
      for (std::string& xml : *list) xml = renumbered(xml, kept_workbook_ids_);
    }
    for (const KeptVmlPart& v : kept_vml_parts_) {
      std::uint64_t vml_next = 1;
      PlannedPart& vml = package.parts[v.part];
      vml.relationships = save.relationships(vml.path, v.sheet->vml.relationships, vml_next, v.ids.get());
    }
    for (const TablePart& t : table_parts_) {
      const KeptSheet* kept_sheet = kept_->sheet(t.sheet->id());
      const KeptTable* kept_table = kept_sheet ? kept_sheet->table(t.table->name) : nullptr;
      if (!kept_table) continue;
      std::uint64_t table_next = 1;
      PlannedPart& table = package.parts[t.part];
      table.relationships = save.relationships(table.path, kept_table->relationships, table_next);
    }
  }

  // The new links follow the kept ones in the workbook's list, which is
  // written anew then.
  void planned(PackagePlan&, const ooxml::PlannedWorkbook& book) override {
    const std::vector<std::string>& new_ids = book.ids->links;
    if (new_ids.empty()) return;
    std::vector<std::string>& markup = state_->workbook.before_names;
    std::vector<std::string> ids;
    for (const std::string& id : kept_link_ids_) {
      const auto it = kept_workbook_ids_.find(id);
      ids.push_back(it != kept_workbook_ids_.end() ? it->second : id);
    }
    ids.insert(ids.end(), new_ids.begin(), new_ids.end());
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

 private:
  // The VML drawing of a sheet: its notes' boxes, its form controls and the
  // shapes kept as read.
  ooxml::PartProducer vml_part(const ooxml::SheetPartRequest& request) {
    const ooxml::WorksheetRequest& in = *request.sheet;
    const core::Worksheet& sheet = workbook_.worksheets()[in.sheet];
    const KeptSheet* kept_sheet = in.kept;
    const bool kept_shapes = kept_sheet && !kept_sheet->vml.empty();
    const bool has_notes = sheet.drawings().comment_count() > 0;
    const bool form = !controls_.parts.empty();
    auto rel_ids = std::make_shared<std::unordered_map<std::string, std::string>>();
    if (kept_shapes) kept_vml_parts_.push_back(KeptVmlPart{request.index, kept_sheet, rel_ids});
    return [&sheet, &workbook = workbook_, ids = *in.vml_ids, kept_sheet, kept_shapes, rel_ids, has_notes, form] {
      const core::ThemePalette& theme = ooxml::theme_colors_of(workbook);
      const std::string kept_markup =
          kept_shapes ? ooxml::kept_vml_markup(kept_sheet->vml, ids.kept, *rel_ids, has_notes, form) : std::string();
      return ooxml::streamed_part([&sheet, ids, theme, kept_markup](const opc::ZipWriter::ByteSink& sink) {
        vml::write_vml_drawing_to(sheet, ids.blocks, theme, kept_markup, sink);
      });
    };
  }

  const core::Workbook& workbook_;
  const bridge::SavePlan& plan_;
  const KeptPackage* kept_;
  std::optional<XlsxError>& error_;
  std::shared_ptr<KeptState> state_ = std::make_shared<KeptState>();
  bool value_metadata_ = false;
  // The other workbooks formulas name, and the ids of the links kept.
  std::shared_ptr<ExternalLinks> links_;
  const ExternalLinks* numbering_ = nullptr;
  std::vector<std::string> kept_link_ids_;
  std::unordered_map<std::string, std::string> kept_workbook_ids_;  // old relationship id -> new
  std::vector<KeptVmlPart> kept_vml_parts_;
  std::vector<TablePart> table_parts_;
  SheetControlParts controls_;  // of the sheet being planned
};

}  // namespace

XlsxPackagePlan plan_package(const core::Workbook& workbook, const bridge::SavePlan& plan, WorkbookPackageKind kind) {
  XlsxPackagePlan out;
  XlsxParts parts(workbook, plan, out.error);
  out.package = ooxml::plan_package(ooxml::PackageSave{workbook, plan, kFormat, kind, parts.metadata()}, parts);
  return out;
}

}  // namespace tabvell::xlsx
