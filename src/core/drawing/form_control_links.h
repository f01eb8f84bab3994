// Form controls and the cells they are linked to, kept consistent both
// ways: control state projected into linked cells (on a save, on request,
// around a calculation, after a check-state change) and linked cells that
// hold formulas driving the controls back. Option buttons form radio groups
// by the smallest group box that holds their centre; the writers group them
// the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"
#include "core/drawing/form_control.h"
#include "core/drawing/sheet_drawings.h"
#include "core/error.h"

namespace tabvell::core {

class Workbook;
class Worksheet;

// The option-button groups of one sheet's controls (as collect_form_controls
// lists them): each a list of indexes into `entries`, in order of creation,
// members in entry order. Buttons in no group box form one group of their own.
std::vector<std::vector<std::size_t>> assign_option_button_groups(const std::vector<PlacedDrawing>& entries);

// How linked cells that hold formulas are treated: overwritten by the
// control's value, or left to the calculation.
enum class LinkSyncMode : std::uint8_t { ReplaceFormulas = 0, KeepFormulas = 1 };

struct LinkedCell {
  std::size_t sheet = 0;
  std::uint32_t row = 0;
  std::uint16_t col = 0;
  friend auto operator<=>(const LinkedCell&, const LinkedCell&) = default;
};

// Limits a projection to some controls of one sheet.
struct LinkSyncFilter {
  std::size_t sheet = 0;
  std::vector<DrawingPath> paths;
};

struct LinkSyncReport {
  std::size_t cells_changed = 0;
  std::vector<LinkedCell> planned;  // in (sheet, row, column) order
};

LinkSyncReport sync_form_control_links(Workbook& workbook, LinkSyncMode mode, const LinkSyncFilter* filter = nullptr);
// Every link, formulas replaced; the number of linked cells changed.
std::size_t sync_form_controls(Workbook& workbook);

struct CheckStateChange {
  std::size_t controls_changed = 0;
  std::vector<DrawingPath> affected;
};
// Checks or unchecks the checkbox or option button at the path (an option
// button checked unchecks the rest of its group).
Result<CheckStateChange, CoreError> apply_form_control_check_state(Worksheet& sheet, const DrawingPath& path,
                                                                   CheckState state);

struct FormControlInteraction {
  std::size_t controls_changed = 0;
  std::size_t linked_cells_changed = 0;
};
// The check-state change, its linked cells written, and the other
// checkboxes and option buttons linked to those cells brought in line.
Result<FormControlInteraction, CoreError> set_form_control_check_state(Workbook& workbook, std::size_t sheet,
                                                                       const DrawingPath& path, CheckState state);

// What a save shows of the form controls' state: per worksheet (by index;
// the list may stop before the last sheet), the linked cells whose value the
// state changes, with the value they show, sorted by position. Writers read
// these in place of the stored values (RowWindowOptions::shown_values), so
// the workbook is neither changed nor copied.
std::vector<std::vector<PositionedValue>> project_for_save(const Workbook& workbook);
// The sheet's used range as a save shows it: widened by the shown values.
std::optional<CellRange> used_range_shown(const Worksheet& sheet, std::span<const PositionedValue> shown);

}  // namespace tabvell::core
