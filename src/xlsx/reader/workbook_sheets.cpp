#include "xlsx/reader/workbook_sheets.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/log.h"
#include "xlsx/parts/table.h"
#include "core/drawing/sheet_drawings.h"
#include "xlsx/reader/sheet_drawings.h"
#include "xlsx/reader/worksheet_reader.h"
#include "xlsx/reader/xml_part.h"

namespace tabvell::xlsx::detail {
namespace {

using opc::RelationshipKind;

// Related parts of a worksheet that this loader does not read yet: they are
// passed over with one record each.
std::optional<std::string_view> deferred_label(RelationshipKind kind) {
  switch (kind) {
    case RelationshipKind::kComments: return "comments";
    case RelationshipKind::kVmlDrawing: return "VML drawing";
    case RelationshipKind::kCtrlProp: return "form control properties";
    default: return std::nullopt;
  }
}

// The relationship's part when the package holds it (zip path), else none.
std::optional<std::string_view> held_target(const opc::OpcPackage& package, const opc::Relationship& rel) {
  if (!rel.resolved.is_internal() || !opc::contains_part(package, rel.resolved.part())) return std::nullopt;
  return rel.resolved.part().zip_path();
}

// The tables of the worksheet, in byte order of their part paths (a path
// that is a prefix of another first), so that table10 comes before table2
// whatever order the relationships list them in.
XlsxResult<void> load_tables(SheetLoadContext& context, core::Worksheet& sheet,
                             const opc::PartRelationships& rels) {
  std::vector<const opc::Relationship*> tables;
  for (const opc::Relationship& rel : rels.relationships) {
    if (opc::relationship_kind_of(rel) == RelationshipKind::kTable && rel.resolved.is_internal()) {
      tables.push_back(&rel);
    }
  }
  std::stable_sort(tables.begin(), tables.end(), [](const opc::Relationship* a, const opc::Relationship* b) {
    return a->resolved.part().zip_path() < b->resolved.part().zip_path();
  });
  for (const opc::Relationship* rel : tables) {
    TABVELL_TRY(part, opc::part_for_relationship(context.package, *rel));
    if (!part) {
      warn(concat({"table relationship ", rel->id, " of sheet '", sheet.name, "' leads to no part (", rel->target,
                   "); skipped"}));
      continue;
    }
    TABVELL_TRY(bytes, read_xml_part(*part));
    TABVELL_TRY(table, read_in_part(read_table_part(bytes), rel->resolved.part().zip_path()));
    if (!table) {
      warn(concat({"table part ", rel->resolved.part().zip_path(), " of sheet '", sheet.name,
                   "' holds no table; skipped"}));
      continue;
    }
    sheet.add_table(std::move(*table));
  }
  return {};
}

// The one place where the parts related to a worksheet are dispatched by
// kind. Hyperlinks are the worksheet reader's; tables are read here; the
// comments, VML drawings, drawings and form controls are passed over for
// now, each part with one record, and so is every part of a kind that no
// reader takes.
XlsxResult<void> load_sheet_related_parts(SheetLoadContext& context, core::Worksheet& sheet,
                                          const opc::PartRelationships& rels,
                                          const std::vector<ControlEntry>& controls) {
  (void)controls;  // built into form controls once control properties are read
  bool has_comments = false, has_vml = false;
  for (const opc::Relationship& rel : rels.relationships) {
    const RelationshipKind kind = opc::relationship_kind_of(rel);
    if (kind == RelationshipKind::kHyperlink || kind == RelationshipKind::kTable ||
        kind == RelationshipKind::kDrawing) {
      continue;
    }
    has_comments |= kind == RelationshipKind::kComments;
    has_vml |= kind == RelationshipKind::kVmlDrawing;
    const auto target = held_target(context.package, rel);
    if (const auto label = deferred_label(kind)) {
      if (target) {
        warn(concat({*label, " part ", *target, " of sheet '", sheet.name, "' is not read yet; skipped"}));
      } else {
        warn(concat({*label, " relationship ", rel.id, " of sheet '", sheet.name, "' leads to no part (", rel.target,
                     "); skipped"}));
      }
    } else if (target && log_enabled(LogLevel::kInfo)) {
      log(LogLevel::kInfo, kLogTarget,
          concat({type_label(rel), " part ", *target, " of sheet '", sheet.name, "' is not read"}));
    }
  }
  // Without a relationship of their kind, a sheet's comments and VML drawing
  // are found under the names spreadsheet programs give them, numbered by the
  // sheet's place among the worksheets.
  if (!context.strict) {
    const auto conventional = [&](bool has_relationship, std::string_view label, std::string path) {
      if (has_relationship) return;
      auto name = opc::part_name_from_path(path);
      if (name && opc::contains_part(context.package, *name)) {
        warn(concat({label, " part ", path, " of sheet '", sheet.name, "' is not read yet; skipped"}));
      }
    };
    const auto path = [&](opc::RelationshipKind kind) {
      return opc::conventional_part_path(kind, opc::PackageFormat::kXlsx,
                                         static_cast<std::uint32_t>(context.worksheet_ordinal));
    };
    conventional(has_comments, "comments", path(opc::RelationshipKind::kComments));
    conventional(has_vml, "VML drawing", path(opc::RelationshipKind::kVmlDrawing));
  }
  TABVELL_TRY(drawings, load_sheet_drawing_parts(context.package, rels));
  for (core::Drawing& d : drawings) sheet.drawings().append(std::move(d));
  return load_tables(context, sheet, rels);
}

}  // namespace

void warn(const std::string& message) { log(LogLevel::kWarn, kLogTarget, message); }

std::string concat(std::initializer_list<std::string_view> pieces) {
  std::size_t size = 0;
  for (const std::string_view p : pieces) size += p.size();
  std::string out;
  out.reserve(size);
  for (const std::string_view p : pieces) out += p;
  return out;
}

std::string_view type_label(const opc::Relationship& rel) {
  const std::string_view type = rel.rel_type;
  const std::size_t slash = type.rfind('/');
  return slash == std::string_view::npos ? type : type.substr(slash + 1);
}

XlsxResult<PreparedWorksheet> prepare_worksheet(SheetLoadContext& context, const SheetEntry& entry,
                                                const std::string& path) {
  PreparedWorksheet sheet;
  sheet.index = context.builder.add_worksheet(entry.name, entry.visibility);
  sheet.ordinal = ++context.worksheet_ordinal;

  TABVELL_TRY(rels, opc::relationships_for_path(context.package, path));
  TABVELL_TRY(part, opc::find_part_by_path(context.package, path));
  sheet.relationships = std::move(rels);
  sheet.part.emplace(std::move(part));
  return sheet;
}

XlsxResult<std::vector<ControlEntry>> read_worksheet(const SheetLoadContext& context, PreparedWorksheet& sheet) {
  core::Workbook& workbook = context.builder.workbook();
  WorksheetReadInputs inputs;
  inputs.shared_strings = &context.shared_strings;
  inputs.styles = context.styles.cell_xf_styles;
  inputs.differential_formats = context.styles.dxf_styles;
  inputs.relationships = sheet.relationships.get();
  inputs.cell_metadata = context.cell_metadata;
  inputs.date_1904 = workbook.settings.date_1904;
  opc::PartStream part = std::move(*sheet.part);
  sheet.part.reset();
  const std::string path(opc::trim_leading_slashes(part.name()));
  return read_in_part(read_worksheet_xml(std::move(part), *workbook.worksheet(sheet.index), inputs), path);
}

XlsxResult<void> finish_worksheet(SheetLoadContext& context, const PreparedWorksheet& sheet,
                                  const std::vector<ControlEntry>& controls) {
  // The conventional part names number the sheet by its place.
  const std::size_t ordinal = context.worksheet_ordinal;
  context.worksheet_ordinal = sheet.ordinal;
  auto done = load_sheet_related_parts(context, *context.builder.workbook().worksheet(sheet.index),
                                       *sheet.relationships, controls);
  context.worksheet_ordinal = ordinal;
  return done;
}

XlsxResult<void> load_chartsheet(SheetLoadContext& context, const SheetEntry& entry, const std::string& path) {
  // The part must be there and readable as a part; its chart is read by the
  // chart reader once it exists, until then the sheet keeps its name, place
  // and visibility with no chart.
  TABVELL_TRY(part, opc::find_part_by_path(context.package, path));
  (void)part;
  context.builder.add_chartsheet(entry.name, entry.visibility);
  warn(concat({"chartsheet part ", path, " of sheet '", entry.name,
               "' is not read yet; the sheet is kept without its chart"}));
  return {};
}

}  // namespace tabvell::xlsx::detail
