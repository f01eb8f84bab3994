// The parts of one XLSX save, planned once from the save plan into the part
// plan both package formats write from (ooxml/writer/package_plan.h): the
// XML parts of the workbook, styles, shared strings, metadata, worksheets
// with their notes, controls, tables and drawings, the chartsheets, the
// links to other workbooks, and the parts kept from the package read.
#pragma once

#include <optional>

#include "bridge/save_plan.h"
#include "core/workbook.h"
#include "ooxml/writer/package_plan.h"
#include "xlsx/writer/xlsx_writer.h"
#include "xlsx/xlsx_error.h"

namespace tabvell::xlsx {

using ooxml::PackagePlan;
using ooxml::PartOutput;
using ooxml::PlannedPart;

struct XlsxPackagePlan {
  PackagePlan package;
  // A fault found while planning (a form control the format cannot hold);
  // the save fails with it before writing anything.
  std::optional<XlsxError> error;
};

// The parts of the package of `workbook` as `plan` lays it out.
XlsxPackagePlan plan_package(const core::Workbook& workbook, const bridge::SavePlan& plan, WorkbookPackageKind kind);

}  // namespace tabvell::xlsx
