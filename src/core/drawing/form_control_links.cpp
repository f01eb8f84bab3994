/*
 * Keeps form controls and the cells they link to in step, in both directions. From control to
 * cell, plan_links turns control state into a sorted map of cell values without touching the
 * workbook; apply_plan then writes that map, or project_for_save lists just the differences. From
 * cell to control, the code reads cell values into a list of ControlUpdate entries, and
 * apply_update stores them afterwards. A check-state change chains both: the control first, then
 * its linked cells, then the other controls that share those cells. Each step finishes reading a
 * sheet's controls before it changes them, because the collected entries refer to the sheet's own
 * drawings.
 */
#include "core/drawing/form_control_links.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "base/unicode.h"
#include "core/address.h"
#include "core/drawing/worksheet_metrics.h"
#include "core/workbook.h"
#include "core/worksheet.h"

namespace tabvell::core {
namespace {

Unexpected<CoreError> fail(std::string text) { return Err(CoreError::Other(std::move(text))); }

// Clamps to the 64-bit limits, since signed overflow is undefined. A sum can overflow only when
// both operands have the same sign, so the sign of b alone tells which limit applies.
std::int64_t sat_add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<std::int64_t>::max()
                                                     : std::numeric_limits<std::int64_t>::min();
  return r;
}

// Negative sizes count as zero, and a product too large for 64 bits becomes the maximum. Two such
// huge boxes compare as equal in area.
std::int64_t area_of(const PlacedDrawing& box) {
  const std::int64_t w = std::max<std::int64_t>(box.width, 0), h = std::max<std::int64_t>(box.height, 0);
  std::int64_t r;
  if (__builtin_mul_overflow(w, h, &r)) return std::numeric_limits<std::int64_t>::max();
  return r;
}

// All four edges are inclusive, so a point on the border shared by two boxes lies in both and the
// caller's area comparison has to decide. A box of negative width or height contains nothing.
bool contains(const PlacedDrawing& box, std::int64_t cx, std::int64_t cy) {
  return box.x <= cx && cx <= sat_add(box.x, box.width) && box.y <= cy && cy <= sat_add(box.y, box.height);
}

// Null when the drawing is not a form control. assign_option_button_groups tests for that; the
// other callers dereference the result directly and rely on collect_form_controls listing form
// controls.
const FormControl* control_of(const PlacedDrawing& e) { return e.drawing->form_control(); }

// The first index picks a top-level drawing and each further one a child of the group reached so
// far: {2, 0} is the first child of the third drawing. The result is null for an empty path, an
// index out of range, or a step into a drawing that is not a group.
Drawing* drawing_at(SheetDrawings& drawings, const DrawingPath& path) {
  if (path.empty() || path[0] >= drawings.size()) return nullptr;
  Drawing* d = &drawings[path[0]];
  for (std::size_t i = 1; i < path.size(); ++i) {
    DrawingGroup* g = d->group();
    if (!g || path[i] >= g->children.size()) return nullptr;
    d = &g->children[path[i]];
  }
  return d;
}

FormControl* control_at(SheetDrawings& drawings, const DrawingPath& path) {
  Drawing* d = drawing_at(drawings, path);
  return d ? d->form_control() : nullptr;
}

// The controls of one sheet as the link code sees them.
struct SheetControls {
  std::vector<PlacedDrawing> entries;
  // Indexes into entries. Must stay declared after entries: members are initialised in declaration
  // order, and this one is computed from the other.
  std::vector<std::vector<std::size_t>> groups;
  explicit SheetControls(const Worksheet& sheet)
      : entries(sheet.drawings().collect_form_controls(WorksheetMetrics(sheet))),
        groups(assign_option_button_groups(entries)) {}
};

// The value a control projects into its linked cell; none for kinds
// without a link.
std::optional<CellValue> projected_value(const FormControl& control, const std::optional<CellValue>& group_value) {
  // An empty CellValue and nullopt mean different things here: the empty value still takes part in
  // the plan and may zero the cell, while nullopt makes plan_links pass over the control.
  return std::visit(
      [&](const auto& k) -> std::optional<CellValue> {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, CheckboxControl>) {
          // Mixed travels as the #N/A error, which checkbox_state_of reads back as Mixed.
          if (k.state == CheckState::Mixed) return CellValue::error(CellError::Na);
          return CellValue::boolean(k.state == CheckState::Checked);
        } else if constexpr (std::is_same_v<K, OptionButtonControl>) {
          // The button's own state is not consulted; the cell shows the position of the checked
          // button in the whole group.
          return group_value.value_or(CellValue());
        } else if constexpr (std::is_same_v<K, ListBoxControl>) {
          // A multiple selection has no single position to show, so it projects the same empty
          // value as no selection.
          if (k.selection != ListSelection::Single || k.selected.empty()) return CellValue();
          // Selections are stored from zero and cells count from one: selected item 2 shows as 3.
          // selected_index undoes this.
          return CellValue::number(static_cast<double>(k.selected.front()) + 1);
        } else if constexpr (std::is_same_v<K, DropdownControl>) {
          if (!k.selected) return CellValue();
          return CellValue::number(static_cast<double>(*k.selected) + 1);
        } else if constexpr (std::is_same_v<K, ScrollbarControl> || std::is_same_v<K, SpinnerControl>) {
          return CellValue::number(k.value);
        } else {
          return std::nullopt;
        }
      },
      control.kind);
}

