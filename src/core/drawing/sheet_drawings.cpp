#include "core/drawing/sheet_drawings.h"

#include "core/workbook.h"

namespace tabvell::core {

// Sheets hold no drawings yet, so no form control has a cell link: there is
// nothing to project into a copy, and no linked cell or control to update.
std::optional<Workbook> clone_for_save(const Workbook&) { return std::nullopt; }

std::size_t sync_form_controls_for_calculation(Workbook&) { return 0; }

std::size_t sync_form_controls_from_linked_cells(Workbook&) { return 0; }

}  // namespace tabvell::core
