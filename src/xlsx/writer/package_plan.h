// The parts of one XLSX save, as the package planner both package formats
// share plans them (ooxml/writer/package_plan.h); this format gives each
// its XML (the workbook, styles, shared strings, metadata, worksheets with
// their notes, controls and tables, the chartsheets, the links to other
// workbooks), and keeps the workbook's own parts kept from the package read
// with the markup that names them.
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
