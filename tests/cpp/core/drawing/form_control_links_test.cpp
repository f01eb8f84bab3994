// Form controls and their linked cells: option-button groups, projection of
// control state into cells (and the copy a save writes), controls driven by
// formula cells, and check-state changes with their propagation.
#include <gtest/gtest.h>

#include "core/drawing/form_control_links.h"
#include "core/drawing/worksheet_metrics.h"
#include "core/workbook.h"
#include "core/worksheet.h"

namespace tabvell::core {
namespace {

// An absolute anchor gives the rectangle directly in EMU, so the layout of these tests doesn't
// depend on row heights or column widths.
Drawing at(FormControl control, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
  Drawing d;
  d.placement = DrawingAnchor{AbsoluteAnchor{x, y, w, h}};
  d.payload = std::move(control);
  return d;
}
FormControl control(FormControlKind kind) { return FormControl{std::move(kind), {}, {}, {}, {}}; }
FormControl checkbox(CheckState state, std::optional<std::string> link) {
  return control(CheckboxControl{{}, state, std::move(link), false});
}
// The default link lets the buttons of one group share B1 without repeating it in each call.
FormControl option(CheckState state, std::optional<std::string> link = "$B$1") {
  return control(OptionButtonControl{{}, state, std::move(link), false, false});
}
FormControl group_box() { return control(GroupBoxControl{}); }

// The second sheet is there for links that carry a sheet prefix, such as "Two!B2".
Workbook book() {
  Workbook wb = workbook_new();
  (void)wb.add_worksheet_named("Two");
  return wb;
}
Worksheet& sheet(Workbook& wb, std::size_t i = 0) { return *wb.worksheet(i); }
void add(Workbook& wb, Drawing d, std::size_t s = 0) { sheet(wb, s).drawings().append(std::move(d)); }
CellValue cell(Workbook& wb, std::uint32_t row, std::uint16_t col, std::size_t s = 0) {
  return sheet(wb, s).get_cell(row, col);
}
// Dereferences without a check, so index i must name a top-level drawing that holds a form
// control.
const FormControl& control_at(Workbook& wb, std::size_t i, std::size_t s = 0) {
  return *sheet(wb, s).drawings()[i].form_control();
}
// Works for option buttons and checkboxes; with another kind std::get throws
// std::bad_variant_access.
CheckState state_of(Workbook& wb, std::size_t i) {
  const FormControl& c = control_at(wb, i);
  if (const auto* b = std::get_if<OptionButtonControl>(&c.kind)) return b->state;
  return std::get<CheckboxControl>(c.kind).state;
}

TEST(FormControlLinks, OptionButtonsGroupByTheSmallestBoxHoldingTheirCentre) {
  SheetDrawings s;
  s.append(at(group_box(), 0, 0, 1000, 1000));     // 0: outer
  s.append(at(group_box(), 100, 100, 200, 200));   // 1: inner
  s.append(at(option(CheckState::Unchecked), 150, 150, 10, 10));  // 2: inner
  s.append(at(option(CheckState::Unchecked), 500, 500, 10, 10));  // 3: outer
  s.append(at(option(CheckState::Unchecked), 5000, 0, 10, 10));   // 4: no box
  s.append(at(group_box(), 100, 100, 200, 200));   // 5: equal area, later: loses
  // The centre is x = 290 + 20 / 2 = 300, exactly the inner box's right edge (100 + 200). An edge
  // counts as inside, so this button joins button 2.
  s.append(at(option(CheckState::Unchecked), 290, 150, 20, 10));  // 6: centre on the inner box's edge
  const Worksheet w("S");
  // Groups are lists of indexes into entries. They equal the drawing numbers above because each
  // drawing here is a top-level form control, boxes included.
  const auto entries = s.collect_form_controls(WorksheetMetrics(w));
  const std::vector<std::vector<std::size_t>> expected = {{2, 6}, {3}, {4}};
  EXPECT_EQ(assign_option_button_groups(entries), expected);
}

// Runs one control of each linked kind through a full sync, with a separate cell for each, so that
// a wrong value points at one kind.
TEST(FormControlLinks, ProjectionWritesEachKindsValue) {
  Workbook wb = book();
  add(wb, at(checkbox(CheckState::Checked, "A1"), 0, 0, 10, 10));
  add(wb, at(checkbox(CheckState::Mixed, "A2"), 0, 0, 10, 10));
  add(wb, at(checkbox(CheckState::Unchecked, "A3"), 0, 0, 10, 10));  // empty cell stays empty
  add(wb, at(checkbox(CheckState::Unchecked, "A4"), 0, 0, 10, 10));  // TRUE becomes FALSE
  add(wb, at(control(ListBoxControl{{2}, {}, "A5", ListSelection::Single, false}), 0, 0, 10, 10));
  add(wb, at(control(ListBoxControl{{0, 2}, {}, "A6", ListSelection::Multi, false}), 0, 0, 10, 10));
  add(wb, at(control(DropdownControl{{}, "A7", 4, 8, false}), 0, 0, 10, 10));
  add(wb, at(control(ScrollbarControl{"Two!B2", 7, 0, 10, 1, 10, false}), 0, 0, 10, 10));
  add(wb, at(control(SpinnerControl{"A8", 3, 0, 9, 1}), 0, 0, 10, 10));
  // A4 and A6 start with values because an unchecked box and a multi-selection list show their
  // effect on a filled cell. A3 is left empty for contrast.
  ASSERT_TRUE(sheet(wb).set_cell_value(3, 0, CellValue::boolean(true)));
  ASSERT_TRUE(sheet(wb).set_cell_value(5, 0, CellValue::number(3)));

  // Nine controls have links, but the unchecked box on the empty A3 writes nothing, which leaves
  // eight changed cells.
  EXPECT_EQ(sync_form_controls(wb), 8u);
  EXPECT_EQ(cell(wb, 0, 0), CellValue::boolean(true));
  // The mixed state has no boolean form and is written as the #N/A error.
  EXPECT_EQ(cell(wb, 1, 0), CellValue::error(CellError::Na));
  EXPECT_TRUE(cell(wb, 2, 0).is_empty());
  EXPECT_EQ(cell(wb, 3, 0), CellValue::boolean(false));
  // Selections are stored from 0 but written to cells from 1: list item 2 becomes 3 here, and
  // dropdown item 4 becomes 5 in A7.
  EXPECT_EQ(cell(wb, 4, 0), CellValue::number(3));
  EXPECT_EQ(cell(wb, 5, 0), CellValue::number(0));  // a multi-selection list zeroes its cell
  EXPECT_EQ(cell(wb, 6, 0), CellValue::number(5));
  // The prefix in "Two!B2" sends the value to the second sheet, though the scrollbar itself sits
  // on the first.
  EXPECT_EQ(cell(wb, 1, 1, 1), CellValue::number(7));
  EXPECT_EQ(cell(wb, 7, 0), CellValue::number(3));
  EXPECT_EQ(sync_form_controls(wb), 0u);  // nothing left to change
}

TEST(FormControlLinks, OptionGroupsProjectThePositionOfTheCheckedButton) {
  Workbook wb = book();
  add(wb, at(group_box(), 0, 0, 1000, 1000));
  add(wb, at(option(CheckState::Unchecked), 10, 10, 10, 10));
  add(wb, at(option(CheckState::Checked), 10, 100, 10, 10));
  add(wb, at(option(CheckState::Unchecked), 10, 200, 10, 10));
  sync_form_controls(wb);
  // The cell takes the checked button's place within its group, counted from 1. The group box is
  // drawing 0 but isn't counted, so drawing 2 gives 2.
  EXPECT_EQ(cell(wb, 0, 1), CellValue::number(2));
  // With none checked a cell holding a value becomes 0.
  ASSERT_TRUE(set_form_control_check_state(wb, 0, {2}, CheckState::Unchecked));
  // Unchecking through the interaction call updates the linked cell by itself, with no further
  // sync.
  EXPECT_EQ(cell(wb, 0, 1), CellValue::number(0));
}

TEST(FormControlLinks, LaterControlWinsAndFormulasFollowTheMode) {
  Workbook wb = book();
  add(wb, at(checkbox(CheckState::Checked, "C1"), 0, 0, 10, 10));
  // Both boxes link to C1. The later one decides, and the cell counts as one change rather than
  // two.
  add(wb, at(checkbox(CheckState::Mixed, "C1"), 0, 0, 10, 10));
  add(wb, at(checkbox(CheckState::Checked, "D1"), 0, 0, 10, 10));
  ASSERT_TRUE(sheet(wb).set_cell_formula(0, 3, "1=1", CellValue::boolean(false)));
  // The sync for calculation leaves the formula in D1 alone, so C1 is the single change.
  EXPECT_EQ(sync_form_controls_for_calculation(wb), 1u);
  EXPECT_EQ(cell(wb, 0, 2), CellValue::error(CellError::Na));
  EXPECT_TRUE(sheet(wb).has_formula_at(0, 3));
  // The full sync overwrites D1 and drops its formula. C1 already holds its value and isn't
  // counted again.
  EXPECT_EQ(sync_form_controls(wb), 1u);
  EXPECT_FALSE(sheet(wb).has_formula_at(0, 3));
  EXPECT_EQ(cell(wb, 0, 3), CellValue::boolean(true));
}

// Follows a projection that reports what a save should show without writing to the cells, then
// compares it with a real sync.
TEST(FormControlLinks, SaveProjectionListsTheValueCellsItChanges) {
  Workbook wb = book();
  add(wb, at(checkbox(CheckState::Checked, std::nullopt), 0, 0, 10, 10));
  EXPECT_TRUE(project_for_save(wb).empty());  // no control has a link

  add(wb, at(checkbox(CheckState::Checked, "C2"), 0, 0, 10, 10));
  add(wb, at(checkbox(CheckState::Checked, "A1"), 0, 0, 10, 10));
  add(wb, at(checkbox(CheckState::Checked, "B1"), 0, 0, 10, 10));
  // B1 holds a formula, so its checkbox must not appear in the projection.
  ASSERT_TRUE(sheet(wb).set_cell_formula(0, 1, "1=2", CellValue::boolean(false)));
  // The result holds one list per sheet but may be shorter than the workbook: this one has two
  // sheets and a single list. Test its size before indexing.
  const auto shown = project_for_save(wb);
  // By position; a cell holding a formula keeps it and shows its own value.
  ASSERT_EQ(shown.size(), 1u);
  // A1 comes before C2 although the control for C2 was added first.
  ASSERT_EQ(shown[0].size(), 2u);
  EXPECT_EQ(std::make_pair(shown[0][0].row, shown[0][0].col), std::make_pair(0u, std::uint16_t{0}));
  EXPECT_EQ(shown[0][0].value, CellValue::boolean(true));
  EXPECT_EQ(std::make_pair(shown[0][1].row, shown[0][1].col), std::make_pair(1u, std::uint16_t{2}));
  EXPECT_TRUE(cell(wb, 0, 0).is_empty());  // the workbook is untouched
  // The stored sheet has content in B1 alone. The used range has to grow to cover the shown cells
  // too, or a save would understate it.
  EXPECT_EQ(used_range_shown(sheet(wb), shown[0]), parse_range_address("A1:C2").value());

  // This sync writes A1 and C2 and keeps the formula in B1, the same rule the projection follows,
  // so no difference remains.
  sync_form_controls_for_calculation(wb);
  EXPECT_TRUE(project_for_save(wb).empty());  // already in line: nothing to show
}

// Tests the opposite direction: a cell with a formula sets the control, and results that don't fit
// are clamped or converted.
TEST(FormControlLinks, FormulaCellsDriveControls) {
  Workbook wb = book();
  Worksheet& s = sheet(wb);
  add(wb, at(control(DropdownControl{"A1:A3", "E1", {}, 8, false}), 0, 0, 10, 10));
  add(wb, at(control(DropdownControl{"Two!A1:A3", "E2", 1, 8, false}), 0, 0, 10, 10));
  add(wb, at(control(ScrollbarControl{"E3", 15, 10, 20, 1, 10, false}), 0, 0, 10, 10));
  add(wb, at(checkbox(CheckState::Unchecked, "E4"), 0, 0, 10, 10));
  add(wb, at(checkbox(CheckState::Checked, "E5"), 0, 0, 10, 10));  // plain value: not driven
  add(wb, at(control(ListBoxControl{{}, {}, "E6", ListSelection::Single, false}), 0, 0, 10, 10));
  // Column index 4 is E. Each formula is stored together with its result, given as the third
  // argument.
  ASSERT_TRUE(s.set_cell_formula(0, 4, "5", CellValue::number(5)));
  ASSERT_TRUE(s.set_cell_formula(1, 4, "-1", CellValue::number(-1)));
  ASSERT_TRUE(s.set_cell_formula(2, 4, "35", CellValue::number(35)));
  ASSERT_TRUE(s.set_cell_formula(3, 4, "\"x\"", text_from_str("x")));
  ASSERT_TRUE(s.set_cell_value(4, 4, CellValue::boolean(false)));
  ASSERT_TRUE(s.set_cell_formula(5, 4, "TRUE", CellValue::boolean(true)));

  // Five of the six controls change; the checkbox on E5 keeps its state because that cell holds a
  // plain value.
  EXPECT_EQ(sync_form_controls_from_linked_cells(wb), 5u);
  // The list A1:A3 has three items, so the 5 in E1 is cut to the last one, stored from 0 as 2. The
  // -1 in E2 clears the selection instead.
  EXPECT_EQ(std::get<DropdownControl>(control_at(wb, 0).kind).selected, std::optional<std::uint16_t>(2));
  EXPECT_EQ(std::get<DropdownControl>(control_at(wb, 1).kind).selected, std::nullopt);
  // 35 lies above the scrollbar's maximum and is clamped to 20.
  EXPECT_EQ(std::get<ScrollbarControl>(control_at(wb, 2).kind).value, 20);
  // Text in the linked cell counts as checked.
  EXPECT_EQ(std::get<CheckboxControl>(control_at(wb, 3).kind).state, CheckState::Checked);
  EXPECT_EQ(std::get<CheckboxControl>(control_at(wb, 4).kind).state, CheckState::Checked);
  // TRUE acts as the number 1 and so selects the first item, index 0.
  EXPECT_EQ(std::get<ListBoxControl>(control_at(wb, 5).kind).selected, std::vector<std::uint16_t>{0});
  // Clamped controls still differ from their cells, 20 against 35, yet a second pass must not
  // report them as changed again.
  EXPECT_EQ(sync_form_controls_from_linked_cells(wb), 0u);
}

TEST(FormControlLinks, CheckStateErrors) {
  Workbook wb = book();
  add(wb, at(control(ButtonControl{}), 0, 0, 10, 10));
  add(wb, at(option(CheckState::Unchecked), 0, 0, 10, 10));
  // Calls error() directly, so it may be used just for calls that are expected to fail.
  auto text = [&](std::size_t s, DrawingPath p, CheckState st) {
    return set_form_control_check_state(wb, s, p, st).error().display();
  };
  // The sheet index is tested first, then the path, then the control's kind, and last whether that
  // kind accepts the state.
  EXPECT_EQ(text(3, {0}, CheckState::Checked), "worksheet index 3 out of bounds");
  EXPECT_EQ(text(0, {5}, CheckState::Checked), "no form control at drawing path [5]");
  EXPECT_EQ(text(0, {0}, CheckState::Checked), "check state is only valid for checkboxes and option buttons");
  EXPECT_EQ(text(0, {1}, CheckState::Mixed), "option buttons cannot use the mixed state");
}

TEST(FormControlLinks, CheckingAnOptionButtonUnchecksItsGroupAndFollowersTrackTheCell) {
  Workbook wb = book();
  // With no group box on the sheet the three buttons form one group.
  add(wb, at(option(CheckState::Checked, "$B$1"), 0, 0, 10, 10));
  add(wb, at(option(CheckState::Unchecked, "$B$1"), 0, 100, 10, 10));
  add(wb, at(option(CheckState::Unchecked, "$B$1"), 0, 200, 10, 10));
  add(wb, at(checkbox(CheckState::Unchecked, "Sheet1!D1"), 0, 0, 10, 10));
  add(wb, at(checkbox(CheckState::Unchecked, "D1"), 0, 0, 10, 10));

  const CheckStateChange change = apply_form_control_check_state(sheet(wb), {2}, CheckState::Checked).value();
  // Two buttons change state, 0 and 2, while affected lists the whole group, including button 1,
  // which was already unchecked.
  EXPECT_EQ(change.controls_changed, 2u);
  EXPECT_EQ(change.affected, (std::vector<DrawingPath>{{0}, {1}, {2}}));
  EXPECT_EQ(state_of(wb, 0), CheckState::Unchecked);
  EXPECT_EQ(state_of(wb, 2), CheckState::Checked);

  // The checkbox written to D1 carries the other checkbox linked to D1.
  const FormControlInteraction r = set_form_control_check_state(wb, 0, {3}, CheckState::Checked).value();
  // "Sheet1!D1" and "D1" name the same cell. Both checkboxes change, but the shared cell is
  // written once.
  EXPECT_EQ(r.controls_changed, 2u);
  EXPECT_EQ(r.linked_cells_changed, 1u);
  EXPECT_EQ(cell(wb, 0, 3), CellValue::boolean(true));
  EXPECT_EQ(state_of(wb, 4), CheckState::Checked);
}

}  // namespace
}  // namespace tabvell::core
