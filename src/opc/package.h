// OpcPackage: a zip archive opened as an OPC package - its parts indexed by
// part name (without regard to ASCII case), its content types, the
// relationships of its parts (read once, cached and checked against the
// package), and the diagnostics met on the way. The XLSX loader opens one per
// workbook load, reads every part through it and finally takes its
// diagnostics with into_diagnostics.
//
// A package is used by one thread at a time. Streams opened from it keep the
// archive alive; a package opened over borrowed memory needs that memory
// until the package and all its streams are gone.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "opc/content_types.h"
#include "opc/diagnostics.h"
#include "opc/part_name.h"
#include "opc/relationships.h"
#include "opc/zip.h"

namespace tabvell::opc {

// A zip entry behind a part: its name as stored and its index in the
// central directory.
struct ZipItem {
  std::string name;
  std::uint64_t index;
};

using SharedRelationships = std::shared_ptr<const PartRelationships>;

struct OpcPackage {
  OpcPackage() = default;
  OpcPackage(OpcPackage&&) = default;
  OpcPackage& operator=(OpcPackage&&) = default;
  OpcPackage(const OpcPackage&) = delete;
  OpcPackage& operator=(const OpcPackage&) = delete;

  std::shared_ptr<ZipArchive> archive;
  PackageDiagnostics diagnostics;
  // Part name -> the items that gave it, in archive order (several when
  // names differ only in letter case); the key is the first item's name.
  std::unordered_map<PartName, std::vector<ZipItem>, PartNameHash> parts;
  ContentTypes content_types;
  // False only when a lenient open could not read the content types; every
  // part is then accepted without a content-type check.
  bool content_types_readable = false;
  // Relationships read so far, per source part and for the package itself.
  std::unordered_map<PartName, SharedRelationships, PartNameHash> relationships_cache;
  SharedRelationships package_relationships;
  // Parts whose content type has been looked up (a missing one is reported once).
  std::unordered_set<PartName, PartNameHash> content_type_probed;
};

// Opens the archive and indexes its parts. A strict open fails on the first
// package problem; a lenient one records it and goes on. Fails without a
// readable archive or without a "[Content_Types].xml" item.
PackageResult<OpcPackage> open_package(ByteSource source, bool strict, ReadLimits limits = {});
// What an open asks of "[Content_Types].xml": an XLSX package cannot do
// without it; an XLSB reader reaches every part from its workbook part and
// reads a package whose content types are missing or unreadable all the same
// (every part is then accepted without a content-type check).
enum class ContentTypesNeed : std::uint8_t { kRequired, kOptional };

// The same over an archive opened already (an XLSB package, whose XML parts
// are read as those of XLSX).
PackageResult<OpcPackage> open_package(std::shared_ptr<ZipArchive> archive, bool strict,
                                       ContentTypesNeed need = ContentTypesNeed::kRequired);

bool contains_part(const OpcPackage& package, const PartName& name);
// Opens the part for reading after checking that it has a content type.
PackageResult<PartStream> find_part(OpcPackage& package, const PartName& name);
// The same for a path such as "xl/worksheets/sheet1.xml" (made a part name
// leniently).
PackageResult<PartStream> find_part_by_path(OpcPackage& package, std::string_view path);
// find_part and the whole of its bytes.
PackageResult<std::string> read_part(OpcPackage& package, const PartName& name);

// The part has an override or a default; a missing one is reported once.
PackageResult<void> effective_content_type(OpcPackage& package, const PartName& name);
// The part's content type equals `expected` without regard to ASCII case.
PackageResult<void> check_part_content_type(OpcPackage& package, const PartName& name,
                                         std::string_view expected);

// The relationships of `source` (nullptr: the package), read, checked and
// cached on first use; a missing relationships part gives an empty list,
// reported when `report_missing` is set.
PackageResult<SharedRelationships> read_part_relationships(OpcPackage& package, const PartName* source,
                                                        bool report_missing);
// read_part_relationships of a source zip path, a missing part unreported.
PackageResult<SharedRelationships> relationships_for_path(OpcPackage& package, std::string_view path);
// The part an internal relationship targets, opened; nothing for an external
// or unresolved target or a target the package does not hold.
PackageResult<std::optional<PartStream>> part_for_relationship(OpcPackage& package,
                                                            const Relationship& relationship);

// Ends the package: closes the archive and hands over its diagnostics.
std::vector<PackageDiagnostic> into_diagnostics(OpcPackage&& package);

}  // namespace tabvell::opc
