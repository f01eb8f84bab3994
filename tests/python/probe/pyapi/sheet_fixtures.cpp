// Helpers.fill_sheet(sheet, scenario): fills a probe worksheet with sheet
// settings that no Python setter makes yet (file readers fill them), so the
// read side can be tested: view and page settings, tables and filters,
// validations, conditional formats, hyperlinks, IMAGE results, spills, rich
// text and overlapping merged regions as files may hold them.
#include <string>

#include "core/auto_filter.h"
#include "core/calculation_image.h"
#include "core/conditional_format.h"
#include "core/data_validation.h"
#include "core/feature_enums.h"
#include "core/page_setup.h"
#include "core/sheet_view.h"
#include "core/table.h"
#include "core/worksheet.h"
#include "python/binding/arguments.h"
#include "python/binding/class_registry.h"
#include "python/binding/convert.h"
#include "python/workbook.h"

namespace pyapi_probe {
// Fills a worksheet that Python already holds with one named group of settings, going through the
// core model. fill_sheet takes write access to the workbook, finds the sheet behind the handle and
// passes it to the fill function that the scenario text names. Each of these builds core
// structures as locals and stores them with the sheet's setters, or straight in its cell store for
// overlapping merges. The empty struct here has no state; it is the class that the registration at
// the end attaches the static method to.
struct Helpers {};
}  // namespace pyapi_probe

// Stands outside the namespaces, so the class is named in full. It must come before
// class_registry<Helpers>() is used at the end.
TABVELL_PY_DECLARE_CLASS(pyapi_probe::Helpers)

namespace tabvell::core {
// The sheet's store, reached past the sheet: for merged regions that
// overlap, which the sheet's merge refuses.
struct WorksheetTestAccess {
  static void add_merged_region(Worksheet& ws, const CellRange& range) { ws.cells_.add_merged_region(range); }
};
}  // namespace tabvell::core

