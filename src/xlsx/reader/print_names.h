// Print areas and print titles travel in XLSX files as the sheet-scoped
// defined names "_xlnm.Print_Area" and "_xlnm.Print_Titles"; the model keeps
// them in each worksheet's page setup. After a load has added every sheet
// and every name (scoped by worksheet index), this copies what the two names
// say into the page setups. The names themselves stay defined. What a
// name's text says is read by bridge/print_name_text.h.
#pragma once

#include "core/workbook.h"

namespace tabvell::xlsx {

// Sets the print area, repeated rows and repeated columns of each worksheet
// from its own two names. A text that does not parse leaves the setting as
// it is; nothing fails and nothing is logged.
void apply_print_defined_names(core::Workbook& workbook);

}  // namespace tabvell::xlsx
