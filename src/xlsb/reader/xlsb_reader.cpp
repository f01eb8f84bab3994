#include "xlsb/reader/xlsb_reader.h"

#include <fcntl.h>
#include <tbb/parallel_for.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <span>

#include "base/log.h"
#include "base/os_error.h"
#include "base/utf.h"
#include "bridge/workbook_builder.h"
#include "core/drawing/sheet_drawings.h"
#include "vml/vml_notes.h"
#include "xlsb/reader/comments_part.h"
#include "xlsb/reader/package.h"
#include "xlsb/reader/shared_strings_part.h"
#include "xlsb/reader/styles_part.h"
#include "xlsb/reader/table_part.h"
#include "xlsb/reader/workbook_part.h"
#include "xlsb/reader/worksheet_part.h"
#include "base/byte_cursor.h"
#include "opc/package.h"
#include "opc/part_kind.h"
#include "opc/part_name.h"
#include "xlsb/records/record_types.h"
#include "ooxml/reader/chart_parts.h"
#include "ooxml/reader/comments_part.h"
#include "ooxml/reader/document_properties.h"
#include "ooxml/reader/kept_parts.h"
#include "ooxml/reader/kept_vml.h"
#include "ooxml/sheet_objects.h"
#include "ooxml/reader/sheet_drawing_parts.h"
#include "ooxml/reader/xml_part.h"
#include "ooxml/remembered.h"
#include "ooxml/theme.h"

namespace tabvell::xlsb {
namespace {

constexpr std::string_view kWorkbookPart = "xl/workbook.bin";

void warn(const std::string& message) { log(LogLevel::kWarn, kReaderLogTarget, message); }

// What the workbook's and a sheet's relationships lead to that an XLSB open
// reads or keeps. The index parts and the calculation chain are rebuilt or
// not needed; the metadata of dynamic arrays is the cells' own.
constexpr std::array<std::string_view, 14> kWorkbookPartsTaken = {
    "styles",           "sharedStrings", "theme",        "worksheet",  "chartsheet", "dialogsheet",    "xlMacrosheet",
    "xlIntlMacrosheet", "macrosheet",    "externalLink", "vbaProject", "calcChain",  "sheetMetadata", "xlBinaryIndex"};
constexpr std::array<std::string_view, 10> kSheetPartsTaken = {
    "hyperlink", "table", "comments", "vmlDrawing", "drawing", "ctrlProp", "oleObject", "control", "package",
    "xlBinaryIndex"};
constexpr std::array<std::string_view, 1> kChartsheetPartsTaken = {"drawing"};

// The parts related to the workbook or a sheet that an XLSB open neither
// reads nor keeps (pivot tables and their caches, query tables,
// connections, printer settings, custom XML, ...), named by kind and count:
// no save writes them again, and each says so (`lost`). `taken` lists the
// kinds (the last segment of a relationship's type) that are read or kept.
void warn_parts_not_kept(const std::vector<XlsbRelationship>& rels, std::span<const std::string_view> taken,
                         const std::string& whose, std::vector<std::string>& lost) {
  std::map<std::string, std::size_t> by_kind;
  for (const XlsbRelationship& r : rels) {
    if (std::find(taken.begin(), taken.end(), r.kind()) == taken.end()) {
      ++by_kind[std::string(opc::related_part_words(r.kind()))];
    }
  }
  if (by_kind.empty()) return;
  const CountedKinds counted = counted_kinds(by_kind);
  warn(whose + ": " + std::to_string(counted.total) +
       " related parts are not kept, an XLSB open reads no such part: " + counted.text);
  lost.push_back(whose + ": " + std::to_string(counted.total) +
                 " related parts are not saved, an XLSB open reads no such part: " + counted.text);
}

// A fault met while reading a sheet's parts (an invariant the file's data
// broke) refuses the file, naming the sheet's part, as damage there does;
// memory running out stays what it is.
template <class Read>
std::optional<XlsbError> reading_part(std::string_view part, Read&& read) {
  try {
    read();
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& fault) {
    return XlsbError::InvalidFormat("part " + std::string(part) + " cannot be read (" + fault.what() + ")");
  }
}

const XlsbRelationship* find_kind(const std::vector<XlsbRelationship>& rels, std::string_view kind) {
  for (const XlsbRelationship& r : rels) {
    if (r.kind() == kind && !r.external) return &r;
  }
  return nullptr;
}

bool has_part(const opc::OpcPackage& package, std::string_view path) {
  auto name = opc::part_name_from_path(path);
  return name && opc::contains_part(package, *name);
}

// The part, opened; none when the package lacks it or it does not open.
std::optional<opc::PartStream> open_part(opc::OpcPackage& package, std::string_view path) {
  auto stream = opc::find_part_by_path(package, path);
  if (!stream) return std::nullopt;
  return std::move(*stream);
}

// The part of a workbook-wide resource: its relationship's target when the
// package holds it, else the conventional name.
std::string resource_part(const opc::OpcPackage& package, const std::vector<XlsbRelationship>& rels,
                          std::string_view kind, std::string_view conventional) {
  if (const XlsbRelationship* r = find_kind(rels, kind); r && !r->part.empty() && has_part(package, r->part)) {
    return r->part;
  }
  return std::string(conventional);
}

// One worksheet whose part is read, alongside the others.
struct SheetJob {
  std::size_t index = 0;     // among the worksheets
  std::size_t position = 0;  // among the sheet entries
  std::string part;
  std::vector<XlsbRelationship> rels;
  HyperlinkTargets links;
  SheetObjectRecords objects;
  std::optional<RecordReader> reader;
  std::optional<XlsbResult<void>> result;
};

class PackageReader {
 public:
  explicit PackageReader(opc::OpcPackage package) : package_(std::move(package)), builder_(kReaderLogTarget) {}

