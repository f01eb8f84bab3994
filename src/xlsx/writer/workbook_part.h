// The workbook part of an XLSX save: the sheet list in the save plan's
// order, the workbook's protection, view, the plan's defined names (with the
// print areas and print titles of the worksheets' page setups as names) and
// calculation settings.
#pragma once

#include <string>

#include "bridge/save_plan.h"
#include "core/workbook.h"
#include "ooxml/kept_from_file.h"
#include "xlsx/writer/part_writing.h"

namespace tabvell::xlsx {

using ooxml::KeptWorkbookMarkup;

// The workbook part of the workbook as `plan` (bridge::plan_save of it)
// lays it out, with what the workbook kept of the part it was read from
// (null: nothing), its relationship ids those of this save.
std::string workbook_part_xml(const core::Workbook& workbook, const bridge::SavePlan& plan,
                              const KeptWorkbookMarkup* kept = nullptr, const ExternalLinks* links = nullptr);

}  // namespace tabvell::xlsx
