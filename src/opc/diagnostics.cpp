/*
 * Turns recoverable package problems into owned records, names their kinds and writes them to the
 * log. Callers pass views, which are copied into strings on the way into the list, so a record
 * outlives the text it was made from. The strict flag is consulted in one place only, ahead of the
 * append; the push functions ignore it. Logging is a separate pass that leaves the records
 * unchanged, so a second call logs them again.
 */
#include "opc/diagnostics.h"

#include "base/log.h"

namespace tabvell::opc {

namespace {
// Keeps absent and empty apart: no view gives no string, while an empty view gives a present,
// empty one. The log depends on this, as only an absent part is shown as "/".
std::optional<std::string> copy(OptText text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}
}  // namespace

std::string_view package_diagnostic_kind_name(PackageDiagnosticKind kind) {
  // With no default label, a compiler that checks switches over enums can point out a kind added
  // without a name. The views returned refer to string literals, so they stay valid.
  switch (kind) {
    case PackageDiagnosticKind::kInvalidPartName: return "InvalidPartName";
    case PackageDiagnosticKind::kEquivalentPartName: return "EquivalentPartName";
    case PackageDiagnosticKind::kDerivablePartName: return "DerivablePartName";
    case PackageDiagnosticKind::kMissingContentType: return "MissingContentType";
    case PackageDiagnosticKind::kDuplicateContentType: return "DuplicateContentType";
    case PackageDiagnosticKind::kMalformedContentType: return "MalformedContentType";
    case PackageDiagnosticKind::kMissingRelationshipsPart: return "MissingRelationshipsPart";
    case PackageDiagnosticKind::kMalformedRelationship: return "MalformedRelationship";
    case PackageDiagnosticKind::kDuplicateRelationshipId: return "DuplicateRelationshipId";
    case PackageDiagnosticKind::kUnknownTargetMode: return "UnknownTargetMode";
    case PackageDiagnosticKind::kUnresolvedRelationshipTarget: return "UnresolvedRelationshipTarget";
    case PackageDiagnosticKind::kMissingRelationshipTarget: return "MissingRelationshipTarget";
    case PackageDiagnosticKind::kMissingPackageRelationships: return "MissingPackageRelationships";
    case PackageDiagnosticKind::kMissingOfficeDocumentRelationship:
      return "MissingOfficeDocumentRelationship";
    case PackageDiagnosticKind::kAmbiguousOfficeDocumentRelationship:
      return "AmbiguousOfficeDocumentRelationship";
    case PackageDiagnosticKind::kWorkbookContentTypeMismatch: return "WorkbookContentTypeMismatch";
    case PackageDiagnosticKind::kPartContentTypeMismatch: return "PartContentTypeMismatch";
    case PackageDiagnosticKind::kCanonicalPartFallback: return "CanonicalPartFallback";
    case PackageDiagnosticKind::kUnsupportedSheetType: return "UnsupportedSheetType";
  }
  // Reached only by a value outside the enumerators, such as 200 cast to the enum.
  return "Unknown";
}

void push_package_diagnostic(PackageDiagnostics& list, PackageDiagnosticKind kind,
                             DiagnosticSeverity severity, std::string message, OptText part,
                             OptText relationship_id, OptText target) {
  list.items.push_back(PackageDiagnostic{kind, severity, std::move(message), copy(part),
                                         copy(relationship_id), copy(target)});
}

void push_package_diagnostic_text(PackageDiagnostics& list, PackageDiagnosticKind kind,
                                  DiagnosticSeverity severity, std::string_view message,
                                  OptText part, OptText relationship_id, OptText target) {
  push_package_diagnostic(list, kind, severity, std::string(message), part, relationship_id,
                          target);
}

PackageResult<void> report_package_problem(PackageDiagnostics& list, PackageDiagnosticKind kind,
                                        std::string_view message, OptText part,
                                        OptText relationship_id, OptText target) {
  // Returning before the push leaves the list untouched. The error carries the message alone;
  // part, relationship id and target are dropped.
  if (list.strict) return invalid_format(std::string(message));
  push_package_diagnostic_text(list, kind, DiagnosticSeverity::kWarning, message, part,
                               relationship_id, target);
  return {};
}

void log_package_diagnostics(const std::vector<PackageDiagnostic>& items) {
  for (const PackageDiagnostic& d : items) {
    const LogLevel level = d.severity == DiagnosticSeverity::kInfo ? LogLevel::kInfo : LogLevel::kWarn;
    // Tested before the text is built, so a disabled level costs no string. Later records may have
    // another level, hence no early return.
    if (!log_enabled(level)) continue;
    // A missing content type for "/a.xml" with message "none" gives "MissingContentType in /a.xml:
    // none"; relationship id and target are not logged.
    std::string text(package_diagnostic_kind_name(d.kind));
    text += " in ";
    text += d.part ? *d.part : std::string("/");
    text += ": ";
    text += d.message;
    log(level, "tabvell_xlsx::reader", text);
  }
}

}  // namespace tabvell::opc
