#include "xlsx/reader/loader.h"

#include <fcntl.h>
#include <tbb/parallel_for.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/os_error.h"
#include "bridge/workbook_builder.h"
#include "opc/part_kind.h"
#include "opc/workbook_locator.h"
#include "ooxml/theme.h"
#include "xlsx/reader/cell_metadata.h"
#include "xlsx/external_links.h"
#include "ooxml/reader/document_properties.h"
#include "ooxml/reader/kept_parts.h"
#include "xlsx/reader/workbook_part.h"
#include "xlsx/reader/workbook_relationships.h"
#include "xlsx/reader/workbook_sheets.h"
#include "ooxml/reader/xml_part.h"
#include "ooxml/remembered.h"

namespace tabvell::xlsx {

using ooxml::KeptPackage;
using ooxml::KeptPartCollector;
using ooxml::StylesheetExtras;
using ooxml::ThemeRead;
using ooxml::is_kept_workbook_relationship;
using ooxml::read_theme_colors;
using ooxml::read_xml_part;
using ooxml::remember_kept_package;
using ooxml::remember_styles_extras;
using ooxml::remember_theme_xml;
using ooxml::styles_extras_from_read;
namespace {

using opc::RelationshipKind;

using detail::kLogTarget;
using detail::warn;

struct ResourceConvention {
  std::string relative_target;
  std::string_view content_type;
};

// Where a workbook resource conventionally lies beside the workbook part.
ResourceConvention convention_of(RelationshipKind kind) {
  return {opc::conventional_part_name(kind, opc::PackageFormat::kXlsx),
          opc::part_content_type(kind, opc::PackageFormat::kXlsx)};
}

// The whole of an XML part named by a zip path.
XlsxResult<std::string> read_path(opc::OpcPackage& package, const std::string& path) {
  TABVELL_TRY(stream, opc::find_part_by_path(package, path));
  return read_xml_part(stream);
}

// Plans the entries by their relationships: what each leads to, and the
// part that holds its content. An entry whose part the package lacks leads
// to no sheet; its part is kept in `missing`, by the entry's index.
void plan_sheets(bridge::WorkbookBuilder& builder, const WorkbookXml& book, const WorkbookRelationships& rels,
                 std::unordered_map<std::size_t, std::string>& missing) {
  for (std::size_t i = 0; i < book.sheets.size(); ++i) {
    const SheetEntry& entry = book.sheets[i];
    if (auto ws = rels.worksheets.find(entry.relationship_id); ws != rels.worksheets.end()) {
      builder.plan_sheet(bridge::SheetSource::kWorksheet, entry.position, ws->second);
    } else if (auto cs = rels.chartsheets.find(entry.relationship_id); cs != rels.chartsheets.end()) {
      builder.plan_sheet(bridge::SheetSource::kChartsheet, entry.position, cs->second);
    } else if (auto gone = rels.missing_sheets.find(entry.relationship_id); gone != rels.missing_sheets.end()) {
      missing.emplace(i, gone->second);
      builder.plan_sheet(bridge::SheetSource::kUnresolved, entry.position);
    } else if (rels.unsupported_sheets.count(entry.relationship_id) != 0) {
      builder.plan_sheet(bridge::SheetSource::kUnsupported, entry.position);
    } else {
      builder.plan_sheet(bridge::SheetSource::kUnresolved, entry.position);
    }
  }
}

// Defined names without formula text or without a name: the workbook
// holds no such name, and no save writes it.
void report_names_passed_over(const WorkbookXml& book, std::vector<std::string>& lost) {
  if (const std::size_t n = book.names_without_text; n != 0) {
    lost.push_back(n == 1 ? detail::concat({"the workbook: the defined name '", book.first_name_without_text,
                                            "' has no formula text; no save writes it"})
                          : detail::concat({"the workbook: ", std::to_string(n),
                                            " defined names have no formula text; no save writes them (first: '",
                                            book.first_name_without_text, "')"}));
  }
  if (const std::size_t n = book.names_without_name; n != 0) {
    lost.push_back(n == 1 ? std::string("the workbook: a defined name without a name is not read; no save writes it")
                          : detail::concat({"the workbook: ", std::to_string(n),
                                            " defined names without a name are not read; no save writes them"}));
  }
}

// Parts the workbook part relates to that nothing reads, and worksheets that
// no sheet entry names: reported once each, never silently dropped. What is
// lost by it (all but the calculation chain, which whoever calculates next
// rebuilds) is named in `lost` for every save to say so again.
void report_unread(const WorkbookXml& book, const WorkbookRelationships& rels, std::vector<std::string>& lost) {
  std::unordered_set<std::string_view> listed;
  for (const SheetEntry& entry : book.sheets) listed.insert(entry.relationship_id);
  for (const auto& [id, path] : rels.worksheets) {
    if (listed.count(id) == 0) {
      warn(detail::concat({"worksheet part ", path, " (relationship ", id,
                           ") is not listed in the workbook part; skipped"}));
      lost.push_back(detail::concat({"the worksheet part ", path, " is not saved: the workbook part lists no sheet of it"}));
    }
  }
  for (const auto& [id, path] : rels.chartsheets) {
    if (listed.count(id) == 0) {
      warn(detail::concat({"chartsheet part ", path, " (relationship ", id,
                           ") is not listed in the workbook part; skipped"}));
      lost.push_back(detail::concat({"the chartsheet part ", path, " is not saved: the workbook part lists no sheet of it"}));
    }
  }
  report_names_passed_over(book, lost);
  for (const opc::Relationship& rel : rels.unread) {
    if (is_kept_workbook_relationship(rel)) continue;  // kept for the next save
    const std::string_view path = rel.resolved.part().zip_path();
    if (log_enabled(LogLevel::kInfo)) {
      log(LogLevel::kInfo, kLogTarget,
          detail::concat({detail::type_label(rel), " part ", path, " of the workbook is not read"}));
    }
    if (!rel.rel_type.ends_with("/calcChain")) {
      lost.push_back(detail::concat({"the part ", path, " (", opc::related_part_words(detail::type_label(rel)),
                                     ") is not saved: the open does not read it"}));
    }
  }
}

}  // namespace

Stylesheet default_stylesheet() {
  Stylesheet s;
  s.cell_xf_styles = {core::Style{}};
  s.cell_style_xf_styles = {core::Style{}};
  s.named_cell_styles.clear();
  s.cell_xf_parent_ids = {0};
  s.dxf_styles.clear();
  return s;
}

XlsxResult<std::optional<std::string>> resolve_workbook_resource(opc::OpcPackage& package,
                                                                 const opc::PartName& workbook_part,
                                                                 const std::optional<std::string>& target,
                                                                 RelationshipKind kind) {
  using Path = std::optional<std::string>;
  if (target) {
    TABVELL_TRY(name, opc::part_name_from_path(*target));
    if (opc::contains_part(package, name)) return Path(*target);
    std::string message = "missing Workbook resource " + name.str();
    if (package.diagnostics.strict) return Err(XlsxError::InvalidFormat(std::move(message)));
    opc::push_package_diagnostic(package.diagnostics, opc::PackageDiagnosticKind::kMissingRelationshipTarget,
                                 opc::DiagnosticSeverity::kWarning, std::move(message), workbook_part.view(),
                                 std::nullopt, name.view());
    return Path();
  }
  if (package.diagnostics.strict) return Path();
  const ResourceConvention convention = convention_of(kind);
  TABVELL_TRY(path, opc::resolve_target_zip_path(workbook_part.zip_path(), convention.relative_target));
  TABVELL_TRY(name, opc::part_name_from_path(path));
  if (!opc::contains_part(package, name)) return Path();
  TABVELL_TRY_VOID(opc::check_part_content_type(package, name, convention.content_type));
  opc::push_package_diagnostic(package.diagnostics, opc::PackageDiagnosticKind::kCanonicalPartFallback,
                               opc::DiagnosticSeverity::kInfo,
                               "using conventional Workbook resource " + name.str() +
                                   " because its relationship is absent",
                               workbook_part.view(), std::nullopt, name.view());
  return Path(std::move(path));
}

namespace {

// The workbook-wide parts every sheet is read with.
struct WorkbookResources {
  SharedStringTable shared_strings;
  Stylesheet styles = default_stylesheet();
  std::optional<ThemeRead> theme;
  // Which cells hold dynamic-array formulas, and the part's bytes, kept for
  // the value metadata of cells.
  std::optional<CellMetadata> cell_metadata;
  std::optional<std::string> metadata_bytes;
  // What of them is lost, as SheetLoadContext::lost.
  std::vector<std::string> lost;
};

XlsxResult<WorkbookResources> read_workbook_resources(opc::OpcPackage& package, const opc::PartName& workbook_part,
                                                      const WorkbookRelationships& rels) {
  TABVELL_TRY(sst_path, resolve_workbook_resource(package, workbook_part, rels.shared_strings,
                                                  RelationshipKind::kSharedStrings));
  TABVELL_TRY(styles_path, resolve_workbook_resource(package, workbook_part, rels.styles, RelationshipKind::kStyles));
  TABVELL_TRY(theme_path, resolve_workbook_resource(package, workbook_part, rels.theme, RelationshipKind::kTheme));
  WorkbookResources out;
  if (sst_path) {
    TABVELL_TRY(part, opc::find_part_by_path(package, *sst_path));
    TABVELL_TRY(table, read_shared_strings_part(part));
    out.shared_strings = std::move(table);
  }
  if (styles_path) {
    TABVELL_TRY(bytes, read_path(package, *styles_path));
    TABVELL_TRY(read, read_in_part(read_styles_xml(bytes), *styles_path));
    out.styles = std::move(read);
  }
  if (theme_path) {
    TABVELL_TRY(bytes, read_path(package, *theme_path));
    TABVELL_TRY(read, read_in_part(XlsxResult<ThemeRead>(read_theme_colors(std::move(bytes))), *theme_path));
    out.theme = std::move(read);
  }
  // A damaged metadata part costs only that knowledge, so it is reported
  // and passed over.
  if (rels.cell_metadata) {
    auto bytes = read_path(package, *rels.cell_metadata);
    auto read = bytes ? read_in_part(read_cell_metadata_xml(*bytes), *rels.cell_metadata)
                      : XlsxResult<CellMetadata>(Err(bytes.error()));
    if (read) {
      out.cell_metadata = std::move(*read);
      out.metadata_bytes = std::move(*bytes);
    } else {
      warn(detail::concat({"cell metadata part ", *rels.cell_metadata, " cannot be read (", read.error().display(),
                           "); skipped"}));
      out.lost.push_back(
          detail::concat({"the cell metadata part ", *rels.cell_metadata, " cannot be read and is not saved"}));
    }
  }
  return out;
}

// Why a sheet entry that leads to no sheet is passed over (a warning, and
// the loss named in `lost` for every save), or ends a strict load (the
// error).
std::optional<XlsxError> skip_unresolved(const SheetEntry& entry, const std::string* missing_part, bool strict,
                                         std::vector<std::string>& lost) {
  if (missing_part) {
    // A sheet whose part is gone is lost; the others still load.
    if (strict) return XlsxError::MissingPart(*missing_part);
    warn(detail::concat({"the part ", *missing_part, " of sheet '", entry.name, "' is missing; skipped"}));
    lost.push_back(detail::concat({"sheet '", entry.name, "' is not saved: its part ", *missing_part, " is missing"}));
    return std::nullopt;
  }
  if (strict) {
    return XlsxError::InvalidFormat("sheet " + entry.name + " has no resolvable worksheet or chartsheet relationship");
  }
  warn(detail::concat({"sheet '", entry.name, "' has no resolvable worksheet or chartsheet relationship (",
                       entry.relationship_id, "); skipped"}));
  lost.push_back(detail::concat({"sheet '", entry.name, "' is not saved: it leads to no worksheet or chartsheet"}));
  return std::nullopt;
}

// A fault met while reading a sheet's parts (an invariant the file's data
// broke) refuses the file, naming the sheet's part, as damage there does;
// memory running out stays what it is.
template <class Read>
auto reading_part(std::string_view path, Read&& read) -> decltype(read()) {
  try {
    return read();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& fault) {
    return Err(XlsxError::InvalidFormat(
        detail::concat({"part ", opc::trim_leading_slashes(path), " cannot be read (", fault.what(), ")"})));
  }
}

// Adds the sheets in order, loading the chartsheets and opening the
// worksheets' parts for reading; the failure that ends the sheets after
// those prepared, if any.
std::optional<XlsxError> prepare_sheets(detail::SheetLoadContext& context, const WorkbookXml& book,
                                        const std::unordered_map<std::size_t, std::string>& missing,
                                        std::vector<detail::PreparedWorksheet>& worksheets) {
  const std::vector<bridge::PlannedSheet>& plan = context.builder.plan();
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const bridge::PlannedSheet& p = plan[i];
    const SheetEntry& entry = book.sheets[i];
    const std::string path(p.source);
    switch (p.kind) {
      case bridge::PlannedKind::kWorksheet: {
        auto prepared = reading_part(path, [&] { return detail::prepare_worksheet(context, entry, path); });
        if (!prepared) return std::move(prepared).error();
        worksheets.push_back(std::move(*prepared));
        break;
      }
      case bridge::PlannedKind::kChartsheet: {
        auto loaded = reading_part(path, [&] { return detail::load_chartsheet(context, entry, path); });
        if (!loaded) return std::move(loaded).error();
        break;
      }
      case bridge::PlannedKind::kUnsupported:
        break;  // already reported as a package diagnostic
      case bridge::PlannedKind::kRepeated:
        warn(detail::concat({"sheet '", entry.name, "' names the part ", path, " that sheet '",
                             book.sheets[p.first].name, "' already holds; skipped"}));
        break;
      case bridge::PlannedKind::kUnresolved: {
        const auto it = missing.find(i);
        if (auto error = skip_unresolved(entry, it == missing.end() ? nullptr : &it->second, context.strict,
                                         context.lost)) {
          return error;
        }
        break;
      }
    }
  }
  return std::nullopt;
}

// Reads the worksheet parts side by side on the worker pool, then each
// sheet's related parts in order again. The first failure in sheet order is
// the load's, as when the sheets are loaded one after another.
XlsxResult<void> read_worksheets(detail::SheetLoadContext& context,
                                 std::vector<detail::PreparedWorksheet>& worksheets) {
  std::vector<std::optional<XlsxResult<std::vector<ControlEntry>>>> read(worksheets.size());
  auto read_one = [&](std::size_t i) {
    read[i].emplace(reading_part(worksheets[i].path, [&] { return detail::read_worksheet(context, worksheets[i]); }));
  };
  if (worksheets.size() > 1) {
    tbb::parallel_for(std::size_t{0}, worksheets.size(), read_one);
  } else if (worksheets.size() == 1) {
    read_one(0);
  }
  for (std::size_t i = 0; i < worksheets.size(); ++i) {
    if (!*read[i]) return Err(std::move(*read[i]).error());
    TABVELL_TRY_VOID(
        reading_part(worksheets[i].path, [&] { return detail::finish_worksheet(context, worksheets[i], **read[i]); }));
  }
  return {};
}

// What the package holds beyond the model, given to the workbook for the
// next save, with the links, properties, style extras and theme read from
// it.
void remember_package(core::Workbook& workbook, KeptPackage&& kept_package, WorkbookXml& book,
                      WorkbookResources& resources, StylesheetExtras&& extras) {
  Stylesheet& styles = resources.styles;
  kept_package.workbook = std::move(book.kept);
  kept_package.styles.dxfs = std::move(styles.dxf_markup);
  kept_package.styles.colors = std::move(styles.colors_markup);
  kept_package.styles.table_styles = std::move(styles.table_styles_markup);
  kept_package.styles.extensions = std::move(styles.extension_markup);
  bool value_metadata = false;
  for (const auto& [id, sheet] : kept_package.sheets) value_metadata = value_metadata || !sheet.value_metadata.empty();
  if (value_metadata) kept_package.metadata = std::move(resources.metadata_bytes);
  workbook.external_books = read_external_books(kept_package);
  workbook.properties = ooxml::read_document_properties(kept_package);
  remember_kept_package(workbook, std::make_shared<const KeptPackage>(std::move(kept_package)));
  remember_styles_extras(workbook, std::move(extras));
  if (resources.theme) {
    workbook.theme_palette = resources.theme->colors;
    remember_theme_xml(workbook, std::move(resources.theme->xml));
  }
}

}  // namespace

