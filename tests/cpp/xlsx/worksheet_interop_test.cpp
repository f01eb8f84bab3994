// Worksheets written by openpyxl and xlsxwriter (generated at test time) and
// by LibreOffice (converted once, kept as fixtures), read sheet by sheet the
// way the workbook loader reads them: every value must equal what
// python-calamine reads, and every formula, merge, hyperlink and setting what
// openpyxl reads (worksheet_interop_gen.py writes both tables). Every
// real-world package of the shared corpus must read or fail clearly.
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "base/number_text.h"
#include "core/auto_filter.h"
#include "core/conditional_format.h"
#include "core/data_validation.h"
#include "core/feature_enums.h"
#include "core/page_setup.h"
#include "core/sheet_protection.h"
#include "core/sheet_view.h"
#include "core/table.h"
#include "../table_fields.h"
#include "../python_run.h"
#include "worksheet_test_util.h"
#include "../corpus.h"

namespace tabvell::xlsx {
namespace {

namespace fs = std::filesystem;

// Turns the escaped text of a table field back into real characters, since tabs and line ends
// would otherwise break up the tab-separated lines. A backslash before t, n or r gives that
// control character, and before anything else it gives the character itself.
std::string unescape_field(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The bound keeps a lone backslash at the end of the field as it is. Taking the next character
    // with ++i means an escaped backslash followed by n gives a backslash and an n, not a line
    // end.
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char c = s[++i];
      out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    } else {
      out += s[i];
    }
  }
  return out;
}

using test_tables::split;

// One line of expected.tsv without its file and sheet. The kind picks the branch in check_sheet;
// the key is an address, a range, a column, a row number, a count or a whole description,
// depending on the kind.
struct Expectation {
  std::string kind, key, value;  // value: the rest of the line, tabs kept
};

// file -> sheet -> expectations, in table order.
using Table = std::map<std::string, std::map<std::string, std::vector<Expectation>>>;

// Groups the lines by file and sheet and keeps their order within a sheet, which check_sheet
// relies on. A file that cannot be opened gives an empty table, which check_directory reports.
Table read_table(const fs::path& path) {
  Table t;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    auto f = split(line, '\t');
    // The first four fields are file, sheet, kind and key. A line with only those is kept with an
    // empty value; a shorter one, such as a blank line, is skipped.
    if (f.size() < 4) continue;
    std::string value;
    // Puts the fields from the fifth on back together with their tabs, so that kinds with several
    // values can split them again.
    for (std::size_t i = 4; i < f.size(); ++i) value += (i > 4 ? "\t" : "") + f[i];
    t[f[0]][f[1]].push_back({f[2], f[3], value});
  }
  return t;
}

// Rows count from 0 in the sheet and from 1 in an address, so row 4 is written as 5.
std::string a1(std::uint32_t row, std::uint16_t col) { return core::column_letters(col) + std::to_string(row + 1); }

// The tolerance is relative above 1 and absolute below: 1e-3 for a wanted 1000000, 1e-9 for 0.001.
// The equality test comes first because two equal infinities differ by NaN, which would fail the
// comparison.
bool number_matches(double got, double want) {
  return got == want || std::fabs(got - want) <= 1e-9 * std::max(1.0, std::fabs(want));
}

