/*
 * Opens a zip archive as a package and serves its parts and relationships on demand. Opening
 * indexes the zip items by part name and then reads the content types; the lookups rely on both.
 * Where a problem need not stop the reading, strict mode makes it an error and otherwise it is
 * added to the package's diagnostics. Lookups take the package by mutable reference because they
 * add diagnostics, remember which parts had their content type probed and cache parsed
 * relationships.
 */
#include "opc/package.h"

#include "base/unicode.h"
#include "base/utf.h"

namespace tabvell::opc {

namespace {

// A null source means the package itself: "/" in messages here, and an empty source field in
// diagnostics below.
std::string source_display(const PartName* source) {
  return source ? source->str() : std::string("/");
}
OptText source_field(const PartName* source) {
  return source ? OptText(source->view()) : OptText(std::nullopt);
}

bool target_content_type_matches(RelationshipKind kind, std::optional<std::string_view> type) {
  // An image may have any subtype, so only the first six characters are compared: "image/png" and
  // "IMAGE/jpeg" both pass. A part without a content type fails.
  if (kind == RelationshipKind::kImage) {
    return type && type->size() >= 6 && ascii_equal_ignore_case(type->substr(0, 6), "image/");
  }
  // The package layer reads XLSX packages; an XLSB reader brings its own
  // content types along with its package format.
  const std::string_view expected = part_content_type(kind, PackageFormat::kXlsx);
  // An empty expected type means there is nothing to hold the part to, so anything passes, even a
  // part with no content type.
  if (expected.empty()) return true;
  return type && type->size() == expected.size() && ascii_equal_ignore_case(*type, expected);
}

// Decides only whether read_part_relationships reports an external target; the relationship stays
// in the list either way.
bool may_be_external(RelationshipKind kind) {
  return kind == RelationshipKind::kHyperlink || kind == RelationshipKind::kImage ||
         kind == RelationshipKind::kUnknown;
}

// Reports the zip item names that collide or nest, and fills the index.
PackageResult<void> index_parts(OpcPackage& pkg, std::optional<std::uint64_t>& content_types_index) {
  const bool strict = pkg.diagnostics.strict;
  // Points at the keys stored in `pkg.parts`, one for each distinct name, so the nesting check
  // below sees equivalent items once.
  std::vector<const PartName*> distinct;
  const std::uint64_t count = pkg.archive->entry_count();
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::string_view item = pkg.archive->entry_name(i);
    if (!item.empty() && item.back() == '/') continue;  // a directory
    // Matched byte for byte and kept out of `pkg.parts`, so contains_part and find_part do not see
    // this item; it is reached only through the index handed back.
    if (item == kContentTypesItem) {
      if (content_types_index) {
        // The last one counts, as other zip readers have it.
        constexpr std::string_view message = "package contains more than one [Content_Types].xml stream";
        if (strict) return invalid_format(std::string(message));
        push_package_diagnostic_text(pkg.diagnostics, PackageDiagnosticKind::kEquivalentPartName,
                                     DiagnosticSeverity::kWarning, message, std::nullopt,
                                     std::nullopt, kContentTypesPartName);
      }
      content_types_index = i;
      continue;
    }
    // When not strict, an item whose name cannot be converted is reported and left out of the
    // index, so no later lookup reaches it.
    auto name = part_name_from_zip_item(item, !strict);
    if (!name) {
      if (strict) return Err(std::move(name).error());
      push_package_diagnostic(pkg.diagnostics, PackageDiagnosticKind::kInvalidPartName,
                              DiagnosticSeverity::kWarning, name.error().display(), std::nullopt,
                              std::nullopt, item);
      continue;
    }
    if (!strict) {
      // A name that converted but has a character problem is reported and still indexed below.
      if (auto problem = part_name_char_problem(*name)) {
        push_package_diagnostic(pkg.diagnostics, PackageDiagnosticKind::kInvalidPartName,
                                DiagnosticSeverity::kWarning, std::move(*problem), std::nullopt,
                                std::nullopt, item);
      }
    }
    // Equivalent names share one key, spelled as the first item was. Later items join its list in
    // archive order, and find_part chooses among them.
    if (auto it = pkg.parts.find(*name); it != pkg.parts.end()) {
      std::string message = "equivalent OPC part names include " + name->str();
      if (strict) return invalid_format(std::move(message));
      push_package_diagnostic(pkg.diagnostics, PackageDiagnosticKind::kEquivalentPartName,
                              DiagnosticSeverity::kWarning, std::move(message), std::nullopt,
                              std::nullopt, name->view());
      it->second.push_back(ZipItem{std::string(item), i});
      continue;
    }
    auto inserted = pkg.parts.emplace(std::move(name).value(),
                                      std::vector<ZipItem>{ZipItem{std::string(item), i}});
    distinct.push_back(&inserted.first->first);
  }

