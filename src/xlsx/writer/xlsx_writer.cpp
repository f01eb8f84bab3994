#include "xlsx/writer/xlsx_writer.h"

#include "bridge/save_plan.h"
#include "opc/manifest.h"
#include "opc/zip.h"
#include "xlsx/styles/remembered.h"
#include "xlsx/writer/package_plan.h"

namespace tabvell::xlsx {
namespace {

// Every part and every relationship the plan knows, registered before the
// first entry is written (a relationship may only lead to a registered
// part).
WriteResult<opc::PackageManifest> build_manifest(const PackagePlan& package) {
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
    for (const PartRelationship& r : part.relationships) {
      TABVELL_TRY_VOID(
          opc::add_manifest_relationship(manifest, part.path, r.id, r.type, r.target, r.external, r.preserved));
    }
  }
  return manifest;
}

WriteResult<void> write_package(opc::ZipWriter& zip, const core::Workbook& workbook, WorkbookPackageKind kind) {
  const bridge::SavePlan plan = bridge::plan_save(workbook, remembered_styles_extras(workbook));
  const PackagePlan package = plan_package(workbook, plan, kind);
  if (package.error) return Err(*package.error);
  if (package.drawings && package.drawings->error) return Err(*package.drawings->error);
  TABVELL_TRY(manifest, build_manifest(package));
  for (const PlannedPart& part : package.parts) {
    const PartOutput out = part.produce();
    if (out.kept_bytes) {
      TABVELL_TRY_VOID(zip.add(part.path, std::span<const std::string>(out.kept_bytes, 1)));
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

}  // namespace

Result<void, XlsxError> write_xlsx_file(const core::Workbook& workbook, const std::string& path) {
  TABVELL_TRY(zip, opc::ZipWriter::to_file(path));
  TABVELL_TRY_VOID(write_package(zip, workbook, WorkbookPackageKind::Workbook));
  return zip.close();
}

Result<std::string, XlsxError> write_xlsx_bytes(const core::Workbook& workbook, WorkbookPackageKind kind) {
  TABVELL_TRY(zip, opc::ZipWriter::to_memory());
  TABVELL_TRY_VOID(write_package(zip, workbook, kind));
  TABVELL_TRY_VOID(zip.close());
  return zip.take_bytes();
}

}  // namespace tabvell::xlsx
