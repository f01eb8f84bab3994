/*
 * Saves a workbook as a zip package, in a file or in memory. Both entry points open a ZipWriter,
 * pass it to write_package and then close it. The save plan feeds the package plan, and parts are
 * written only after both.
 */
#include "xlsx/writer/xlsx_writer.h"

#include "bridge/save_plan.h"
#include "opc/zip.h"
#include "ooxml/remembered.h"
#include "xlsx/writer/package_plan.h"

namespace tabvell::xlsx {
namespace {

XlsxResult<void> write_package(opc::ZipWriter& zip, const core::Workbook& workbook, WorkbookPackageKind kind) {
  const bridge::SavePlan plan = bridge::plan_save(workbook, ooxml::remembered_styles_extras(workbook));
  bridge::warn_left_out(plan, ooxml::kept_from_package(workbook));
  const XlsxPackagePlan planned = plan_package(workbook, plan, kind);
  // Both planning errors are returned before the first part is written.
  if (planned.error) return Err(*planned.error);
  const PackagePlan& package = planned.package;
  if (package.drawings && package.drawings->error) return Err(XlsxError::Io(*package.drawings->error));
  TABVELL_TRY_VOID(ooxml::write_planned_package(zip, package));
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
  // Closing finishes the archive, so it comes before the bytes are taken.
  TABVELL_TRY_VOID(zip.close());
  return zip.take_bytes();
}

}  // namespace tabvell::xlsx