using LinkPlan = std::map<LinkedCell, CellValue>;

// Builds the plan from the workbook as it stands and writes nothing. A null filter takes in the
// controls of all sheets; link text is resolved from the sheet that holds the control.
LinkPlan plan_links(const Workbook& workbook, LinkSyncMode mode, const LinkSyncFilter* filter) {
  LinkPlan plan;
  for (std::size_t s = 0; s < workbook.worksheet_count(); ++s) {
    if (filter && filter->sheet != s) continue;
    const Worksheet& sheet = workbook.worksheets()[s];
    if (sheet.drawings().form_control_count() == 0) continue;
    const SheetControls controls(sheet);
    // Every member of a group projects the position of its checked button.
    std::vector<std::optional<CellValue>> group_value(controls.entries.size());
    for (const std::vector<std::size_t>& group : controls.groups) {
      // Stays empty when no button is checked. If several are, the first in entry order wins.
      CellValue value;
      for (std::size_t p = 0; p < group.size(); ++p) {
        const auto* b = std::get_if<OptionButtonControl>(&control_of(controls.entries[group[p]])->kind);
        if (b && b->state == CheckState::Checked) {
          // Positions count from one: with the second of three buttons checked, p is 1 and all
          // three members project 2.
          value = CellValue::number(static_cast<double>(p + 1));
          break;
        }
      }
      // Entries that are not option buttons keep nullopt, which projected_value does not look at
      // for their kinds.
      for (std::size_t i : group) group_value[i] = value;
    }
    for (std::size_t i = 0; i < controls.entries.size(); ++i) {
      const PlacedDrawing& e = controls.entries[i];
      // Filtering comes after grouping, so an option button picked by the filter still gets its
      // position within the complete group.
      if (filter && std::find(filter->paths.begin(), filter->paths.end(), e.path) == filter->paths.end()) continue;
      const FormControl& control = *control_of(e);
      const std::optional<std::string> link = form_control_cell_link(control);
      if (!link) continue;
      std::optional<CellValue> value = projected_value(control, group_value[i]);
      if (!value) continue;
      const std::optional<SheetCell> target = resolve_reference_text(workbook, s, *link);
      if (!target) continue;
      const Worksheet* target_sheet = workbook.worksheet(target->sheet_index);
      if (!target_sheet) continue;
      const bool formula = target_sheet->has_formula_at(target->address.row, target->address.col);
      if (mode == LinkSyncMode::KeepFormulas && formula) continue;
      // A formula counts as content whatever its result is. When formulas are being replaced, an
      // unchecked checkbox therefore writes FALSE over one, and a dropdown without a selection
      // writes 0.
      const bool cell_empty = !formula && target_sheet->get_cell(target->address.row, target->address.col).is_empty();
      // An unchecked checkbox leaves an empty cell empty; a control with
      // nothing to say clears an empty cell and zeroes any other.
      const auto* checkbox = std::get_if<CheckboxControl>(&control.kind);
      if (checkbox && checkbox->state == CheckState::Unchecked && cell_empty) {
        // The cell stays in the plan although its value does not change.
        // set_form_control_check_state depends on that: other checkboxes linked to the same empty
        // cell must still be found and unchecked.
        value = CellValue();
      } else if (value->is_empty() && !cell_empty) {
        value = CellValue::number(0);
      }
      // When several controls link to one cell, the last one in sheet and entry order wins. The
      // map key also gives the plan its order by sheet, row and column.
      plan.insert_or_assign(LinkedCell{target->sheet_index, target->address.row, target->address.col},
                            std::move(*value));
    }
  }
  return plan;
}

