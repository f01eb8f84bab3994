/*
 * Settles on one part name as the package's workbook. locate_workbook_part drives the search: it
 * gathers the officeDocument targets that exist in the package, ranks them by content type and
 * name, and turns to find_workbook_part_by_content_type when there are none or the best one lacks
 * a workbook main type. A name found either way passes through refuse_binary before it is
 * returned. Irregularities go to package.diagnostics through report_package_problem, and an error
 * from that call is passed up, except in the last content-type search, where the relationship's
 * target is used instead.
 */
#include "opc/workbook_locator.h"

#include <algorithm>

#include "base/unicode.h"

namespace tabvell::opc {

namespace {

// Compares without regard to ASCII case against the type of each kind in kWorkbookPackageKinds; a
// part with no content type never matches.
bool is_main_type(std::optional<std::string_view> type) {
  if (!type) return false;
  for (const WorkbookPackageKind variant : kWorkbookPackageKinds) {
    const std::string_view main = workbook_content_type(variant);
    if (type->size() == main.size() && ascii_equal_ignore_case(*type, main)) return true;
  }
  return false;
}

bool has_main_type(const OpcPackage& package, const PartName& name) {
  return is_main_type(content_type_for(package.content_types, name));
}

bool is_conventional(const PartName& name) {
  return ascii_equal_ignore_case(name.view(), kWorkbookPartName);
}

PartName conventional_name() { return part_name_new(kWorkbookPartName).value(); }

PackageResult<PartName> refuse_binary(PartName name) {
  const std::string_view text = name.view();
  // The length test must come first: for a shorter name size() - 4 would wrap around and substr
  // would throw.
  if (text.size() >= 4 && text.substr(text.size() - 4) == ".bin") {
    return invalid_format("package is XLSB, not XLSX: the workbook part is " + name.str() +
                          ". Read it with the XLSB reader, or open it through the "
                          "format-detecting entry point");
  }
  return name;
}

}  // namespace

bool is_workbook_main_content_type(const OpcPackage& package, const PartName& name) {
  return package.content_types_readable && has_main_type(package, name);
}

PackageResult<void> check_workbook_content_type(OpcPackage& package, const PartName& name) {
  // With unreadable content types there is nothing to check against, so the name is accepted
  // without a report.
  if (!package.content_types_readable) return {};
  std::size_t main_parts = 0;
  for (const auto& [part, items] : package.parts) {
    if (has_main_type(package, part)) ++main_parts;
  }
  // Counted over the whole package, so a second main part is reported even when `name` itself has
  // a proper type. The type of `name` is still checked afterwards.
  if (main_parts > 1) {
    TABVELL_TRY_VOID(report_package_problem(package.diagnostics,
                                            PackageDiagnosticKind::kAmbiguousOfficeDocumentRelationship,
                                            "content types identify more than one Workbook part",
                                            name.view()));
  }
  const auto type = content_type_for(package.content_types, name);
  if (is_main_type(type)) return {};
  return report_package_problem(package.diagnostics,
                                PackageDiagnosticKind::kWorkbookContentTypeMismatch,
                                "Workbook part " + name.str() + " has unsupported content type " +
                                    std::string(type ? *type : "<missing>"),
                                name.view());
}

PackageResult<PartName> find_workbook_part_by_content_type(OpcPackage& package) {
  // Points at the keys of package.parts, so the parts must not change while the candidates are in
  // use.
  std::vector<const PartName*> candidates;
  for (const auto& [part, items] : package.parts) {
    if (has_main_type(package, part)) candidates.push_back(&part);
  }
  if (!candidates.empty()) {
    // Sorting by folded name makes the choice independent of the order of package.parts:
    // /xl/book2.xml and /xl/book1.xml give /xl/book1.xml.
    std::sort(candidates.begin(), candidates.end(), [](const PartName* a, const PartName* b) {
      return folded_less(a->view(), b->view());
    });
    if (candidates.size() > 1) {
      TABVELL_TRY_VOID(report_package_problem(
          package.diagnostics, PackageDiagnosticKind::kAmbiguousOfficeDocumentRelationship,
          "content types identify multiple possible Workbook parts"));
    }
    // The conventional name beats the sort order: of /xl/book.xml and /xl/workbook.xml the second
    // is taken, though it sorts last.
    const bool conventional =
        std::any_of(candidates.begin(), candidates.end(), [](const PartName* c) { return is_conventional(*c); });
    // A conventional match is returned in the constant's spelling, so a part stored as
    // /XL/Workbook.xml comes back as /xl/workbook.xml.
    PartName result = conventional ? conventional_name() : *candidates.front();
    push_package_diagnostic(package.diagnostics, PackageDiagnosticKind::kCanonicalPartFallback,
                            DiagnosticSeverity::kInfo,
                            "located Workbook part " + result.str() + " through its content type",
                            std::nullopt, std::nullopt, result.view());
    return result;
  }
  PartName conventional = conventional_name();
  if (!contains_part(package, conventional)) {
    return Err(PackageError::MissingPart(std::string(trim_leading_slashes(kWorkbookPartName))));
  }
  // No part has a main type at this point, so with readable content types this reports a mismatch;
  // the fallback is recorded only if that report returns no error.
  TABVELL_TRY_VOID(check_workbook_content_type(package, conventional));
  push_package_diagnostic_text(
      package.diagnostics, PackageDiagnosticKind::kCanonicalPartFallback, DiagnosticSeverity::kInfo,
      "using conventional /xl/workbook.xml because it was not discoverable through package "
      "relationships",
      std::nullopt, std::nullopt, kWorkbookPartName);
  return conventional;
}

PackageResult<PartName> locate_workbook_part(OpcPackage& package) {
  auto by_content_type = [&]() -> PackageResult<PartName> {
    TABVELL_TRY(found, find_workbook_part_by_content_type(package));
    return refuse_binary(std::move(found));
  };

  TABVELL_TRY(rels_name, relationships_part_name(nullptr));
  if (!contains_part(package, rels_name)) {
    TABVELL_TRY_VOID(report_package_problem(package.diagnostics,
                                            PackageDiagnosticKind::kMissingPackageRelationships,
                                            "package is missing /_rels/.rels"));
    return by_content_type();
  }
  TABVELL_TRY(rels, read_part_relationships(package, nullptr, true));
  // `targets` and `chosen` point into this vector, so it has to live until the function returns.
  const std::vector<Relationship> office =
      filter_relationships_by_kind(rels->relationships, RelationshipKind::kOfficeDocument);
  if (office.empty()) {
    TABVELL_TRY_VOID(report_package_problem(
        package.diagnostics, PackageDiagnosticKind::kMissingOfficeDocumentRelationship,
        "package relationships contain no officeDocument relationship"));
    return by_content_type();
  }
  if (office.size() > 1) {
    TABVELL_TRY_VOID(report_package_problem(
        package.diagnostics, PackageDiagnosticKind::kAmbiguousOfficeDocumentRelationship,
        "package contains more than one officeDocument relationship"));
  }

  std::vector<const PartName*> targets;
  for (const Relationship& rel : office) {
    // Tested before part() is asked for, as an external target names no part of the package.
    if (!rel.resolved.is_internal()) continue;
    const PartName& name = rel.resolved.part();
    if (!contains_part(package, name)) continue;
    // Two relationships to the same part were reported as ambiguous above but leave one target
    // here.
    if (std::none_of(targets.begin(), targets.end(), [&](const PartName* t) { return *t == name; })) {
      targets.push_back(&name);
    }
  }
  if (targets.empty()) return by_content_type();

  // Returns the first accepted target in relationship order, or null. The passes below run from
  // strictest to loosest, so a typed /xl/book.xml beats an untyped /xl/workbook.xml.
  auto pick = [&](auto&& accept) -> const PartName* {
    for (const PartName* t : targets) {
      if (accept(*t)) return t;
    }
    return nullptr;
  };
  const PartName* chosen = pick([&](const PartName& t) {
    return is_conventional(t) && is_workbook_main_content_type(package, t);
  });
  if (!chosen) chosen = pick([&](const PartName& t) { return is_workbook_main_content_type(package, t); });
  if (!chosen) chosen = pick([&](const PartName& t) { return is_conventional(t); });
  if (!chosen) chosen = targets.front();

  // True only if no target has a main type, since the second pass would have picked it; a typed
  // part that no relationship names can then win.
  if (!is_workbook_main_content_type(package, *chosen)) {
    // A search that fails here has recorded nothing; the relationship's
    // target then stands, checked below.
    auto found = find_workbook_part_by_content_type(package);
    if (found) return refuse_binary(std::move(found).value());
  }
  TABVELL_TRY_VOID(check_workbook_content_type(package, *chosen));
  return refuse_binary(*chosen);
}

}  // namespace tabvell::opc