  // A name that is a folder of another ("/xl/a.xml" and "/xl/a.xml/b.xml")
  // cannot both be files once unpacked. One hash lookup per "/" keeps this
  // linear in the total length of the names.
  std::unordered_set<std::string, StringHash, std::equal_to<>> folded;
  // The set has to be complete before any prefix is looked up, because the archive may list
  // "/xl/a.xml/b.xml" before "/xl/a.xml".
  folded.reserve(distinct.size());
  for (const PartName* name : distinct) folded.insert(ascii_to_lower(name->view()));
  for (const PartName* name : distinct) {
    const std::string lower = ascii_to_lower(name->view());
    // The search starts at 1 to skip the leading slash. For "/xl/a.xml/b.xml" it stops at 3 and 9
    // and tries "/xl" and "/xl/a.xml"; the second is reported if such a part exists. A name nested
    // under several parts is reported once for each.
    for (std::size_t slash = lower.find('/', 1); slash != std::string::npos;
         slash = lower.find('/', slash + 1)) {
      const std::string_view prefix = std::string_view(lower).substr(0, slash);
      if (folded.find(prefix) == folded.end()) continue;
      std::string message = "derivable OPC part names: ";
      message += prefix;
      message += " and ";
      message += name->str();
      if (strict) return invalid_format(std::move(message));
      push_package_diagnostic(pkg.diagnostics, PackageDiagnosticKind::kDerivablePartName,
                              DiagnosticSeverity::kWarning, std::move(message), std::nullopt,
                              std::nullopt, name->view());
    }
  }
  return {};
}

// The text of "[Content_Types].xml".
PackageResult<std::string> read_content_types_item(OpcPackage& pkg, std::optional<std::uint64_t> index) {
  if (!index) return Err(PackageError::MissingPart(std::string(kContentTypesItem)));
  TABVELL_TRY(stream, pkg.archive->open_entry(*index, std::string(kContentTypesPartName)));
  TABVELL_TRY(text, stream.read_all());
  // Invalid UTF-8 is an error here, unlike in a relationships part, where the bad bytes are
  // replaced and reading goes on.
  if (!is_valid_utf8(text)) {
    return Err(PackageError::Io(std::string(kContentTypesItem) + " is not valid UTF-8").with_code(ErrorCode::Corrupt));
  }
  return text;
}

}  // namespace

PackageResult<OpcPackage> open_package(ByteSource source, bool strict, ReadLimits limits) {
  TABVELL_TRY(archive, ZipArchive::open(std::move(source), limits));
  return open_package(std::move(archive), strict);
}

PackageResult<OpcPackage> open_package(std::shared_ptr<ZipArchive> archive, bool strict, ContentTypesNeed need) {
  OpcPackage pkg;
  pkg.archive = std::move(archive);
  pkg.diagnostics.strict = strict;

  std::optional<std::uint64_t> ct_index;
  // Has to run before the content types are read, since it finds their item and sets `ct_index`.
  TABVELL_TRY_VOID(index_parts(pkg, ct_index));
  auto text = read_content_types_item(pkg, ct_index);
  // Covers an item that is missing, cannot be read or is not UTF-8. If the caller requires content
  // types this fails even when not strict; otherwise the package is returned with no diagnostic,
  // only the flag cleared.
  if (!text) {
    if (need == ContentTypesNeed::kRequired) return Err(std::move(text).error());
    pkg.content_types_readable = false;
    return pkg;
  }
  auto types = parse_content_types_xml(*text, pkg.diagnostics);
  if (types) {
    pkg.content_types = std::move(types).value();
    pkg.content_types_readable = true;
  } else {
    // Text that was read but does not parse is fatal only in strict mode, whatever `need` says.
    // With the flag cleared, the later content type checks are skipped, so one bad item does not
    // bring a report for every part.
    if (strict) return Err(std::move(types).error());
    push_package_diagnostic(pkg.diagnostics, PackageDiagnosticKind::kMalformedContentType,
                            DiagnosticSeverity::kWarning,
                            "ignoring unreadable [Content_Types].xml: " + types.error().display(),
                            kContentTypesPartName);
    pkg.content_types_readable = false;
  }
  return pkg;
}

bool contains_part(const OpcPackage& package, const PartName& name) {
  return package.parts.find(name) != package.parts.end();
}

