#include "opc/manifest.h"

#include <algorithm>

#include "base/log.h"
#include "base/unicode.h"
#include "base/xml/writer.h"
#include "opc/content_types.h"
#include "opc/relationships.h"

namespace tabvell::opc {

namespace {

constexpr std::string_view kLogTarget = "tabvell_xlsx::writer::manifest";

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

}  // namespace

PackageResult<PackageManifest> manifest_new() {
  PackageManifest manifest;
  TABVELL_TRY_VOID(manifest_add_default(manifest, "rels", kRelationshipsContentType));
  TABVELL_TRY_VOID(manifest_add_default(manifest, "xml", "application/xml"));
  return manifest;
}

PackageResult<void> manifest_add_default(PackageManifest& manifest, std::string_view extension,
                                      std::string_view content_type) {
  std::string ext = ascii_to_lower(extension);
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
  if (manifest.parts.count(name) != 0 || manifest.relationships_parts.count(name) != 0) {
    return invalid_format("raw part " + name.str() + " collides with an emitted package part");
  }
  manifest.parts.emplace(std::move(name), ManifestPart{std::string(content_type), true});
  return {};
}

PackageResult<void> add_manifest_relationship(PackageManifest& manifest,
                                           std::optional<std::string_view> source,
                                           std::string_view id, std::string_view type,
                                           std::string_view target, bool external,
                                           bool preserved) {
  std::optional<PartName> source_name;
  std::string source_display = "/";
  if (source) {
    TABVELL_TRY(name, part_name_from_zip_item(*source, true));
    if (manifest.parts.count(name) == 0) {
      return invalid_format("relationship source " + name.str() + " is not an emitted part");
    }
    source_display = name.str();
    source_name = std::move(name);
  }
  TABVELL_TRY(rels_part, relationships_part_name(source_name ? &*source_name : nullptr));
  if (const auto it = manifest.parts.find(rels_part); it != manifest.parts.end() && it->second.raw) {
    return invalid_format("relationships part " + rels_part.str() +
                          " collides with a raw preserved part");
  }
  if (!external) {
    const std::string_view source_path = source_name ? source_name->zip_path() : std::string_view();
    auto resolved = resolve_target_zip_path(source_path, target);
    if (!resolved) {
      if (!preserved) return Err(std::move(resolved).error());
      warn_dropped(id, source_display, resolved.error().display());
      return {};
    }
    TABVELL_TRY(target_name, part_name_from_zip_item(*resolved, true));
    if (manifest.parts.count(target_name) == 0) {
      if (!preserved) {
        return invalid_format("relationship " + std::string(id) + " from " + source_display +
                              " targets unregistered part " + target_name.str());
      }
      warn_dropped(id, source_display,
                   "target part " + std::string(target) + " is not in the package");
      return {};
    }
  }
  manifest.relationships_parts.insert(rels_part);
  std::vector<ManifestRelationship>* list;
  if (source_name) {
    list = &manifest.relationships[*source_name];
  } else {
    if (!manifest.package_relationships) manifest.package_relationships.emplace();
    list = &*manifest.package_relationships;
  }
  if (!manifest.relationship_ids[source_display].emplace(id).second) {
    return invalid_format("duplicate relationship id " + std::string(id) + " for " + source_display);
  }
  list->push_back(ManifestRelationship{std::string(id), std::string(type), std::string(target), external});
  return {};
}

PackageResult<void> manifest_claim_relationships_part(PackageManifest& manifest, std::string_view source) {
  TABVELL_TRY(name, part_name_from_zip_item(source, true));
  if (manifest.parts.count(name) == 0) {
    return invalid_format("relationship source " + name.str() + " is not an emitted part");
  }
  TABVELL_TRY(rels_part, relationships_part_name(&name));
  manifest.relationships_parts.insert(std::move(rels_part));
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
  std::vector<std::pair<const PartName*, const ManifestPart*>> parts;
  parts.reserve(manifest.parts.size());
  for (const auto& [name, part] : manifest.parts) parts.emplace_back(&name, &part);
  std::sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) {
    return folded_less(a.first->view(), b.first->view());
  });
  for (const auto& [name, part] : parts) {
    // A part its extension's default already describes needs no override.
    const std::string_view text = name->view();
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
  if (manifest.package_relationships) {
    TABVELL_TRY_VOID(write_relationships_xml(writer, "_rels/.rels", *manifest.package_relationships));
  }
  std::vector<const PartName*> sources;
  sources.reserve(manifest.relationships.size());
  for (const auto& [source, list] : manifest.relationships) sources.push_back(&source);
  std::sort(sources.begin(), sources.end(), [](const PartName* a, const PartName* b) {
    return folded_less(a->view(), b->view());
  });
  for (const PartName* source : sources) {
    TABVELL_TRY(rels_part, relationships_part_name_for(*source));
    TABVELL_TRY_VOID(write_relationships_xml(writer, trim_leading_slashes(rels_part.view()),
                                             manifest.relationships.at(*source)));
  }
  return {};
}

}  // namespace tabvell::opc
