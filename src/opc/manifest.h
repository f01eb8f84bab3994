// PackageManifest: a package writer's record of the package it is writing -
// every part with its content type (parts it emits and parts it carries over
// raw from the package it read), the extension defaults of the content-types
// item, and the relationships of each source part. Each registration is
// checked against what is recorded, so parts never collide, a content type is
// never contradicted and no relationship points at a part the package will
// not hold. At the end it writes "[Content_Types].xml" and one relationships
// part per source, in an order that never depends on hashing.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "opc/part_name.h"
#include "opc/zip.h"

namespace tabvell::opc {

struct ManifestPart {
  std::string content_type;
  bool raw = false;  // carried over from the package read, not emitted
};

struct ManifestRelationship {
  std::string id;
  std::string rel_type;
  std::string target;  // relative to the source, as it will be written
  bool external = false;
};

struct PackageManifest {
  std::unordered_map<PartName, ManifestPart, PartNameHash> parts;
  // Per source part, in the order added; a source appears with its first
  // relationship. The package's own relationships are kept apart.
  std::unordered_map<PartName, std::vector<ManifestRelationship>, PartNameHash> relationships;
  std::optional<std::vector<ManifestRelationship>> package_relationships;
  // The ids taken so far, per source (the package's under its own name "/"),
  // so that a part with many relationships (a drawing of many pictures) is
  // checked for repeated ids in constant time per relationship.
  std::unordered_map<std::string, std::unordered_set<std::string>> relationship_ids;
  // The relationships part of every source that has a relationship.
  std::unordered_set<PartName, PartNameHash> relationships_parts;
  // Folded extension -> content type, in byte order.
  std::map<std::string, std::string> defaults;
};

// A manifest with the defaults "rels" and "xml".
PackageResult<PackageManifest> manifest_new();
PackageResult<void> manifest_add_default(PackageManifest& manifest, std::string_view extension,
                                      std::string_view content_type);
// Part paths are zip item names ("xl/worksheets/sheet1.xml").
PackageResult<void> manifest_add_part(PackageManifest& manifest, std::string_view path,
                                   std::string_view content_type);
PackageResult<void> manifest_add_raw_part(PackageManifest& manifest, std::string_view path,
                                       std::string_view content_type);

// `source` is a part path, or nothing for the package. A relationship the
// writer makes must be valid; one kept from the package read is dropped
// (with a warning) when its target does not resolve to a registered part.
PackageResult<void> add_manifest_relationship(PackageManifest& manifest,
                                           std::optional<std::string_view> source,
                                           std::string_view id, std::string_view type,
                                           std::string_view target, bool external,
                                           bool preserved);
// The same for several relationships of one source, which is checked once
// (a sheet may relate to a hundred thousand parts).
struct RelationshipToAdd {
  std::string_view id;
  std::string_view type;
  std::string_view target;
  bool external = false;
  bool preserved = false;
};
PackageResult<void> add_manifest_relationships(PackageManifest& manifest, std::optional<std::string_view> source,
                                               std::span<const RelationshipToAdd> relationships);
inline PackageResult<void> add_emitted_relationship(PackageManifest& manifest,
                                                 std::optional<std::string_view> source,
                                                 std::string_view id, std::string_view type,
                                                 std::string_view target, bool external) {
  return add_manifest_relationship(manifest, source, id, type, target, external, false);
}
inline PackageResult<void> add_preserved_relationship(PackageManifest& manifest,
                                                   std::optional<std::string_view> source,
                                                   std::string_view id, std::string_view type,
                                                   std::string_view target, bool external) {
  return add_manifest_relationship(manifest, source, id, type, target, external, true);
}

// Claims the relationships part of the registered part `source` even while
// it has no relationship: the part is then written empty (a reader may open
// it for every part of a kind).
PackageResult<void> manifest_claim_relationships_part(PackageManifest& manifest, std::string_view source);

// Every registered part name, then every claimed relationships part name;
// no defined order.
std::vector<PartName> manifest_entries_iter(const PackageManifest& manifest);

// One relationships part: the list, in order, under `item_name`.
PackageResult<void> write_relationships_xml(ZipWriter& writer, std::string_view item_name,
                                         std::span<const ManifestRelationship> relationships);
// The content-types item: defaults in byte order, then an override for each
// part (by folded name) that its extension's default does not already give.
PackageResult<void> write_content_types_xml(ZipWriter& writer, std::string_view item_name,
                                         const PackageManifest& manifest);
// One relationships part per source, the package first, then by folded name.
PackageResult<void> write_relationship_parts(const PackageManifest& manifest, ZipWriter& writer);

}  // namespace tabvell::opc