PackageResult<PartStream> find_part(OpcPackage& package, const PartName& name) {
  TABVELL_TRY_VOID(effective_content_type(package, name));
  const auto it = package.parts.find(name);
  if (it == package.parts.end()) {
    return Err(PackageError::MissingPart(std::string(trim_leading_slashes(name.view()))));
  }
  // Prefer the item spelled exactly like the name asked for, then its
  // backslash form (of each, the last when an entry is repeated), then the
  // first of the case-equivalent items.
  const std::string_view wanted = trim_leading_slashes(name.view());
  // Never empty: index_parts creates each list with one item and only appends to it, so the
  // fallback to front() below is valid.
  const std::vector<ZipItem>& items = it->second;
  const ZipItem* chosen = nullptr;
  // There is no break, so the last exact match wins. Asked for "/xl/a.xml", with items "XL/a.xml"
  // and "xl\a.xml", this loop finds nothing and the backslash loop picks the second.
  for (const ZipItem& item : items) {
    if (item.name == wanted) chosen = &item;
  }
  if (!chosen) {
    std::string backslashed(wanted);
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    for (const ZipItem& item : items) {
      if (item.name == backslashed) chosen = &item;
    }
  }
  if (!chosen) chosen = &items.front();
  return package.archive->open_entry(chosen->index, name.str());
}

PackageResult<PartStream> find_part_by_path(OpcPackage& package, std::string_view path) {
  TABVELL_TRY(name, part_name_from_path(path));
  return find_part(package, name);
}

PackageResult<std::string> read_part(OpcPackage& package, const PartName& name) {
  TABVELL_TRY(stream, find_part(package, name));
  return stream.read_all();
}

// Returns no content type: it only reports a part that has none. Relationships parts are exempt,
// and nothing is reported when the content types could not be read.
PackageResult<void> effective_content_type(OpcPackage& package, const PartName& name) {
  if (!package.content_types_readable || is_relationships_part(name) ||
      package.content_type_probed.count(name) != 0) {
    return {};
  }
  // The name is marked as probed only after this step, so a part is reported once, but one whose
  // report came back as an error is probed again on the next call.
  if (!content_type_for(package.content_types, name)) {
    TABVELL_TRY_VOID(report_package_problem(package.diagnostics,
                                            PackageDiagnosticKind::kMissingContentType,
                                            "part " + name.str() + " has no effective content type",
                                            name.view()));
  }
  package.content_type_probed.insert(name);
  return {};
}

PackageResult<void> check_part_content_type(OpcPackage& package, const PartName& name,
                                         std::string_view expected) {
  if (!package.content_types_readable) return {};
  // A part with no content type is reported as missing one here and then also as a mismatch below,
  // where its type is shown as "<missing>". The mismatch is not remembered, so every call reports
  // it again.
  TABVELL_TRY_VOID(effective_content_type(package, name));
  const auto type = content_type_for(package.content_types, name);
  if (type && type->size() == expected.size() && ascii_equal_ignore_case(*type, expected)) return {};
  return report_package_problem(
      package.diagnostics, PackageDiagnosticKind::kPartContentTypeMismatch,
      "part " + name.str() + " has unexpected content type " + std::string(type ? *type : "<missing>"),
      name.view());
}