// Our side of each kind of line, in the table's words.
std::string rule_line(const core::ConditionalFormatRule& r) {
  // Sorted as text, so the order of the ranges within a rule does not matter. The table must sort
  // them the same way: "A10:A12" comes before "A2:A3".
  std::vector<std::string> ranges;
  for (const auto& x : r.ranges) ranges.push_back(core::range_to_a1(x));
  std::sort(ranges.begin(), ranges.end());
  std::string joined;
  for (const auto& x : ranges) joined += (joined.empty() ? "" : " ") + x;
  std::string op = "-", formulas, text;
  if (const auto* c = std::get_if<core::CfCellIs>(&r.rule)) {
    op = std::string(core::enum_name(c->comparison));
    // A rule with two operands gives both, joined by a semicolon: 1 and 5 become "1;5".
    formulas = c->formula1 + (c->formula2 ? ";" + *c->formula2 : "");
  } else if (const auto* e = std::get_if<core::CfExpression>(&r.rule)) {
    formulas = e->formula;
  } else if (const auto* t = std::get_if<core::CfContainsText>(&r.rule)) {
    text = t->text;
  } else if (const auto* b = std::get_if<core::CfBeginsWith>(&r.rule)) {
    text = b->text;
  } else if (const auto* e2 = std::get_if<core::CfEndsWith>(&r.rule)) {
    text = e2->text;
  }
  // Numbers as openpyxl reads them (as numbers), other values as written.
  auto cfvo = [](core::CfvoType type, const std::optional<std::string>& value) {
    // A threshold without a value leaves nothing after the colon. A numeric one is parsed and
    // written again, so "50" and "50.0" give the same text.
    std::string v = value.value_or("");
    if (auto x = parse_double(v)) v = format_double(*x);
    return std::string(core::enum_name(type)) + ":" + v;
  };
  auto rgb = [](const core::Color& c) {
    // Six digits and the terminator fit in the buffer. Alpha is left out here, while the tabcolor
    // branch of check_sheet compares it.
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X%02X%02X", c.r, c.g, c.b);
    return std::string(hex);
  };
  std::string detail;
  // Thresholds and colors are gathered in one pass but written as two lists with a semicolon
  // between them, so three points give three thresholds, then three colors in the same order.
  if (const auto* s = std::get_if<core::CfColorScale>(&r.rule)) {
    std::string colors;
    for (const auto& p : s->points) {
      detail += (detail.empty() ? "" : ",") + cfvo(p.cfvo_type, p.value);
      colors += (colors.empty() ? "" : ",") + rgb(p.color);
    }
    detail += ";" + colors;
  } else if (const auto* b = std::get_if<core::CfDataBar>(&r.rule)) {
    detail = cfvo(b->min.cfvo_type, b->min.value) + "," + cfvo(b->max.cfvo_type, b->max.value) + ";" + rgb(b->color);
  } else if (const auto* i = std::get_if<core::CfIconSet>(&r.rule)) {
    detail = std::string(core::enum_name(i->icon_set)) + ":";
    for (std::size_t k = 0; k < i->values.size(); ++k) {
      detail += (k ? "," : "") + cfvo(i->values[k].cfvo_type, i->values[k].value);
    }
  }
  // Nine fields separated by bars: ranges, type, priority, comparison, formulas, text, stop flag,
  // format id and detail. A rule without a format id shows "-", which keeps it apart from id 0.
  // The order must match that of the table's cf lines.
  return joined + "|" + std::string(core::conditional_format_type_name(r.rule)) + "|" + std::to_string(r.priority) +
         "|" + op + "|" + formulas + "|" + text + "|" + (r.stop_if_true ? "1" : "0") + "|" +
         (r.dxf_id ? std::to_string(*r.dxf_id) : "-") + "|" + detail;
}