  XlsbResult<core::Workbook> run() {
    auto book_rels = read_xlsb_relationships(package_, kWorkbookPart);
    if (!book_rels) return Err(XlsbError::Parse("XML error in .rels: " + book_rels.error()));
    const std::vector<XlsbRelationship>& rels = *book_rels;

    XlsbStyles styles;
    if (auto s = open_part(package_, resource_part(package_, rels, "styles", "xl/styles.bin"))) {
      RecordReader reader(std::move(*s));
      styles = read_xlsb_styles(&reader);
    } else {
      styles = read_xlsb_styles(nullptr);
    }
    const std::string strings_part = resource_part(package_, rels, "sharedStrings", "xl/sharedStrings.bin");
    if (auto s = open_part(package_, strings_part)) {
      RecordReader reader(std::move(*s));
      auto table = read_xlsb_shared_strings(&reader, styles.fonts);
      if (!table) return Err(std::move(table).error().in_part(strings_part));
      strings_ = std::move(*table);
    }
    auto book_stream = open_part(package_, kWorkbookPart);
    if (!book_stream) return Err(XlsbError::InvalidFormat("missing xl/workbook.bin"));
    RecordReader book_reader(std::move(*book_stream));
    auto read_info = read_xlsb_workbook(
        book_reader, [&](std::string_view id) { return load_xlsb_external_link(package_, rels, id); },
        read_tables(rels));
    if (!read_info) return Err(std::move(read_info).error().in_part(std::string(kWorkbookPart)));
    XlsbWorkbookInfo& info = *read_info;

    std::optional<ooxml::ThemeRead> theme;
    if (auto stream = open_part(package_, resource_part(package_, rels, "theme", "xl/theme/theme1.xml"))) {
      auto bytes = stream->read_all();
      if (bytes) {
        if (auto read = ooxml::read_theme_colors(std::move(*bytes))) theme = std::move(*read);
      }
    }

    warn_parts_not_kept(rels, kWorkbookPartsTaken, "the workbook", lost_);
    builder_.set_date_1904(info.date_1904);
    builder_.set_protection(info.protection);
    std::vector<const XlsbRelationship*> targets;
    for (std::size_t i = 0; i < info.sheets.size(); ++i) {
      const XlsbRelationship* r = nullptr;
      for (const XlsbRelationship& rel : rels) {
        if (rel.id == info.sheets[i].relationship_id) r = &rel;
      }
      targets.push_back(r);
      const std::string_view source = r && !r->external ? std::string_view(r->part) : std::string_view();
      builder_.plan_sheet(r && r->kind() == "chartsheet" ? bridge::SheetSource::kChartsheet
                                                         : bridge::SheetSource::kWorksheet,
                          i, source);
    }
    builder_.add_defined_names(std::move(info.names));

    bridge::SheetFormats formats{styles.sheet.cell_xf_styles, styles.sheet.dxf_styles, &builder_.data_tables()};
    std::vector<SheetJob> jobs;
    std::vector<std::optional<std::size_t>> worksheet_at(info.sheets.size());
    const std::vector<bridge::PlannedSheet>& plan = builder_.plan();
    for (std::size_t i = 0; i < plan.size(); ++i) {
      const XlsbSheetEntry& entry = info.sheets[i];
      const std::string part(plan[i].source);
      const core::SheetVisibility visibility = entry.state == 1   ? core::SheetVisibility::Hidden
                                               : entry.state == 2 ? core::SheetVisibility::VeryHidden
                                                                  : core::SheetVisibility::Visible;
      switch (plan[i].kind) {
        case bridge::PlannedKind::kWorksheet: {
          if (part.empty()) {
            worksheet_at[i] = builder_.add_worksheet(entry.name, core::SheetVisibility::Visible);
            break;
          }
          auto stream = open_part(package_, part);
          if (!stream) {
            sheet_part_missing(entry.name, part);
            worksheet_at[i] = builder_.add_worksheet(entry.name, core::SheetVisibility::Visible);
            break;
          }
          SheetJob job;
          job.index = builder_.add_worksheet(entry.name, visibility);
          worksheet_at[i] = job.index;
          job.position = i;
          job.part = part;
          job.rels = sheet_relationships(part);
          for (const XlsbRelationship& r : job.rels) {
            if (r.kind() == "hyperlink") job.links.emplace(r.id, r.external || r.part.empty() ? r.target : r.part);
          }
          job.reader.emplace(std::move(*stream));
          jobs.push_back(std::move(job));
          break;
        }
        case bridge::PlannedKind::kChartsheet:
          read_chartsheet(builder_.add_chartsheet(entry.name, visibility), part, entry.name);
          break;
        case bridge::PlannedKind::kRepeated:
          warn("sheet '" + entry.name + "' names the part " + part + " that sheet '" + info.sheets[plan[i].first].name +
               "' already holds; skipped");
          break;
        case bridge::PlannedKind::kUnsupported:
        case bridge::PlannedKind::kUnresolved:
          break;
      }
    }

    core::Workbook& workbook = builder_.workbook();
    workbook.external_books = std::move(info.external_books);
    WorksheetInputs inputs;
    inputs.shared_strings = &strings_;
    inputs.fonts = styles.fonts;
    inputs.formula_context = &info.formula_context;
    auto read_one = [&](std::size_t k) {
      SheetJob& job = jobs[k];
      bridge::SheetBuilder sheet(*workbook.worksheet(job.index), formats, kWorksheetLogTarget);
      sheet.keep_stated_sizes();  // a row's or column's own size stays, at the default too
      WorksheetInputs in = inputs;
      in.hyperlink_targets = &job.links;
      in.position = job.position;
      in.part = job.part;
      in.objects = &job.objects;
      if (auto fault = reading_part(job.part, [&] { job.result.emplace(read_xlsb_worksheet(*job.reader, sheet, in)); })) {
        job.result.emplace(Err(std::move(*fault)));
      }
      job.reader.reset();
    };
    if (jobs.size() > 1) {
      tbb::parallel_for(std::size_t{0}, jobs.size(), read_one);
    } else if (jobs.size() == 1) {
      read_one(0);
    }
    for (SheetJob& job : jobs) {
      if (!*job.result) return Err(std::move(*job.result).error().in_part(job.part));
      if (auto fault = reading_part(job.part, [&] { related_parts(job, *workbook.worksheet(job.index),
                                                                  info.formula_context); })) {
        return Err(std::move(*fault));
      }
    }

    if (auto finished = builder_.finish(true); !finished) return Err(XlsbError::Core(std::move(finished).error()));
    if (info.active_tab != 0 && info.active_tab < worksheet_at.size() && worksheet_at[info.active_tab]) {
      workbook.active_sheet = *worksheet_at[info.active_tab];
    } else if (info.active_tab < plan.size() && plan[info.active_tab].kind == bridge::PlannedKind::kChartsheet) {
      builder_.set_active_position(info.active_tab);
    }
    core::Workbook out = std::move(builder_).take();
    out.normal_font = styles.sheet.normal_font;  // what cells without a format show
    keep_beyond_model(out, info);
    ooxml::remember_styles_extras(out, ooxml::styles_extras_from_read(styles.sheet));
    if (theme) {
      out.theme_palette = theme->colors;
      ooxml::remember_theme_xml(out, std::move(theme->xml));
    }
    return out;
  }

