// A large sheet's data read in blocks of records side by side: the same
// workbook, the same warnings in the same order and the same error as
// reading it record by record, whatever the blocks (down to one record a
// block), for sheets whose styles, strings, formula groups, row settings
// and damage fall on either side of the cuts, and for every XLSB workbook of
// the corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "base/log.h"
#include "core/cell_value.h"
#include "core/formula.h"
#include "xlsb/reader/xlsb_reader.h"
#include "xlsb/reader/worksheet_part.h"
#include "xlsb_fixture.h"
#include "../corpus.h"

namespace tabvell::xlsb {
namespace {

namespace fs = std::filesystem;
using test::cell;
using test::f64;
using test::fmla;
using test::hex;
using test::rec;
using test::u16;
using test::u32;
using test::u8;
using test::wide;

// Sets how sheet data is read while it lives.
class Blocks {
 public:
  explicit Blocks(SheetBlocks blocks) : saved_(sheet_blocks()) { set_sheet_blocks(blocks); }
  ~Blocks() { set_sheet_blocks(saved_); }
  Blocks(const Blocks&) = delete;
  Blocks& operator=(const Blocks&) = delete;

 private:
  SheetBlocks saved_;
};

constexpr SheetBlocks kRecordByRecord{std::numeric_limits<std::size_t>::max(), 0};

// Everything of a workbook the sheet data decides, as text: each sheet's
// cells (kind, value, rich runs, style), formulas, row settings and style
// pool.
std::string dump(const core::Workbook& wb) {
  std::string out;
  for (std::size_t i = 0; i < wb.worksheet_count(); ++i) {
    const core::Worksheet& ws = *wb.worksheet(i);
    const core::CellStorage& cells = ws.cells();
    out += "sheet " + ws.name + " cells " + std::to_string(cells.cell_count()) + "\n";
    cells.for_each_cell([&](std::uint64_t row, std::uint64_t col, const core::CellValue& v, std::uint32_t style) {
      out += std::to_string(row) + "," + std::to_string(col) + " " + std::to_string(static_cast<int>(v.kind())) + ":" +
             core::cell_value_to_text(v) + " s" + std::to_string(style);
      if (v.kind() == core::CellValueKind::RichText) {
        for (const core::RichTextRun& r : v.rich_runs()) out += " |" + r.text + (r.font && r.font->bold ? "*" : "");
      }
      out += "\n";
    });
    std::vector<std::string> formulas;
    for (const auto& [key, f] : cells.formulas()) {
      formulas.push_back(std::to_string(key) + " " + f.text.str() + (f.legacy ? " legacy" : "") +
                         (f.array_result ? " array" + std::to_string(f.array_result->size()) : ""));
    }
    std::sort(formulas.begin(), formulas.end());
    for (const std::string& f : formulas) out += "f " + f + "\n";
    // The runs noted for the first calculation.
    if (const std::vector<core::FormulaRun>* runs = ws.formula_runs()) {
      out += "runs";
      for (const core::FormulaRun& r : *runs) {
        out += " c" + std::to_string(r.col) + ":" + std::to_string(r.first_row) + "-" + std::to_string(r.last_row) +
               (r.shared ? "s" : "");
      }
      out += "\n";
    } else {
      out += "no runs\n";
    }
    out += "spills " + std::to_string(cells.spills().size()) + "\n";
    for (const auto& [row, h] : cells.row_heights()) out += "height " + std::to_string(row) + " " + std::to_string(h) + "\n";
    for (const auto& [row, on] : cells.hidden_rows()) out += "hidden " + std::to_string(row) + " " + std::to_string(on) + "\n";
    for (const auto& [row, l] : cells.row_outline_levels()) out += "outline " + std::to_string(row) + " " + std::to_string(l) + "\n";
    for (const auto& [row, on] : cells.collapsed_rows()) out += "collapsed " + std::to_string(row) + " " + std::to_string(on) + "\n";
    for (const auto& [row, s] : cells.row_styles()) out += "row style " + std::to_string(row) + " " + std::to_string(s) + "\n";
    out += "merged " + std::to_string(cells.merged_regions().size()) + "\nstyles";
    for (const core::Style& s : cells.style_pool().styles()) out += " " + std::to_string(core::style_hash(s));
    out += "\n";
  }
  return out;
}

// The workbook (or its error) and the warnings logged, in order.
std::string read_dump(const std::string& package, SheetBlocks blocks) {
  Blocks scope(blocks);
  const auto sink = std::make_shared<MemoryLogSink>();
  set_log_sink(sink, LogLevel::kWarn);
  auto wb = open_xlsb_bytes(package);
  clear_log_sink();
  std::string out = wb ? dump(*wb) : "error: " + wb.error().display() + "\n";
  for (const MemoryLogSink::Entry& e : sink->records()) out += "log " + e.target + ": " + e.message + "\n";
  return out;
}

// Reads the package record by record and in blocks of several sizes (down
// to a record a block): the same every time. Gives the first reading.
std::string expect_same_read(const std::string& package, const std::string& what) {
  const std::string one_by_one = read_dump(package, kRecordByRecord);
  for (const std::size_t block : {1, 7, 50, 333, 4096}) {
    EXPECT_EQ(read_dump(package, SheetBlocks{0, block}), one_by_one) << what << ", blocks of " << block << " bytes";
  }
  return one_by_one;
}

// Cell formats: 0 the default, 1 a date, 2 two decimals, 3 a percentage,
// 4 thousands, 5 and 6 scientific; two fonts (the second bold) for the rich
// texts' runs.
std::string styles_part() {
  std::string font = u16(220) + u16(0) + u16(400) + u16(0) + u8(0) + u8(2) + u8(0) + u8(0) + std::string(8, '\0') +
                     u8(2) + wide("Calibri");
  std::string bold = u16(220) + u16(0) + u16(700) + u16(0) + u8(0) + u8(2) + u8(0) + u8(0) + std::string(8, '\0') +
                     u8(2) + wide("Calibri");
  auto xf = [](std::uint16_t parent, std::uint16_t format) {
    return rec(47, u16(parent) + u16(format) + u16(0) + u16(0) + u16(0) + u8(0) + u8(0) + u8(0x10) + u8(0x10) +
                       u16(format ? 1 : 0));
  };
  std::string out = rec(278) + rec(611, u32(2)) + rec(43, font) + rec(43, bold) + rec(612);
  out += rec(603, u32(1)) + rec(45, u32(0) + std::string(64, '\0')) + rec(604);
  out += rec(613, u32(1)) + rec(46, std::string(51, '\0')) + rec(614);
  out += rec(626, u32(1)) + xf(0xFFFF, 0) + rec(627);
  out += rec(617, u32(7)) + xf(0, 0) + xf(0, 14) + xf(0, 2) + xf(0, 10) + xf(0, 4) + xf(0, 11) + xf(0, 48) + rec(618);
  return out + rec(279);
}

// Shared strings: plain ones and, third, a rich one in two runs.
std::string shared_strings() {
  std::string out = rec(159, u32(4) + u32(4)) + rec(19, u8(0) + wide("alpha")) + rec(19, u8(0) + wide("beta"));
  out += rec(19, u8(1) + wide("gamma") + u32(2) + u16(0) + u16(0) + u16(2) + u16(1));
  return out + rec(19, u8(0) + wide("delta")) + rec(160);
}

std::string row_header(std::uint32_t row, std::uint16_t twips, std::uint8_t flags, std::uint32_t xf = 0) {
  return rec(0, u32(row) + u32(xf) + u16(twips) + u8(0) + u8(flags) + u8(0) + u32(0));
}
// The formula field of a cell that refers to the shared or array formula
// whose first cell is (row, col): the row in the token, the column in the
// trailing data, as spreadsheet programs write it; or both in the token.
std::string group_ref(std::uint32_t row, std::uint16_t col) { return fmla(hex("01") + u32(row), u32(col)); }
std::string ptg_exp(std::uint32_t row, std::uint16_t col) { return hex("01") + u32(row) + u16(col); }
// A data table's result cell, naming the table's first result cell, and
// the table over rows first..last of column col with A1 its column input.
std::string table_ref(std::uint32_t row, std::uint16_t col) { return fmla(hex("02") + u32(row), u32(col)); }
std::string data_table(std::uint32_t first, std::uint32_t last, std::uint16_t col) {
  return rec(428, u32(first) + u32(last) + u32(col) + u32(col) + u32(0) + u32(0) + u32(0) + u32(0) + u8(0));
}
// A1-style reference to (row, col), relative both ways, times two.
std::string ref_times_two(std::uint32_t row, std::uint16_t col) {
  return hex("24") + u32(row) + u16(col | 0xC000) + hex("1E 02 00 05");
}
const std::string kSharedTokens = hex("2C 00 00 00 00 FE FF 2C 00 00 00 00 FF FF 03");  // RC[-2]+RC[-1]
std::string shared_formula(std::uint32_t first, std::uint32_t last, std::uint16_t col) {
  return rec(427, u32(first) + u32(last) + u32(col) + u32(col) + u32(15) + kSharedTokens + u32(0));
}
std::string array_formula(std::uint32_t first, std::uint32_t last, std::uint16_t col) {
  const std::string tokens = hex("25") + u32(first) + u32(last) + u16(0 | 0xC000) + u16(0 | 0xC000) + hex("1E 02 00 05");
  return rec(426, u32(first) + u32(last) + u32(col) + u32(col) + u8(0) + u32(static_cast<std::uint32_t>(tokens.size())) +
                      tokens + u32(0));
}

// Rows of every cell record, beside row settings of every kind, cells of
// styles out of range, texts that are not UTF-16, cells out of order and
// repeated, rows without a header, records too short or of no known type,
// formulas of their own and shared and array groups and data tables whose
// anchors and members lie rows apart, anchors whose group never comes and
// groups without an anchor.
std::string busy_rows(std::uint32_t rows) {
  std::string out;
  for (std::uint32_t r = 0; r < rows; ++r) {
    if (r % 17 != 16) {
      // A row of its own height (hidden, of an outline level, collapsed) or
      // of its own style; else plain. Every 17th row has no header: its
      // cells join the row before, columns going back.
      if (r % 9 == 0) out += row_header(r, r % 2 ? 400 : 300, static_cast<std::uint8_t>(0x20 | (r % 2 ? 0x10 : 0) | (r % 4)));
      else if (r % 9 == 4) out += row_header(r, 0, 0x48, r % 2 ? 3 : 9);
      else out += row_header(r, 0, 0);
    }
    out += rec(5, cell(0, r % 4 == 0 ? 2 : 0) + f64(r * 0.25));
    out += rec(2, cell(1, 1) + u32((40000u + r) << 2 | 2));
    // Index 2 is the rich string, whose cells are read in order (its first
    // one met first of the cells of its format); index 4 is past the table.
    out += rec(7, cell(2, r % 5 == 0 ? 3 : r % 5 == 2 ? 5 : 0) + u32(r % 5));
    out += rec(4, cell(3) + u8(r % 2));
    out += rec(3, cell(4) + u8(r % 3 == 0 ? 0x07 : 0x2A));
    out += rec(1, cell(5, 4)) + rec(1, cell(6));
    out += rec(6, cell(7, r % 3 == 1 ? 4 : 0) + (r % 23 == 0 ? u32(2) + hex("00 D8 41 00") : wide("text " + std::to_string(r % 3))));
    out += rec(62, cell(8, r == 2 ? 6 : 0) + u8(r % 2) + wide("abcdef") + u32(2) + u16(0) + u16(0) + u16(3) + u16(1));
    if (r % 19 == 0) out += rec(5, cell(9, 99) + f64(1));  // a style past the table
    out += rec(9, cell(10, 2) + f64(r * 0.5) + fmla(ref_times_two(r, 0)));
    out += rec(8, cell(11) + wide("ab") + fmla(hex("17 02 00 61 00 62 00")));
    if (r % 11 == 0) {
      out += rec(9, cell(12) + f64(1) + fmla(ptg_exp(r, 12))) + shared_formula(r, r + 2, 12);
    } else if (r % 11 <= 2 && r > 11) {
      out += rec(9, cell(12, 3) + f64(2) + (r % 2 ? group_ref(r - r % 11, 12) : fmla(ptg_exp(r - r % 11, 12))));
    }
    if (r % 13 == 0) {
      out += rec(9, cell(14) + f64(3) + group_ref(r, 14)) + array_formula(r, r + 1, 14);
    } else if (r % 13 == 1) {
      out += rec(9, cell(14) + f64(4) + group_ref(r - 1, 14));
    }
    if (r % 29 == 0) {
      // An anchor whose group never comes, then a group without its anchor:
      // the record between stores the first as a value.
      out += rec(10, cell(15, 1) + u8(1) + fmla(ptg_exp(r, 15))) + rec(5, cell(17) + f64(5)) +
             shared_formula(r + 200000, r + 200001, 3);
    }
    if (r % 23 == 10) {
      out += rec(9, cell(21) + f64(6) + table_ref(r, 21)) + data_table(r, r + 1, 21);
    } else if (r % 23 == 11 || r % 43 == 20) {
      // A result of the table above; a first result whose table never comes.
      out += rec(9, cell(21) + f64(7) + table_ref(r - (r % 23 == 11), 21));
    }
    if (r % 31 == 3) out += rec(11, cell(16) + u8(0x07) + fmla(ptg_exp(1000000, 3)));  // no such group
    if (r % 37 == 5) out += shared_formula(r + 100000, r + 100001, 2);  // a group without its anchor
    if (r % 7 == 3) out += rec(1000, "unknown") + rec(4, cell(17)) + rec(2, cell(17) + u16(1));  // too short
    out += rec(9, cell(18) + f64(7) + u16(0) + u32(0) + u32(0));  // no formula: the value alone
    out += rec(5, cell(16384) + f64(1));                            // past the last column
    if (r % 13 == 6) {
      // Cells out of order, and values over a value and a formula.
      out += rec(5, cell(20) + f64(20)) + rec(5, cell(19) + f64(19)) + rec(5, cell(0) + f64(-1)) +
             rec(5, cell(10) + f64(-2));
    }
  }
  // Rows past the sheet's last.
  out += row_header(1u << 20, 300, 0x20) + rec(5, cell(0) + f64(1));
  return out;
}

std::string busy_book(std::uint32_t rows, std::string_view data_tail = {}, bool end_data = true) {
  const std::string header = rec(485, u32(0xFFFFFFFF) + u16(8) + u16(300) + u8(0) + u8(0) + u8(0) + u8(0));
  const std::string trailer = rec(176, u32(0) + u32(1) + u32(0) + u32(1));
  const std::string data = busy_rows(rows) + std::string(data_tail);
  const std::string part = end_data ? test::sheet_part(data, header, trailer) : rec(129) + header + rec(145) + data;
  // A second sheet, read beside the first, logs nothing: the order of the
  // warnings of sheets read side by side is not fixed.
  const std::string small = test::sheet_part(test::row_hdr(0) + rec(5, cell(0) + f64(1)) + rec(7, cell(1) + u32(2)));
  return test::book({{"Busy", part}, {"Small", small}},
                    {{"xl/styles.bin", styles_part()}, {"xl/sharedStrings.bin", shared_strings()}});
}

TEST(XlsbSheetBlocks, CellsFormulasRowsAndStylesAsRecordByRecord) {
  const std::string one_by_one = expect_same_read(busy_book(120), "a busy sheet");
  // The read itself is right, not only the same both ways.
  EXPECT_NE(one_by_one.find("119,0 2:29.75 s"), std::string::npos) << one_by_one.substr(0, 2000);
  EXPECT_NE(one_by_one.find("f " + std::to_string(core::position_key(13, 12)) + " =K14+L14"), std::string::npos);
  EXPECT_NE(one_by_one.find("f " + std::to_string(core::position_key(13, 14)) + " {=A14:A15*2}"), std::string::npos);
  EXPECT_NE(one_by_one.find("f " + std::to_string(core::position_key(5, 10)) + " =A6*2"), std::string::npos);
  for (const std::uint32_t row : {56, 57}) {
    EXPECT_NE(one_by_one.find("f " + std::to_string(core::position_key(row, 21)) + " =TABLE(,A1)"), std::string::npos);
  }
  EXPECT_NE(one_by_one.find("2,2 6:gamma s5 |ga |mma*"), std::string::npos);
  EXPECT_NE(one_by_one.find("out of bounds"), std::string::npos);
  EXPECT_NE(one_by_one.find("UTF-16LE decoding had errors"), std::string::npos);
  EXPECT_NE(one_by_one.rfind("error: ", 0), 0u);
}

TEST(XlsbSheetBlocks, FilledDownRunsAsRecordByRecord) {
  // Texts of their own filled down, the cuts falling anywhere in them:
  // column C broken every 40th row by a text that does not follow and at
  // rows 50 to 52 by a shared group; D filled down beside it; E on every
  // other row only.
  std::string data;
  for (std::uint32_t r = 0; r < 200; ++r) {
    data += row_header(r, 0, 0) + rec(5, cell(0) + f64(r)) + rec(5, cell(1) + f64(2.0 * r));
    if (r == 50) {
      data += rec(9, cell(2) + f64(1) + fmla(ptg_exp(50, 2))) + shared_formula(50, 52, 2);
    } else if (r == 51 || r == 52) {
      data += rec(9, cell(2) + f64(1) + group_ref(50, 2));
    } else {
      data += rec(9, cell(2) + f64(1) + fmla(ref_times_two(r % 40 == 39 ? 0 : r, 0)));
    }
    data += rec(9, cell(3) + f64(1) + fmla(ref_times_two(r, 1)));
    if (r % 2 == 0) data += rec(9, cell(4) + f64(1) + fmla(ref_times_two(r, 0)));
  }
  const std::string read = expect_same_read(test::book({{"Filled", test::sheet_part(data)}}), "texts filled down");
  for (const char* run : {" c2:0-38s", " c2:40-49s", " c2:50-52s", " c2:53-78s", " c3:0-199s", " c4:0-0"}) {
    EXPECT_NE(read.find(run), std::string::npos) << run << " in " << read.substr(read.find("runs"), 400);
  }
}

TEST(XlsbSheetBlocks, DamageGivesTheSameErrorOrTheSameWorkbook) {
  // The sheet data never ends; a record claiming more than the part holds;
  // a record longer than a block may hold, read after the blocks.
  expect_same_read(busy_book(60, {}, false), "no end of the sheet data");
  expect_same_read(busy_book(60, rec(5, cell(0)) + hex("85 FF FF FF 0F 00")), "a record past the end");
  expect_same_read(busy_book(60, rec(2000, std::string((1u << 20) + 10, 'x')) + rec(5, cell(1) + f64(2))),
                   "a record of a megabyte");
  // The part cut at every few hundred bytes; the package's compressed
  // bytes damaged here and there.
  const std::string data = busy_rows(60);
  for (std::size_t cut = 0; cut < data.size(); cut += 211) {
    const std::string part = rec(129) + rec(145) + data.substr(0, cut);
    expect_same_read(test::book({{"Cut", part}}, {{"xl/styles.bin", styles_part()}}), "cut at " + std::to_string(cut));
  }
  const std::string package = busy_book(300);
  for (std::size_t at = package.size() / 3; at < package.size() * 2 / 3; at += package.size() / 17) {
    std::string damaged = package;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
    expect_same_read(damaged, "a byte changed at " + std::to_string(at));
  }
}

TEST(XlsbSheetBlocks, CorpusWorkbooksAsRecordByRecord) {
  const fs::path dir = test_corpus::corpus_dir("real");
  TABVELL_SKIP_WITHOUT_CORPUS(dir);
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".xlsb") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    ++files;
    const std::string one_by_one = read_dump(bytes, kRecordByRecord);
    for (const std::size_t block : {1, 64}) {
      EXPECT_EQ(read_dump(bytes, SheetBlocks{0, block}), one_by_one) << entry.path() << ", blocks of " << block;
    }
  }
  EXPECT_GT(files, 0u);
}

}  // namespace
}  // namespace tabvell::xlsb