// Describes a validation as one line for comparison with the dv lines of the table; like
// rule_line, it sorts the ranges first.
std::string validation_line(const core::DataValidation& v) {
  std::vector<std::string> ranges;
  for (const auto& x : v.ranges) ranges.push_back(core::range_to_a1(x));
  std::sort(ranges.begin(), ranges.end());
  std::string joined;
  for (const auto& x : ranges) joined += (joined.empty() ? "" : " ") + x;
  using K = core::DataValidationKind;
  // These kinds compare against one or two values and have a comparison to name. Lists and custom
  // formulas keep their text in fields of their own, and the remaining kinds leave both operands
  // as "-".
  const bool compares = v.validation_type == K::Whole || v.validation_type == K::Decimal || v.validation_type == K::Date ||
                        v.validation_type == K::Time || v.validation_type == K::TextLength;
  std::string f1 = "-", f2 = "-";
  if (compares) {
    f1 = v.value1;
    f2 = v.value2.value_or("-");
  } else if (v.validation_type == K::List) {
    f1 = v.list_source;
  } else if (v.validation_type == K::Custom) {
    f1 = v.formula;
  }
  auto opt = [](const std::optional<std::string>& s) { return s ? *s : std::string("-"); };
  // The drop-down flag is written inverted, because showDropDown="1" in SpreadsheetML hides the
  // arrow in the cell. Messages and titles that are not set show as "-", which differs from an
  // empty text.
  return joined + "|" + std::string(core::enum_name(v.validation_type)) + "|" +
         (compares ? std::string(core::enum_name(v.comparison)) : "-") + "|" + f1 + "|" + f2 + "|" +
         (v.allow_blank ? "1" : "0") + "|" + (v.show_dropdown ? "0" : "1") + "|" + (v.show_input_message ? "1" : "0") +
         "|" + (v.show_error_alert ? "1" : "0") + "|" + std::string(core::enum_name(v.error_style)) + "|" +
         opt(v.error_message) + "|" + opt(v.error_title) + "|" + opt(v.input_message) + "|" + opt(v.input_title);
}

// Gives "values:a,b" for a list of values, and for custom conditions "custom:and:" or "custom:or:"
// followed by operator and operand pairs. Other kinds of filter give "-".
std::string filter_line(const core::ColumnFilter& f) {
  if (const auto* v = std::get_if<core::FilterValues>(&f)) {
    std::string out = "values:";
    for (std::size_t i = 0; i < v->values.size(); ++i) out += (i ? "," : "") + v->values[i];
    return out;
  }
  if (const auto* c = std::get_if<core::FilterCustom>(&f)) {
    std::string out = std::string("custom:") + (c->match_all ? "and" : "or") + ":";
    for (std::size_t i = 0; i < c->conditions.size(); ++i) {
      out += (i ? "," : "") + std::string(core::enum_name(c->conditions[i].filter_operator)) + " " + c->conditions[i].val;
    }
    return out;
  }
  return "-";
}

std::string protection_line(const core::SheetProtection& p) {
  char hash[8] = "-";
  // Padded to four digits, so a hash of 0x1A reads "001A". Without a password the "-" set above
  // stays.
  if (p.password_hash) std::snprintf(hash, sizeof hash, "%04X", *p.password_hash);
  std::string out = hash;
  // The flags are written by position without names, so this order must stay the same as in the
  // table's protection lines.
  for (bool allowed : {p.select_locked_cells, p.select_unlocked_cells, p.format_cells, p.format_columns, p.format_rows,
                       p.insert_columns, p.insert_rows, p.insert_hyperlinks, p.delete_columns, p.delete_rows, p.sort,
                       p.auto_filter, p.pivot_tables}) {
    out += allowed ? "|0" : "|1";  // the file's switches say what is locked
  }
  return out;
}

// No breaks give an empty string, which equals the value of a table line with nothing after its
// key.
std::string breaks_line(const std::vector<core::PageBreak>& breaks) {
  std::string out;
  for (std::size_t i = 0; i < breaks.size(); ++i) out += (i ? "," : "") + std::to_string(breaks[i].id);
  return out;
}

std::string shortest(double v) { return format_double(v); }