XlsxResult<LoadedWorkbook> load_xlsx_workbook(opc::ByteSource source, bool strict) {
  TABVELL_TRY(package, opc::open_package(std::move(source), strict));
  TABVELL_TRY(workbook_part, opc::locate_workbook_part(package));
  TABVELL_TRY(rels, read_workbook_relationships(package, workbook_part));
  TABVELL_TRY(resources, read_workbook_resources(package, workbook_part, rels));
  StylesheetExtras extras = styles_extras_from_read(resources.styles);

  TABVELL_TRY(workbook_stream, opc::find_part(package, workbook_part));
  TABVELL_TRY(workbook_bytes, read_xml_part(workbook_stream));
  TABVELL_TRY(book, read_in_part(read_workbook_xml(workbook_bytes, strict), workbook_part.zip_path()));
  workbook_bytes = {};

  // What the package holds beyond the model, for the next save: the
  // package's own relationships (document properties, ...) and the
  // workbook part's that nothing reads (pivot caches, external links, ...).
  KeptPartCollector kept(package);
  TABVELL_TRY_VOID(kept.keep_package_relationships(workbook_part.zip_path()));
  for (const opc::Relationship& rel : rels.unread) {
    if (is_kept_workbook_relationship(rel)) kept.keep(rel, kept.kept().workbook_relationships);
  }

  bridge::WorkbookBuilder builder(kLogTarget);
  builder.set_date_1904(book.date_1904);
  builder.set_protection(book.protection);
  std::unordered_map<std::size_t, std::string> missing;  // entries whose part is not there
  plan_sheets(builder, book, rels, missing);
  builder.add_defined_names(std::move(book.defined_names));
  report_unread(book, rels, resources.lost);

  const CellMetadata* cell_metadata = resources.cell_metadata ? &*resources.cell_metadata : nullptr;
  detail::SheetLoadContext context{package, builder, resources.shared_strings, resources.styles, cell_metadata, strict};
  context.kept = &kept;
  // The sheets are added in order and their parts opened; the worksheet
  // parts are then read side by side.
  std::vector<detail::PreparedWorksheet> worksheets;
  std::optional<XlsxError> stopped = prepare_sheets(context, book, missing, worksheets);
  TABVELL_TRY_VOID(read_worksheets(context, worksheets));
  if (stopped) return Err(std::move(*stopped));

  // A workbook whose every sheet is lost has none to show: it is not given
  // an empty one in their place.
  if (!builder.has_sheets() && !missing.empty()) {
    return Err(XlsxError::InvalidFormat("Workbook contains no readable sheets"));
  }
  builder.set_active_position(book.active_tab);
  if (auto finished = builder.finish(!strict); !finished) return Err(XlsxError::Core(std::move(finished).error()));
  if (strict && !builder.has_sheets() && rels.unsupported_sheets.empty()) {
    return Err(XlsxError::InvalidFormat("Workbook contains no readable sheets"));
  }
  core::Workbook workbook = std::move(builder).take();
  // A file that does not ask for its formulas to be calculated on open shows
  // the values it holds, and so does the file saved from it.
  workbook.settings.calc_on_open = book.full_calculation_on_load.value_or(false);
  // Cells without a format of their own show the Normal style's font.
  workbook.normal_font = resources.styles.normal_font;
  remember_package(workbook, std::move(kept.kept()), book, resources, std::move(extras));
  std::vector<std::string> lost = std::move(resources.lost);
  for (std::string& text : kept.take_lost()) lost.push_back(std::move(text));
  for (std::string& text : context.lost) lost.push_back(std::move(text));
  ooxml::remember_open_losses(workbook, std::move(lost));
  return LoadedWorkbook{std::move(workbook), opc::into_diagnostics(std::move(package))};
}

XlsxResult<LoadedWorkbook> open_xlsx_path(const std::string& path) {
  // The archive layer words a file it cannot open as an archive fault; the
  // caller is told what the operating system said instead.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Err(XlsxError::Io(os_error_text(errno)));
  ::close(fd);
  return load_xlsx_workbook(opc::ByteSource::file(path), false);
}

XlsxResult<LoadedWorkbook> open_xlsx_bytes(std::string_view bytes) {
  return load_xlsx_workbook(opc::ByteSource::borrowed(bytes), false);
}

}  // namespace tabvell::xlsx