namespace pyapi_probe {
namespace {

using tabvell::Err;
using namespace tabvell::py;
namespace core = tabvell::core;

// The parse result is dereferenced without a test, so text must be a valid address. The callers
// pass literals: one cell such as E1, a block such as A1:C5, or either with dollar signs.
core::CellRange range(const char* text) { return *core::parse_range_address(text); }

// The fractional sizes used here, such as 20.5, 12.25 and 0.25, are exact in binary, so a test can
// compare them with ==.
void fill_settings(core::Workbook& book, core::Worksheet& s) {
  s.tab_color = core::Color::rgb(0x12, 0xAB, 0xEF);
  s.visibility = core::SheetVisibility::VeryHidden;
  s.is_selected = true;
  s.zoom_scale = 150;
  book.settings.date_1904 = true;  // the date system is the workbook's
  s.set_default_row_height(20.5);
  s.set_default_column_width(12.25);
  s.set_split_panes(core::SplitPanes{100.5, 200.0, 3, 2, "bottomRight"});
  // The last field holds two ranges parted by a space, and the active cell C4 lies in the first.
  // The selection after it keeps all defaults, so a filled and a bare one can both be read.
  s.add_selection(core::Selection{"bottomRight", "C4", "C4:D5 F1"});
  s.add_selection(core::Selection{});
  core::PageSetup p;
  p.orientation = core::PageOrientation::Landscape;
  p.paper_size = 9;
  p.scale = 85;
  // In the xlsx format a height of 0 means as many pages as needed, which is a setting of its own
  // and not the same as none.
  p.fit_to_height = 0;
  p.top_margin = 1.0;
  p.footer_margin = 0.25;
  p.print_gridlines = true;
  // &C starts the centre section and &P stands for the page number, so the third page shows "Page
  // 3" in the middle.
  p.odd_header = "&CPage &P";
  p.even_footer = "";
  // Texts for even pages count only while this is on; without it the odd ones serve all pages.
  p.different_odd_even = true;
  p.scale_with_doc = false;
  p.print_area = range("$A$1:$C$10");
  p.repeat_rows = {{2, 4}};
  p.repeat_cols = {{0, 1}};
  s.set_page_setup(p);
  // The row break runs over columns 0 to 16383, the last of the xlsx grid, and the column break
  // below over rows 0 to 1048575. The first flag differs between the two, so both states can be
  // read.
  s.set_row_breaks({core::PageBreak{5, 0, 16383, true, false}});
  s.set_column_breaks({core::PageBreak{3, 0, 1048575, false, false}});
  // Row 3 and column 4 each get all three outline settings, but with levels 2 and 1, so a mix-up
  // of rows and columns shows.
  s.set_row_hidden(3, true);
  s.set_row_outline_level(3, 2);
  s.set_row_collapsed(3, true);
  s.set_column_hidden(4, true);
  s.set_column_outline_level(4, 1);
  s.set_column_collapsed(4, true);
}

// The three tables differ in how much is filled in: Sales has columns, totals and style, one has
// only its names, id and range, and the third adds a style without a name.
void fill_tables(core::Worksheet& s) {
  core::Table sales;
  sales.id = 7;
  sales.name = "Sales";
  // Differs from name on purpose of the read side: a getter that returns the wrong one of the two
  // is noticed.
  sales.display_name = "Sales_Display";
  sales.reference = range("A1:C5");
  // One entry for each column of A1:C5. The totals function comes in three states: None given
  // outright, Sum, and not given at all.
  sales.columns = {
      core::TableColumn{1, "Region", core::TotalsRowFunction::None, std::nullopt, "Total", std::nullopt},
      core::TableColumn{2, "Amount", core::TotalsRowFunction::Sum, "SUBTOTAL(109,[Amount])", std::nullopt, "=[@Price]*2"},
      core::TableColumn{3, "Note", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  sales.style_info = core::TableStyleInfo{"TableStyleMedium2", true, false, true, false};
  sales.header_row_count = 1;
  // With one header row and one totals row, A1:C5 leaves rows 2 to 4 for data.
  sales.totals_row_count = 1;
  sales.totals_row_shown = true;
  s.add_table(sales);
  core::Table one;
  one.id = 8;
  one.name = "one";
  one.display_name = "one";
  one.reference = range("E1");
  s.add_table(one);
  core::Table unnamed_style;
  unnamed_style.id = 9;
  unnamed_style.name = "Styled";
  unnamed_style.display_name = "Styled";
  unnamed_style.reference = range("G1:H2");
  // The style has flags but no name, and each flag is the reverse of the one in Sales.
  unnamed_style.style_info = core::TableStyleInfo{std::nullopt, false, true, false, true};
  s.add_table(unnamed_style);

  core::AutoFilter filter;
  filter.range = range("A1:F20");
  // Column ids 0 to 5 match the six columns A to F of the range. Values comes twice, once with two
  // texts and once empty; the other four kinds keep their defaults, so little but the kind itself
  // can be read from them.
  filter.filter_columns = {
      core::FilterColumn{0, false, true, core::FilterValues{{"a", "b"}, true}},
      core::FilterColumn{1, true, false, core::FilterValues{{}, false}},
      core::FilterColumn{2, false, true, core::FilterCustom{}},
      core::FilterColumn{3, false, true, core::FilterTop10{}},
      core::FilterColumn{4, false, true, core::FilterDynamic{}},
      core::FilterColumn{5, false, true, core::FilterColor{}},
  };
  // This is the sheet's own filter, not one of a table, though its range also covers the Sales
  // table.
  s.set_auto_filter(filter);
}

// No two rules share a cell, so a cell is enough to tell its rule: C3, for one, belongs to the
// whole-number rule alone.
void fill_validations(core::Worksheet& s) {
  core::DataValidation whole;
  whole.ranges = {range("A1:A10"), range("C3")};
  whole.validation_type = core::DataValidationKind::Whole;
  whole.comparison = core::ComparisonOperator::Between;
  // Bounds are texts, not numbers, as a validation may hold a formula in their place.
  whole.value1 = "1";
  whole.value2 = "10";
  whole.allow_blank = true;
  whole.show_input_message = true;
  whole.input_title = "Enter";
  whole.input_message = "a whole number";
  whole.show_error_alert = true;
  whole.error_style = core::ValidationErrorStyle::Warning;
  whole.error_title = "Bad";
  whole.error_message = "1 to 10";
  s.add_data_validation(whole);
  core::DataValidation decimal;
  decimal.ranges = {range("B1:B5")};
  decimal.validation_type = core::DataValidationKind::Decimal;
  // This comparison needs one bound, so value2 stays unset, where Between above takes both.
  decimal.comparison = core::ComparisonOperator::GreaterThan;
  decimal.value1 = "0.5";
  decimal.error_style = core::ValidationErrorStyle::Information;
  s.add_data_validation(decimal);
  core::DataValidation list;
  list.ranges = {range("D1")};
  list.validation_type = core::DataValidationKind::List;
  list.comparison = core::ComparisonOperator::NotEqual;  // ignored for lists
  list.value1 = "ignored";
  // The inner quotes belong to the value: they mark the items x, y and z as given in place, where
  // a bare text would be a reference or formula.
  list.list_source = "\"x,y,z\"";
  list.show_dropdown = true;
  s.add_data_validation(list);
  core::DataValidation custom;
  custom.ranges = {range("E1:E3")};
  custom.validation_type = core::DataValidationKind::Custom;
  // Written for E1, the first cell of the range; for E2 the relative reference moves along and
  // tests E2.
  custom.formula = "ISNUMBER(E1)";
  s.add_data_validation(custom);
  core::DataValidation any;
  any.ranges = {range("F1")};
  s.add_data_validation(any);
}

void fill_formats(core::Worksheet& s) {
  // Takes the type by value, so each call can pass a temporary of another rule kind. The values
  // set here replace those that conditional_format_new gave.
  auto add = [&](core::ConditionalFormatType type, const char* where, std::uint32_t priority, bool stop) {
    core::ConditionalFormatRule rule = core::conditional_format_new(std::move(type));
    rule.ranges = {range(where)};
    rule.priority = priority;
    rule.stop_if_true = stop;
    s.add_conditional_format(std::move(rule));
  };
  add(core::CfCellIs{core::ComparisonOperator::Between, "1", "5"}, "A1:A9", 1, true);
  add(core::CfCellIs{core::ComparisonOperator::GreaterThan, "$B$1", std::nullopt}, "B1:B9", 2, false);
  add(core::CfExpression{"MOD(ROW(),2)=0"}, "C1:C9", 3, false);
  add(core::CfTop10{10, true, true}, "D1:D9", 4, false);
  // This and the next two rules share E1:E9, so only type and priority tell them apart.
  add(core::CfContainsText{"abc"}, "E1:E9", 5, false);
  add(core::CfBeginsWith{"pre"}, "E1:E9", 6, false);
  add(core::CfEndsWith{"post"}, "E1:E9", 7, false);
  add(core::CfColorScale{}, "F1:F9", 8, false);
  add(core::CfDataBar{}, "G1:G9", 9, false);
  add(core::CfIconSet{}, "H1:H9", 10, false);
  add(core::CfTimePeriod{}, "I1", 11, false);
  // Built without add, which takes a single address. This rule has two areas, one of them
  // absolute, and keeps the priority that conditional_format_new gives.
  core::ConditionalFormatRule two_ranges = core::conditional_format_new(core::CfDuplicateValues{});
  two_ranges.ranges = {range("A1:A3"), range("$C$5")};
  s.add_conditional_format(std::move(two_ranges));
}

// B2 fills all four fields and D5 the target alone. F1 has an empty second field where D5 has
// none, and the last link is set through an address with dollar signs.
void fill_links(core::Worksheet& s) {
  (void)s.set_hyperlink("B2", core::Hyperlink{"https://example.com/", "Example", "Go there", "Sheet1!A1"});
  (void)s.set_hyperlink("D5", core::Hyperlink{"https://target.only/", std::nullopt, std::nullopt, std::nullopt});
  (void)s.set_hyperlink("F1", core::Hyperlink{"#here", "", std::nullopt, std::nullopt});
  (void)s.set_hyperlink("$H$9", core::Hyperlink{"#absolute", std::nullopt, std::nullopt, std::nullopt});
}

void fill_images(core::Worksheet& s) {
  core::CalculationImage fit;
  // The characters stored are real quotes, one backslash and a tab, so a printed form of the
  // record has to escape each of them.
  fit.source = "https://img.example/a \"quoted\" \\ path\t.png";
  fit.alt_text = "first";
  s.store_calculation_image(0, 0, fit);
  core::CalculationImage custom;
  custom.source = "b.png";
  custom.alt_text = "second";
  // Only this record has a width and height, which go with Custom sizing; the other two leave
  // sizing at its default.
  custom.sizing = core::ImageSizing::Custom;
  custom.width = 40.0;
  custom.height = 30.5;
  s.store_calculation_image(1, 1, custom);
  core::CalculationImage lone;
  lone.source = "c.png";
  s.store_calculation_image(3, 3, lone);
}

void fill_spill(core::Worksheet& s) {
  (void)s.set_cell_formula(0, 0, "=SEQUENCE(2,2)", core::CellValue());
  // Nothing is calculated: the rows are what SEQUENCE(2,2) would give. Stored at A1, they stand
  // for 1 and 2 in A1:B1 and 3 and 4 in A2:B2. The formula is set first, since this is its result.
  core::ArrayRows rows = {{core::CellValue::number(1), core::CellValue::number(2)},
                          {core::CellValue::number(3), core::CellValue::number(4)}};
  (void)s.store_formula_result(0, 0, std::move(rows));
}

// Rich text as a file may hold it: runs with and without fonts, and runs
// that join to empty text (a blank cell).
void fill_rich_text(core::Worksheet& s) {
  // One font serves both cells. A1 joins to "two runs" and a closing quote mark; B1 has the font
  // on a run with no text.
  core::RunFont bold;
  bold.bold = true;
  (void)s.set_cell_value(0, 0, core::CellValue::rich_text({core::RichTextRun{"two ", bold},
                                                             core::RichTextRun{"runs\"", std::nullopt}}));
  (void)s.set_cell_value(0, 1, core::CellValue::rich_text({core::RichTextRun{"", bold}}));
}

// Overlapping regions, as a file may hold them: the merge setter refuses
// these.
void fill_overlapping_merges(core::Worksheet& s) {
  // The first region lies inside the second and shares its top left cell; the third crosses both.
  // B2 is in all three.
  core::WorksheetTestAccess::add_merged_region(s, range("A1:B2"));
  core::WorksheetTestAccess::add_merged_region(s, range("A1:C4"));
  core::WorksheetTestAccess::add_merged_region(s, range("B2:D3"));
}

PyResult<OwnedRef> fill_sheet(PyObject*, const Args& a) {
  TABVELL_TRY(handle, extract_py_ref<WorksheetHandle>(a[0]));
  TABVELL_TRY(scenario, a.get(1, &to_string));
  TABVELL_TRY_VOID(with_workbook_write(handle->workbook, [&](WriteAccess& access) -> PyResult<void> {
    // The handle is resolved only once write access is held, so the index fits the workbook as it
    // is during the fill.
    TABVELL_TRY(index, resolve_worksheet(*handle, access.workbook()));
    core::Worksheet& sheet = *access.workbook().worksheet(index);
    if (scenario == "settings") {
      fill_settings(access.workbook(), sheet);
    } else if (scenario == "freeze") {
      sheet.set_freeze_panes(1, 1);
    } else if (scenario == "tables") {
      fill_tables(sheet);
    } else if (scenario == "validations") {
      fill_validations(sheet);
    } else if (scenario == "formats") {
      fill_formats(sheet);
    } else if (scenario == "links") {
      fill_links(sheet);
    } else if (scenario == "images") {
      fill_images(sheet);
    } else if (scenario == "spill") {
      fill_spill(sheet);
    } else if (scenario == "rich_text") {
      fill_rich_text(sheet);
    } else if (scenario == "overlapping_merges") {
      fill_overlapping_merges(sheet);
    } else {
      // Reached before any fill function has run, so an unknown name leaves the sheet's contents
      // as they were.
      return Err(PyError::constant(ErrorKind::kValueError, "unknown scenario"));
    }
    return {};
  }));
  return py_none();
}

// The line before the two dashes is the form from which CPython takes a function's text signature.
constexpr MethodItem kFixtureItems[] = {
    static_method<&fill_sheet>("fill_sheet", "fill_sheet(sheet, scenario)\n--\n\n"),
};
// An object at namespace scope: its constructor registers the items during static initialization,
// so no code has to call it.
const MethodBlockRegistration kFixtureBlock(class_registry<Helpers>(), kFixtureItems);

}  // namespace
}  // namespace pyapi_probe