// Checks a sheet line by line in table order. The cf and dv lines only collect descriptions, which
// the later cfs and dvs lines compare, so they must come first. A kind without a branch here is
// passed over, so a new kind needs one. A failed ASSERT leaves this function only; check_directory
// then goes on with the next sheet.
void check_sheet(const core::Worksheet& ws, const std::vector<Expectation>& lines) {
  std::vector<std::string> want_rules, want_dvs;
  for (const Expectation& e : lines) {
    SCOPED_TRACE(e.kind + " " + e.key + " " + e.value);
    // Parsed on demand, because the key is a cell address only for some kinds.
    auto cell = [&] { return core::parse_cell_address(e.key).value(); };
    if (e.kind == "value") {
      const auto at = cell();
      const core::CellValue got = ws.get_cell(at.row, at.col);
      const std::string want = unescape_field(e.value);
      // The value starts with a one-letter type tag and one separator, so the payload begins at
      // index 2. An empty text still has both characters.
      const char tag = want[0];
      const std::string payload = want.substr(2);
      if (tag == 'n') {
        ASSERT_EQ(got.kind(), core::CellValueKind::Number);
        EXPECT_TRUE(number_matches(got.as_number(), parse_double(payload).value())) << got.as_number();
      } else if (tag == 's') {
        // The table holds plain text only, so rich text is accepted too and compared by its joined
        // runs, without their fonts.
        ASSERT_TRUE(got.kind() == core::CellValueKind::Text || got.kind() == core::CellValueKind::RichText);
        EXPECT_EQ(got.kind() == core::CellValueKind::Text ? std::string(got.text_view()) : core::rich_text_plain(got.rich_runs()),
                  payload);
      } else if (tag == 'b') {
        ASSERT_EQ(got.kind(), core::CellValueKind::Boolean);
        EXPECT_EQ(got.as_boolean(), payload == "true");
      } else if (tag == 'e') {
        ASSERT_EQ(got.kind(), core::CellValueKind::Error);
        EXPECT_EQ(core::cell_error_display(got.as_error()), payload);
      }
    } else if (e.kind == "values") {
      // Counts the cells that hold a value, leaving out empty ones such as those with only a
      // style. This catches extra cells, which the value lines alone would not show.
      std::size_t n = 0;
      ws.cells_in_rows(0, core::kMaxRow, [&](std::uint32_t r, std::uint16_t c, const core::CellValue&, std::uint32_t) {
        if (!ws.get_cell(r, c).is_empty()) ++n;
      });
      EXPECT_EQ(std::to_string(n), e.key);
    } else if (e.kind == "formula") {
      const auto at = cell();
      EXPECT_EQ(ws.formula_text_at(at.row, at.col).value_or("(none)"), unescape_field(e.value));
    } else if (e.kind == "array") {
      const auto at = cell();
      const auto parts = split(e.value, '\t');
      const auto ref = core::parse_range_address(parts[0]).value();
      const std::string text = unescape_field(parts[1]);
      // Both ends of a range belong to it, hence the added 1: A1:B3 has 2 - 0 + 1 = 3 rows and 1 -
      // 0 + 1 = 2 columns.
      const std::uint32_t rows = ref.end.row - ref.start.row + 1, cols = ref.end.col - ref.start.col + 1u;
      ASSERT_TRUE(ws.has_formula_at(at.row, at.col));
      // The table does not say which sort of array it is, so the sheet decides. A dynamic array
      // has a spill range, which must match in both dimensions. A legacy array shows its text in
      // braces, "=A1:A2*2" as "{=A1:A2*2}", and must have a result grid with the right number of
      // rows.
      if (auto spill = ws.spill_range_at(at.row, at.col)) {
        EXPECT_EQ(ws.formula_text_at(at.row, at.col).value_or(""), text);
        EXPECT_EQ(*spill, (core::SpillRange{rows, static_cast<std::uint16_t>(cols)}));
      } else {
        EXPECT_EQ(ws.formula_text_at(at.row, at.col).value_or(""), "{" + text + "}");
        const auto& grid = ws.formula_at(at.row, at.col)->array_result;
        ASSERT_TRUE(grid);
        EXPECT_EQ(grid->size(), rows);
      }
    } else if (e.kind == "formulas") {
      // The total finds formulas that have no line of their own in the table, as the merges and
      // links lines do for merges and hyperlinks.
      EXPECT_EQ(std::to_string(ws.formula_count()), e.key);
    } else if (e.kind == "merge") {
      const auto want = core::parse_range_address(e.key).value();
      const auto& regions = ws.merged_regions();
      EXPECT_NE(std::find(regions.begin(), regions.end(), want), regions.end());
    } else if (e.kind == "merges") {
      EXPECT_EQ(std::to_string(ws.merged_regions().size()), e.key);
    } else if (e.kind == "link") {
      const auto at = cell();
      const core::Hyperlink* link = ws.hyperlink_at(at.row, at.col);
      ASSERT_TRUE(link);
      auto f = split(e.value, '\t');
      // The four fields are target, location, display text and tooltip. A "-" stands for one that
      // is not set and becomes empty, to match the value_or("") below.
      for (auto& x : f) x = x == "-" ? "" : unescape_field(x);
      // A link within the workbook has no target in the table, so its target is expected to be the
      // location after a number sign: "Sheet2!A1" gives "#Sheet2!A1".
      const std::string target = !f[0].empty() ? f[0] : "#" + f[1];
      EXPECT_EQ(link->target, target);
      EXPECT_EQ(link->location.value_or(""), f[1]);
      EXPECT_EQ(link->display.value_or(""), f[2]);
      EXPECT_EQ(link->tooltip.value_or(""), f[3]);
    } else if (e.kind == "links") {
      EXPECT_EQ(std::to_string(ws.hyperlinks().size()), e.key);
    } else if (e.kind == "freeze") {
      const auto& f = ws.freeze_panes();
      EXPECT_EQ(f ? a1(f->row, f->col) : "-", e.value);
    } else if (e.kind == "zoom") {
      EXPECT_EQ(ws.zoom_scale ? std::to_string(*ws.zoom_scale) : "-", e.value);
    } else if (e.kind == "selected") {
      EXPECT_EQ(ws.is_selected ? "1" : "0", e.value);
    } else if (e.kind == "split") {
      const auto& s = ws.split_panes();
      ASSERT_TRUE(s);
      const auto f = split(e.value, '\t');
      EXPECT_TRUE(number_matches(s->x_split, parse_double(f[0]).value()));
      EXPECT_TRUE(number_matches(s->y_split, parse_double(f[1]).value()));
      // The column is read whenever the row is set, so the two must be set together. The cast is
      // there because a1 takes a 16-bit column.
      EXPECT_EQ(s->top_left_row ? a1(*s->top_left_row, static_cast<std::uint16_t>(*s->top_left_col)) : "-", f[2]);
    } else if (e.kind == "colwidth") {
      // A width equal to the sheet's default is kept as the default.
      const auto col = core::parse_column_letters(e.key).value();
      EXPECT_TRUE(number_matches(ws.column_width(col), parse_double(e.value).value())) << ws.column_width(col);
    } else if (e.kind == "colhidden") {
      EXPECT_TRUE(ws.is_column_hidden(core::parse_column_letters(e.key).value()));
    } else if (e.kind == "coloutline") {
      EXPECT_EQ(std::to_string(ws.get_column_outline_level(core::parse_column_letters(e.key).value())), e.value);
    } else if (e.kind == "rowheight") {
      // The table numbers rows from 1 and the sheet from 0, so the key "3" asks for row 2.
      const double h = ws.row_height(std::stoul(e.key) - 1);
      EXPECT_TRUE(number_matches(h, parse_double(e.value).value())) << h;
    } else if (e.kind == "rowhidden") {
      EXPECT_TRUE(ws.is_row_hidden(std::stoul(e.key) - 1));
    } else if (e.kind == "tabcolor") {
      ASSERT_TRUE(ws.tab_color);
      char hex[16];
      const core::Color& c = *ws.tab_color;
      // Alpha comes first, as in the ARGB colors of the file format, so opaque red is "FFFF0000".
      std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X", c.a, c.r, c.g, c.b);
      EXPECT_EQ(hex, e.value);
    } else if (e.kind == "autofilter") {
      const auto& f = ws.auto_filter();
      EXPECT_EQ(f ? core::range_to_a1(f->range) : "-", e.value);
    } else if (e.kind == "filtercol") {
      const auto& f = ws.auto_filter();
      ASSERT_TRUE(f);
      const auto id = static_cast<std::uint32_t>(std::stoul(e.key));
      // Looked up by column id rather than by position, so gaps and the order of the list do not
      // matter.
      auto it = std::find_if(f->filter_columns.begin(), f->filter_columns.end(),
                             [&](const core::FilterColumn& c) { return c.col_id == id; });
      ASSERT_NE(it, f->filter_columns.end());
      EXPECT_EQ(filter_line(it->filter), unescape_field(e.value));
    } else if (e.kind == "cf") {
      // The whole description is in the key, in the form rule_line writes; it waits here for the
      // cfs line.
      want_rules.push_back(unescape_field(e.key));
    } else if (e.kind == "cfs") {
      // With both lists sorted, the order of the rules does not matter, while a missing, extra or
      // repeated rule still makes them differ. When no cf line came before, the sheet must have no
      // rules.
      std::vector<std::string> got;
      for (const auto& r : ws.conditional_formats()) got.push_back(rule_line(r));
      std::sort(got.begin(), got.end());
      std::sort(want_rules.begin(), want_rules.end());
      EXPECT_EQ(got, want_rules);
    } else if (e.kind == "dv") {
      want_dvs.push_back(unescape_field(e.key));
    } else if (e.kind == "dvs") {
      // Compared in the same way as the conditional formats above, using validation_line.
      std::vector<std::string> got;
      for (const auto& v : ws.data_validations()) got.push_back(validation_line(v));
      std::sort(got.begin(), got.end());
      std::sort(want_dvs.begin(), want_dvs.end());
      EXPECT_EQ(got, want_dvs);
    } else if (e.kind == "protection") {
      ASSERT_TRUE(ws.protection());
      EXPECT_TRUE(ws.protection()->is_protected);
      EXPECT_EQ(protection_line(*ws.protection()), e.value);
    } else if (e.kind == "pagesetup") {
      const core::PageSetup& s = ws.page_setup();
      // The fields are orientation, paper size, scale, fit to width and fit to height. The first
      // three always have a value in PageSetup, so a "-" is replaced by the expected default:
      // portrait, 1 or 100. The fit values are optional and keep the "-".
      const auto f = split(e.value, '|');
      EXPECT_EQ(std::string(core::enum_name(s.orientation)), f[0] == "-" ? "portrait" : f[0]);
      EXPECT_EQ(std::to_string(s.paper_size), f[1] == "-" ? "1" : f[1]);
      EXPECT_EQ(std::to_string(s.scale), f[2] == "-" ? "100" : f[2]);
      EXPECT_EQ(s.fit_to_width ? std::to_string(*s.fit_to_width) : "-", f[3]);
      EXPECT_EQ(s.fit_to_height ? std::to_string(*s.fit_to_height) : "-", f[4]);
    } else if (e.kind == "margins") {
      const core::PageSetup& s = ws.page_setup();
      // Both sides are written by the same function, so a table entry of "0.70" equals a margin of
      // 0.7. The order is left, right, top, bottom, header, footer, and no tolerance applies.
      EXPECT_EQ(shortest(s.left_margin) + "|" + shortest(s.right_margin) + "|" + shortest(s.top_margin) + "|" +
                    shortest(s.bottom_margin) + "|" + shortest(s.header_margin) + "|" + shortest(s.footer_margin),
                [&] {
                  std::string out;
                  for (const auto& x : split(e.value, '|')) out += (out.empty() ? "" : "|") + shortest(parse_double(x).value());
                  return out;
                }());
    } else if (e.kind == "printoptions") {
      const core::PageSetup& s = ws.page_setup();
      EXPECT_EQ(std::string(s.print_gridlines ? "1" : "0") + "|" + (s.print_headings ? "1" : "0"), e.value);
    } else if (e.kind == "rowbreaks") {
      EXPECT_EQ(breaks_line(ws.row_breaks()), e.value);
    } else if (e.kind == "colbreaks") {
      EXPECT_EQ(breaks_line(ws.col_breaks()), e.value);
    }
  }
}

