// Save, then load: a workbook that sets every part of the model the XLSX
// files hold comes back equal (workbook_compare.h), and saving what came
// back gives the same bytes. The corpus round trip covers what real files
// hold; this covers what they rarely do (salted password hashes, every kind
// of rule, filter and validation, row and column styles, spills).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/auto_filter.h"
#include "core/conditional_format.h"
#include "core/data_validation.h"
#include "core/feature_enums.h"
#include "core/page_setup.h"
#include "core/sheet_format.h"
#include "core/sheet_view.h"
#include "core/table.h"
#include "workbook_compare.h"
#include "xlsx/reader/loader.h"
#include "xlsx/writer/xlsx_writer.h"

namespace tabvell::xlsx {
namespace {

using core::CellValue;
using core::Color;
using core::Style;

// Fills a workbook in memory, saves it, loads the bytes and compares the two workbooks, then saves
// the loaded one and compares the bytes. build_every_part creates the sheets first and then hands
// the main one to three builders: cells, then row, column and view settings, then rules, tables,
// printing and names. Order matters there, since names refer to sheets by index and links by
// title. The builders stop at their first failed ASSERT, so the test checks for a fatal failure
// before it saves. Addresses given to range() must parse, because the result is dereferenced
// unchecked.
core::CellRange range(const char* a1) { return *core::parse_range_address(a1); }

// ASSERT_TRUE returns from the enclosing function, so OK fits functions that return void. It
// leaves that one function and not its caller.
#define OK(expr) ASSERT_TRUE(expr)

// Takes a plain function pointer, so the lambdas passed in cannot capture anything. Each style
// starts from the default and differs only in what the lambda sets.
Style styled(void (*change)(Style&)) {
  Style s;
  change(s);
  return s;
}

// Nothing here checks a password; the values just have to be carried through unchanged. The salt
// varies so that the sheet's hash and the protected range's hash can be told apart.
core::HashedPassword hashed(const char* salt) {
  return core::HashedPassword{"SHA-512", "k3RuF7wFxCs3+1dV7i1rLX==", salt, 100000};
}

// Row indexes count from zero: 0 holds plain values, 1 texts, 2 and 3 formulas with their results,
// 5 styles.
void build_cells(core::Worksheet& ws) {
  OK(ws.set_cell_value(0, 0, CellValue::number(42)));
  // Neither -0.1 nor 1e-300 has an exact binary form, so they come back equal only if enough
  // digits are written and the exponent survives.
  OK(ws.set_cell_value(0, 1, CellValue::number(-0.1)));
  OK(ws.set_cell_value(0, 2, CellValue::number(1e-300)));
  OK(ws.set_cell_value(0, 3, CellValue::boolean(false)));
  OK(ws.set_cell_value(0, 4, CellValue::error(core::CellError::Na)));
  // The same text in two cells here, and again on the second sheet, gives a shared string with
  // several users.
  OK(ws.set_cell_text(1, 0, "shared"));
  OK(ws.set_cell_text(1, 1, "shared"));
  // Each piece needs care in XML: the outer spaces must be marked as kept, a bare carriage return
  // would be read as a line feed, \x01 is not a legal XML character, and the literal "_x0041_"
  // must not come back as the letter A that this escape form stands for.
  OK(ws.set_cell_text(1, 2, " tab\there\r\nand \x01 _x0041_ "));
  core::RunFont font;
  font.bold = true;
  font.italic = false;
  font.size = 9.5;
  font.color = Color::theme(3, -0.5);
  // The hex escape ends at the S, which is not a hex digit. A following letter from a to f would
  // be taken into the escape and change the name.
  font.name = "Noto\x02Sans";
  font.underline = core::UnderlineStyle::Double;
  font.strikethrough = true;
  font.vertical_align = core::FontVerticalAlign::Superscript;
  font.family = 2;
  font.charset = 1;
  font.scheme = "minor";
  // The second run has no font at all, which has to stay distinct from a run with a default font.
  OK(ws.set_cell_value(1, 3, core::rich_text_value({{"runs ", font}, {"plain", std::nullopt}})));

  // The results are supplied by hand and agree with the cells above: A1 is 42, so A1*2 is 84, and
  // B2 is "shared", which gives "sharedx".
  OK(ws.set_cell_formula(2, 0, "=A1*2", CellValue::number(84)));
  OK(ws.set_cell_formula(2, 1, "=B2&\"x\"", core::text_from_str("sharedx")));
  OK(ws.set_cell_formula(2, 2, "=A1>1", CellValue::boolean(true)));
  OK(ws.set_cell_formula(2, 3, "=1/0", CellValue::error(core::CellError::Div0)));
  // The braces mark an array formula. (42 + -0.1) * 2 gives 83.8.
  OK(ws.set_cell_formula(2, 4, "{=SUM(A1:B1*2)}", CellValue::number(83.8)));
  // A legacy array formula over F3:G3, holding its range's values as a load
  // gives them, and a dynamic array spilling over C4:D5 (written as files
  // store it, with the prefix of a newer function, so that it reads back as
  // it was set).
  OK(ws.set_cell_formula(2, 5, "{=A1:B1*2}", CellValue::number(84)));
  // G3 is the second cell of the array: B1*2 is -0.1*2, or -0.2.
  OK(ws.set_cell_value(2, 6, CellValue::number(-0.2)));
  // One row of two values, the shape of F3:G3. The numbers must equal the cached value of F3 and
  // the value set in G3.
  ws.set_formula_array_result(2, 5, core::ArrayRows{{CellValue::number(84), CellValue::number(-0.2)}});
  // The anchor cell starts with an empty result; store_formula_result below supplies the values.
  OK(ws.set_cell_formula(3, 2, "=_xlfn.SEQUENCE(2,2)", CellValue()));
  // SEQUENCE(2,2) would yield 1, 2, 3 and 4. The text and the boolean in the second row show that
  // stored results are carried as they are and not computed again.
  core::ArrayRows rows = {{CellValue::number(1), CellValue::number(2)},
                          {core::text_from_str("three"), CellValue::boolean(true)}};
  OK(ws.store_formula_result(3, 2, std::move(rows)));

  // Cell styles of every kind, one empty cell that only carries a style.
  OK(ws.set_cell_style(5, 0, styled([](Style& s) {
    // A control character again, this time in a font name of the style table rather than of a text
    // run.
    s.font.name = "Arial\x03Narrow";
    s.font.size = 12.5;
    s.font.bold = s.font.italic = s.font.strikethrough = true;
    s.font.underline = core::UnderlineStyle::SingleAccounting;
    s.font.vertical_align = core::FontVerticalAlign::Subscript;
    // The alpha of 0x80 would be lost by code that assumes opaque colours.
    s.font.color = Color::argb(0x80, 1, 2, 3);
    s.font.family = 2;
    s.font.charset = 0;
    s.font.scheme = "major";
  })));
  OK(ws.set_cell_style(5, 1, styled([](Style& s) {
    // The styles in this row use the different ways to state a colour: automatic, indexed, theme
    // with a tint, and ARGB.
    s.fill = core::FillStyle::patterned(core::PatternType::DarkTrellis, Color::automatic(), Color::indexed(12));
    s.border.left = core::BorderEdge{core::BorderLineStyle::Thin, Color::automatic()};
    // One edge serves both diagonals; the direction on the next line says which of them are drawn.
    s.border.diagonal = core::BorderEdge{core::BorderLineStyle::SlantDashDot, Color::theme(5, 0.4)};
    s.border.diagonal_direction = core::DiagonalDirection::Both;
  })));
  OK(ws.set_cell_style(5, 2, styled([](Style& s) {
    s.fill = core::FillStyle::gradient(core::GradientType::Linear, 45,
                                       {{0, Color::argb(0xFF, 255, 0, 0)}, {1, Color::theme(4, 0)}});
    s.number_format = core::NumberFormat::custom("0.00\x04\"kg\"");
    s.alignment.horizontal = core::HorizontalAlignment::Distributed;
    s.alignment.vertical = core::VerticalAlignment::Top;
    s.alignment.wrap_text = true;
    s.alignment.indent = 3;
    // The file format has no negative angles: it states downward rotation as 90 plus the angle, so
    // -45 travels as 135 and must be turned back on load.
    s.alignment.rotation = -45;  // 45 degrees downward
    s.alignment.reading_order = core::ReadingOrder::RightToLeft;
    // Cells are locked by default in the file format, so false is the setting that has to be
    // written out.
    s.protection.locked = false;
    s.protection.hidden = true;
  })));
  OK(ws.set_cell_style(5, 3, styled([](Style& s) {
    s.fill = core::FillStyle::solid(Color::argb(0xFF, 0xFF, 0xEB, 0x9C));
    s.number_format = core::NumberFormat::built_in(14);
  })));
  // D6 carries a value together with its style, where A6 to C6 have a style and no value.
  OK(ws.set_cell_value(5, 3, CellValue::number(45000)));
}

void build_rows_and_views(core::Worksheet& ws) {
  core::SheetFormat format;
  format.default_row_height = 14.4;
  format.default_column_width = 9.140625;
  format.base_column_width = 8;
  format.custom_height = true;
  format.thick_top = true;
  // These agree with the deepest levels set below, 2 on row 7 and 1 on column 3.
  format.outline_level_row = 2;
  format.outline_level_col = 1;
  ws.sheet_format() = format;
  // The same numbers as in the format above. A sheet's file holds one default row height and one
  // default column width, so two differing pairs could not both come back.
  ws.set_default_row_height(14.4);
  ws.set_default_column_width(9.140625);
  ws.set_row_height(6, 30.75);
  ws.set_row_hidden(7, true);
  // Row 7 is a hidden row of an outline group, and the collapsed mark goes on row 8, the row after
  // it.
  ws.set_row_outline_level(7, 2);
  ws.set_row_collapsed(8, true);
  // A row style refers to an entry of the sheet's own style pool, so the style is interned in that
  // pool first. Row 9 has no cells, which leaves the row itself as the one place that holds the
  // style.
  ws.set_row_style(9, ws.style_pool().intern(styled([](Style& s) { s.font.bold = true; })));
  ws.set_column_width(1, 25.33203125);
  ws.set_column_hidden(2, true);
  ws.set_column_outline_level(3, 1);
  ws.set_column_collapsed(4, true);
  ws.set_column_style(
      5, ws.style_pool().intern(styled([](Style& s) { s.number_format = core::NumberFormat::built_in(10); })));

  ws.tab_color = Color::argb(0xFF, 0x00, 0xB0, 0x50);
  ws.zoom_scale = 85;
  ws.is_selected = true;
  ws.set_freeze_panes(1, 2);
  // The pane name goes with a freeze on both axes. The active cell D4 lies in the first of the two
  // selected ranges, which are separated by a space.
  ws.add_selection({std::string("bottomRight"), std::string("D4"), std::string("D4:E6 G1")});
}

void build_features(core::Workbook& wb, core::Worksheet& ws) {
  // F1:G2 ends just above the array formula in F3:G3, and neither merge covers a cell that holds a
  // value.
  OK(ws.merge_cells(range("F1:G2")));
  OK(ws.merge_cells(range("A20:C20")));
  // An outside address whose ampersand needs escaping, with a display text and a tooltip.
  OK(ws.set_hyperlink("A11", {"https://example.com/a?b=1&c=2", std::string("Example"), std::string("Tip"), std::nullopt}));
  // A link within the workbook: the target after "#" and the location name the same cell, so
  // change them together.
  OK(ws.set_hyperlink("A12", {"#'Other sheet'!B2", std::nullopt, std::nullopt, std::string("'Other sheet'!B2")}));
  // A target file and a place inside it, both of which have to survive.
  OK(ws.set_hyperlink("A13", {"other.xlsx", std::nullopt, std::nullopt, std::string("Sheet1!A1")}));

  // Serves as the format of the rules below and of the colour filter, so the filter's index 0 and
  // its style must keep meaning the same format.
  Style red;
  red.font.color = Color::argb(0xFF, 0x9C, 0, 6);
  red.fill = core::FillStyle::solid(Color::argb(0xFF, 0xFF, 0xC7, 0xCE));
  core::AutoFilter filter;
  filter.range = range("A30:F40");
  // The first number is the column's offset within the filter range: 0 is A and 4 is E. Column F
  // is in the range without a filter of its own.
  filter.filter_columns.push_back({0, false, true, core::FilterValues{{"a", "b \"q\""}, true}});
  filter.filter_columns.push_back(
      {1, true, true,
       core::FilterCustom{{{core::FilterOperator::GreaterThan, "5"}, {core::FilterOperator::NotEqual, "x*"}}, true}});
  filter.filter_columns.push_back({2, false, false, core::FilterTop10{false, true, 10, 3.5}});
  filter.filter_columns.push_back({3, false, true, core::FilterDynamic{core::DynamicFilterType::AboveAverage, 12.5, std::nullopt}});
  // The colour filter names the first differential format: the rules'.
  filter.filter_columns.push_back({4, false, true, core::FilterColor{0u, false, red}});
  ws.set_auto_filter(filter);

  std::uint32_t priority = 1;
  auto rule = [&](core::ConditionalFormatType type, bool with_format) {
    core::ConditionalFormatRule r = core::conditional_format_new(std::move(type));
    // Two ranges on one rule check that they come back as one rule with both.
    r.ranges = {range("H1:H10"), range("J1:J3")};
    // Colour scales, data bars and icon sets are added without a format, since they draw from
    // their own settings.
    if (with_format) r.format = red;
    r.priority = priority++;
    // Reads the counter after the increment above, so the rule with priority 1 sees 2 and gets
    // true, the one with priority 2 sees 3 and gets false, and so on in turn.
    r.stop_if_true = priority % 2 == 0;
    ws.add_conditional_format(std::move(r));
  };
  rule(core::CfCellIs{core::ComparisonOperator::Between, "1", std::string("10")}, true);
  rule(core::CfExpression{"MOD(ROW(),2)=0"}, true);
  // The minimum and maximum points have no value of their own, and the middle one takes a theme
  // colour, so both optional parts and mixed colour kinds are covered.
  rule(core::CfColorScale{{{core::CfvoType::Min, std::nullopt, Color::argb(0xFF, 0xF8, 0x69, 0x6B)},
                           {core::CfvoType::Percentile, std::string("50"), Color::theme(5, 0)},
                           {core::CfvoType::Max, std::nullopt, Color::argb(0xFF, 0x63, 0xBE, 0x7B)}}},
       false);
  core::CfDataBar bar;
  // Bounds are held as text, which lets one be a number and the other a formula.
  bar.min = {core::CfvoType::Num, std::string("0")};
  bar.max = {core::CfvoType::Formula, std::string("$A$1*2")};
  bar.color = Color::argb(0xFF, 0x63, 0x8E, 0xC6);
  bar.show_value = false;
  rule(bar, false);
  // A set of four icons takes four thresholds. The third has another kind than its neighbours, so
  // the kind must be kept for each one.
  rule(core::CfIconSet{core::IconSetType::Rating4,
                       {{core::CfvoType::Percent, std::string("0")},
                        {core::CfvoType::Percent, std::string("25")},
                        {core::CfvoType::Num, std::string("50")},
                        {core::CfvoType::Percent, std::string("75")}},
                       true,
                       false},
       false);
  rule(core::CfTop10{5, true, true}, true);
  rule(core::CfAboveAverage{false, true, 1u}, true);
  // Holds both kinds of quote: a double quote is escaped in an XML attribute and doubled inside a
  // formula string.
  rule(core::CfContainsText{"it's \"x\""}, true);
  rule(core::CfBeginsWith{"pre"}, true);
  // UTF-8 bytes written as escapes, so the text does not depend on the encoding of the source
  // file.
  rule(core::CfEndsWith{"\xC3\xA9t\xC3\xA9"}, true);
  rule(core::CfDuplicateValues{}, true);
  rule(core::CfUniqueValues{}, true);
  rule(core::CfContainsBlanks{}, true);
  rule(core::CfNotContainsBlanks{}, true);
  rule(core::CfContainsErrors{}, true);
  rule(core::CfNotContainsErrors{}, true);
  rule(core::CfTimePeriod{core::TimePeriod::LastMonth}, true);

  // Sets the range and the kind; whatever a caller does not set afterwards stays at its default
  // and has to come back as that default.
  auto validation = [&](core::DataValidationKind kind, const char* where) {
    core::DataValidation v;
    v.ranges = {range(where)};
    v.validation_type = kind;
    return v;
  };
  core::DataValidation whole = validation(core::DataValidationKind::Whole, "K1:K5");
  // NotBetween takes two operands, here a constant and a cell reference, both held as text without
  // an equals sign.
  whole.comparison = core::ComparisonOperator::NotBetween;
  whole.value1 = "1";
  whole.value2 = "$A$1";
  whole.allow_blank = true;
  whole.show_input_message = true;
  whole.show_error_alert = true;
  whole.error_style = core::ValidationErrorStyle::Warning;
  whole.input_title = "In";
  // A plain line feed in an XML attribute is read back as a space, so it has to be written as a
  // character reference.
  whole.input_message = "Type a\nnumber";
  whole.error_title = "Out";
  whole.error_message = "Not \"that\"";
  ws.add_data_validation(whole);
  core::DataValidation decimal = validation(core::DataValidationKind::Decimal, "L1");
  decimal.comparison = core::ComparisonOperator::GreaterThanOrEqual;
  decimal.value1 = "0.5";
  decimal.error_style = core::ValidationErrorStyle::Information;
  ws.add_data_validation(decimal);
  core::DataValidation list = validation(core::DataValidationKind::List, "M1:M9");
  // A literal list with quotes inside an item. The file states such a list as a quoted formula
  // string, so these quotes must be doubled and then undone.
  list.list_source = "red,\"green\",blue";
  list.show_dropdown = true;
  ws.add_data_validation(list);
  core::DataValidation from_cells = validation(core::DataValidationKind::List, "M10");
  from_cells.list_source = "'Other sheet'!$A$1:$A$4";
  from_cells.list_is_formula = true;  // as a file states it
  ws.add_data_validation(from_cells);
  core::DataValidation custom = validation(core::DataValidationKind::Custom, "N1");
  custom.formula = "ISNUMBER(N1)";
  ws.add_data_validation(custom);
  core::DataValidation length = validation(core::DataValidationKind::TextLength, "O1");
  length.comparison = core::ComparisonOperator::LessThanOrEqual;
  length.value1 = "10";
  ws.add_data_validation(length);
  // Has a range and nothing else; it must not be dropped for being empty.
  ws.add_data_validation(validation(core::DataValidationKind::None, "P1"));

  core::SheetProtection protection;
  // The short legacy hash and the salted one are both set on the sheet. The two protected ranges
  // below carry one form each.
  protection.password_hash = 0xCC1A;
  protection.select_locked_cells = false;
  protection.format_cells = true;
  protection.insert_rows = true;
  protection.sort = true;
  protection.auto_filter = true;
  protection.hashed_password = hashed("c2FsdHNhbHQ=");
  ws.protection() = protection;
  core::ProtectedRange open;
  open.name = "Inputs";
  open.ranges = {range("K1:K5"), range("M1")};
  open.password_hash = 0x83AF;
  open.security_descriptor = "O:WDG:WDD:(A;;CC;;;WD)";
  ws.add_protected_range(open);
  core::ProtectedRange salted;
  salted.name = "Salted";
  salted.ranges = {range("L1")};
  salted.hashed_password = hashed("cGVwcGVy");
  ws.add_protected_range(salted);

  core::PageSetup setup;
  setup.odd_header = "&L&\"Arial,Bold\"Left&CCentre&R&P of &N";
  setup.odd_footer = "&CFooter";
  setup.even_header = "Even";
  setup.even_footer = "Even footer";
  setup.first_header = "First";
  setup.first_footer = "First footer";
  // The six margins all differ, so a mix-up between two of them would show.
  setup.top_margin = 1;
  setup.bottom_margin = 1.25;
  setup.left_margin = 0.5;
  setup.right_margin = 0.25;
  setup.header_margin = 0.4;
  setup.footer_margin = 0.2;
  setup.paper_size = 9;
  setup.orientation = core::PageOrientation::Landscape;
  setup.scale = 85;
  setup.fit_to_width = 1;
  // Zero leaves the number of pages in height open. The file format's default is 1, so the zero
  // must be written out to come back.
  setup.fit_to_height = 0;
  setup.print_gridlines = true;
  setup.print_headings = true;
  // The even and first page texts above take effect in a printout when this flag and the next are
  // set.
  setup.different_odd_even = true;
  setup.different_first = true;
  // Both this and the next setting default to true in the file format, so false has to be stated.
  setup.scale_with_doc = false;
  setup.align_with_margins = false;
  // In the file, the print area and the repeated rows and columns are stored as built-in defined
  // names of the sheet, beside the ordinary names added at the end of this function.
  setup.print_area = range("A1:H40");
  setup.repeat_rows = {{0, 1}};
  setup.repeat_cols = {{0, 0}};
  ws.set_page_setup(setup);
  // 16383 is the last column counted from zero (16384 columns) and 1048575 below is the last row
  // (1048576 rows), so the breaks span the whole sheet.
  ws.set_row_breaks({{10, 0, 16383, true, false}, {25, 0, 16383, true, true}});
  ws.set_column_breaks({{4, 0, 1048575, true, false}});

  core::Table table;
  // An id other than 1 shows whether it is carried over or numbered afresh.
  table.id = 3;
  table.name = "Sales";
  table.display_name = "Sales";
  table.reference = range("R1:T6");
  // Three columns for the width of R1:T6, each with another kind of totals cell: a label, a
  // built-in function and a custom formula. The last one also has a formula for its data rows.
  table.columns = {{1, "Region", std::nullopt, std::nullopt, std::string("Total"), std::nullopt},
                   {2, "Units", core::TotalsRowFunction::Sum, std::nullopt, std::nullopt, std::nullopt},
                   {3, "Price", core::TotalsRowFunction::Custom, std::string("SUM(Sales[Price])"), std::nullopt,
                    std::string("Sales[[#This Row],[Units]]*2")}};
  table.style_info = core::TableStyleInfo{std::string("TableStyleMedium2"), true, false, true, false};
  table.totals_row_count = 1;
  table.totals_row_shown = true;
  // The header cells must hold the column names, since a table's header row and its column list
  // have to agree. Index 17 is column R.
  OK(ws.set_cell_text(0, 17, "Region"));
  OK(ws.set_cell_text(0, 18, "Units"));
  OK(ws.set_cell_text(0, 19, "Price"));
  ws.add_table(table);

  wb.named_ranges().add({std::nullopt, "Rate", "0.05", std::string("the rate"), false});
  // Scoped to sheet 0 and hidden. The second sheet gets a name "Local" too, which is allowed
  // because the scopes differ.
  wb.named_ranges().add({0u, "Local", "'Every part'!$A$1:$B$2", std::nullopt, true});
}

void build_every_part(core::Workbook& wb) {
  wb.settings.date_1904 = true;
  wb.set_workbook_protection(core::WorkbookProtection{0xA1B2, true, true});
  const std::size_t main = wb.add_worksheet("Every part");
  const std::size_t other = wb.add_worksheet("Other sheet");
  const std::size_t hidden = wb.add_worksheet("Hidden");
  wb.worksheet(hidden)->visibility = core::SheetVisibility::VeryHidden;
  core::ChartSheet chart;
  chart.name = "Chart";
  chart.visibility = core::SheetVisibility::Hidden;
  // The index counts chart sheets on their own, so it is 0, just like that of the first worksheet;
  // the slot's kind tells them apart.
  const std::size_t chart_index = wb.add_chartsheet(chart);
  // The slots give the tab order. With the chart in second place, the worksheets after it have a
  // tab position that differs from their worksheet index.
  wb.append_sheet_slot({core::SheetKind::Worksheet, main});
  wb.append_sheet_slot({core::SheetKind::Chartsheet, chart_index});
  wb.append_sheet_slot({core::SheetKind::Worksheet, other});
  wb.append_sheet_slot({core::SheetKind::Worksheet, hidden});
  // Taken after the last sheet is added, so no later addition can move the worksheet under the
  // reference.
  core::Worksheet& ws = *wb.worksheet(main);
  build_cells(ws);
  build_rows_and_views(ws);
  build_features(wb, ws);
  core::Worksheet& ws2 = *wb.worksheet(other);
  OK(ws2.set_cell_text(0, 0, "shared"));
  // Split panes go on this sheet because the first one has frozen panes, and a sheet view holds
  // one pane setting.
  core::SplitPanes split;
  split.x_split = 2400.5;
  split.y_split = 1200;
  split.top_left_row = 10;
  split.top_left_col = 3;
  split.active_pane = "bottomRight";
  ws2.set_split_panes(split);
  // The index 1 counts worksheets, while the file counts tabs, chart sheet included, where this
  // sheet is number 2. Without the conversion in both directions the name would land on another
  // sheet.
  wb.named_ranges().add({1u, "Local", "'Other sheet'!$C$3", std::nullopt, false});
}

TEST(RoundTripModel, EveryPartOfTheModelComesBack) {
  core::Workbook original;
  build_every_part(original);
  // A failed ASSERT ends just the builder it is in, so the test has to ask whether one happened
  // before it uses a half-built workbook.
  if (HasFatalFailure()) return;
  auto saved = write_xlsx_bytes(original);
  ASSERT_TRUE(saved) << saved.error().display();
  auto loaded = open_xlsx_bytes(*saved);
  ASSERT_TRUE(loaded) << loaded.error().display();
  // Gathers the differences into one text, so a single failure shows them together; it stays empty
  // exactly when there are none.
  std::string listed;
  for (const std::string& d : test::WorkbookDiff::between(original, loaded->workbook)) listed += "\n  " + d;
  EXPECT_TRUE(listed.empty()) << listed;

  // Saves the loaded workbook, not the original. Equal bytes also cover what a model comparison
  // may not see, such as the order in which styles or strings are written.
  auto again = write_xlsx_bytes(loaded->workbook);
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_TRUE(*again == *saved) << "the second save differs from the first";
}

}  // namespace
}  // namespace tabvell::xlsx
