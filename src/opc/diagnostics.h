// Package diagnostics: the problems met while reading a package that do not
// stop it (a bad or colliding part name, a missing content type, a broken
// relationship, a workbook part found only by a fallback). They are collected
// in the open package, handed to the caller with the loaded workbook and
// logged once. A strict list turns each recoverable problem into an error
// instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "opc/package_error.h"

namespace tabvell::opc {

enum class DiagnosticSeverity : std::uint8_t { kWarning = 0, kInfo = 1 };

enum class PackageDiagnosticKind : std::uint8_t {
  kInvalidPartName = 0,
  kEquivalentPartName = 1,
  kDerivablePartName = 2,
  kMissingContentType = 3,
  kDuplicateContentType = 4,
  kMalformedContentType = 5,
  kMissingRelationshipsPart = 6,
  kMalformedRelationship = 7,
  kDuplicateRelationshipId = 8,
  kUnknownTargetMode = 9,
  kUnresolvedRelationshipTarget = 10,
  kMissingRelationshipTarget = 11,
  kMissingPackageRelationships = 12,
  kMissingOfficeDocumentRelationship = 13,
  kAmbiguousOfficeDocumentRelationship = 14,
  kWorkbookContentTypeMismatch = 15,
  kPartContentTypeMismatch = 16,
  kCanonicalPartFallback = 17,
  kUnsupportedSheetType = 18,
};

// The kind's name as the log shows it ("InvalidPartName").
std::string_view package_diagnostic_kind_name(PackageDiagnosticKind kind);

struct PackageDiagnostic {
  PackageDiagnosticKind kind;
  DiagnosticSeverity severity;
  std::string message;
  std::optional<std::string> part;             // the part concerned; logged ("/" when absent)
  std::optional<std::string> relationship_id;  // the relationship concerned
  std::optional<std::string> target;           // a Target text, zip item or part name

  bool operator==(const PackageDiagnostic&) const = default;
};

struct PackageDiagnostics {
  std::vector<PackageDiagnostic> items;  // in the order raised; nothing merged
  bool strict = false;                   // fixed when the package is opened
};

using OptText = std::optional<std::string_view>;

// Appends one diagnostic whatever the strict flag says.
void push_package_diagnostic(PackageDiagnostics& list, PackageDiagnosticKind kind,
                             DiagnosticSeverity severity, std::string message,
                             OptText part = std::nullopt, OptText relationship_id = std::nullopt,
                             OptText target = std::nullopt);
void push_package_diagnostic_text(PackageDiagnostics& list, PackageDiagnosticKind kind,
                                  DiagnosticSeverity severity, std::string_view message,
                                  OptText part = std::nullopt,
                                  OptText relationship_id = std::nullopt,
                                  OptText target = std::nullopt);
// A recoverable problem: strict lists fail with InvalidFormat(message) and
// append nothing; lenient ones append a warning and succeed.
PackageResult<void> report_package_problem(PackageDiagnostics& list, PackageDiagnosticKind kind,
                                        std::string_view message, OptText part = std::nullopt,
                                        OptText relationship_id = std::nullopt,
                                        OptText target = std::nullopt);

// One log record per diagnostic under "tabvell_xlsx::reader": kind name,
// " in ", part or "/", ": ", message; info level for Info, warn otherwise.
void log_package_diagnostics(const std::vector<PackageDiagnostic>& items);

}  // namespace tabvell::opc