// Reads each workbook named in the directory's expected.tsv and checks its sheets. A failed ASSERT
// in this function ends the whole directory, not just the current file.
void check_directory(const fs::path& dir) {
  const Table table = read_table(dir / "expected.tsv");
  // Without this, a missing or empty table would leave the loop with nothing to do and the test
  // would pass.
  ASSERT_FALSE(table.empty()) << dir;
  for (const auto& [file, sheets] : table) {
    SCOPED_TRACE(file);
    auto pkg = opc::open_package(opc::ByteSource::file((dir / file).string()), false);
    ASSERT_TRUE(pkg) << pkg.error().display();
    test::LoadedBook book = test::mini_load(*pkg);
    EXPECT_EQ(book.problems, std::vector<std::string>{});
    // Together with the lookup by name below, equal counts show that no sheet of the table was
    // left out, given that sheet names are unique within a workbook.
    ASSERT_EQ(book.sheets.size(), sheets.size());
    for (std::size_t i = 0; i < book.sheets.size(); ++i) {
      SCOPED_TRACE(book.sheet_names[i]);
      auto it = sheets.find(book.sheet_names[i]);
      ASSERT_NE(it, sheets.end());
      check_sheet(book.sheets[i], it->second);
    }
  }
}

TEST(WorksheetInterop, FilesOfOpenpyxlAndXlsxwriter) {
  // The process id keeps test runs at the same time out of each other's directory; the removal
  // below clears what an earlier process with the same id may have left.
  const fs::path dir = fs::temp_directory_path() / ("tabvell_worksheet_interop_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const tabvell::test::PythonRun gen = tabvell::test::run_python("xlsx/worksheet_interop_gen.py", dir.string());
  // Status 77 is how the generator says that a Python package it needs is missing. Any other
  // status but 0 is a failure and shows the generator's output.
  if (gen.status == 77) GTEST_SKIP() << "openpyxl, xlsxwriter or python-calamine missing";
  ASSERT_EQ(gen.status, 0) << gen.out;
  check_directory(dir);
  // A fatal failure inside check_directory returns only from there, so the directory is removed
  // after failed checks too.
  fs::remove_all(dir);
}

// The workbooks and their expected.tsv are read from the source tree, so this test needs no
// Python.
TEST(WorksheetInterop, FilesOfLibreOffice) {
  check_directory(fs::path(TABVELL_SOURCE_DIR) / "tests/fixtures/xlsx/worksheet_libreoffice");
}

TEST(WorksheetInterop, CorpusWorksheetsReadOrFailClearly) {
  const fs::path dir = test_corpus::corpus_dir("real");
  TABVELL_SKIP_WITHOUT_CORPUS(dir);
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".xlsx" || ext == ".xlsm" || ext == ".xltx" || ext == ".xltm") files.push_back(entry.path());
  }
  // Directory iteration has no fixed order; sorting makes the printed list of problems comparable
  // between runs.
  std::sort(files.begin(), files.end());
  std::size_t sheets = 0;
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    auto pkg = opc::open_package(opc::ByteSource::file(path.string()), false);
    // A package that cannot be opened has no worksheets to judge, so it is passed over without a
    // failure.
    if (!pkg) continue;
    test::CapturedLog log;
    test::LoadedBook book = test::mini_load(*pkg);
    sheets += book.sheets.size();
    for (const std::string& problem : book.problems) {
      // A clear error: a known prefix and something after it.
      EXPECT_NE(problem.find("error: "), std::string::npos) << problem;
      // Problems with a clear message do not fail the test; they are printed so that the log shows
      // which files were not fully read and why.
      std::printf("  [%s: %s]\n", path.filename().string().c_str(), problem.c_str());
    }
  }
  // Fails when no sheet was read at all, as with an empty directory or when no package opens; the
  // loop alone would pass then.
  EXPECT_GT(sheets, 0u);
}

}  // namespace
}  // namespace tabvell::xlsx
