#include "ooxml/writer/package_plan.h"

#include <set>

#include "base/unicode.h"
#include "opc/manifest.h"
#include "ooxml/writer/chart_parts.h"
#include "ooxml/writer/document_properties.h"

namespace tabvell::ooxml {
namespace {

using opc::RelationshipKind;

std::string content_type(RelationshipKind kind) {
  return std::string(opc::part_content_type(kind, opc::PackageFormat::kXlsx));
}

// Every part and every relationship the plan knows, registered before the
// first entry is written (a relationship may only lead to a registered
// part).
opc::PackageResult<opc::PackageManifest> build_manifest(const PackagePlan& package) {
  TABVELL_TRY(manifest, opc::manifest_new());
  for (const auto& [extension, type] : package.defaults) {
    TABVELL_TRY_VOID(opc::manifest_add_default(manifest, extension, type));
  }
  for (const PlannedPart& part : package.parts) {
    if (part.kept) {
      TABVELL_TRY_VOID(opc::manifest_add_raw_part(manifest, part.path, part.content_type));
    } else {
      TABVELL_TRY_VOID(opc::manifest_add_part(manifest, part.path, part.content_type));
    }
  }
  for (const PartRelationship& r : package.package_relationships) {
    TABVELL_TRY_VOID(
        opc::add_manifest_relationship(manifest, std::nullopt, r.id, r.type, r.target, r.external, r.preserved));
  }
  for (const PlannedPart& part : package.parts) {
    if (part.relationships_part) TABVELL_TRY_VOID(opc::manifest_claim_relationships_part(manifest, part.path));
    for (const PartRelationship& r : part.relationships) {
      TABVELL_TRY_VOID(
          opc::add_manifest_relationship(manifest, part.path, r.id, r.type, r.target, r.external, r.preserved));
    }
  }
  return manifest;
}

}  // namespace

PartOutput whole_part(std::string bytes) {
  PartOutput out;
  out.segments.push_back(std::move(bytes));
  return out;
}

PartOutput streamed_part(std::function<void(const opc::ZipWriter::ByteSink&)> write) {
  PartOutput out;
  out.stream = std::move(write);
  return out;
}

PartRelationship workbook_package_relationship(opc::PackageFormat format) {
  return PartRelationship{relationship_id(1),
                          std::string(opc::relationship_type_uri(RelationshipKind::kOfficeDocument)),
                          opc::conventional_part_path(RelationshipKind::kOfficeDocument, format), false};
}

std::vector<PartRelationship> workbook_relationships(const bridge::SavePlan& plan, opc::PackageFormat format,
                                                     bool shared_strings) {
  std::vector<PartRelationship> out;
  auto add = [&](RelationshipKind kind, std::uint32_t number = 1) {
    out.push_back(PartRelationship{relationship_id(out.size() + 1), std::string(opc::relationship_type_uri(kind)),
                                   opc::conventional_part_name(kind, format, number), false});
  };
  for (const core::SheetSlot& slot : plan.order) {
    add(slot.slot_type == core::SheetKind::Worksheet ? RelationshipKind::kWorksheet : RelationshipKind::kChartsheet,
        static_cast<std::uint32_t>(slot.index + 1));
  }
  add(RelationshipKind::kStyles);
  if (shared_strings) add(RelationshipKind::kSharedStrings);
  add(RelationshipKind::kTheme);
  return out;
}

void plan_sheet_drawing(PackagePlan& package, const SheetDrawingPart& drawing) {
  package.parts.push_back(PlannedPart{drawing.path, content_type(RelationshipKind::kDrawing), drawing.relationships,
                                      [xml = &drawing.xml] { return whole_part(*xml); }});
  for (const MediaPart& media : drawing.media) {
    // Pictures are typed by their extension, once.
    const std::string ext = media.path.substr(media.path.rfind('.') + 1);
    bool known = false;
    for (const auto& d : package.defaults) known |= d.first == ext;
    if (!known) package.defaults.emplace_back(ext, media.content_type);
    package.parts.push_back(PlannedPart{media.path, media.content_type, {}, [bytes = media.bytes] {
                                          return whole_part(std::string(bytes->view()));
                                        }});
  }
  for (const ChartExPart& chart_ex : drawing.chart_exs) plan_chartex_part(package, chart_ex);
}

void plan_kept_parts_and_charts(PackagePlan& package, const core::Workbook& workbook,
                                const DrawingPackagePlan& drawings, const ChartsheetWriting& chartsheets) {
  // The parts that kept drawings refer to, unless the package writes a part
  // of that name itself; then the chartsheets, whose kept parts take what is
  // left.
  std::set<std::string> written;
  for (const PlannedPart& p : package.parts) written.insert(p.path);
  for (const DrawingKeptPart& kept_part : drawings.kept) {
    if (written.count(kept_part.path)) continue;
    package.parts.push_back(PlannedPart{kept_part.path, kept_part.content_type, kept_part.relationships,
                                        [bytes = kept_part.bytes] { return whole_part(std::string(bytes->view())); }});
  }
  PlannedPaths paths;
  for (const PlannedPart& part : package.parts) paths.insert(part.path);
  // Worksheet and chartsheet charts share one numbering, the worksheets'
  // first; the parts kept with read charts take the names left after both.
  for (const std::optional<SheetDrawingPart>& drawing : drawings.worksheets) {
    if (!drawing) continue;
    for (const auto& [chart, number] : drawing->charts) reserve_chart_paths(paths, static_cast<std::uint32_t>(number));
  }
  plan_chartsheets(package, paths, workbook, drawings.chartsheets, static_cast<std::uint32_t>(drawings.next_chart),
                   chartsheets);
  for (const std::optional<SheetDrawingPart>& drawing : drawings.worksheets) {
    if (!drawing) continue;
    for (const auto& [chart, number] : drawing->charts) {
      plan_chart_part(package, paths, *chart, static_cast<std::uint32_t>(number));
    }
  }
}

std::unordered_set<std::string> planned_paths(const PackagePlan& package, const KeptPackage* kept) {
  std::unordered_set<std::string> taken;
  for (const PlannedPart& part : package.parts) taken.insert(ascii_to_lower(part.path));
  if (!keeps_package_part(kept, kAppPropertiesRelationship)) taken.insert(ascii_to_lower(kAppPropertiesPath));
  return taken;
}

void plan_kept_parts(PackagePlan& package, const KeptSave& save) {
  std::uint64_t next = next_relationship_number(package.package_relationships);
  for (PartRelationship& r : save.relationships({}, save.kept().package_relationships, next)) {
    package.package_relationships.push_back(std::move(r));
  }
  for (const KeptSave::Written& w : save.written()) {
    std::uint64_t part_next = 1;
    const KeptPart* part = w.part;
    PlannedPart planned{w.path, part->content_type, save.relationships(w.path, part->relationships, part_next),
                        [part] {
                          PartOutput out;
                          if (std::optional<std::string> text = transitional_part_text(*part)) {
                            out.segments.push_back(std::move(*text));
                          } else {
                            out.kept_bytes = &part->bytes;
                          }
                          return out;
                        }};
    planned.kept = true;
    package.parts.push_back(std::move(planned));
  }
}

void plan_document_properties(PackagePlan& package, const KeptPackage* kept,
                              const core::DocumentProperties& properties) {
  auto plan = [&](std::string_view path, std::string_view type, std::string_view relationship,
                  std::string (*produce)(const core::DocumentProperties&)) {
    if (keeps_package_part(kept, relationship)) return;
    // A part kept under the name (whatever its relationship says) stays.
    for (const PlannedPart& part : package.parts) {
      if (ascii_equal_ignore_case(part.path, path)) return;
    }
    package.package_relationships.push_back(
        PartRelationship{relationship_id(next_relationship_number(package.package_relationships)),
                         std::string(relationship), std::string(path), false});
    package.parts.push_back(PlannedPart{std::string(path), std::string(type), {},
                                        [properties, produce] { return whole_part(produce(properties)); }});
  };
  if (has_core_properties(properties)) {
    plan(kCorePropertiesPath, kCorePropertiesType, kCorePropertiesRelationship, &core_properties_xml);
  }
  plan(kAppPropertiesPath, kAppPropertiesType, kAppPropertiesRelationship, &app_properties_xml);
  if (!properties.custom.empty()) {
    plan(kCustomPropertiesPath, kCustomPropertiesType, kCustomPropertiesRelationship, &custom_properties_xml);
  }
}

void number_planned_sheets(PackagePlan& package, opc::PackageFormat format, std::vector<PlannedSheet>& sheets,
                           const KeptSave* save, std::vector<KeptRelationship> (*kept_of)(const KeptSheet& sheet)) {
  for (PlannedSheet& s : sheets) {
    PlannedPart& part = package.parts[s.part];
    KeptSheetRelationships kept;
    if (save && s.kept) {
      kept = [save, &part, list = kept_of(*s.kept)](std::uint64_t& next, RelationshipIds& ids) {
        return save->relationships(part.path, list, next, &ids);
      };
    }
    *s.relationships = number_sheet_relationships(format, s.needs, kept);
    part.relationships = s.relationships->relationships;
  }
}

opc::PackageResult<void> write_planned_package(opc::ZipWriter& zip, const PackagePlan& package) {
  TABVELL_TRY(manifest, build_manifest(package));
  for (const PlannedPart& part : package.parts) {
    const PartOutput out = part.produce();
    if (out.kept_bytes) {
      TABVELL_TRY_VOID(zip.add(part.path, std::span<const std::string>(out.kept_bytes, 1)));
    } else if (out.stream) {
      TABVELL_TRY_VOID(zip.add_streamed(part.path, out.stream));
    } else {
      TABVELL_TRY_VOID(zip.add(part.path, out.segments));
    }
    for (const PartRelationship& r : out.relationships) {
      TABVELL_TRY_VOID(
          opc::add_manifest_relationship(manifest, part.path, r.id, r.type, r.target, r.external, r.preserved));
    }
  }
  TABVELL_TRY_VOID(opc::write_content_types_xml(zip, "[Content_Types].xml", manifest));
  TABVELL_TRY_VOID(opc::write_relationship_parts(manifest, zip));
  return {};
}

}  // namespace tabvell::ooxml