// Cells that already equal their planned value are skipped, and the count includes just those for
// which set_cell_value reports a change.
std::size_t apply_plan(Workbook& workbook, const LinkPlan& plan) {
  std::size_t changed = 0;
  for (const auto& [cell, value] : plan) {
    Worksheet* sheet = workbook.worksheet(cell.sheet);
    if (!sheet || sheet->get_cell(cell.row, cell.col) == value) continue;
    if (sheet->set_cell_value(cell.row, cell.col, value)) ++changed;
  }
  return changed;
}

// A cell value read as a whole number (truncated, NaN as 0, saturating);
// none for values that say nothing about a position.
std::optional<std::int64_t> whole_number(const CellValue& v, bool empty_is_zero = false) {
  switch (v.kind()) {
    case CellValue::Kind::Number: {
      // Truncation goes toward zero: 2.9 gives 2 and -0.5 gives 0.
      const double x = std::trunc(v.as_number());
      if (std::isnan(x)) return 0;
      // The bounds lie just inside the 64-bit range (about 9.223e18), because casting a double
      // outside that range is undefined. Infinities end up here or in the next test.
      if (x >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
      if (x <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
      return static_cast<std::int64_t>(x);
    }
    case CellValue::Kind::Boolean: return v.as_boolean() ? 1 : 0;
    case CellValue::Kind::Empty:
      // Callers choose what empty means. After a check-state change an empty cell stands for no
      // selection; when a formula drives the control, an empty result leaves it alone.
      if (empty_is_zero) return 0;
      return std::nullopt;
    default: return std::nullopt;
  }
}

// A checkbox state a linked cell stands for; none leaves it unchanged.
std::optional<CheckState> checkbox_state_of(const CellValue& v, bool empty_is_unchecked) {
  switch (v.kind()) {
    case CellValue::Kind::Boolean: return v.as_boolean() ? CheckState::Checked : CheckState::Unchecked;
    case CellValue::Kind::Number: return v.as_number() != 0 ? CheckState::Checked : CheckState::Unchecked;
    case CellValue::Kind::Text:
    // The content of the text does not matter: even the text FALSE checks the box.
    case CellValue::Kind::RichText: return CheckState::Checked;
    case CellValue::Kind::Error:
      // The counterpart of projected_value, which writes Mixed as #N/A. Other errors leave the
      // control as it is.
      if (v.as_error() == CellError::Na) return CheckState::Mixed;
      return std::nullopt;
    case CellValue::Kind::Empty:
      if (empty_is_unchecked) return CheckState::Unchecked;
      return std::nullopt;
    default: return std::nullopt;
  }
}

// One planned change of a control.
struct ControlUpdate {
  // A path rather than a pointer, so the update stays usable after the SheetControls it was
  // planned from is gone; apply_update looks the control up again.
  DrawingPath path;
  // The alternative held selects the field: CheckState for a checkbox or option button, the vector
  // for a list box, the optional for a dropdown, and the plain number for a scroll bar or spinner.
  // An empty vector or optional clears the selection.
  std::variant<CheckState, std::vector<std::uint16_t>, std::optional<std::uint16_t>, std::uint16_t> value;
};

// Replaces the field the update names when the control is still of its
// kind; whether it changed.
bool apply_update(SheetDrawings& drawings, const ControlUpdate& update) {
  FormControl* control = control_at(drawings, update.path);
  if (!control) return false;
  // Compares before assigning, so that callers adding up the results count real changes only.
  auto set = [](auto& field, const auto& value) {
    if (field == value) return false;
    field = value;
    return true;
  };
  if (const auto* state = std::get_if<CheckState>(&update.value)) {
    if (auto* c = std::get_if<CheckboxControl>(&control->kind)) return set(c->state, *state);
    if (auto* b = std::get_if<OptionButtonControl>(&control->kind)) return set(b->state, *state);
    return false;
  }
  if (const auto* list = std::get_if<std::vector<std::uint16_t>>(&update.value)) {
    auto* l = std::get_if<ListBoxControl>(&control->kind);
    return l && set(l->selected, *list);
  }
  if (const auto* drop = std::get_if<std::optional<std::uint16_t>>(&update.value)) {
    auto* d = std::get_if<DropdownControl>(&control->kind);
    return d && set(d->selected, *drop);
  }
  // The first three alternatives have all returned by now, so the variant must hold the plain
  // number and get cannot throw.
  const std::uint16_t value = std::get<std::uint16_t>(update.value);
  if (auto* s = std::get_if<ScrollbarControl>(&control->kind)) return set(s->value, value);
  if (auto* s = std::get_if<SpinnerControl>(&control->kind)) return set(s->value, value);
  return false;
}

// The option-button states of a group whose selected position is n.
void plan_group(const SheetControls& controls, const std::vector<std::size_t>& group, std::int64_t n,
                std::vector<ControlUpdate>& updates) {
  // Positions past the end select the last button: in a group of three, 2 checks the second, 7 is
  // cut to 3 and checks the third. Zero or less unchecks them all.
  const std::int64_t p = n <= 0 ? 0 : std::min<std::int64_t>({n, 65535, static_cast<std::int64_t>(group.size())});
  for (std::size_t k = 0; k < group.size(); ++k) {
    const bool on = p > 0 && static_cast<std::int64_t>(k + 1) == p;
    updates.push_back({controls.entries[group[k]].path, on ? CheckState::Checked : CheckState::Unchecked});
  }
}

// The number of items an input range lists; none when it gives no limit.
std::optional<std::int64_t> item_count(const std::optional<std::string>& input_range) {
  // Only rows are counted, not columns: "=Data!A2:A6" is reduced to "A2:A6" and gives 5.
  if (!input_range) return std::nullopt;
  std::string_view text = trim_white_space(*input_range);
  if (!text.empty() && text.front() == '=') text.remove_prefix(1);
  // Searches from the right, because a quoted sheet name may itself contain an exclamation mark.
  if (const std::size_t bang = text.rfind('!'); bang != std::string_view::npos) text.remove_prefix(bang + 1);
  auto range = parse_range_address(text);
  if (!range || range->end.row < range->start.row) return std::nullopt;
  const std::int64_t count = std::int64_t{range->end.row} - range->start.row + 1;
  // A range of 65536 rows or more sets no limit of its own; selected_index then applies its cap of
  // 65535.
  if (count == 0 || count >= 65536) return std::nullopt;
  return count;
}

// The zero-based index a whole number n selects among `count` items; none
// for no selection.
std::optional<std::uint16_t> selected_index(std::int64_t n, std::optional<std::int64_t> count) {
  // Among 5 items, 3 gives index 2, while 9 is cut to 5 and gives index 4, the last item. Zero and
  // negative numbers mean no selection.
  if (n <= 0) return std::nullopt;
  // Keeps the largest index at 65534, so the cast to 16 bits loses nothing.
  std::int64_t limit = 65535;
  if (count) limit = std::min(limit, *count);
  return static_cast<std::uint16_t>(std::min(n, limit) - 1);
}

// The cell a control's link leads to when that cell holds a formula.
std::optional<SheetCell> formula_link(const Workbook& workbook, std::size_t sheet, const FormControl& control) {
  // Each failed step gives none: no link, text that does not resolve, a sheet that does not exist,
  // or a cell without a formula. Callers need no further check before value_at.
  const std::optional<std::string> link = form_control_cell_link(control);
  if (!link) return std::nullopt;
  const std::optional<SheetCell> cell = resolve_reference_text(workbook, sheet, *link);
  if (!cell) return std::nullopt;
  const Worksheet* target = workbook.worksheet(cell->sheet_index);
  if (!target || !target->has_formula_at(cell->address.row, cell->address.col)) return std::nullopt;
  return cell;
}

// Dereferences the sheet without a test, so the cell must name an existing one. formula_link
// checks this itself, and cells matched against the planned list passed the same check in
// plan_links.
CellValue value_at(const Workbook& workbook, const SheetCell& cell) {
  return workbook.worksheet(cell.sheet_index)->get_cell(cell.address.row, cell.address.col);
}

}  // namespace

std::vector<std::vector<std::size_t>> assign_option_button_groups(const std::vector<PlacedDrawing>& entries) {
  // Group boxes are gathered in a pass of their own because a button may come before its box in
  // entries.
  std::vector<std::size_t> boxes;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const FormControl* c = control_of(entries[i]);
    if (c && std::holds_alternative<GroupBoxControl>(c->kind)) boxes.push_back(i);
  }
  std::vector<std::vector<std::size_t>> groups;
  // Group of each box (by its index in `boxes`), and of buttons in no box.
  std::vector<std::optional<std::size_t>> group_of_box(boxes.size());
  std::optional<std::size_t> loose;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const FormControl* c = control_of(entries[i]);
    if (!c || !std::holds_alternative<OptionButtonControl>(c->kind)) continue;
    const PlacedDrawing& b = entries[i];
    // The centre, not the whole outline, decides membership, so a button may stick out of its box.
    // Halves are truncated: x 100 and width 51 give 125.
    const std::int64_t cx = sat_add(b.x, b.width / 2), cy = sat_add(b.y, b.height / 2);
    std::optional<std::size_t> best;
    for (std::size_t k = 0; k < boxes.size(); ++k) {
      const PlacedDrawing& box = entries[boxes[k]];
      if (!contains(box, cx, cy)) continue;
      // The smallest box wins, so with nested boxes a button belongs to the inner one. The strict
      // comparison keeps the earlier box when areas are equal.
      if (!best || area_of(box) < area_of(entries[boxes[*best]])) best = k;
    }
    // A reference, so that creating the group below also records it for later buttons of the same
    // box. Groups appear with their first button, and a box without buttons yields none.
    std::optional<std::size_t>& slot = best ? group_of_box[*best] : loose;
    if (!slot) {
      slot = groups.size();
      groups.emplace_back();
    }
    groups[*slot].push_back(i);
  }
  return groups;
}

