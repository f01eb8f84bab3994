/*
 * Collects the parts, content types and relationships of a package being written, checks each
 * against what is already recorded, and turns the record into XML items. Parts have to be
 * registered before any relationship that starts from them or points at them, because those checks
 * look only at what `parts` holds at the time of the call. Relationships are checked one source at
 * a time and appended to that source's list. The writing functions only read the manifest, and
 * they sort what comes out of its hash maps before writing it.
 */
#include "opc/manifest.h"

#include <algorithm>
#include <numeric>

#include "base/log.h"
#include "base/unicode.h"
#include "base/xml/writer.h"
#include "opc/content_types.h"
#include "opc/relationships.h"

namespace tabvell::opc {

namespace {

constexpr std::string_view kLogTarget = "tabvell_xlsx::writer::manifest";

// The level is tested first so that the text is not built when nobody will see it.
void warn_dropped(std::string_view id, std::string_view source, std::string_view why) {
  if (!log_enabled(LogLevel::kWarn)) return;
  std::string text = "dropping preserved relationship ";
  text += id;
  text += " from ";
  text += source;
  text += ": ";
  text += why;
  log(LogLevel::kWarn, kLogTarget, text);
}

// Sorts `items` in the order written output lists part names (folded_less
// of `name_of(item)`), folding each name once: folding at every comparison
// of a hundred thousand names (a sheet's form controls) costs more than
// writing them.
template <typename T, typename NameOf>
void sort_by_folded_name(std::vector<T>& items, NameOf name_of) {
  // All folded names lie end to end in one string, and `ends[i]` is the offset just past name i.
  // For "/B" and "/a" the string is "/b/a" and `ends` is {2, 4}. Views into it are taken only once
  // it has stopped growing, since growth may move its buffer.
  std::string folded;
  std::vector<std::size_t> ends;
  ends.reserve(items.size());
  for (const T& item : items) {
    folded += ascii_to_lower(name_of(item));
    ends.push_back(folded.size());
  }
  // Name i starts where name i - 1 ends: with `ends` {2, 4}, key(1) is the 2 bytes from offset 2,
  // "/a".
  const auto key = [&](std::size_t i) {
    const std::size_t begin = i == 0 ? 0 : ends[i - 1];
    return std::string_view(folded).substr(begin, ends[i] - begin);
  };
  // Indices are sorted instead of the items, because a key is found by an item's original
  // position. Moving items during the sort would break that link. For "/B" and "/a" the order
  // becomes {1, 0}.
  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Byte order of the folded texts (compared as unsigned bytes), a prefix first.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  // `order` holds each index exactly once, so no item is moved from twice.
  for (const std::size_t i : order) sorted.push_back(std::move(items[i]));
  items = std::move(sorted);
}

}  // namespace

PackageResult<PackageManifest> manifest_new() {
  PackageManifest manifest;
  // Names in `relationships_parts` get no override from write_content_types_xml, which looks only
  // at `parts`; this default is what gives them their content type.
  TABVELL_TRY_VOID(manifest_add_default(manifest, "rels", kRelationshipsContentType));
  TABVELL_TRY_VOID(manifest_add_default(manifest, "xml", "application/xml"));
  return manifest;
}

PackageResult<void> manifest_add_default(PackageManifest& manifest, std::string_view extension,
                                      std::string_view content_type) {
  std::string ext = ascii_to_lower(extension);
  // Extensions are folded, so "PNG" and "png" share one entry. Content types are compared exactly:
  // repeating the same one changes nothing, and one that differs even in case is a conflict.
  if (const auto it = manifest.defaults.find(ext); it != manifest.defaults.end()) {
    if (it->second == content_type) return {};
    return invalid_format("conflicting content types for ." + ext + ": " + it->second + " and " +
                          std::string(content_type));
  }
  manifest.defaults.emplace(std::move(ext), std::string(content_type));
  return {};
}

PackageResult<void> manifest_add_part(PackageManifest& manifest, std::string_view path,
                                   std::string_view content_type) {
  TABVELL_TRY(name, part_name_from_zip_item(path, true));
  // The raw check comes first, so an emitted part may not take the name of a raw one even with the
  // same content type. Registering an emitted part again with its own type succeeds and changes
  // nothing.
  if (const auto it = manifest.parts.find(name); it != manifest.parts.end()) {
    if (it->second.raw) {
      return invalid_format("emitted part " + name.str() + " collides with a raw preserved part");
    }
    if (it->second.content_type == content_type) return {};
    return invalid_format("conflicting content types for " + name.str() + ": " +
                          it->second.content_type + " and " + std::string(content_type));
  }
  manifest.parts.emplace(std::move(name), ManifestPart{std::string(content_type), false});
  return {};
}

PackageResult<void> manifest_add_raw_part(PackageManifest& manifest, std::string_view path,
                                       std::string_view content_type) {
  TABVELL_TRY(name, part_name_from_zip_item(path, true));
  // Unlike an emitted part, a raw part is refused whenever its name is taken, even by another raw
  // part of the same type. The second test covers relationships parts this manifest will write
  // itself; check_source covers the opposite order, where the raw part was registered first.
  if (manifest.parts.count(name) != 0 || manifest.relationships_parts.count(name) != 0) {
    return invalid_format("raw part " + name.str() + " collides with an emitted package part");
  }
  manifest.parts.emplace(std::move(name), ManifestPart{std::string(content_type), true});
  return {};
}

namespace {

// A relationship source as checked once for all of its relationships.
struct CheckedSource {
  std::optional<PartName> name;  // none: the package
  std::string display;
  // Set whenever check_source succeeds, so add_checked dereferences it without a test.
  std::optional<PartName> relationships_part;
  // Where its relationships and their ids go, found with its first one.
  std::vector<ManifestRelationship>* list = nullptr;
  // Both pointers lead into the manifest, so they hold only while it stays in place. Adding
  // entries for other sources does not disturb them: an unordered_map keeps its elements where
  // they are when it rehashes.
  std::unordered_set<std::string>* ids = nullptr;
};

// Does the checks that depend only on the source. With no source, `name` stays empty and `display`
// is "/", which is also the package's key in `relationship_ids`.
PackageResult<CheckedSource> check_source(PackageManifest& manifest, std::optional<std::string_view> source) {
  CheckedSource out;
  out.display = "/";
  if (source) {
    TABVELL_TRY(name, part_name_from_zip_item(*source, true));
    if (manifest.parts.count(name) == 0) {
      return invalid_format("relationship source " + name.str() + " is not an emitted part");
    }
    out.display = name.str();
    out.name = std::move(name);
  }
  TABVELL_TRY(rels_part, relationships_part_name(out.name ? &*out.name : nullptr));
  // Without this test the package would hold two items of one name, the raw one and the one
  // written from the recorded relationships.
  if (const auto it = manifest.parts.find(rels_part); it != manifest.parts.end() && it->second.raw) {
    return invalid_format("relationships part " + rels_part.str() + " collides with a raw preserved part");
  }
  out.relationships_part = std::move(rels_part);
  return out;
}

// Target checks come before any change to the manifest, so a dropped relationship leaves nothing
// behind: no id taken, no empty list, no relationships part.
PackageResult<void> add_checked(PackageManifest& manifest, CheckedSource& source, const RelationshipToAdd& r) {
  const PartName& rels_part = *source.relationships_part;
  // An external target names nothing in the package, so it is recorded as given without being
  // resolved.
  if (!r.external) {
    const std::string_view source_path = source.name ? source.name->zip_path() : std::string_view();
    auto resolved = resolve_target_zip_path(source_path, r.target);
    if (!resolved) {
      // A dropped relationship counts as success, so the rest of its batch is still added.
      if (!r.preserved) return Err(std::move(resolved).error());
      warn_dropped(r.id, source.display, resolved.error().display());
      return {};
    }
    TABVELL_TRY(target_name, part_name_from_zip_item(*resolved, true));
    if (manifest.parts.count(target_name) == 0) {
      if (!r.preserved) {
        return invalid_format("relationship " + std::string(r.id) + " from " + source.display +
                              " targets unregistered part " + target_name.str());
      }
      warn_dropped(r.id, source.display, "target part " + std::string(r.target) + " is not in the package");
      return {};
    }
  }
  // Runs for the first relationship of the batch that passes its target checks; later ones reuse
  // the pointers and skip the hash lookups. The entries may already exist from an earlier batch,
  // which is then extended.
  if (!source.list) {
    manifest.relationships_parts.insert(rels_part);
    if (source.name) {
      source.list = &manifest.relationships[*source.name];
    } else {
      if (!manifest.package_relationships) manifest.package_relationships.emplace();
      source.list = &*manifest.package_relationships;
    }
    source.ids = &manifest.relationship_ids[source.display];
  }
  // A repeated id is an error for preserved relationships too. The set outlives the batch, so an
  // id added by an earlier call also counts.
  if (!source.ids->emplace(r.id).second) {
    return invalid_format("duplicate relationship id " + std::string(r.id) + " for " + source.display);
  }
  source.list->push_back(ManifestRelationship{std::string(r.id), std::string(r.type), std::string(r.target), r.external});
  return {};
}

}  // namespace

PackageResult<void> add_manifest_relationship(PackageManifest& manifest,
                                           std::optional<std::string_view> source,
                                           std::string_view id, std::string_view type,
                                           std::string_view target, bool external,
                                           bool preserved) {
  const RelationshipToAdd r{id, type, target, external, preserved};
  return add_manifest_relationships(manifest, source, std::span<const RelationshipToAdd>(&r, 1));
}

PackageResult<void> add_manifest_relationships(PackageManifest& manifest, std::optional<std::string_view> source,
                                               std::span<const RelationshipToAdd> relationships) {
  // An empty batch returns before the source is checked and claims no relationships part;
  // manifest_claim_relationships_part is the call for that.
  if (relationships.empty()) return {};
  TABVELL_TRY(checked, check_source(manifest, source));
  // Stops at the first error, and relationships added before it stay in the manifest.
  for (const RelationshipToAdd& r : relationships) TABVELL_TRY_VOID(add_checked(manifest, checked, r));
  return {};
}

PackageResult<void> manifest_claim_relationships_part(PackageManifest& manifest, std::string_view source) {
  TABVELL_TRY(name, part_name_from_zip_item(source, true));
  if (manifest.parts.count(name) == 0) {
    return invalid_format("relationship source " + name.str() + " is not an emitted part");
  }
  TABVELL_TRY(rels_part, relationships_part_name(&name));
  manifest.relationships_parts.insert(std::move(rels_part));
  // Keeps a list that already exists and otherwise adds an empty one, which is enough for
  // write_relationship_parts to write the part. `name` is moved only here because the steps above
  // still need it.
  manifest.relationships.try_emplace(std::move(name));
  return {};
}

std::vector<PartName> manifest_entries_iter(const PackageManifest& manifest) {
  std::vector<PartName> out;
  out.reserve(manifest.parts.size() + manifest.relationships_parts.size());
  for (const auto& [name, part] : manifest.parts) out.push_back(name);
  for (const PartName& name : manifest.relationships_parts) out.push_back(name);
  return out;
}

PackageResult<void> write_relationships_xml(ZipWriter& writer, std::string_view item_name,
                                         std::span<const ManifestRelationship> relationships) {
  xml::Writer xml;
  xml.declaration();
  xml.start_element("Relationships");
  xml.attribute("xmlns", kRelationshipsNamespace);
  for (const ManifestRelationship& rel : relationships) {
    xml.empty_element("Relationship");
    xml.attribute("Id", rel.id);
    xml.attribute("Type", rel.rel_type);
    xml.attribute("Target", rel.target);
    // In a relationships part, a missing TargetMode means an internal target, so only external
    // ones need the attribute.
    if (rel.external) xml.attribute("TargetMode", "External");
  }
  xml.end_element("Relationships");
  return writer.add(item_name, xml.take());
}

PackageResult<void> write_content_types_xml(ZipWriter& writer, std::string_view item_name,
                                         const PackageManifest& manifest) {
  xml::Writer xml;
  xml.declaration();
  xml.start_element("Types");
  xml.attribute("xmlns", kContentTypesNamespace);
  for (const auto& [extension, type] : manifest.defaults) {
    xml.empty_element("Default");
    xml.attribute("Extension", extension);
    xml.attribute("ContentType", type);
  }
  // Pointers into the manifest are sorted, which avoids copying names and types.
  std::vector<std::pair<const PartName*, const ManifestPart*>> parts;
  parts.reserve(manifest.parts.size());
  for (const auto& [name, part] : manifest.parts) parts.emplace_back(&name, &part);
  sort_by_folded_name(parts, [](const auto& p) { return p.first->view(); });
  for (const auto& [name, part] : parts) {
    // A part its extension's default already describes needs no override.
    const std::string_view text = name->view();
    // Only the last segment is searched, so a dot in a folder name is not taken for an extension:
    // "/a.b/c" has none. For "/xl/media/image1.PNG" the segment is "image1.PNG" and the key looked
    // up is "png". Without any slash, rfind gives npos, and adding 1 wraps to 0, the whole text.
    const std::string_view segment = text.substr(text.rfind('/') + 1);
    if (const std::size_t dot = segment.rfind('.'); dot != std::string_view::npos) {
      const auto it = manifest.defaults.find(ascii_to_lower(segment.substr(dot + 1)));
      if (it != manifest.defaults.end() && it->second == part->content_type) continue;
    }
    xml.empty_element("Override");
    xml.attribute("PartName", text);
    xml.attribute("ContentType", part->content_type);
  }
  xml.end_element("Types");
  return writer.add(item_name, xml.take());
}

PackageResult<void> write_relationship_parts(const PackageManifest& manifest, ZipWriter& writer) {
  // The package has no part name to serve as a map key, so its list is written separately, under
  // its fixed item name.
  if (manifest.package_relationships) {
    TABVELL_TRY_VOID(write_relationships_xml(writer, "_rels/.rels", *manifest.package_relationships));
  }
  std::vector<const PartName*> sources;
  sources.reserve(manifest.relationships.size());
  for (const auto& [source, list] : manifest.relationships) sources.push_back(&source);
  sort_by_folded_name(sources, [](const PartName* p) { return p->view(); });
  for (const PartName* source : sources) {
    TABVELL_TRY(rels_part, relationships_part_name_for(*source));
    // Part names start with a slash and zip item names do not: "/xl/_rels/workbook.xml.rels" is
    // written as "xl/_rels/workbook.xml.rels". The lookup cannot miss, since each source was taken
    // from this same map.
    TABVELL_TRY_VOID(write_relationships_xml(writer, trim_leading_slashes(rels_part.view()),
                                             manifest.relationships.at(*source)));
  }
  return {};
}

}  // namespace tabvell::opc
