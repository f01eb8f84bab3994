// Workbooks built here and saved by the XLSX writer, read back by other
// programs: openpyxl must find every value, formula, style and setting that
// was set (a filled-down column as its shared formula moved to each cell),
// python-calamine every value (writer_interop_check.py holds what
// each case set, in those programs' terms), and LibreOffice must convert
// each file without complaint (when soffice is installed). The corpus round
// trip (load, save, load) is roundtrip_corpus_test.cpp.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/auto_filter.h"
#include "core/conditional_format.h"
#include "core/data_validation.h"
#include "core/feature_enums.h"
#include "core/page_setup.h"
#include "core/sheet_view.h"
#include "core/table.h"
#include "core/workbook.h"
#include "xlsx/writer/xlsx_writer.h"

namespace tabvell::xlsx {
namespace {

namespace fs = std::filesystem;
using core::CellValue;
using core::Color;
using core::Style;

// The parse result is dereferenced unchecked, so pass only literals that are valid A1 ranges, such
// as "F1:G2" or a single cell like "I1".
core::CellRange range(const char* a1) { return *core::parse_range_address(a1); }

// A failed ASSERT_TRUE returns from the function it stands in, so this works only in functions
// returning void. It ends the builder, not the test: write_cases still goes on to save what was
// built so far.
#define OK(expr) ASSERT_TRUE(expr)

// Values of every kind on two sheets.
void build_values(core::Workbook& wb) {
  core::Worksheet& ws = *wb.worksheet(0);
  ws.name = "Values";
  // Rows and columns count from zero, row first: (0, 0) is A1 and (0, 4) is E1. The formulas
  // further down name these cells in A1 form.
  OK(ws.set_cell_value(0, 0, CellValue::number(42)));
  OK(ws.set_cell_value(0, 1, CellValue::number(-3.25)));
  // As doubles this sum is 0.30000000000000004, not 0.3, so it takes 17 significant digits in the
  // file to get the same number back.
  OK(ws.set_cell_value(0, 2, CellValue::number(0.1 + 0.2)));
  OK(ws.set_cell_value(0, 3, CellValue::number(1e-7)));
  // Well above 2^53, where doubles no longer hold every integer; neighbouring values here are 2048
  // apart.
  OK(ws.set_cell_value(0, 4, CellValue::number(12345678901234567890.0)));
  OK(ws.set_cell_value(1, 0, CellValue::boolean(true)));
  OK(ws.set_cell_value(1, 1, CellValue::boolean(false)));
  OK(ws.set_cell_text(2, 0, "plain"));
  // Spaces at either end are easily lost in XML text unless the writer marks them as preserved.
  OK(ws.set_cell_text(2, 1, "  spaced  "));
  // The escapes are UTF-8 sequences of two, three and four bytes; the last one is a character
  // outside the Basic Multilingual Plane.
  OK(ws.set_cell_text(2, 2, "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"));
  // Holds the characters that XML gives a meaning to, so the text survives only if they are
  // escaped on writing and restored on reading.
  OK(ws.set_cell_text(2, 3, "a<b>&\"c'"));
  OK(ws.set_cell_text(2, 4, "line1\nline2"));
  OK(ws.set_cell_text(2, 5, "plain"));  // shared with A3
  OK(ws.set_cell_value(3, 0, CellValue::error(core::CellError::Na)));
  OK(ws.set_cell_value(3, 1, CellValue::error(core::CellError::Div0)));
  OK(ws.set_cell_value(3, 2, CellValue::error(core::CellError::Value)));
  core::RunFont bold;
  bold.bold = true;
  bold.color = Color::rgb(0xFF, 0, 0);
  core::RunFont italic;
  italic.italic = true;
  italic.size = 14;
  italic.name = "Arial";
  // The last run has a default font, so the value mixes formatted and unformatted runs. Joined,
  // they read "Bold and italic plain", which is what the CSV check below expects.
  OK(ws.set_cell_value(4, 0, core::rich_text_value({{"Bold", bold}, {" and italic", italic}, {" plain", {}}})));
  // Each formula is stored with its result, here 42 * 2 = 84, so programs that read without
  // calculating still find a value. The four after it cover text, boolean, error and a large
  // number as results.
  OK(ws.set_cell_formula(5, 0, "=A1*2", CellValue::number(84)));
  OK(ws.set_cell_formula(5, 1, "=A3&\"!\"", core::text_from_str("plain!")));
  OK(ws.set_cell_formula(5, 2, "=A1>1", CellValue::boolean(true)));
  OK(ws.set_cell_formula(5, 3, "=1/0", CellValue::error(core::CellError::Div0)));
  // The small terms come to about 39, far less than the gap between doubles of this size, so the
  // sum shows the same digits as E1.
  OK(ws.set_cell_formula(5, 4, "=SUM(A1:E1)", CellValue::number(42 - 3.25 + 0.1 + 0.2 + 1e-7 + 12345678901234567890.0)));
  Style date;
  date.number_format = core::NumberFormat::custom("yyyy-mm-dd hh:mm");
  // The whole part counts days and the fraction is the time of day: 45292 is 2024-01-01 and .5 is
  // noon. The number format set on the next line is all that makes it a date.
  OK(ws.set_cell_value(6, 0, CellValue::number(45292.5)));
  OK(ws.set_cell_style(6, 0, date));
  Style builtin_date;
  builtin_date.number_format = core::NumberFormat::built_in(14);
  OK(ws.set_cell_value(6, 1, CellValue::number(45293)));
  OK(ws.set_cell_style(6, 1, builtin_date));
  // `ws` is not used after this call, so nothing here depends on whether adding a sheet moves the
  // existing ones.
  core::Worksheet& second = *wb.worksheet(wb.add_worksheet("Second sheet"));
  OK(second.set_cell_text(0, 0, "plain"));
  OK(second.set_cell_value(9, 3, CellValue::number(7)));
}

// Styles of every kind, one per cell of column A (row by row as the checker
// lists them).
void build_styles(core::Workbook& wb) {
  core::Worksheet& ws = *wb.worksheet(0);
  std::vector<Style> styles;
  // Starts each style from the defaults, so a case differs from a plain cell only in the fields
  // its lambda sets. The order of the calls fixes the row each style lands in.
  auto add = [&](std::function<void(Style&)> f) {
    Style s;
    f(s);
    styles.push_back(s);
  };
  add([](Style& s) {
    s.font.bold = true;
    s.font.italic = true;
    s.font.size = 14;
    s.font.name = "Arial";
    s.font.color = Color::rgb(0x12, 0x34, 0x56);
  });
  add([](Style& s) {
    s.font.underline = core::UnderlineStyle::Double;
    s.font.strikethrough = true;
    s.font.vertical_align = core::FontVerticalAlign::Superscript;
    s.font.color = Color::theme(4, -0.25);
  });
  add([](Style& s) { s.font.underline = core::UnderlineStyle::SingleAccounting; s.font.color = Color::indexed(10); });
  add([](Style& s) { s.fill = core::FillStyle::solid(Color::rgb(0xFF, 0xFF, 0x00)); });
  add([](Style& s) {
    s.fill = core::FillStyle::patterned(core::PatternType::DarkGrid, Color::rgb(0xFF, 0, 0), Color::theme(1, 0.5));
  });
  add([](Style& s) {
    s.fill = core::FillStyle::gradient(core::GradientType::Linear, 90,
                                       {{0, Color::rgb(0xFF, 0, 0)}, {1, Color::rgb(0, 0, 0xFF)}});
  });
  // Each edge has its own line style and colour, and the colours cover rgb, automatic, theme and
  // indexed, so edges swapped on the way would show up.
  add([](Style& s) {
    s.border.left = core::BorderEdge{core::BorderLineStyle::Thin, Color::rgb(0xFF, 0, 0)};
    s.border.right = core::BorderEdge{core::BorderLineStyle::Thick, Color::automatic()};
    s.border.top = core::BorderEdge{core::BorderLineStyle::Dashed, Color::theme(5, 0)};
    s.border.bottom = core::BorderEdge{core::BorderLineStyle::Double, Color::indexed(12)};
    s.border.diagonal = core::BorderEdge{core::BorderLineStyle::Hair, Color::rgb(0, 0x80, 0)};
    s.border.diagonal_direction = core::DiagonalDirection::Both;
  });
  add([](Style& s) {
    s.alignment.horizontal = core::HorizontalAlignment::Center;
    s.alignment.vertical = core::VerticalAlignment::Top;
    s.alignment.wrap_text = true;
    s.alignment.indent = 0;
    s.alignment.rotation = 45;
  });
  add([](Style& s) {
    s.alignment.horizontal = core::HorizontalAlignment::Left;
    s.alignment.indent = 2;
    s.alignment.shrink_to_fit = true;
    s.alignment.reading_order = core::ReadingOrder::RightToLeft;
  });
  add([](Style& s) { s.number_format = core::NumberFormat::built_in(4); });
  add([](Style& s) { s.number_format = core::NumberFormat::custom("0.000%;[Red]-0.000%"); });
  add([](Style& s) {
    s.protection.locked = false;
    s.protection.hidden = true;
  });
  // The style at index i goes to row i + 1 with the value i + 0.5: the first is A1 with 0.5, the
  // twelfth A12 with 11.5. Inserting a style in the middle shifts all the later ones.
  for (std::size_t i = 0; i < styles.size(); ++i) {
    OK(ws.set_cell_value(i, 0, CellValue::number(static_cast<double>(i) + 0.5)));
    OK(ws.set_cell_style(i, 0, styles[i]));
  }
}

// Sheet settings and features.
void build_features(core::Workbook& wb) {
  using namespace core;
  wb.settings.date_1904 = true;
  wb.set_workbook_protection(WorkbookProtection{0xCBEB, true, false});
  Worksheet& ws = *wb.worksheet(0);
  ws.name = "Data-2024";
  // Fills A1:D12: headers HeadA to HeadD in the first row, then r * 10 + c. B2 is 11, C2 is 12 and
  // B3 is 21; the rules, filters and array formula below count on these numbers.
  for (std::uint32_t r = 0; r < 12; ++r) {
    for (std::uint16_t c = 0; c < 4; ++c) {
      OK(r == 0 ? ws.set_cell_text(r, c, std::string("Head") + char('A' + c))
                : ws.set_cell_value(r, c, CellValue::number(r * 10 + c)));
    }
  }
  OK(ws.merge_cells(range("F1:G2")));
  OK(ws.merge_cells(range("F4:F6")));
  // The four links cover a web address whose `&` needs escaping, a place inside the workbook with
  // an empty target, a mail address, and another file together with a place in it.
  OK(ws.set_hyperlink("A2", {"https://example.com/path?q=1&r=2", std::nullopt, std::string("Visit"), std::nullopt}));
  // The sheet this points to is added only near the end of this function; its name is quoted
  // because of the space.
  OK(ws.set_hyperlink("A3", {"", std::nullopt, std::nullopt, std::string("'Other sheet'!B2")}));
  OK(ws.set_hyperlink("A4", {"mailto:someone@example.com", std::nullopt, std::nullopt, std::nullopt}));
  OK(ws.set_hyperlink("A5", {"other.xlsx", std::nullopt, std::nullopt, std::string("Sheet1!A1")}));
  ws.set_freeze_panes(1, 1);
  ws.tab_color = Color::rgb(0x1F, 0x49, 0x7D);
  ws.zoom_scale = 120;
  ws.set_column_width(1, 20);
  ws.set_column_width(2, 5.5);
  ws.set_column_hidden(3, true);
  ws.set_column_outline_level(2, 1);
  ws.set_row_height(1, 30);
  ws.set_row_hidden(5, true);
  ws.set_row_outline_level(6, 2);

  // Column B holds 11, 21 and so on up to 111, so the rule matches from B6 (51) downwards and
  // leaves B2:B5 alone.
  ConditionalFormatRule cell_is = conditional_format_new(CfCellIs{ComparisonOperator::GreaterThan, "50", {}});
  cell_is.ranges = {range("B2:B12")};
  // The optional format has to be given a value before its fields can be set through `->`.
  cell_is.format = Style{};
  cell_is.format->font.bold = true;
  cell_is.format->fill = FillStyle::solid(Color::rgb(0xFF, 0xC7, 0xCE));
  cell_is.priority = 1;
  ws.add_conditional_format(cell_is);
  ConditionalFormatRule scale = conditional_format_new(
      CfColorScale{{{CfvoType::Min, {}, Color::rgb(0xF8, 0x69, 0x6B)}, {CfvoType::Max, {}, Color::rgb(0x63, 0xBE, 0x7B)}}});
  scale.ranges = {range("C2:C12")};
  scale.priority = 2;
  ws.add_conditional_format(scale);
  // "ea" occurs in each of the headers HeadA to HeadD, so the whole range matches.
  ConditionalFormatRule text = conditional_format_new(CfContainsText{"ea"});
  text.ranges = {range("A1:D1")};
  text.priority = 3;
  ws.add_conditional_format(text);
  ConditionalFormatRule icons = conditional_format_new(
      CfIconSet{IconSetType::TrafficLights1_3, {{CfvoType::Percent, "0"}, {CfvoType::Percent, "33"}, {CfvoType::Percent, "67"}}});
  icons.ranges = {range("D2:D12")};
  icons.priority = 4;
  ws.add_conditional_format(icons);

  DataValidation list;
  list.ranges = {range("H1:H10")};
  list.validation_type = DataValidationKind::List;
  list.list_source = "Yes,No,Maybe";
  list.show_dropdown = true;
  list.show_error_alert = true;
  ws.add_data_validation(list);
  // A copy of the first list, so it keeps the dropdown and error alert; only the range and the
  // source change. The source is now a formula with a leading `=`, where the first one had its
  // items written out.
  DataValidation ref_list = list;
  ref_list.ranges = {range("I1")};
  ref_list.list_source = "=$A$1:$D$1";
  ws.add_data_validation(ref_list);
  DataValidation whole;
  whole.ranges = {range("J1:J5")};
  whole.validation_type = DataValidationKind::Whole;
  whole.comparison = ComparisonOperator::Between;
  whole.value1 = "1";
  whole.value2 = "10";
  whole.show_dropdown = true;
  whole.show_input_message = true;
  whole.input_title = "Enter";
  whole.input_message = "1 to 10";
  whole.error_style = ValidationErrorStyle::Warning;
  ws.add_data_validation(whole);

  AutoFilter filter{range("A1:D12"), {}};
  // The first number is the column's offset within the filter range: 1 is B, where 11 and 21 are
  // the values of B2 and B3. The custom filter after it is on column C.
  filter.filter_columns.push_back({1, false, true, FilterValues{{"11", "21"}, false}});
  filter.filter_columns.push_back(
      {2, false, true, FilterCustom{{{FilterOperator::GreaterThanOrEqual, "30"}}, false}});
  ws.set_auto_filter(filter);

  PageSetup page;
  page.orientation = PageOrientation::Landscape;
  page.paper_size = 9;
  page.scale = 80;
  page.top_margin = 1;
  page.left_margin = 0.5;
  page.print_gridlines = true;
  // In header and footer text `&L` and `&C` choose the left or centre section, `&P` is the page
  // number and `&N` the number of pages.
  page.odd_header = "&CReport";
  page.odd_footer = "&LPage &P of &N";
  page.print_area = range("A1:D12");
  page.repeat_rows = {{0, 0}};
  ws.set_page_setup(page);
  // 16383 is the last column of an XLSX sheet counted from zero, so the break runs across the full
  // width.
  ws.set_row_breaks({{6, 0, 16383, true, false}});

  SheetProtection protection;
  protection.password_hash = 0x83AF;
  protection.format_columns = true;
  protection.sort = true;
  ws.protection() = protection;

  Table t;
  t.id = 1;
  t.name = t.display_name = "Numbers";
  t.reference = range("K1:L4");
  t.columns = {TableColumn{1, "Key", {}, {}, {}, {}}, TableColumn{2, "Value", {}, {}, {}, {}}};
  t.style_info = TableStyleInfo{std::string("TableStyleMedium9"), false, false, true, false};
  // The table covers K1:L4, which is columns 10 and 11 and rows 0 to 3 here. Its header cells must
  // hold the same text as the column names above, or spreadsheet programs may treat the file as
  // damaged.
  OK(ws.set_cell_text(0, 10, "Key"));
  OK(ws.set_cell_text(0, 11, "Value"));
  for (std::uint32_t r = 1; r < 4; ++r) {
    OK(ws.set_cell_text(r, 10, "k" + std::to_string(r)));
    OK(ws.set_cell_value(r, 11, CellValue::number(r)));
  }
  ws.add_table(t);

  // A dynamic array spilled over N1:N3, and a legacy array formula.
  OK(ws.set_cell_formula(0, 13, "=SEQUENCE(3)", CellValue()));
  // One inner list per row, so the three results go down N1, N2 and N3. The formula has to be in
  // N1 first.
  OK(ws.store_formula_result(0, 13, {{CellValue::number(1)}, {CellValue::number(2)}, {CellValue::number(3)}}));
  // The braces mark an array formula. With B2:B4 as 11, 21, 31 and C2:C4 as 12, 22, 32 the stored
  // result is 132 + 462 + 992 = 1586.
  OK(ws.set_cell_formula(0, 14, "{=SUM(B2:B4*C2:C4)}", CellValue::number(11 * 12 + 21 * 22 + 31 * 32)));

  Worksheet& other = *wb.worksheet(wb.add_worksheet("Other sheet"));
  other.visibility = SheetVisibility::Hidden;
  other.set_split_panes(SplitPanes{3000, 2000, 10u, 5u, std::string("bottomRight")});
  ChartSheet chart;
  chart.name = "Chart";
  wb.add_chartsheet(chart);
  wb.named_ranges().add({std::nullopt, "Total", "SUM('Data-2024'!$B$2:$B$12)", std::nullopt, false});
  // The leading 1 limits the name to the sheet at index 1, "Other sheet", which is why that sheet
  // is added first. The name before it has no index and belongs to the whole workbook.
  wb.named_ranges().add({1u, "Local", "'Other sheet'!$A$1", std::string("sheet scoped"), false});
}

// Columns filled down, told to the sheet as runs: two written as shared
// formulas, one (every cell saying 2:2) cell by cell.
void build_formulas(core::Workbook& wb) {
  core::Worksheet& ws = *wb.worksheet(0);
  ws.name = "Filled";
  std::vector<core::FormulaRun> runs;
  for (std::uint32_t r = 0; r < 300; ++r) {
    const std::string row = std::to_string(r + 1);
    OK(ws.set_cell_value(r, 0, CellValue::number(r + 1)));
    // The first row gets only its number, because the formula in column B refers to the row above.
    if (r == 0) continue;
    const std::string above = std::to_string(r);
    // For r = 1 this is `=B1*0.5+A2` in B2, for r = 2 `=B2*0.5+A3` in B3: both references move
    // down with the cell, as in a real fill.
    OK(ws.set_cell_formula(r, 1, "=B" + above + "*0.5+A" + row, CellValue::number(r)));
    // Mixes the ways a reference can behave when filled down: `$A$1` stays put, `A2` moves, and
    // `Filled!$A2` keeps its column but moves its row, with a sheet name in front.
    OK(ws.set_cell_formula(r, 2, "=IF(A" + row + ">5,SUM($A$1:A" + row + "),\"A" + row + "\")&Filled!$A" + row,
                           core::text_from_str("x")));
    // Filling down would turn 2:2 into 3:3 in the next row. As the text is the same in each row,
    // one shared formula could not stand for these cells.
    OK(ws.set_cell_formula(r, 3, "=SUM(2:2)", CellValue::number(0)));
  }
  // Each run covers rows 1 to 299 from zero, sheet rows 2 to 300, in columns B, C and D. They must
  // match the rows the loop filled.
  ws.set_formula_runs({{1, 299, 1, true}, {1, 299, 2, true}, {1, 299, 3, true}});
}

// `name` becomes the file's base name and is also what failure messages show; `build` fills a new
// workbook.
struct Case {
  const char* name;
  void (*build)(core::Workbook&);
};
const Case kCases[] = {{"values", build_values},
                       {"styles", build_styles},
                       {"features", build_features},
                       {"formulas", build_formulas}};

// Each test its own folder: ctest runs them at once.
fs::path write_cases(const std::string& folder) {
  // The process id keeps test processes running side by side apart. A folder left by an earlier
  // process with the same id is removed first, so no old output can be mistaken for new.
  const fs::path dir = fs::temp_directory_path() / (folder + "_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const Case& c : kCases) {
    core::Workbook wb = core::workbook_new();
    c.build(wb);
    // EXPECT rather than ASSERT, so one failing case doesn't stop the others from being written.
    // The error is read only when the write has failed.
    const auto written = write_xlsx_file(wb, (dir / (std::string(c.name) + ".xlsx")).string());
    EXPECT_TRUE(written) << c.name << ": " << written.error().display();
  }
  return dir;
}

// Runs a command; its exit status and what it printed.
std::pair<int, std::string> run(const std::string& command) {
  // The command goes through the shell, so callers must quote whatever it would split or
  // interpret. Error output is merged in because callers look through it for complaints.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return {-1, "popen failed"};
  std::string out;
  // The output is read to its end before pclose, so the child cannot get stuck on a full pipe
  // while we wait for it.
  std::array<char, 4096> buf;
  while (std::size_t n = fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
  const int status = pclose(pipe);
  // Only a normal exit has an exit status; a command ended by a signal gives -1, which no caller
  // takes for success.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(WriterInterop, OpenpyxlAndCalamineReadWhatWasSet) {
  const fs::path dir = write_cases("tabvell_writer_interop_python");
  // The PYTHON variable lets a caller choose an interpreter, for example one that has the needed
  // modules; otherwise `python3` is looked up on the path.
  const char* python = std::getenv("PYTHON");
  const std::string script = std::string(TABVELL_SOURCE_DIR) + "/tests/cpp/xlsx/writer_interop_check.py";
  const auto [status, out] = run(std::string(python ? python : "python3") + " " + script + " " + dir.string());
  // Exit status 77 means the script could not do its check, and its output becomes the reason for
  // the skip. Other non-zero values are failures.
  if (status == 77) GTEST_SKIP() << out;
  EXPECT_EQ(status, 0) << out;
  if (status == 0) fs::remove_all(dir);  // kept to look into otherwise
}

TEST(WriterInterop, LibreOfficeConvertsWithoutComplaint) {
  // Checked before any files are written, so a skipped test leaves no folder behind.
  if (run("command -v soffice").first != 0) GTEST_SKIP() << "soffice is not installed";
  const fs::path dir = write_cases("tabvell_writer_interop_soffice");
  const fs::path out = dir / "converted";
  // A profile of its own keeps this run from being handed to a LibreOffice that is already open,
  // and from picking up the user's settings.
  const fs::path profile = dir / "profile";
  for (const Case& c : kCases) {
    const fs::path file = dir / (std::string(c.name) + ".xlsx");
    const auto [status, text] =
        run("soffice -env:UserInstallation=file://" + profile.string() + " --headless --convert-to ods --outdir " +
            out.string() + " " + file.string());
    EXPECT_EQ(status, 0) << c.name << ": " << text;
    // The exit status alone is not enough, as soffice can report a failed conversion and still
    // exit with 0. So the printed text and the converted file are checked as well.
    EXPECT_EQ(text.find("Error"), std::string::npos) << c.name << ": " << text;
    const fs::path ods = out / (std::string(c.name) + ".ods");
    EXPECT_TRUE(fs::exists(ods) && fs::file_size(ods) > 0) << c.name << ": " << text;
  }
  // The values as LibreOffice reads them: the first sheet as UTF-8 CSV.
  const auto [status, text] = run("soffice -env:UserInstallation=file://" + profile.string() +
                                  " --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1' --outdir " +
                                  out.string() + " " + (dir / "values.xlsx").string());
  // Stops here on failure, as there would be no CSV to compare.
  ASSERT_EQ(status, 0) << text;
  std::ifstream in(out / "values.csv", std::ios::binary);
  const std::string csv(std::istreambuf_iterator<char>(in), {});
  // These are the values as displayed: 0.1 + 0.2 shows as 0.3 and the dates follow their number
  // formats. Rows are padded to six fields because F3 is filled, texts and errors are quoted while
  // numbers and booleans are not, and a quote inside a text is doubled.
  EXPECT_EQ(csv,
            "42,-3.25,0.3,0.0000001,1.23456789012346E+019,\n"
            "TRUE,FALSE,,,,\n"
            "\"plain\",\"  spaced  \",\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\",\"a<b>&\"\"c'\",\"line1\nline2\","
            "\"plain\"\n"
            "\"#N/A\",\"#DIV/0!\",\"#VALUE!\",,,\n"
            "\"Bold and italic plain\",,,,,\n"
            "84,\"plain!\",TRUE,\"#DIV/0!\",1.23456789012346E+019,\n"
            "2024-01-01 12:00,1/2/2024,,,,\n");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tabvell::xlsx