 private:
  // The collection of what the package holds beyond the model, begun on
  // first need.
  ooxml::KeptPartCollector* collector() {
    if (!collector_) collector_.emplace(package_);
    return &*collector_;
  }

  // What the package holds beyond the model, kept for the next save, and
  // what the open passed over for good, which every save names.
  void keep_beyond_model(core::Workbook& workbook, XlsbWorkbookInfo& info) {
    keep_package_parts(workbook, info);
    std::vector<std::string> lost = collector()->take_lost();
    for (std::string& text : lost_) lost.push_back(std::move(text));
    ooxml::remember_open_losses(workbook, std::move(lost));
  }

  // A sheet whose part the package does not hold loads empty.
  void sheet_part_missing(const std::string& name, const std::string& part) {
    warn("sheet file not found in archive: " + part);
    lost_.push_back("sheet '" + name + "': its part " + part + " is missing; the sheet is saved empty");
  }

  // The parts the package itself relates to (the document properties, a
  // thumbnail, ...), kept for the next save as an XLSX package's are, with
  // what the sheets kept and the workbook's view, properties and VBA project.
  void keep_package_parts(core::Workbook& workbook, XlsbWorkbookInfo& info) {
    ooxml::KeptPartCollector* kept = collector();
    kept->kept().workbook.view = std::move(info.book_view);
    kept->kept().workbook.has_view = info.has_book_view;
    kept->kept().workbook.properties = std::move(info.properties);
    if (auto ok = kept->keep_package_relationships(kWorkbookPart); !ok) {
      warn("the document properties of the package cannot be read: " + ok.error().display());
      kept->kept().package_relationships.clear();
    }
    // And the workbook part's relationships to its VBA project, which a
    // save as a package with macros writes again.
    if (auto rels = opc::relationships_for_path(package_, kWorkbookPart); rels) {
      for (const opc::Relationship& rel : (*rels)->relationships) {
        if (!rel.resolved.is_external() && rel.rel_type.ends_with("/vbaProject")) {
          kept->keep(rel, kept->kept().workbook_relationships);
        }
      }
    }
    if (kept->kept().package_relationships.empty() && kept->kept().sheets.empty() &&
        kept->kept().workbook_relationships.empty()) {
      return;
    }
    workbook.properties = ooxml::read_document_properties(kept->kept());
    ooxml::remember_kept_package(workbook, std::make_shared<const ooxml::KeptPackage>(std::move(kept->kept())));
  }