PackageResult<SharedRelationships> read_part_relationships(OpcPackage& package, const PartName* source,
                                                        bool report_missing) {
  // The package's relationships have a slot of their own because there is no part name to key them
  // by. A cached result is returned without fresh checks, so `report_missing` matters only until a
  // source's result is cached.
  if (!source && package.package_relationships) return package.package_relationships;
  if (source) {
    if (auto it = package.relationships_cache.find(*source); it != package.relationships_cache.end()) {
      return it->second;
    }
  }
  // The cache and the caller share one const object, so handing it out again costs no copy of the
  // list.
  auto remember = [&](SharedRelationships rels) {
    if (source) package.relationships_cache.emplace(*source, rels);
    else package.package_relationships = rels;
    return rels;
  };

  TABVELL_TRY(rels_name, relationships_part_name(source));
  const std::string display = source_display(source);
  const OptText source_opt = source_field(source);
  // A source without a relationships part is ordinary and simply has no relationships. The empty
  // result is cached like any other, so the lookup is not repeated.
  if (!contains_part(package, rels_name)) {
    if (report_missing) {
      std::string message = "missing relationships part " + rels_name.str() + " for " + display;
      if (package.diagnostics.strict) return invalid_format(std::move(message));
      push_package_diagnostic(package.diagnostics, PackageDiagnosticKind::kMissingRelationshipsPart,
                              DiagnosticSeverity::kWarning, std::move(message), source_opt);
    }
    return remember(std::make_shared<const PartRelationships>());
  }

  TABVELL_TRY(bytes, read_part(package, rels_name));
  // Targets become hyperlinks and part names: bytes that are not UTF-8 are
  // read as U+FFFD, and the part is named once.
  if (!is_valid_utf8(bytes)) {
    bytes = utf8_lossy(bytes);
    TABVELL_TRY_VOID(report_package_problem(package.diagnostics, PackageDiagnosticKind::kMalformedRelationship,
                                            "relationships part " + rels_name.str() +
                                                " holds bytes that are not UTF-8; they are read as U+FFFD",
                                            source_opt));
  }
  auto parsed = parse_relationships_xml(bytes, source, package.diagnostics);
  PartRelationships rels;
  if (parsed) {
    rels = std::move(parsed).value();
  } else {
    // When not strict, an unreadable part counts as having no relationships. That empty list is
    // cached too, so the warning is given once per source.
    if (package.diagnostics.strict) return Err(std::move(parsed).error());
    push_package_diagnostic(
        package.diagnostics, PackageDiagnosticKind::kMalformedRelationship,
        DiagnosticSeverity::kWarning,
        "ignoring unreadable relationships for " + display + ": " + parsed.error().display(),
        source_opt);
  }

  // Check every target against the package; a relationship that fails a
  // check stays in the list, the problem is only reported.
  for (const Relationship& rel : rels.relationships) {
    const RelationshipKind kind = relationship_kind_of(rel);
    // An external target has no part to look up, so only its kind is checked.
    if (rel.resolved.is_external()) {
      if (!may_be_external(kind)) {
        TABVELL_TRY_VOID(report_package_problem(
            package.diagnostics, PackageDiagnosticKind::kMalformedRelationship,
            "relationship " + rel.id + " from " + display + " must have an internal target",
            source_opt, rel.id, rel.target));
      }
      continue;
    }
    // A target that is neither external nor internal has no part name, and calling part() on it
    // would have nothing to return.
    if (!rel.resolved.is_internal()) continue;
    const PartName& target = rel.resolved.part();
    // The packaging standard does not allow a relationship to point at a relationships part, so
    // this is reported whether or not the part exists.
    if (is_relationships_part(target)) {
      TABVELL_TRY_VOID(report_package_problem(
          package.diagnostics, PackageDiagnosticKind::kMalformedRelationship,
          "relationship " + rel.id + " from " + display + " targets a Relationships part",
          source_opt, rel.id, rel.target));
      continue;
    }
    if (!contains_part(package, target)) {
      TABVELL_TRY_VOID(report_package_problem(
          package.diagnostics, PackageDiagnosticKind::kMissingRelationshipTarget,
          "missing relationship target " + target.str() + " from " + display, source_opt, rel.id,
          rel.target));
      continue;
    }
    // Reports a target with no content type at all; the comparison below reports one whose type
    // does not suit the kind of relationship. Both need content types that could be read.
    TABVELL_TRY_VOID(effective_content_type(package, target));
    if (!package.content_types_readable) continue;
    const auto type = content_type_for(package.content_types, target);
    if (!target_content_type_matches(kind, type)) {
      TABVELL_TRY_VOID(report_package_problem(
          package.diagnostics, PackageDiagnosticKind::kPartContentTypeMismatch,
          "relationship target " + target.str() + " has unexpected content type " +
              std::string(type ? *type : "<missing>"),
          target.view()));
    }
  }
  // Cached only after every check has passed or been recorded. A call that returns an error
  // earlier caches nothing, so the next one reads and checks the part again.
  return remember(std::make_shared<const PartRelationships>(std::move(rels)));
}

PackageResult<SharedRelationships> relationships_for_path(OpcPackage& package, std::string_view path) {
  TABVELL_TRY(name, part_name_from_path(path));
  // Passes false, so a part without relationships gives an empty list and no diagnostic.
  return read_part_relationships(package, &name, false);
}

PackageResult<std::optional<PartStream>> part_for_relationship(OpcPackage& package,
                                                            const Relationship& relationship) {
  // An external or unresolved target gives an empty optional, as does a part the package does not
  // hold. An error therefore means that the part is there but could not be served.
  if (!relationship.resolved.is_internal()) return std::optional<PartStream>();
  const PartName& target = relationship.resolved.part();
  // Tested first because find_part would turn an absent part into an error.
  if (!contains_part(package, target)) return std::optional<PartStream>();
  TABVELL_TRY(stream, find_part(package, target));
  return std::optional<PartStream>(std::move(stream));
}

std::vector<PackageDiagnostic> into_diagnostics(OpcPackage&& package) {
  // The diagnostics are moved out before the rest is emptied. Taking the package by rvalue
  // reference does not destroy it, so the explicit clearing is what releases its hold on the
  // archive and its caches now, not when the caller's object goes away.
  std::vector<PackageDiagnostic> items = std::move(package.diagnostics.items);
  package.archive.reset();
  package.parts.clear();
  package.content_types = {};
  package.relationships_cache.clear();
  package.package_relationships.reset();
  package.content_type_probed.clear();
  return items;
}

}  // namespace tabvell::opc
