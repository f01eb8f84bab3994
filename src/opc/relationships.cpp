/*
 * Reads the XML of a relationships part into a list with an index by Id, and answers questions
 * about the names and targets involved. Parsing makes separate passes over the same bytes: a
 * nesting check, a closed structure check when the diagnostics are strict, and then the pass that
 * collects relationships. That last pass resolves internal targets against the source part and
 * reports problems through the shared diagnostics, which also decide between strict and lenient
 * handling. The remaining functions look up entries in the result, or derive and recognise the
 * names of relationships parts.
 */
#include "opc/relationships.h"

#include "base/unicode.h"
#include "base/utf.h"
#include "opc/content_types.h"
#include "opc/xml_scan.h"

namespace tabvell::opc {

namespace {

// Two forms of the same source: this one, for message texts, shows the package as "/", while
// part_field leaves the diagnostic's part field empty for it.
std::string part_display(const PartName* source) { return source ? source->str() : std::string("/"); }
OptText part_field(const PartName* source) {
  return source ? OptText(source->view()) : OptText(std::nullopt);
}

bool ascii_iequal(std::string_view a, std::string_view b) { return ascii_equal_ignore_case(a, b); }

PackageError structure_error() {
  return PackageError::InvalidFormat("invalid Relationships part structure");
}

}  // namespace

// Returns copies in the order of the list, so the result does not depend on the list staying
// alive.
std::vector<Relationship> filter_relationships_by_kind(std::span<const Relationship> list,
                                                       RelationshipKind kind) {
  std::vector<Relationship> out;
  for (const Relationship& rel : list) {
    if (relationship_kind_of(rel) == kind) out.push_back(rel);
  }
  return out;
}

const Relationship* find_relationship_by_id(const PartRelationships& rels, std::string_view id) {
  // The map's hash and comparison accept a string_view, so no temporary string is built.
  const auto it = rels.by_id.find(id);
  // A position beyond the list counts as not found. The pointer returned points into rels and is
  // good only while its list stays unchanged.
  if (it == rels.by_id.end() || it->second >= rels.relationships.size()) return nullptr;
  return &rels.relationships[it->second];
}

// The view points into rel, so it must not outlive that relationship.
std::optional<std::string_view> resolved_target_path(const Relationship& rel) {
  if (!rel.resolved.is_internal()) return std::nullopt;
  return trim_leading_slashes(rel.resolved.part().view());
}

std::string_view relationship_target_text(const Relationship& rel) {
  if (rel.resolved.is_internal()) return trim_leading_slashes(rel.resolved.part().view());
  return rel.target;
}

namespace {

// "/dir/_rels/name.rels" (any letter case) or "/_rels/.rels", with its
// leading "/".
bool has_relationships_part_shape(std::string_view text) {
  const std::size_t last = text.rfind('/');
  // The test for 0 also keeps last - 1 below from wrapping around.
  if (last == std::string_view::npos || last == 0) return false;  // fewer than three pieces
  const std::size_t prev = text.rfind('/', last - 1);
  if (prev == std::string_view::npos) return false;
  // In "/xl/_rels/workbook.xml.rels" last is 9 and prev is 3, so dir is the 9 - 3 - 1 = 5
  // characters from position 4, "_rels".
  const std::string_view dir = text.substr(prev + 1, last - prev - 1);
  const std::string_view file = text.substr(last + 1);
  // A file name of exactly five characters is allowed, which lets the package's own "/_rels/.rels"
  // through.
  return dir.size() == 5 && ascii_iequal(dir, "_rels") && file.size() >= 5 &&
         ascii_iequal(file.substr(file.size() - 5), ".rels");
}

}  // namespace

bool is_relationships_part(const PartName& name) { return has_relationships_part_shape(name.view()); }

bool is_package_structure_path(std::string_view zip_path) {
  std::string_view path = trim_leading_slashes(zip_path);
  if (ascii_iequal(path, kContentTypesItem)) return true;
  // The shape test wants the name's leading "/" in front of its pieces.
  std::string name;
  // Slashes are trimmed and a single one is put back, so both spellings give the same answer.
  // Without it "_rels/.rels" would have only one slash and fail the test.
  name.reserve(path.size() + 1);
  name += '/';
  name += path;
  return has_relationships_part_shape(name);
}

PackageResult<PartName> relationships_part_name_for(const PartName& source) {
  const std::string_view text = source.view();
  const std::size_t slash = text.rfind('/');
  if (slash == std::string_view::npos) return invalid_format("invalid part name: " + source.str());
  // For a part in the root, such as "/a.xml", the directory is empty and the result is
  // "/_rels/a.xml.rels".
  std::string built(text.substr(0, slash));
  built += "/_rels/";
  built += text.substr(slash + 1);
  built += ".rels";
  // Only the segment rules apply, so a source that was admitted leniently despite its characters
  // still gets a relationships part name.
  TABVELL_TRY_VOID(check_part_name_segments(built));
  return detail::make_part_name(std::move(built));
}

PackageResult<PartName> relationships_part_name(const PartName* source) {
  if (!source) return part_name_new("/_rels/.rels");
  return relationships_part_name_for(*source);
}

// Case is ignored but surrounding spaces are not. "EXTERNAL" gives kExternal with non_canonical
// set; an unknown word leaves mode empty and non_canonical false, so the caller reports it once,
// not twice.
ParsedTargetMode parse_target_mode(std::string_view text) {
  ParsedTargetMode out;
  if (text.size() == 8 && ascii_iequal(text, "external")) {
    out.mode = TargetMode::kExternal;
    out.non_canonical = text != "External";
  } else if (text.size() == 8 && ascii_iequal(text, "internal")) {
    out.mode = TargetMode::kInternal;
    out.non_canonical = text != "Internal";
  }
  return out;
}

// Keeps a stack of open element names. Empty elements need no entry, and input without any element
// passes, since the root is tested elsewhere.
PackageResult<void> check_xml_nesting(std::string_view bytes) {
  xml::Reader reader(bytes, detail::package_xml_options());
  std::vector<std::string_view> open;
  for (;;) {
    auto ev = reader.next();
    if (!ev) return Err(PackageError::Xml(ev.error()));
    switch (ev->kind) {
      // The view is compared after later next() calls, so the name's storage must outlive its
      // event.
      case xml::EventKind::kStartElement: open.push_back(ev->name); break;
      case xml::EventKind::kEndElement:
        if (open.empty()) return invalid_format("unexpected closing XML element");
        if (open.back() != ev->name) return invalid_format("mismatched closing XML element");
        open.pop_back();
        break;
      case xml::EventKind::kEndOfInput:
        if (!open.empty()) return invalid_format("unclosed XML element at end of stream");
        return {};
      default: break;
    }
  }
}

// Compares full names, so a prefixed "r:Id" is refused here, whereas parse_relationships_xml goes
// by local name.
bool check_relationship_attributes(std::span<const xml::Attribute> attributes) {
  bool id = false, type = false, target = false, mode = false;
  for (const xml::Attribute& a : attributes) {
    if (a.duplicate) return false;
    if (a.qname.substr(0, 5) == "xmlns") continue;
    bool* seen = a.qname == "Id"           ? &id
                 : a.qname == "Type"       ? &type
                 : a.qname == "Target"     ? &target
                 : a.qname == "TargetMode" ? &mode
                                           : nullptr;
    // Refuses unknown attributes as well as a second sighting of a known one.
    if (!seen || *seen) return false;
    *seen = true;
  }
  // TargetMode may be missing; the parser then treats the target as internal.
  return id && type && target;
}

PackageResult<void> check_relationships_structure(std::string_view bytes) {
  xml::Reader reader(bytes, detail::package_xml_options());
  // Number of open elements: 0 outside the root, 1 directly inside it, the only level where a
  // Relationship may stand.
  std::size_t depth = 0;
  bool root_closed = false;
  for (;;) {
    auto ev = reader.next();
    if (!ev) return Err(PackageError::Xml(ev.error()));
    // Looks at the current event and the reader's current attributes, so it has to be called
    // before the next read.
    const auto is_relationship = [&] {
      return ev->local_name() == "Relationship" &&
             detail::in_namespace(reader, ev->name, kRelationshipsNamespace) &&
             check_relationship_attributes(reader.attributes());
    };
    switch (ev->kind) {
      case xml::EventKind::kStartElement:
        // After the root has closed depth is 0 again, so without this flag a second root would be
        // accepted.
        if (root_closed) return Err(structure_error());
        if (depth == 0) {
          if (ev->local_name() != "Relationships" ||
              !detail::in_namespace(reader, ev->name, kRelationshipsNamespace)) {
            return Err(structure_error());
          }
          // The root may carry namespace declarations and no other attributes.
          for (const xml::Attribute& a : reader.attributes()) {
            if (a.duplicate || a.qname.substr(0, 5) != "xmlns") return Err(structure_error());
          }
        } else if (depth != 1 || !is_relationship()) {
          return Err(structure_error());
        }
        ++depth;
        break;
      case xml::EventKind::kEmptyElement:
        // An empty element leaves depth alone. The depth test also refuses one that follows the
        // closed root.
        if (depth != 1 || !is_relationship()) return Err(structure_error());
        break;
      case xml::EventKind::kEndElement:
        // Keeps the unsigned depth from wrapping below zero when this check runs without the
        // nesting check before it.
        if (depth == 0) return Err(structure_error());
        if (--depth == 0) root_closed = true;
        break;
      case xml::EventKind::kText:
        if (!detail::is_blank_text(ev->content)) {
          return invalid_format("invalid text in Relationships part");
        }
        break;
      // CDATA is refused even when it holds only blanks, unlike ordinary text.
      case xml::EventKind::kCData:
      case xml::EventKind::kDoctype:
        return Err(structure_error());
      case xml::EventKind::kEndOfInput:
        // Covers both input without a root and a root that was left open.
        if (!root_closed) return invalid_format("Relationships part has no complete Relationships root");
        return {};
      default: break;
    }
  }
}

bool is_absolute_iri(std::string_view text) {
  const std::size_t colon = text.find(':');
  // Needs something on both sides of the colon: in "a:" the colon is at 1 and 1 + 1 reaches the
  // size 2, so it fails.
  if (colon == std::string_view::npos || colon == 0 || colon + 1 >= text.size()) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(text[0])) return false;
  // The scheme may go on with letters, digits, "+", "-" and "."; a slash before the colon, as in
  // "a/b:c", therefore fails.
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = text[i];
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  for (const char32_t c : CodePoints(text)) {
    if (is_white_space(c)) return false;
  }
  return true;
}

