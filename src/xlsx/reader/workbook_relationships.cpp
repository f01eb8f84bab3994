/*
 * Makes one pass over the workbook part's relationships and files each under its kind. Sheets and
 * workbook-wide resources are recorded only after their target is found in the package, sheet
 * kinds the model cannot hold are reported and remembered by id, and the remaining internal ones
 * are listed as unread. A failing lookup ends the whole read, whereas an absent part does not.
 */
#include "xlsx/reader/workbook_relationships.h"

namespace tabvell::xlsx {

namespace {

using opc::RelationshipKind;

// The zip path of the relationship's target when the package holds that
// part; none for external, unresolved and dangling targets (the package
// layer reported those while reading the relationships).
XlsxResult<std::optional<std::string>> existing_target(opc::OpcPackage& package, const opc::Relationship& rel) {
  const auto path = opc::resolved_target_path(rel);
  if (!path) return std::optional<std::string>();
  // An error from the lookup is passed up; an empty result only means that the package lacks the
  // part.
  TABVELL_TRY(part, opc::part_for_relationship(package, rel));
  if (!part) return std::optional<std::string>();
  return std::optional<std::string>(std::string(*path));
}

}  // namespace

XlsxResult<WorkbookRelationships> read_workbook_relationships(opc::OpcPackage& package,
                                                              const opc::PartName& workbook_part) {
  TABVELL_TRY(rels, opc::read_part_relationships(package, &workbook_part, true));
  WorkbookRelationships out;
  for (const opc::Relationship& rel : rels->relationships) {
    const RelationshipKind kind = opc::relationship_kind_of(rel);
    switch (kind) {
      case RelationshipKind::kWorksheet:
      case RelationshipKind::kChartsheet:
      case RelationshipKind::kStyles:
      case RelationshipKind::kSharedStrings:
      case RelationshipKind::kTheme:
      case RelationshipKind::kSheetMetadata: {
        TABVELL_TRY(path, existing_target(package, rel));
        if (!path) {
          // The empty result above does not say why, so the path is resolved again: a sheet is
          // listed as missing only if its target names a path. A missing resource such as the
          // theme leaves no entry.
          const auto named = opc::resolved_target_path(rel);
          if (named && (kind == RelationshipKind::kWorksheet || kind == RelationshipKind::kChartsheet)) {
            out.missing_sheets[rel.id] = std::string(*named);
          }
          break;
        }
        // Sheets are keyed by relationship id, while a resource has one slot that a later
        // relationship overwrites. With two styles relationships the second wins if its part
        // exists; if not, the break above leaves the first in place.
        if (kind == RelationshipKind::kWorksheet) out.worksheets[rel.id] = std::move(*path);
        else if (kind == RelationshipKind::kChartsheet) out.chartsheets[rel.id] = std::move(*path);
        else if (kind == RelationshipKind::kStyles) out.styles = std::move(path);
        else if (kind == RelationshipKind::kSharedStrings) out.shared_strings = std::move(path);
        else if (kind == RelationshipKind::kTheme) out.theme = std::move(path);
        else out.cell_metadata = std::move(path);
        break;
      }
      case RelationshipKind::kDialogsheet:
      case RelationshipKind::kXlMacrosheet:
      case RelationshipKind::kXlIntlMacrosheet: {
        TABVELL_TRY(part, opc::part_for_relationship(package, rel));
        // A relationship of these kinds that leads to no part gives neither a diagnostic nor an
        // entry.
        if (!part) break;
        opc::push_package_diagnostic(
            package.diagnostics, opc::PackageDiagnosticKind::kUnsupportedSheetType,
            opc::DiagnosticSeverity::kWarning,
            std::string(opc::part_label(kind)) + "s are not supported by the workbook model",
            workbook_part.view(), rel.id, rel.target);
        out.unsupported_sheets.insert(rel.id);
        break;
      }
      default:
        // External and dangling targets are left out; the internal test comes first because the
        // part name is asked for only when the target is internal.
        if (rel.resolved.is_internal() && opc::contains_part(package, rel.resolved.part())) {
          out.unread.push_back(rel);
        }
        break;
    }
  }
  return out;
}

}  // namespace tabvell::xlsx