LinkSyncReport sync_form_control_links(Workbook& workbook, LinkSyncMode mode, const LinkSyncFilter* filter) {
  const LinkPlan plan = plan_links(workbook, mode, filter);
  LinkSyncReport report;
  report.planned.reserve(plan.size());
  // Lists each planned cell, even those whose value turns out not to change. The map's order
  // carries over, and the binary search in set_form_control_check_state needs it.
  for (const auto& entry : plan) report.planned.push_back(entry.first);
  report.cells_changed = apply_plan(workbook, plan);
  return report;
}

std::size_t sync_form_controls(Workbook& workbook) {
  return sync_form_control_links(workbook, LinkSyncMode::ReplaceFormulas).cells_changed;
}

// Linked formulas stay in place because their results drive the controls through
// sync_form_controls_from_linked_cells.
std::size_t sync_form_controls_for_calculation(Workbook& workbook) {
  return sync_form_control_links(workbook, LinkSyncMode::KeepFormulas).cells_changed;
}

std::vector<std::vector<PositionedValue>> project_for_save(const Workbook& workbook) {
  // A linked cell that holds a formula keeps it: the file stores the formula
  // and the calculation, not the save, gives its value. Only the cells the
  // projection changes are listed, so that a workbook already in line with
  // its controls is written as it stands.
  std::vector<std::vector<PositionedValue>> shown;
  const LinkPlan plan = plan_links(workbook, LinkSyncMode::KeepFormulas, nullptr);
  for (const auto& [cell, value] : plan) {  // by sheet, row, column
    const Worksheet* sheet = workbook.worksheet(cell.sheet);
    if (!sheet || sheet->get_cell(cell.row, cell.col) == value) continue;
    // The plan is sorted by sheet, so the list only grows. Sheets in between without changes get
    // an empty entry, and it ends at the last sheet that has one.
    if (shown.size() <= cell.sheet) shown.resize(cell.sheet + 1);
    shown[cell.sheet].push_back(PositionedValue{cell.row, cell.col, value});
  }
  return shown;
}