  // What a chartsheet part says besides its chart: the relationship id of
  // its drawing (none when the part is missing or holds no drawing record),
  // how the sheet prints, when it says, and its code name and first view
  // (held in a chartsheet of their own).
  struct ChartsheetRecords {
    std::optional<std::string> drawing_id;
    std::optional<core::PageSetup> page_setup;
    core::ChartSheet sheet;
  };

  ChartsheetRecords chartsheet_records(const std::string& part) {
    ChartsheetRecords out;
    auto stream = open_part(package_, part);
    if (!stream) return out;
    RecordReader reader(std::move(*stream));
    bool printer_stated = false, seen_view = false;
    while (auto record = reader.next()) {
      const ByteView p = reader.payload();
      if (record->type == brt::kCsProp) {
        // Flags and the tab's colour, then the code name.
        if (p.size() <= 12) continue;
        auto name = read_wide_string(p, 12);
        if (name && !name->first.empty()) out.sheet.code_name = std::move(name->first);
        continue;
      }
      if (record->type == brt::kBeginCsView && !seen_view && p.size() >= 6) {
        // Flags (selected, sized to the window), then the zoom.
        seen_view = true;
        out.sheet.is_selected = (p[0] & 0x01) != 0;
        out.sheet.zoom_to_fit = (p[0] & 0x02) != 0;
        if (const std::uint32_t zoom = le32(p.data() + 2); zoom >= 10 && zoom <= 400) {
          out.sheet.zoom = static_cast<std::uint16_t>(zoom);
        }
        continue;
      }
      if (record->type == brt::kDrawing) {
        if (out.drawing_id) continue;
        if (auto id = read_wide_string(reader.payload(), 0)) out.drawing_id = std::move(id->first);
        continue;
      }
      core::PageSetup setup = out.page_setup.value_or(core::PageSetup{});
      if (detail::read_page_setup_record(record->type, reader.payload(), setup)) {
        out.page_setup = std::move(setup);
        printer_stated = printer_stated || record->type == brt::kCsPageSetup;
      }
    }
    // Margins or a header without a page setup leave the paper and the
    // orientation to the program that prints.
    if (out.page_setup && !printer_stated) out.page_setup->printer_settings_unset = true;
    return out;
  }