PackageResult<ResolvedTarget> resolve_relationship(const PartName* source, std::string_view id,
                                                std::string_view target,
                                                PackageDiagnostics& diagnostics) {
  // Strict diagnostics ask for the strict flavour of resolution. The id has no influence on the
  // result and serves only the diagnostic.
  auto resolved = resolve_relationship_target(source, target, !diagnostics.strict);
  if (resolved) return ResolvedTarget::internal(std::move(resolved).value());
  if (diagnostics.strict) return Err(std::move(resolved).error());
  push_package_diagnostic(diagnostics, PackageDiagnosticKind::kUnresolvedRelationshipTarget,
                          DiagnosticSeverity::kWarning, resolved.error().display(),
                          part_field(source), id, target);
  return ResolvedTarget::unresolved();
}

PackageResult<PartRelationships> parse_relationships_xml(std::string_view bytes,
                                                      const PartName* source,
                                                      PackageDiagnostics& diagnostics) {
  // Needed in both modes, because the collecting loop below skips end elements and would not
  // notice bad nesting.
  TABVELL_TRY_VOID(check_xml_nesting(bytes));
  if (diagnostics.strict) TABVELL_TRY_VOID(check_relationships_structure(bytes));

  const std::string part = part_display(source);
  const OptText part_opt = part_field(source);
  // Each call is wrapped in TABVELL_TRY_VOID, so an error handed back ends the parse; otherwise
  // the code after the call decides whether the relationship is dropped or kept.
  auto report = [&](PackageDiagnosticKind kind, const std::string& message, OptText id = std::nullopt,
                    OptText target = std::nullopt) {
    return report_package_problem(diagnostics, kind, message, part_opt, id, target);
  };

  PartRelationships out;
  bool root_seen = false;
  xml::Reader reader(bytes, detail::package_xml_options());
  for (;;) {
    auto ev = reader.next();
    if (!ev) return Err(PackageError::Xml(ev.error()));
    if (ev->kind == xml::EventKind::kEndOfInput) break;
    if (ev->kind != xml::EventKind::kStartElement && ev->kind != xml::EventKind::kEmptyElement) {
      continue;
    }
    const std::string_view local = ev->local_name();
    if (local == "Relationships") {
      if (!detail::in_namespace(reader, ev->name, kRelationshipsNamespace)) {
        TABVELL_TRY_VOID(report(PackageDiagnosticKind::kMalformedRelationship,
                                "relationships root for " + part + " has the wrong namespace"));
      }
      // Set even when the namespace was wrong, so that one fault does not also produce the
      // missing-root report at the end.
      root_seen = true;
      continue;
    }
    // Depth is not looked at, so a lenient parse takes a Relationship wherever it stands in the
    // document.
    if (local != "Relationship") continue;
    if (!detail::in_namespace(reader, ev->name, kRelationshipsNamespace)) {
      TABVELL_TRY_VOID(report(PackageDiagnosticKind::kMalformedRelationship,
                              "relationship in " + part + " has the wrong namespace"));
      continue;
    }
    // By local name; a later attribute of the same local name replaces an
    // earlier one, and one that cannot be unescaped counts as absent.
    std::optional<std::string> id, type, target, mode;
    for (const xml::Attribute& a : reader.attributes()) {
      if (a.duplicate || a.is_namespace_declaration()) continue;
      const std::string_view name = a.local_name();
      std::optional<std::string>* slot = name == "Id"           ? &id
                                         : name == "Type"       ? &type
                                         : name == "Target"     ? &target
                                         : name == "TargetMode" ? &mode
                                                                : nullptr;
      // Assigns even when there is no usable text, so a later attribute that cannot be unescaped
      // also wipes an earlier good value.
      if (slot) *slot = detail::attribute_text(a);
    }
    if (!id || !type || !target) {
      TABVELL_TRY_VOID(report(PackageDiagnosticKind::kMalformedRelationship,
                              "relationship in " + part + " is missing Id, Type, or Target"));
      continue;
    }
    // An empty target is refused in both modes, while the form of Type matters only in a strict
    // parse.
    if (target->empty() || (diagnostics.strict && !is_absolute_iri(*type))) {
      TABVELL_TRY_VOID(report(PackageDiagnosticKind::kMalformedRelationship,
                              "relationship " + *id + " has invalid Id, Type, or Target", *id,
                              *target));
      continue;
    }
    // The first relationship with an Id wins. Later ones are dropped before their targets are
    // resolved, so they add no target diagnostics. Case counts: "rId1" and "rid1" are two Ids.
    if (out.by_id.find(*id) != out.by_id.end()) {
      TABVELL_TRY_VOID(report(PackageDiagnosticKind::kDuplicateRelationshipId,
                              "duplicate relationship id " + *id + " in " + part, *id, *target));
      continue;
    }
    std::optional<ResolvedTarget> resolved;
    // Stays true when TargetMode is absent, which makes internal the default.
    bool internal = true;
    if (mode) {
      const ParsedTargetMode parsed = parse_target_mode(*mode);
      // Reported, but the mode is still honoured: "external" in lower case goes on as external.
      if (parsed.non_canonical) {
        TABVELL_TRY_VOID(report(PackageDiagnosticKind::kUnknownTargetMode,
                                "non-canonical relationship TargetMode " + *mode, *id, *target));
      }
      if (!parsed.mode) {
        TABVELL_TRY_VOID(report(PackageDiagnosticKind::kUnknownTargetMode,
                                "unknown relationship TargetMode " + *mode, *id, *target));
        // The relationship stays in the list and can be found by Id, but its target is not
        // resolved against the source.
        resolved = ResolvedTarget::unresolved();
        internal = false;
      } else if (*parsed.mode == TargetMode::kExternal) {
        resolved = ResolvedTarget::external(*target);
        internal = false;
      }
    }
    if (internal) {
      TABVELL_TRY(r, resolve_relationship(source, *id, *target, diagnostics));
      resolved = std::move(r);
    }
    // Must come before the push_back: the current size is the position the new entry will take, 0
    // for the first, and id is moved from below.
    out.by_id.emplace(*id, out.relationships.size());
    out.relationships.push_back(
        Relationship{std::move(*resolved), std::move(*id), std::move(*type), std::move(*target)});
  }
  // When the report returns no error, relationships found without a root are still returned.
  if (!root_seen) {
    TABVELL_TRY_VOID(report(PackageDiagnosticKind::kMalformedRelationship,
                            "relationships part for " + part + " has no Relationships root"));
  }
  return out;
}

}  // namespace tabvell::opc
