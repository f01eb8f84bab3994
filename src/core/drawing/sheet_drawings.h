// The seam between the workbook model and the drawing layer (pictures,
// shapes, charts, notes and form controls of a sheet).
//
// A worksheet keeps its drawings in `SheetDrawings`. The workbook-wide
// passes below are where saving and calculation reach drawings: the copy a
// save writes, with form-control state projected into linked cells, and the
// two form-control passes around a calculation. The drawing model fills the
// record and these passes; until a sheet can hold drawings there is no form
// control, so no copy is needed and no linked cell or control changes.
#pragma once

#include <cstddef>
#include <optional>

namespace tabvell::core {

class Workbook;

// The top-level drawings of one worksheet, in drawing order.
struct SheetDrawings {
  bool empty() const noexcept { return true; }
  std::size_t size() const noexcept { return 0; }
};

// A copy of the workbook with form-control state written into the linked
// cells, or none when no control has a cell link (the caller then writes the
// workbook itself). The workbook given is never changed.
std::optional<Workbook> clone_for_save(const Workbook& workbook);
// Projects control state into linked cells that hold no formula, before a
// calculation; the number of linked cells changed.
std::size_t sync_form_controls_for_calculation(Workbook& workbook);
// Drives controls from linked cells that hold formulas, after a
// calculation; the number of controls changed.
std::size_t sync_form_controls_from_linked_cells(Workbook& workbook);

}  // namespace tabvell::core