  // The chart the chartsheet's drawing shows, and what else that drawing
  // holds; a chartsheet whose chart cannot be read keeps its place.
  void read_chartsheet(std::size_t index, const std::string& part, const std::string& name) {
    ooxml::ChartsheetContent content;
    ChartsheetRecords records = part.empty() ? ChartsheetRecords{} : chartsheet_records(part);
    if (!part.empty()) {
      warn_parts_not_kept(sheet_relationships(part), kChartsheetPartsTaken, "chartsheet '" + name + "'", lost_);
    }
    if (records.drawing_id) {
      auto read = ooxml::load_chartsheet_drawing(package_, part, *records.drawing_id);
      if (read) {
        content = std::move(*read);
        for (const std::string& text : content.lost) lost_.push_back("chartsheet '" + name + "': " + text);
      } else {
        warn("the chart of chartsheet '" + name + "' cannot be read: " + read.error().display());
        lost_.push_back("chartsheet '" + name + "': its chart cannot be read and is not saved");
      }
    }
    ooxml::set_chartsheet_content(builder_.workbook(), index, std::move(content));
    core::ChartSheet& sheet = *builder_.workbook().chartsheet(index);
    sheet.page_setup = std::move(records.page_setup);
    sheet.code_name = std::move(records.sheet.code_name);
    sheet.zoom = records.sheet.zoom;
    sheet.zoom_to_fit = records.sheet.zoom_to_fit;
    sheet.is_selected = records.sheet.is_selected;
  }

  // The pictures, shapes, charts and kept anchors of the sheet's drawing
  // parts.
  void read_drawings(const SheetJob& job, core::Worksheet& sheet, const std::set<std::uint32_t>& kept_faces) {
    const bool any = std::any_of(job.rels.begin(), job.rels.end(),
                                 [](const XlsbRelationship& r) { return r.kind() == "drawing" && !r.external; });
    if (!any) return;
    const std::string whose = "sheet '" + sheet.name + "': ";
    auto rels = opc::relationships_for_path(package_, job.part);
    if (!rels) {
      warn("the drawings of sheet '" + sheet.name + "' cannot be read: " + rels.error().display());
      lost_.push_back(whose + "its drawings cannot be read and are not saved");
      return;
    }
    std::vector<std::string> lost;
    auto drawings = ooxml::load_sheet_drawing_parts(package_, **rels, kDrawingLogTarget, &kept_faces, &lost);
    for (const std::string& text : lost) lost_.push_back(whose + text);
    if (!drawings) {
      warn("the drawings of sheet '" + sheet.name + "' cannot be read: " + drawings.error().display());
      lost_.push_back(whose + "its drawings cannot be read and are not saved");
      return;
    }
    for (core::Drawing& d : *drawings) sheet.drawings().append(std::move(d));
  }

  // A sheet's relationships, read once (the tables are looked for before
  // the sheets are read).
  const std::vector<XlsbRelationship>& sheet_relationships(const std::string& part) {
    if (auto it = sheet_rels_.find(part); it != sheet_rels_.end()) return it->second;
    auto rels = read_xlsb_relationships(package_, part);
    if (!rels) warn("XML error in sheet .rels: " + rels.error());
    return sheet_rels_.emplace(part, rels ? std::move(*rels) : std::vector<XlsbRelationship>{}).first->second;
  }

  // A table part as read: its table, or why it has none (empty when the
  // package lacks the part); the sheet that holds it names it in a warning.
  struct TablePart {
    std::optional<XlsbTable> table;
    std::string problem;
  };

  // The table a table part holds, read once.
  const TablePart& table_part(const std::string& name) {
    if (auto it = tables_.find(name); it != tables_.end()) return it->second;
    TablePart part;
    if (has_part(package_, name)) {
      if (auto stream = opc::find_part_by_path(package_, name)) {
        RecordReader reader(std::move(*stream));
        part.table = read_xlsb_table(reader);
        if (!part.table) part.problem = "holds no table";
      } else {
        part.problem = "cannot be read (" + stream.error().display() + ")";
      }
    }
    return tables_.emplace(name, std::move(part)).first->second;
  }