// Grows the range to the bounding box of the stored cells and the shown ones: rows 0 to 1 and
// columns 0 to 1 with a value at row 4, column 3 become rows 0 to 4 and columns 0 to 3. A sheet
// without a used range starts from the first shown value.
std::optional<CellRange> used_range_shown(const Worksheet& sheet, std::span<const PositionedValue> shown) {
  std::optional<CellRange> used = sheet.used_range();
  for (const PositionedValue& v : shown) {
    used = used ? cell_range_from_corners(std::min(used->start.row, v.row), std::min(used->start.col, v.col),
                                          std::max(used->end.row, v.row), std::max(used->end.col, v.col))
                : cell_range_from_corners(v.row, v.col, v.row, v.col);
  }
  return used;
}

// Only links to formula cells count here; a control linked to a plain value is not moved by it.
// Returns the number of controls changed, and writes no cells.
std::size_t sync_form_controls_from_linked_cells(Workbook& workbook) {
  std::size_t changed = 0;
  for (std::size_t s = 0; s < workbook.worksheet_count(); ++s) {
    if (workbook.worksheets()[s].drawings().form_control_count() == 0) continue;
    std::vector<ControlUpdate> updates;
    {
      // The inner block ends the life of the collected entries before the drawings are changed;
      // the updates that outlive it carry paths.
      const Workbook& book = workbook;
      const SheetControls controls(book.worksheets()[s]);
      std::vector<bool> grouped(controls.entries.size(), false);
      for (const std::vector<std::size_t>& group : controls.groups) {
        for (std::size_t i : group) {
          grouped[i] = true;
          // The first member in entry order that links to a formula speaks for the whole group.
          // The search stops there even if the value is text or an error, in which case the group
          // stays as it is.
          const std::optional<SheetCell> cell = formula_link(book, s, *control_of(controls.entries[i]));
          if (!cell) continue;
          if (const std::optional<std::int64_t> n = whole_number(value_at(book, *cell))) {
            plan_group(controls, group, *n, updates);
          }
          break;
        }
      }
      for (std::size_t i = 0; i < controls.entries.size(); ++i) {
        // Members behind the one that ended the loop above are not marked, but they do no harm
        // here: option buttons match none of the kinds below and reach the final continue.
        if (grouped[i]) continue;
        const FormControl& control = *control_of(controls.entries[i]);
        const std::optional<SheetCell> cell = formula_link(book, s, control);
        if (!cell) continue;
        const CellValue v = value_at(book, *cell);
        const DrawingPath& path = controls.entries[i].path;
        if (std::holds_alternative<CheckboxControl>(control.kind)) {
          if (auto state = checkbox_state_of(v, false)) updates.push_back({path, *state});
        } else if (const auto* list = std::get_if<ListBoxControl>(&control.kind)) {
          if (list->selection != ListSelection::Single) continue;
          const std::optional<std::int64_t> n = whole_number(v);
          if (!n) continue;
          // Left empty when the number is zero or less, which clears the list box.
          std::vector<std::uint16_t> selected;
          if (auto index = selected_index(*n, item_count(list->input_range))) selected.push_back(*index);
          updates.push_back({path, std::move(selected)});
        } else if (const auto* drop = std::get_if<DropdownControl>(&control.kind)) {
          const std::optional<std::int64_t> n = whole_number(v);
          if (!n) continue;
          updates.push_back({path, selected_index(*n, item_count(drop->input_range))});
        } else {
          std::uint16_t min = 0, max = 0;
          if (const auto* bar = std::get_if<ScrollbarControl>(&control.kind)) {
            min = bar->min, max = bar->max;
          } else if (const auto* spin = std::get_if<SpinnerControl>(&control.kind)) {
            min = spin->min, max = spin->max;
          } else {
            continue;
          }
          const std::optional<std::int64_t> n = whole_number(v);
          // std::clamp requires min not to exceed max, so a control with reversed limits is
          // skipped.
          if (!n || max < min) continue;
          // Clamps in 64 bits before narrowing, so large values do not wrap: with limits 10 and
          // 100, a cell value of 250 gives 100.
          updates.push_back({path, static_cast<std::uint16_t>(std::clamp<std::int64_t>(*n, min, max))});
        }
      }
    }
    SheetDrawings& drawings = workbook.worksheet(s)->drawings();
    for (const ControlUpdate& u : updates) changed += apply_update(drawings, u) ? 1 : 0;
  }
  return changed;
}

