// A large sheet's cells read side by side: the same workbook as one pass
// over the records, whatever the parts, for sheets whose formulas, strings,
// styles, charts and damage fall on either side of the cuts, and for every
// workbook of the corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "biff_fixture.h"
#include "core/cell_value.h"
#include "stream_builder.h"
#include "xls/reader/sheet_reader.h"
#include "xls/reader/xls_reader.h"
#include "../corpus.h"

namespace tabvell::xls {
namespace {

using namespace testing;

// Sets how sheets are split while it lives.
class Split {
 public:
  explicit Split(SheetSplit split) : saved_(sheet_split()) { set_sheet_split(split); }
  ~Split() { set_sheet_split(saved_); }
  Split(const Split&) = delete;
  Split& operator=(const Split&) = delete;

 private:
  SheetSplit saved_;
};

constexpr SheetSplit kOnePass{std::numeric_limits<std::size_t>::max(), 1, 0};

// Everything of a workbook the cell records decide, as text: each sheet's
// cells (value, style), formulas, spills and row settings (formats
// included), and its styles.
std::string dump(const core::Workbook& wb) {
  std::string out;
  for (std::size_t i = 0; i < wb.worksheet_count(); ++i) {
    const core::Worksheet& ws = *wb.worksheet(i);
    out += "sheet " + ws.name + "\n";
    ws.cells().for_each_cell([&](std::uint64_t row, std::uint64_t col, const core::CellValue& v, std::uint32_t style) {
      out += std::to_string(row) + "," + std::to_string(col) + " " + std::to_string(static_cast<int>(v.kind())) + ":" +
             core::cell_value_to_text(v) + " s" + std::to_string(style) + "\n";
    });
    std::vector<std::string> formulas;
    for (const auto& [key, f] : ws.cells().formulas()) {
      formulas.push_back(std::to_string(key) + " " + f.text.str() + (f.legacy ? " legacy" : "") +
                         (f.array_result ? " array" + std::to_string(f.array_result->size()) : ""));
    }
    std::sort(formulas.begin(), formulas.end());
    for (const std::string& f : formulas) out += "f " + f + "\n";
    out += "spills " + std::to_string(ws.cells().spills().size()) + "\n";
    for (const auto& [row, height] : ws.cells().row_heights()) {
      out += "h" + std::to_string(row) + "=" + std::to_string(height) +
             (ws.cells().row_height_fitted(row) ? " fitted" : "") + "\n";
    }
    for (const auto& [row, style] : ws.cells().row_styles()) {
      out += "r" + std::to_string(row) + " s" + std::to_string(style) + "\n";
    }
    const core::StylePool& pool = ws.cells().style_pool();
    for (std::uint32_t s = 0; s < pool.size(); ++s) {
      out += "style " + std::to_string(s) + " " + std::to_string(pool.get(s)->number_format.id) + pool.get(s)->number_format.format_string + "\n";
    }
  }
  return out;
}

// The workbook, or its error's text.
std::string read_dump(const Bytes& stream, SheetSplit split) {
  Split scope(split);
  auto wb = read_xls_stream(stream, {});
  return wb ? dump(*wb) : "error: " + xls_error_display(wb.error());
}

// Reads the stream in one pass and cut into parts of several sizes (down to
// one record a part): the same every time.
void expect_same_read(const Bytes& stream, const std::string& what) {
  const std::string one_pass = read_dump(stream, kOnePass);
  for (const std::size_t part : {1, 7, 60, 333, 4096}) {
    EXPECT_EQ(read_dump(stream, SheetSplit{0, part, 64}), one_pass) << what << ", parts of " << part << " bytes";
  }
}

Bytes cell(std::uint16_t type, std::uint16_t row, std::uint16_t col, std::uint16_t xf, const Bytes& rest) {
  return rec(type, cat({fields({u16(row), u16(col), u16(xf)}), rest}));
}
Bytes number(std::uint16_t row, std::uint16_t col, double v, std::uint16_t xf = 0) {
  return cell(0x0203, row, col, xf, f64(v));
}
Bytes formula(std::uint16_t row, std::uint16_t col, const Bytes& result, const Bytes& tokens, std::uint16_t flags = 0) {
  return cell(0x0006, row, col, 0, cat({result, fields({u16(flags), u32(0), u16(tokens.size())}), tokens}));
}
Bytes text_result() { return Bytes{0, 0, 0, 0, 0, 0, 0xFF, 0xFF}; }
Bytes ptg_exp(std::uint16_t row, std::uint16_t col) { return fields({u8(0x01), u16(row), u16(col)}); }
Bytes ptg_ref(std::uint16_t row, std::uint8_t col) { return fields({u8(0x24), u16(row), u8(col), u8(0xC0)}); }
Bytes ptg_ref_n(std::int16_t row, std::int8_t col) {
  return fields({u8(0x2C), u16(static_cast<std::uint16_t>(row)), u8(static_cast<std::uint8_t>(col)), u8(0xC0)});
}

// Globals with 18 cell formats (16 a date, 17 two decimals; 15 like the
// default) and four shared strings, the last with a run of its own font.
std::vector<Bytes> globals() {
  std::vector<Bytes> g;
  for (int i = 0; i < 5; ++i) {
    g.push_back(rec(0x0031, cat({fields({u16(200), u16(0), u16(0x7FFF), u16(i == 4 ? 700 : 400), u16(0), u8(0), u8(0),
                                         u8(0), u8(0), u8(1), u8(0)}),
                                 Bytes{'F'}})));
  }
  for (int i = 0; i < 18; ++i) {
    const std::uint16_t format = i == 16 ? 14 : i == 17 ? 2 : 0;
    g.push_back(rec(0x00E0, cat({fields({u16(0), u16(format), u16(i < 15 ? 0xFFF5 : 0x0001)}), Bytes(14, 0)})));
  }
  Bytes sst = fields({u32(4), u32(4)});
  for (const char* s : {"alpha", "beta", "gamma"}) sst = cat({sst, xl_string(s)});
  sst = cat({sst, fields({u16(4), u8(0x08), u16(1)}), Bytes{'r', 'i', 'c', 'h'}, fields({u16(2), u16(5)})});
  g.push_back(rec(0x00FC, sst));
  return g;
}

// Rows of every plain cell record beside the records that are read one by
// one: formulas with a STRING after them, shared formulas whose group
// record follows their first cell and whose members lie rows later, a
// rich string, a LABEL, a STRING that comes too late, cells written twice or out of row order, blanks of
// styled and unstyled formats, row heights, DBCELLs and an embedded chart
// whose own NUMBER records belong to the chart.
std::vector<Bytes> busy_rows(std::uint16_t rows) {
  std::vector<Bytes> out;
  for (std::uint16_t r = 0; r < rows; ++r) {
    if (r % 9 == 0) {
      out.push_back(rec(0x0208, fields({u16(r), u16(0), u16(20), u16(r % 2 ? 400 : 300), u16(0), u16(0),
                                        u32(r % 2 ? 0x140 : 0x100)})));
    }
    out.push_back(number(r, 0, r * 0.25, r % 4 == 0 ? 17 : 0));
    out.push_back(cell(0x027E, r, 1, 16, fields({u32((40000u + r) << 2 | 2)})));
    out.push_back(cell(0x00FD, r, 2, r % 5 == 0 ? 15 : 0, fields({u32(r % 4)})));
    out.push_back(rec(0x00BD, cat({fields({u16(r), u16(3)}), fields({u16(16), u32(0x3FF00000)}),
                                   fields({u16(0), u32((r + 1u) << 2 | 2)}), fields({u16(17), u32(0x0A)}), fields({u16(5)})})));
    out.push_back(cell(0x0201, r, 6, 16, {}));
    out.push_back(cell(0x0201, r, 7, 0, {}));
    out.push_back(cell(0x0201, r, 8, 15, {}));
    out.push_back(cell(0x0201, r, 18, 40, {}));
    out.push_back(rec(0x00BE, fields({u16(r), u16(9), u16(16), u16(0), u16(15), u16(11)})));
    out.push_back(cell(0x0205, r, 12, 0, fields({u8(r % 3 == 0 ? 0x07 : 1), u8(r % 3 == 0 ? 1 : 0)})));
    if (r % 7 == 0) {
      out.push_back(formula(r, 13, text_result(), ptg_ref(r, 0)));
      out.push_back(rec(0x0207, xl_string("result " + std::to_string(r))));
    }
    if (r % 10 == 5) {
      // A text result whose STRING a plain cell comes before: the STRING
      // finds no cell.
      out.push_back(formula(r, 19, text_result(), ptg_ref(r, 0)));
      out.push_back(number(r, 21, 5));
      out.push_back(rec(0x0207, xl_string("lost")));
    }
    if (r % 11 == 0) {
      // A shared formula over rows r..r+2 of column 14.
      out.push_back(formula(r, 14, f64(1), ptg_exp(r, 14), 0x0008));
      out.push_back(rec(0x04BC, cat({fields({u16(r), u16(r + 2), u8(14), u8(14), u8(0), u8(2), u16(5)}),
                                     ptg_ref_n(0, -1)})));
    } else if (r % 11 <= 2 && r > 11) {
      const std::uint16_t first = r - r % 11;
      out.push_back(formula(r, 14, f64(2), ptg_exp(first, 14), 0x0008));
    }
    if (r % 13 == 0) {
      // A number over a formula of the same cell, and a cell of the row before.
      out.push_back(formula(r, 15, f64(3), ptg_ref(r, 0)));
      out.push_back(formula(r, 17, f64(4), ptg_ref(r, 1)));
      out.push_back(number(r, 15, 99));
      if (r > 0) out.push_back(number(r - 1, 20, -1));
      out.push_back(rec(0x0204, cat({fields({u16(r), u16(16), u16(0)}), xl_string("label")})));
    }
    if (r % 8 == 7) out.push_back(rec(0x00D7, fields({u32(100), u16(20), u16(40)})));
    if (r == rows / 2) {
      out.push_back(bof(0x0020));
      out.push_back(number(0, 0, 123));
      out.push_back(number(1, 0, 456));
      out.push_back(eof());
    }
  }
  return out;
}

StreamSpec sheets_of(std::vector<std::vector<Bytes>> sheets) {
  StreamSpec spec;
  spec.globals = globals();
  for (std::size_t i = 0; i < sheets.size(); ++i) spec.sheets.push_back({"S" + std::to_string(i), std::move(sheets[i])});
  return spec;
}

TEST(XlsReaderSplit, CellsFormulasAndStylesAsInOnePass) {
  const Bytes stream = build_stream(sheets_of({busy_rows(120), busy_rows(30)}));
  const std::string one_pass = read_dump(stream, kOnePass);
  // The read itself is right, not only the same both ways.
  EXPECT_NE(one_pass.find("119,0 2:29.75 s"), std::string::npos);
  EXPECT_NE(one_pass.find("f " + std::to_string(core::position_key(12, 14)) + " =N13"), std::string::npos);
  EXPECT_NE(one_pass.find("0,13 3:result 0"), std::string::npos);
  EXPECT_NE(one_pass.find("f " + std::to_string(core::position_key(13, 17)) + " =B14"), std::string::npos);
  EXPECT_EQ(one_pass.find("f " + std::to_string(core::position_key(13, 15))), std::string::npos);
  expect_same_read(stream, "two busy sheets");
}

TEST(XlsReaderSplit, DamageGivesTheSameErrorOrTheSameCells) {
  // A cell past the last column among plain cells; a MULRK running past it.
  std::vector<Bytes> bad_cell = busy_rows(40);
  bad_cell.insert(bad_cell.begin() + 150, number(3, 20000, 1));
  expect_same_read(build_stream(sheets_of({bad_cell})), "a cell past the last column");
  std::vector<Bytes> bad_mulrk = busy_rows(40);
  bad_mulrk.insert(bad_mulrk.begin() + 200, rec(0x00BD, cat({fields({u16(4), u16(16383)}), fields({u16(0), u32(2)}),
                                                             fields({u16(0), u32(6)}), fields({u16(16384)})})));
  expect_same_read(build_stream(sheets_of({bad_mulrk})), "a MULRK past the last column");
  // Short bodies, which plain records read as nothing or as an error.
  std::vector<Bytes> short_bodies = busy_rows(40);
  short_bodies.insert(short_bodies.begin() + 100, rec(0x00BD, fields({u16(5), u16(0), u16(0)})));
  short_bodies.insert(short_bodies.begin() + 120, rec(0x0201, fields({u16(5), u16(2)})));
  short_bodies.insert(short_bodies.begin() + 140, rec(0x0203, fields({u16(5), u16(2), u16(0)})));
  expect_same_read(build_stream(sheets_of({short_bodies})), "short bodies");
  // The stream cut short at every few bytes of the sheet.
  const Bytes whole = build_stream(sheets_of({busy_rows(40)}));
  for (std::size_t cut = whole.size() - 1; cut > whole.size() - 3000; cut -= 97) {
    expect_same_read(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)),
                     "cut at " + std::to_string(cut));
  }
}

TEST(XlsReaderSplit, CorpusWorkbooksAsInOnePass) {
  const auto dir = test_corpus::corpus_dir() / "real";
  TABVELL_SKIP_WITHOUT_CORPUS(dir);
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".xls") continue;
    const Bytes stream = workbook_stream(read_file(entry.path()));
    if (stream.empty()) continue;
    ++files;
    const std::string one_pass = read_dump(stream, kOnePass);
    EXPECT_EQ(read_dump(stream, SheetSplit{0, 64, 16}), one_pass) << entry.path();
  }
  EXPECT_GT(files, 0u);
}

}  // namespace
}  // namespace tabvell::xls