  static std::vector<std::string> table_parts(const std::vector<XlsbRelationship>& rels) {
    std::vector<std::string> out;
    for (const XlsbRelationship& r : rels) {
      if (!r.external && !r.part.empty() && r.kind() == "table") out.push_back(r.part);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // Every worksheet's tables, read before any formula is: structured
  // references in names and cells name a table by its id, wherever it lies.
  std::vector<formula::RenderTable> read_tables(const std::vector<XlsbRelationship>& book_rels) {
    std::vector<formula::RenderTable> out;
    std::set<std::string> seen;
    for (const XlsbRelationship& sheet : book_rels) {
      if (sheet.external || sheet.part.empty() || sheet.kind() != "worksheet") continue;
      for (const std::string& name : table_parts(sheet_relationships(sheet.part))) {
        const std::optional<XlsbTable>& read = table_part(name).table;
        if (!read || !seen.insert(name).second) continue;
        const core::Table* table = &read->table;
        formula::RenderTable& t = out.emplace_back();
        t.id = table->id;
        t.name = table->name;
        for (const core::TableColumn& c : table->columns) t.columns.push_back(c.name);
      }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const formula::RenderTable& a, const formula::RenderTable& b) { return a.id < b.id; });
    return out;
  }

  // The tables, comments and drawings of a read worksheet.
  void related_parts(const SheetJob& job, core::Worksheet& sheet, const formula::FormulaRenderContext& book_context) {
    formula::FormulaRenderContext context = book_context;
    context.formula_sheet = job.position;
    const XlsbRelationship* comments = nullptr;
    const XlsbRelationship* vml = nullptr;
    std::vector<const XlsbRelationship*> vmls;
    const std::optional<std::string>& vml_id = job.objects.legacy_drawing_id;
    const std::optional<std::string>& hf_id = job.objects.legacy_drawing_hf_id;
    for (const XlsbRelationship& r : job.rels) {
      if (r.external || r.part.empty()) continue;
      const std::string_view kind = r.kind();
      if (kind == "comments") {
        comments = comments ? comments : &r;
      } else if (kind == "vmlDrawing") {
        vmls.push_back(&r);
      }
    }
    // The notes' and controls' drawing is the one the sheet names so, else
    // one that does not hold its header and footer pictures.
    for (const XlsbRelationship* r : vmls) {
      if (vml_id && r->id == *vml_id) vml = r;
    }
    for (const XlsbRelationship* r : vmls) {
      if (!vml && !(hf_id && r->id == *hf_id)) vml = r;
    }
    warn_parts_not_kept(job.rels, kSheetPartsTaken, "sheet '" + sheet.name + "'", lost_);
    job.objects.skips.texts(sheet.name, lost_);
    if (const std::size_t n = job.objects.linked_objects_not_read; n != 0) {
      lost_.push_back("sheet '" + sheet.name + "': " + std::to_string(n) +
                      " linked objects are not saved: the open does not read their source");
    }
    for (const std::string& name : table_parts(job.rels)) {
      const TablePart& part = table_part(name);
      if (part.table) {
        sheet.add_table(xlsb_table_with_formulas(*part.table, context));
      } else if (!part.problem.empty()) {
        warn("table part " + name + " of sheet '" + sheet.name + "' " + part.problem + "; skipped");
        lost_.push_back("sheet '" + sheet.name + "': the table part " + name +
                        (part.problem.starts_with("holds") ? " holds no table" : " cannot be read") +
                        " and is not saved");
      }
    }
    // Only the part the sheet's relationships name: the number in a part's
    // name says nothing of the sheet it belongs to.
    std::vector<CommentEntry> notes =
        comments ? load_comments(comments->part, sheet.name) : std::vector<CommentEntry>();
    // The notes' boxes and the sheet's form controls are shapes of its VML
    // drawing.
    std::vector<vml::VmlShape> shapes;
    std::string vml_text;
    if (vml) {
      if (auto stream = opened(vml->part, "VML drawing", sheet.name)) {
        vml::ShownVml shown;
        auto read = ooxml::stream_xml_part(
            *stream, [&](const xml::StreamReader::Source& source) { shown = vml::read_shown_vml(source, notes); },
            kReaderLogTarget);
        if (read) {
          shapes = vml::read_sheet_vml(shown, vml->part, sheet.name, notes, kWorksheetLogTarget);
          vml_text = std::move(shown.text);
        } else {
          unreadable(vml->part, "VML drawing", sheet.name, read.error().display());
        }
      }
    }
    std::set<std::uint32_t> control_shapes;
    std::vector<core::Drawing> from_vml;
    if (!notes.empty() || !shapes.empty()) from_vml = vml::drawings_from_vml(shapes, std::move(notes), &control_shapes);
    const std::set<std::uint32_t> kept_faces = keep_objects(job, sheet, vml, vml_text, control_shapes);
    // The drawing parts come first: the notes and controls of the VML
    // drawing lie above them.
    read_drawings(job, sheet, kept_faces);
    sheet.drawings().append_all(std::move(from_vml));
  }

  // The sheet's OLE objects, ActiveX controls and header and footer
  // pictures, kept for the next save with the parts they need, and the VML
  // shapes that show them (all of its VML drawing's shapes but the notes'
  // and the form controls' of `control_shapes`). The ids of the shapes kept,
  // whose objects in the drawing parts are kept with them.
  std::set<std::uint32_t> keep_objects(const SheetJob& job, const core::Worksheet& sheet,
                                       const XlsbRelationship* vml, std::string_view vml_text,
                                       const std::set<std::uint32_t>& control_shapes) {
    const SheetObjectRecords& objects = job.objects;
    std::set<std::uint32_t> kept_faces;
    const ooxml::KeptSheet& settings = objects.settings;
    const bool stated = !settings.view.empty() || !settings.properties.empty() || settings.outline_properties ||
                        !settings.page_setup_properties.empty() || !settings.page_setup.empty();
    if (!objects.legacy_drawing_hf_id && objects.ole_objects.empty() && objects.activex.empty() && vml_text.empty() &&
        !objects.margins && !stated) {
      return kept_faces;
    }
    ooxml::KeptPartCollector* collector = this->collector();
    auto rels = opc::relationships_for_path(package_, job.part);
    if (!rels) {
      warn("the objects of sheet '" + sheet.name + "' cannot be read: " + rels.error().display());
      lost_.push_back("sheet '" + sheet.name + "': its objects cannot be read and are not saved");
      return kept_faces;
    }
    ooxml::KeptSheet kept;
    // Each relationship once; false when it leads to nothing kept.
    auto keep = [&](const std::string& id) {
      for (const ooxml::KeptRelationship& r : kept.relationships) {
        if (r.id == id) return true;
      }
      const opc::Relationship* rel = opc::find_relationship_by_id(**rels, id);
      if (!rel) return false;
      const std::size_t before = kept.relationships.size();
      collector->keep(*rel, kept.relationships);
      return kept.relationships.size() > before;
    };
    kept.legacy_drawing_id = objects.legacy_drawing_id;
    // (A header drawing that is the notes' own is the model's.)
    const std::optional<std::string>& hf = objects.legacy_drawing_hf_id;
    if (hf && !(vml && vml->id == *hf) && keep(*hf)) {
      kept.legacy_drawing_hf_id = hf;
      kept.elements.push_back(
          ooxml::KeptElement{ooxml::SheetSlot::kAfterDrawings, ooxml::legacy_drawing_hf_markup(*hf)});
    }
    std::vector<ooxml::OleObjectEntry> ole_objects;
    for (const ooxml::OleObjectEntry& o : objects.ole_objects) {
      if (keep(o.relationship_id)) ole_objects.push_back(o);
    }
    if (!ole_objects.empty()) {
      kept.elements.push_back(
          ooxml::KeptElement{ooxml::SheetSlot::kAfterDrawings, ooxml::ole_objects_markup(ole_objects)});
    }
    for (const ooxml::ActiveXEntry& c : objects.activex) {
      if (keep(c.relationship_id)) kept.activex_controls.push_back(ooxml::activex_control(c));
    }
    if (vml && !vml_text.empty()) {
      auto vml_rels = opc::relationships_for_path(package_, vml->part);
      if (vml_rels) {
        kept.vml = ooxml::keep_vml_shapes(vml_text, control_shapes, **vml_rels, *collector);
        for (const ooxml::KeptVmlShape& shape : kept.vml.shapes) {
          if (shape.shape_id != 0) kept_faces.insert(shape.shape_id);
        }
      }
    }
    kept.page_margins = objects.margins;
    kept.view = settings.view;
    kept.properties = settings.properties;
    kept.outline_properties = settings.outline_properties;
    kept.page_setup_properties = settings.page_setup_properties;
    kept.page_setup = settings.page_setup;
    if (kept.elements.empty() && kept.activex_controls.empty() && kept.vml.empty() && !kept.page_margins &&
        !stated) {
      return kept_faces;
    }
    collector->kept().sheets.emplace_back(sheet.id(), std::move(kept));
    return kept_faces;
  }

  // A part related to a sheet, opened; none when the package lacks it, and
  // none with a warning naming it when it is there but cannot be opened.
  std::optional<opc::PartStream> opened(const std::string& name, std::string_view what,
                                        const std::string& sheet_name) {
    if (!has_part(package_, name)) return std::nullopt;
    auto stream = opc::find_part_by_path(package_, name);
    if (stream) return std::move(*stream);
    unreadable(name, what, sheet_name, stream.error().display());
    return std::nullopt;
  }

  // The text of an XML part related to a sheet, bytes that are not UTF-8
  // read as U+FFFD (the part named once in a warning); none when the part
  // is missing, and none with a warning naming it when it cannot be read.
  std::optional<std::string> text_of(const std::string& name, std::string_view what, const std::string& sheet_name) {
    auto stream = opened(name, what, sheet_name);
    if (!stream) return std::nullopt;
    auto bytes = stream->read_all();
    if (!bytes) {
      unreadable(name, what, sheet_name, bytes.error().display());
      return std::nullopt;
    }
    if (is_valid_utf8(*bytes)) return std::move(*bytes);
    ooxml::warn_repaired_utf8(name, kReaderLogTarget);
    return utf8_lossy(*bytes);
  }

  void unreadable(std::string_view name, std::string_view what, std::string_view sheet_name, std::string_view error) {
    warn(std::string(what) + " part " + std::string(name) + " of sheet '" + std::string(sheet_name) +
         "' cannot be read (" + std::string(error) + "); skipped");
    lost_.push_back("sheet '" + std::string(sheet_name) + "': the " + std::string(what) + " part " + std::string(name) +
                    " cannot be read and is not saved");
  }

  // The comments of a part name: its binary form, else the same name in
  // XML form.
  std::vector<CommentEntry> load_comments(std::string name, const std::string& sheet_name) {
    auto binary = [&](const std::string& n) -> std::optional<std::vector<CommentEntry>> {
      auto s = opened(n, "comments", sheet_name);
      if (!s) return std::nullopt;
      RecordReader reader(std::move(*s));
      return read_xlsb_comments(reader);
    };
    auto xml = [&](const std::string& n) -> std::optional<std::vector<CommentEntry>> {
      auto text = text_of(n, "comments", sheet_name);
      if (!text) return std::nullopt;
      ooxml::CommentsRead read = ooxml::read_comments_part(*text, kCommentsLogTarget);
      if (read.fault) {
        log(LogLevel::kWarn, kCommentsLogTarget, "XML error in comments part " + n + ": " + read.fault->message());
      }
      for (const std::string& text : ooxml::comments_not_read(read, n)) {
        lost_.push_back("sheet '" + sheet_name + "': " + text);
      }
      return std::move(read.comments);
    };
    if (name.ends_with(".bin")) {
      if (auto c = binary(name)) return std::move(*c);
      std::string alt = name;
      for (std::size_t at = alt.find(".bin"); at != std::string::npos; at = alt.find(".bin", at + 4)) {
        alt.replace(at, 4, ".xml");
      }
      if (auto c = xml(alt)) return std::move(*c);
      return {};
    }
    if (name.ends_with(".xml")) return xml(name).value_or(std::vector<CommentEntry>{});
    return binary(name + ".bin").value_or(std::vector<CommentEntry>{});
  }

  opc::OpcPackage package_;
  bridge::WorkbookBuilder builder_;
  ooxml::SharedStringTable strings_;
  std::optional<ooxml::KeptPartCollector> collector_;
  std::map<std::string, std::vector<XlsbRelationship>> sheet_rels_;
  // What the open passes over for good, each as the warning every save
  // gives, in the order read.
  std::vector<std::string> lost_;
  std::map<std::string, TablePart> tables_;  // by part name
};

}  // namespace

XlsbResult<core::Workbook> read_xlsb_package(opc::ByteSource source) {
  TABVELL_TRY(package, open_xlsb_package(std::move(source)));
  PackageReader reader(std::move(package));
  return reader.run();
}

XlsbResult<core::Workbook> open_xlsb_path(const std::string& path) {
  // The archive layer words a file it cannot open as an archive fault; the
  // caller is told what the operating system said instead.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Err(XlsbError::Io(os_error_text(errno)));
  ::close(fd);
  return read_xlsb_package(opc::ByteSource::file(path));
}

XlsbResult<core::Workbook> open_xlsb_bytes(std::string_view bytes) {
  return read_xlsb_package(opc::ByteSource::borrowed(bytes));
}

}  // namespace tabvell::xlsb