// Changes controls only; writing linked cells is left to the caller. The path, kind and state are
// checked in the block below before the first control is modified, so a rejected request leaves
// the sheet untouched.
Result<CheckStateChange, CoreError> apply_form_control_check_state(Worksheet& sheet, const DrawingPath& path,
                                                                   CheckState state) {
  std::vector<std::pair<DrawingPath, CheckState>> targets;
  CheckStateChange out;
  {
    const SheetControls controls(sheet);
    const auto found = std::find_if(controls.entries.begin(), controls.entries.end(),
                                    [&](const PlacedDrawing& e) { return e.path == path; });
    if (found == controls.entries.end()) return fail("no form control at drawing path " + drawing_path_text(path));
    const FormControl& control = *control_of(*found);
    if (std::holds_alternative<CheckboxControl>(control.kind)) {
      targets.emplace_back(path, state);
      out.affected.push_back(path);
    } else if (std::holds_alternative<OptionButtonControl>(control.kind)) {
      if (state == CheckState::Mixed) return fail("option buttons cannot use the mixed state");
      // Groups hold positions in entries rather than paths, so the position is needed to find the
      // button's group.
      const std::size_t index = static_cast<std::size_t>(found - controls.entries.begin());
      const auto group = std::find_if(controls.groups.begin(), controls.groups.end(), [&](const auto& g) {
        return std::find(g.begin(), g.end(), index) != g.end();
      });
      if (group == controls.groups.end()) return fail("option button has no radio group");
      // Checking a button unchecks the rest of its group; unchecking it
      // touches it alone. Either way the whole group is affected.
      for (std::size_t i : *group) {
        if (i == index) {
          targets.emplace_back(path, state);
        } else if (state == CheckState::Checked) {
          targets.emplace_back(controls.entries[i].path, CheckState::Unchecked);
        }
        // Members whose state is not set are listed too: each projects the group's position, so a
        // link on any of them has to be written again.
        out.affected.push_back(controls.entries[i].path);
      }
    } else {
      return fail("check state is only valid for checkboxes and option buttons");
    }
  }
  for (const auto& [target, target_state] : targets) {
    // Tested separately because apply_update returns false both for a missing control and for one
    // already in the requested state.
    if (!control_at(sheet.drawings(), target)) return fail("form control disappeared during state update");
    if (apply_update(sheet.drawings(), ControlUpdate{target, target_state})) ++out.controls_changed;
  }
  return out;
}

