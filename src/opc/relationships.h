// Relationships parts: the typed links from a source part (or the package
// itself) to other parts or to external resources, as read from a
// relationships part ("/_rels/.rels", "/xl/_rels/workbook.xml.rels"), with
// the kinds of relationship this system knows by their Type URIs (the table
// of part kinds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/xml/reader.h"
#include "opc/diagnostics.h"
#include "opc/part_kind.h"
#include "opc/part_name.h"

namespace tabvell::opc {

inline constexpr std::string_view kRelationshipsNamespace =
    "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr std::string_view kRelationshipsContentType =
    "application/vnd.openxmlformats-package.relationships+xml";

enum class TargetMode : std::uint8_t { kInternal, kExternal };

// What a relationship's target became: the part it names (internal), the
// Target text (external), or nothing (an internal target that did not
// resolve, or a TargetMode that is neither mode).
class ResolvedTarget {
 public:
  static ResolvedTarget internal(PartName part) { return ResolvedTarget(std::move(part)); }
  static ResolvedTarget external(std::string target) { return ResolvedTarget(std::move(target)); }
  static ResolvedTarget unresolved() { return ResolvedTarget(); }

  bool is_internal() const { return value_.index() == 1; }
  bool is_external() const { return value_.index() == 2; }
  bool is_unresolved() const { return value_.index() == 0; }
  const PartName& part() const { return std::get<1>(value_); }               // internal only
  const std::string& external_target() const { return std::get<2>(value_); }  // external only

 private:
  ResolvedTarget() = default;
  explicit ResolvedTarget(PartName part) : value_(std::move(part)) {}
  explicit ResolvedTarget(std::string target) : value_(std::move(target)) {}
  std::variant<std::monostate, PartName, std::string> value_;
};

struct Relationship {
  ResolvedTarget resolved;
  std::string id;
  std::string rel_type;
  std::string target;  // as written (unescaped), also for internal targets
};

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The relationships of one source part, in document order, and the position
// of each by its Id (exact bytes). Never changed after parsing; shared
// read-only between the package's cache and every caller.
struct PartRelationships {
  std::vector<Relationship> relationships;
  std::unordered_map<std::string, std::size_t, StringHash, std::equal_to<>> by_id;
};


// The kind of the relationship's Type URI (see part_kind.h).
inline RelationshipKind relationship_kind_of(const Relationship& rel) {
  return relationship_kind(rel.rel_type);
}

std::vector<Relationship> filter_relationships_by_kind(std::span<const Relationship> list,
                                                       RelationshipKind kind);
// The relationship with exactly this Id, or nullptr.
const Relationship* find_relationship_by_id(const PartRelationships& rels, std::string_view id);
// The zip path of an internal resolved target ("xl/worksheets/sheet1.xml"),
// or nothing for an external or unresolved one.
std::optional<std::string_view> resolved_target_path(const Relationship& rel);
// That zip path for an internal target, else the Target text as written.
std::string_view relationship_target_text(const Relationship& rel);

// "/dir/_rels/name.rels" (any letter case) or "/_rels/.rels".
bool is_relationships_part(const PartName& name);
// Whether a zip path ("xl/_rels/workbook.xml.rels", with or without its
// leading "/") names what a package writer makes of the package's own
// structure, the content-types item or a relationships part, rather than a
// part of content: whatever a package read holds under such a name, a save
// writes its own there, so it is never a part kept from the package read.
bool is_package_structure_path(std::string_view zip_path);
// "/xl/workbook.xml" -> "/xl/_rels/workbook.xml.rels".
PackageResult<PartName> relationships_part_name_for(const PartName& source);
// nullptr (the package) -> "/_rels/.rels".
PackageResult<PartName> relationships_part_name(const PartName* source);

struct ParsedTargetMode {
  std::optional<TargetMode> mode;  // nothing: neither word
  bool non_canonical = false;      // the word in another letter case
};
ParsedTargetMode parse_target_mode(std::string_view text);

// Every end tag closes the innermost open element and none stays open.
PackageResult<void> check_xml_nesting(std::string_view bytes);
// The closed structure a strict package requires of a relationships part.
PackageResult<void> check_relationships_structure(std::string_view bytes);
bool check_relationship_attributes(std::span<const xml::Attribute> attributes);
bool is_absolute_iri(std::string_view text);

// Resolves an internal Target while a relationships part is read: a lenient
// failure becomes an UnresolvedRelationshipTarget diagnostic and an
// unresolved result; a strict one is returned.
PackageResult<ResolvedTarget> resolve_relationship(const PartName* source, std::string_view id,
                                                std::string_view target,
                                                PackageDiagnostics& diagnostics);

// Reads one relationships part of `source` (nullptr: the package). Problems
// of single relationships become diagnostics (errors in a strict list).
PackageResult<PartRelationships> parse_relationships_xml(std::string_view bytes,
                                                      const PartName* source,
                                                      PackageDiagnostics& diagnostics);

}  // namespace tabvell::opc