Result<FormControlInteraction, CoreError> set_form_control_check_state(Workbook& workbook, std::size_t sheet,
                                                                       const DrawingPath& path, CheckState state) {
  if (sheet >= workbook.worksheet_count()) {
    return fail("worksheet index " + std::to_string(sheet) + " out of bounds");
  }
  TABVELL_TRY(change, apply_form_control_check_state(*workbook.worksheet(sheet), path, state));
  FormControlInteraction out;
  out.controls_changed = change.controls_changed;
  // Limits the projection to the controls just changed. Without it, another control linked to the
  // same cell could come later in the plan and override the new state with its old one.
  const LinkSyncFilter filter{sheet, change.affected};
  const LinkSyncReport report = sync_form_control_links(workbook, LinkSyncMode::ReplaceFormulas, &filter);
  out.linked_cells_changed = report.cells_changed;
  if (report.planned.empty()) return out;

  // Other checkboxes and option buttons linked to the cells just written
  // follow them.
  auto planned_cell = [&](std::size_t s, const FormControl& control) -> std::optional<SheetCell> {
    const std::optional<std::string> link = form_control_cell_link(control);
    if (!link) return std::nullopt;
    const std::optional<SheetCell> cell = resolve_reference_text(workbook, s, *link);
    if (!cell) return std::nullopt;
    const LinkedCell key{cell->sheet_index, cell->address.row, cell->address.col};
    // Matches against planned rather than changed cells, so controls also follow a cell that
    // already held the right value.
    if (!std::binary_search(report.planned.begin(), report.planned.end(), key)) return std::nullopt;
    return cell;
  };
  // The controls just changed are the source of the new values and must not be driven back. The
  // sheet is compared as well, since equal paths on different sheets are different controls.
  auto affected = [&](std::size_t s, const DrawingPath& p) {
    return s == sheet && std::find(change.affected.begin(), change.affected.end(), p) != change.affected.end();
  };
  // Goes through all sheets, as a link may lead to a cell on another sheet.
  for (std::size_t s = 0; s < workbook.worksheet_count(); ++s) {
    if (workbook.worksheets()[s].drawings().form_control_count() == 0) continue;
    std::vector<ControlUpdate> updates;
    {
      const SheetControls controls(workbook.worksheets()[s]);
      for (const std::vector<std::size_t>& group : controls.groups) {
        if (std::any_of(group.begin(), group.end(), [&](std::size_t i) { return affected(s, controls.entries[i].path); })) {
          continue;
        }
        for (std::size_t i : group) {
          const std::optional<SheetCell> cell = planned_cell(s, *control_of(controls.entries[i]));
          if (!cell) continue;
          // An empty cell reads as position 0 here and unchecks the whole group.
          if (const std::optional<std::int64_t> n = whole_number(value_at(workbook, *cell), true)) {
            plan_group(controls, group, *n, updates);
          }
          break;
        }
      }
      for (const PlacedDrawing& e : controls.entries) {
        if (!std::holds_alternative<CheckboxControl>(control_of(e)->kind) || affected(s, e.path)) continue;
        const std::optional<SheetCell> cell = planned_cell(s, *control_of(e));
        if (!cell) continue;
        // Unchecking a box may leave its empty cell empty, so empty has to mean unchecked for the
        // others linked to it.
        if (auto st = checkbox_state_of(value_at(workbook, *cell), true)) updates.push_back({e.path, *st});
      }
    }
    SheetDrawings& drawings = workbook.worksheet(s)->drawings();
    // The followers are added to the same count. They do not write their own links in turn, so one
    // pass ends the update.
    for (const ControlUpdate& u : updates) out.controls_changed += apply_update(drawings, u) ? 1 : 0;
  }
  return out;
}

}  // namespace tabvell::core
