// The XLS writer: the workbook stream it builds, read back record by record
// (and formulas decoded to text), case by case; the refusals and warnings
// of what BIFF8 cannot hold; and the encrypted streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "biff_fixture.h"
#include "cfb/compound_file.h"
#include "core/auto_filter.h"
#include "core/conditional_format.h"
#include "core/data_validation.h"
#include "core/feature_enums.h"
#include "core/page_setup.h"
#include "core/sheet_view.h"
#include "core/workbook.h"
#include "crypto/xls/stream.h"
#include "xls/biff/records.h"
#include "xls/biff/strings.h"
#include "xls/biff/styles.h"
#include "xls/reader/xls_reader.h"
#include "xls/writer/xls_writer.h"

namespace tabvell::xls {
namespace {

using core::CellValue;

struct Rec {
  std::uint16_t type;
  std::size_t offset;
  Bytes body;
};

// The records of a stream, CONTINUE records kept apart.
std::vector<Rec> raw_records(const Bytes& stream) {
  std::vector<Rec> out;
  std::size_t pos = 0;
  while (pos + 4 <= stream.size()) {
    const std::uint16_t type = le16(stream.data() + pos);
    const std::size_t n = le16(stream.data() + pos + 2);
    out.push_back({type, pos, Bytes(stream.begin() + pos + 4, stream.begin() + pos + 4 + n)});
    pos += 4 + n;
  }
  EXPECT_EQ(pos, stream.size());
  return out;
}

// The records of substream `k` (0: the globals).
std::vector<Rec> substream(const std::vector<Rec>& all, std::size_t k) {
  std::vector<Rec> out;
  std::size_t seen = 0;
  for (const Rec& r : all) {
    if (r.type == kRecordBof) ++seen;
    if (seen == k + 1) out.push_back(r);
    if (seen == k + 1 && r.type == kRecordEof) break;
  }
  return out;
}

std::vector<Rec> of_type(const std::vector<Rec>& records, std::uint16_t type) {
  std::vector<Rec> out;
  for (const Rec& r : records) {
    if (r.type == type) out.push_back(r);
  }
  return out;
}

Bytes stream_of(const core::Workbook& wb) {
  auto s = write_biff8_workbook(wb);
  EXPECT_TRUE(s) << xls_error_display(s.error());
  return s ? *s : Bytes{};
}

core::Workbook one_sheet() {
  core::Workbook wb;
  wb.add_worksheet("Sheet1");
  return wb;
}

core::Worksheet& sheet0(core::Workbook& wb) { return *wb.worksheet(0); }

// A cell record of the first sheet at (row, col).
std::optional<Rec> cell_record(const std::vector<Rec>& sheet, std::uint32_t row, std::uint16_t col) {
  for (const Rec& r : sheet) {
    const bool cell = r.type == 0x0006 || r.type == 0x0201 || r.type == 0x0203 || r.type == 0x0205 ||
                      r.type == 0x00FD || r.type == 0x0204;
    if (cell && le16(r.body.data()) == row && le16(r.body.data() + 2) == col) return r;
  }
  return std::nullopt;
}

TEST(XlsWriter, FrameGlobalsAndSheetPositions) {
  core::Workbook wb;
  wb.add_worksheet("First");
  wb.add_worksheet("Zweite \u00e9t\u00e9");
  wb.add_worksheet("Hidden");
  wb.worksheet(2)->visibility = core::SheetVisibility::Hidden;
  wb.active_sheet = 1;
  wb.settings.date_1904 = true;
  auto file = build_xls_file(wb);
  ASSERT_TRUE(file) << xls_error_display(file.error());

  // The compound file holds the workbook stream and nothing else.
  auto cf = cfb::read_compound_file(std::span<const std::uint8_t>(*file));
  ASSERT_TRUE(cf);
  std::vector<std::string> names;
  for (const auto& e : cf->entries) {
    if (!e.name.empty()) names.push_back(e.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Root Entry", "Workbook"}));
  const Bytes stream = testing::workbook_stream(*file);
  const auto all = raw_records(stream);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all[0].type, kRecordBof);
  EXPECT_EQ(le16(all[0].body.data() + 2), kSubstreamGlobals);

  const auto globals = substream(all, 0);
  const auto window1 = of_type(globals, 0x003D);
  ASSERT_EQ(window1.size(), 1u);
  EXPECT_EQ(le16(window1[0].body.data() + 10), 1);  // the active tab
  EXPECT_EQ(le16(window1[0].body.data() + 14), 1);  // one tab selected
  const auto datemode = of_type(globals, 0x0022);
  ASSERT_EQ(datemode.size(), 1u);
  EXPECT_EQ(le16(datemode[0].body.data()), 1);

  // Each BOUNDSHEET names the offset of its sheet's BOF; its name and
  // visibility are the sheet's.
  const auto f = testing::read_biff_file(*file);
  EXPECT_EQ(f.sheet_names, (std::vector<std::string>{"First", "Zweite \u00e9t\u00e9", "Hidden"}));
  const auto bounds = of_type(globals, 0x0085);
  ASSERT_EQ(bounds.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t at = le32(bounds[i].body.data());
    ASSERT_LT(at + 4, stream.size());
    EXPECT_EQ(le16(stream.data() + at), kRecordBof);
    EXPECT_EQ(le16(stream.data() + at + 6), kSubstreamWorksheet);
    EXPECT_EQ(bounds[i].body[4], i == 2 ? 1 : 0);
    // Only the active sheet is selected and shown.
    const auto window2 = of_type(substream(all, i + 1), 0x023E);
    ASSERT_EQ(window2.size(), 1u);
    EXPECT_EQ(le16(window2[0].body.data()) & 0x0600, i == 1 ? 0x0600 : 0) << i;
  }
}

TEST(XlsWriter, RefusesWhatBiff8CannotName) {
  struct Case {
    std::string sheet_name;
    std::string message;  // empty: the save goes through
  } cases[] = {
      // Longer than Excel names sheets, as files may hold them.
      {std::string(32, 'n'), ""},
      {std::string(256, 'n'), "Invalid XLS format: sheet name '" + std::string(256, 'n') +
                                  "' is 256 UTF-16 code units; an XLS sheet name holds at most 255"},
      // Characters outside the BMP count two units.
      {std::string(127, 'n') + std::string(64 * 4, 'x'), ""},
  };
  // 127 + 2 x 64 = 255 units: accepted.
  cases[2].sheet_name = std::string(127, 'n');
  for (int i = 0; i < 64; ++i) cases[2].sheet_name += "\U0001F600";
  for (const Case& c : cases) {
    core::Workbook wb;
    wb.add_worksheet(c.sheet_name);
    auto r = build_xls_file(wb);
    if (c.message.empty()) {
      EXPECT_TRUE(r) << c.sheet_name;
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(xls_error_display(r.error()), c.message);
    }
  }
  // A long name comes back as written.
  core::Workbook long_name;
  long_name.add_worksheet(std::string(40, 'L'));
  auto saved = build_xls_file(long_name);
  ASSERT_TRUE(saved);
  auto back = read_xls_bytes(*saved, {});
  ASSERT_TRUE(back);
  EXPECT_EQ(back->worksheet(0)->name, std::string(40, 'L'));
  core::Workbook none;
  auto r = build_xls_file(none);
  ASSERT_FALSE(r);
  EXPECT_EQ(xls_error_display(r.error()), "Invalid XLS format: workbook must have at least one worksheet");
  // A text longer than a cell holds does not end the save: it is cut to
  // what a cell holds.
  core::Workbook big = one_sheet();
  ASSERT_TRUE(sheet0(big).set_cell_value(0, 0, core::text_from_str(std::string(70000, 'x'))));
  r = build_xls_file(big);
  ASSERT_TRUE(r) << xls_error_display(r.error());
  auto cut = read_xls_bytes(*r, {});
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->worksheet(0)->get_cell(0, 0), core::text_from_str(std::string(32767, 'x')));
}

TEST(XlsWriter, CellValuesAndWhatTheGridCannotHold) {
  core::Workbook wb = one_sheet();
  core::Worksheet& ws = sheet0(wb);
  core::Style bold;
  bold.font.bold = true;
  ASSERT_TRUE(ws.set_cell_value(0, 0, CellValue::number(1)));
  ASSERT_TRUE(ws.set_cell_value(0, 1, core::text_from_str("one")));
  ASSERT_TRUE(ws.set_cell_value(0, 2, CellValue::boolean(true)));
  ASSERT_TRUE(ws.set_cell_value(0, 3, CellValue::error(core::CellError::Div0)));
  ASSERT_TRUE(ws.set_cell_value(0, 4, CellValue::error(core::CellError::Spill)));
  ASSERT_TRUE(ws.set_cell_style(0, 5, bold));                  // empty, styled
  ASSERT_TRUE(ws.set_cell_value(1, 1, core::text_from_str("one")));
  ASSERT_TRUE(ws.set_cell_value(69999, 0, CellValue::number(2)));  // past the rows
  ASSERT_TRUE(ws.set_cell_value(3, 300, CellValue::number(3)));    // past the columns
  ws.set_column_width(400, 12);
  ws.set_row_height(70000, 20);  // row settings past the rows
  ws.set_row_hidden(65536, true);
  core::RunFont bold_run;
  bold_run.bold = true;
  ASSERT_TRUE(ws.set_cell_value(2, 0, core::rich_text_value({{"plain ", std::nullopt}, {"bold", bold_run}})));
  auto sink = std::make_shared<MemoryLogSink>();
  set_log_sink(sink, LogLevel::kWarn);
  const Bytes stream = stream_of(wb);
  clear_log_sink();
  const auto all = raw_records(stream);
  const auto sheet = substream(all, 1);

  auto a1 = cell_record(sheet, 0, 0);
  ASSERT_TRUE(a1);
  EXPECT_EQ(a1->type, 0x0203);  // NUMBER, never RK
  EXPECT_EQ(le_f64(a1->body.data() + 6), 1.0);
  auto b1 = cell_record(sheet, 0, 1), b2 = cell_record(sheet, 1, 1);
  ASSERT_TRUE(b1 && b2);
  EXPECT_EQ(b1->type, 0x00FD);
  EXPECT_EQ(le32(b1->body.data() + 6), le32(b2->body.data() + 6));  // one shared string
  struct BoolErr {
    std::uint16_t col;
    std::uint8_t value, is_error;
  } boolerrs[] = {{2, 1, 0}, {3, 0x07, 1}, {4, 0x0F, 1}};
  for (const BoolErr& e : boolerrs) {
    auto r = cell_record(sheet, 0, e.col);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->type, 0x0205);
    EXPECT_EQ(r->body[6], e.value) << e.col;
    EXPECT_EQ(r->body[7], e.is_error) << e.col;
  }
  auto f1 = cell_record(sheet, 0, 5);
  ASSERT_TRUE(f1);
  EXPECT_EQ(f1->type, 0x0201);
  EXPECT_GE(le16(f1->body.data() + 4), 16);  // the bold cell format
  EXPECT_FALSE(cell_record(sheet, 3, 300));
  // DIMENSIONS covers the cells written.
  const auto dims = of_type(sheet, 0x0200);
  ASSERT_EQ(dims.size(), 1u);
  EXPECT_EQ(le32(dims[0].body.data()), 0u);
  EXPECT_EQ(le32(dims[0].body.data() + 4), 3u);
  EXPECT_EQ(le16(dims[0].body.data() + 8), 0);
  EXPECT_EQ(le16(dims[0].body.data() + 10), 6);
  EXPECT_TRUE(of_type(sheet, 0x007D).empty());

  // The shared strings: the plain text once, the rich text with a run of
  // its bold font after six characters.
  const auto records = read_biff8_records(stream);
  std::vector<SstEntry> sst;
  for (const auto& r : records) {
    if (r.type == kRecordSst) sst = *parse_sst(r.body, r.continue_offsets);
  }
  ASSERT_EQ(sst.size(), 2u);
  EXPECT_EQ(sst[0].text, "one");
  EXPECT_EQ(sst[1].text, "plain bold");
  ASSERT_EQ(sst[1].runs.size(), 1u);
  EXPECT_EQ(sst[1].runs[0].first_char, 6);
  EXPECT_GE(sst[1].runs[0].font, 6);

  // One warning per kind of loss, naming the sheet.
  const auto logged = sink->take();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0].target, "tabvell_xls::writer");
  EXPECT_EQ(logged[0].message,
            "sheet 'Sheet1': 2 cells (the first KO4) past row 65,536 or column 256 are not written: XLS holds "
            "65,536 rows and 256 columns");
  EXPECT_NE(logged[1].message.find("1 #SPILL! or #CALC!"), std::string::npos) << logged[1].message;
}

// Adjacent numbers that have an RK form go in one MULRK, adjacent blank
// cells with formats in one MULBLANK, each cell with its own format; a cell
// alone, or a number without an RK form, keeps a record of its own. All read
// back as they were.
TEST(XlsWriter, RunsOfNumbersAndBlankCells) {
  core::Workbook wb = one_sheet();
  core::Worksheet& ws = sheet0(wb);
  core::Style bold, italic;
  bold.font.bold = true;
  italic.font.italic = true;
  const auto number = [&](std::uint32_t r, std::uint16_t c, double v, const core::Style* style = nullptr) {
    ASSERT_TRUE(ws.set_cell_value(r, c, CellValue::number(v)));
    if (style) {
      ASSERT_TRUE(ws.set_cell_style(r, c, *style));
    }
  };
  // Row 0: a run of three (the middle one bold), one without an RK form,
  // one alone, a text, then a run of two RK forms of other kinds.
  number(0, 0, 1);
  number(0, 1, -2, &bold);
  number(0, 2, 536870911);
  number(0, 3, 1.0 / 3.0);
  number(0, 4, 0.5);
  ASSERT_TRUE(ws.set_cell_value(0, 5, core::text_from_str("x")));
  number(0, 6, 1.25);
  number(0, 7, 1099511627776.0);
  // Row 1: blank cells with formats, three in a run, one alone.
  ASSERT_TRUE(ws.set_cell_style(1, 0, bold));
  ASSERT_TRUE(ws.set_cell_style(1, 1, italic));
  ASSERT_TRUE(ws.set_cell_style(1, 2, bold));
  ASSERT_TRUE(ws.set_cell_style(1, 4, italic));
  // Row 2: a run ending in the last column; row 3: numbers with a gap.
  number(2, 254, 7);
  number(2, 255, 8);
  number(3, 0, 1);
  number(3, 2, 2);
  // A number then a blank cell: two kinds, no run.
  number(4, 0, 3);
  ASSERT_TRUE(ws.set_cell_style(4, 1, bold));

  auto file = build_xls_file(wb);
  ASSERT_TRUE(file) << xls_error_display(file.error());
  const auto sheet = substream(raw_records(testing::workbook_stream(*file)), 1);
  struct Run {
    std::uint16_t type, row, first, last;
  };
  std::vector<Run> runs;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> alone;  // (row, col) of NUMBER and BLANK records
  for (const Rec& r : sheet) {
    if (r.type == kRecordMulRk || r.type == kRecordMulBlank) {
      const std::size_t each = r.type == kRecordMulRk ? 6 : 2;
      const std::uint16_t first = le16(r.body.data() + 2), last = le16(r.body.data() + r.body.size() - 2);
      EXPECT_EQ(r.body.size(), 6 + each * (last - first + 1u));
      runs.push_back({r.type, le16(r.body.data()), first, last});
    } else if (r.type == kRecordNumber || r.type == kRecordBlank) {
      alone.emplace_back(le16(r.body.data()), le16(r.body.data() + 2));
    }
  }
  ASSERT_EQ(runs.size(), 4u);
  const Run expected[] = {{kRecordMulRk, 0, 0, 2}, {kRecordMulRk, 0, 6, 7}, {kRecordMulBlank, 1, 0, 2},
                          {kRecordMulRk, 2, 254, 255}};
  for (std::size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].type, expected[i].type) << i;
    EXPECT_EQ(runs[i].row, expected[i].row) << i;
    EXPECT_EQ(runs[i].first, expected[i].first) << i;
    EXPECT_EQ(runs[i].last, expected[i].last) << i;
  }
  EXPECT_EQ(alone, (std::vector<std::pair<std::uint16_t, std::uint16_t>>{{0, 3}, {0, 4}, {1, 4}, {3, 0}, {3, 2}, {4, 0}, {4, 1}}));

  auto back = read_xls_bytes(*file, {});
  ASSERT_TRUE(back);
  const core::Worksheet& read = *back->worksheet(0);
  for (const std::uint32_t r : {0u, 1u, 2u, 3u, 4u}) {
    for (std::uint16_t c = 0; c < 256; ++c) {
      EXPECT_EQ(read.get_cell(r, c), ws.get_cell(r, c)) << r << "," << c;
      const core::Style* want = ws.cell_style_at(r, c);
      const core::Style* got = read.cell_style_at(r, c);
      EXPECT_EQ(want && want->font.bold, got && got->font.bold) << r << "," << c;
      EXPECT_EQ(want && want->font.italic, got && got->font.italic) << r << "," << c;
    }
  }
}

TEST(XlsWriter, FormulasWithTheirCachedResults) {
  core::Workbook wb = one_sheet();
  wb.add_worksheet("Other Sheet");
  core::Worksheet& ws = sheet0(wb);
  struct Case {
    std::uint32_t row;
    std::string text;
    CellValue cached;
    std::string written;  // decoded back; empty: the formula is dropped
  } cases[] = {
      {0, "=SUM(B1:B3)", CellValue::number(6), "SUM(B1:B3)"},
      {1, "A1*2", CellValue::number(12), "A1*2"},
      {2, "=B1&\"x\"", core::text_from_str("1x"), "B1&\"x\""},
      {3, "=NOW()", CellValue::number(45000), "NOW()"},
      {4, "='Other Sheet'!A1+1", CellValue::boolean(false), "'Other Sheet'!A1+1"},
      {5, "=IF(A1>1,\"big\",\"small\")", core::text_from_str("big"), "IF(A1>1,\"big\",\"small\")"},
      {6, "=SUM(", CellValue::number(7), ""},
      {7, "=Nowhere!A1", CellValue::error(core::CellError::Ref), ""},
  };
  for (const Case& c : cases) ASSERT_TRUE(ws.set_cell_formula(c.row, 0, c.text, c.cached));
  auto file = build_xls_file(wb);
  ASSERT_TRUE(file);
  const auto f = testing::read_biff_file(*file);
  const auto sheet = substream(raw_records(f.stream), 1);
  for (const Case& c : cases) {
    auto rec = cell_record(sheet, c.row, 0);
    ASSERT_TRUE(rec) << c.text;
    if (c.written.empty()) {
      EXPECT_NE(rec->type, 0x0006) << c.text;  // the cached value alone
      continue;
    }
    ASSERT_EQ(rec->type, 0x0006) << c.text;
    const testing::FormulaCell* found = nullptr;
    for (const auto& fc : f.formulas) {
      if (fc.row == c.row && fc.col == 0) found = &fc;
    }
    ASSERT_TRUE(found) << c.text;
    EXPECT_EQ(found->text, c.written);
    const std::uint8_t* result = rec->body.data() + 6;
    if (c.cached.kind() == core::CellValueKind::Number) {
      EXPECT_EQ(le_f64(result), c.cached.as_number()) << c.text;
    } else {
      EXPECT_EQ(result[6], 0xFF);
      EXPECT_EQ(result[0], c.cached.kind() == core::CellValueKind::Boolean ? 1 : 0) << c.text;
    }
    EXPECT_EQ(le16(rec->body.data() + 14), 0x0002);  // calculated when opened
  }
  // The volatile formula starts with the volatile attribute; text results
  // are followed by their STRING.
  const auto now = cell_record(sheet, 3, 0);
  EXPECT_EQ(Bytes(now->body.begin() + 22, now->body.begin() + 26), (Bytes{0x19, 0x01, 0x00, 0x00}));
  for (std::size_t i = 0; i < sheet.size(); ++i) {
    if (sheet[i].type == 0x0006 && le16(sheet[i].body.data()) == 2) {
      ASSERT_LT(i + 1, sheet.size());
      EXPECT_EQ(sheet[i + 1].type, 0x0207);
      ByteCursor c(sheet[i + 1].body);
      EXPECT_EQ(testing::unicode_string(c), "1x");
    }
  }
}

TEST(XlsWriter, ReferencesIntoOtherWorkbooks) {
  core::Workbook wb = one_sheet();
  core::Worksheet& ws = sheet0(wb);
  const std::string book = "'[C:\\Data\\Book 1.xls]";
  struct Case {
    std::string text;
    std::string read;  // read back from the file
  } cases[] = {
      {"=" + book + "Q1 2001'!$A$1+1", book + "Q1 2001'!$A$1+1"},
      // Unquoted, an area reads as a cell of the other book and a plain
      // cell: it is still the other book's area.
      {"=SUM([Other.xls]Data!A1:B2)", "SUM('[Other.xls]Data'!A1:B2)"},
      {"=SUM(" + book + "Data'!A:A)", "SUM(" + book + "Data'!A:A)"},
      {"=[Other.xls]!Rate*2", "[Other.xls]!Rate*2"},
      {"=" + book + "Q1:Q4'!B2", book + "Q1:Q4'!B2"},
      {"=EDATE(Sheet1!A1,1)", "EDATE(Sheet1!A1,1)"},
  };
  for (std::uint32_t r = 0; r < std::size(cases); ++r) {
    ASSERT_TRUE(ws.set_cell_formula(r, 0, cases[r].text, CellValue::number(r)));
  }
  core::NamedRange n;
  n.name = "Rates";
  n.refers_to = book + "Q1 2001'!$B$1:$B$9," + book + "Data'!$C$1";
  wb.named_ranges().add(n);
  auto file = build_xls_file(wb);
  ASSERT_TRUE(file);

  auto back = read_xls_bytes(*file, {});
  ASSERT_TRUE(back) << xls_error_display(back.error());
  for (std::uint32_t r = 0; r < std::size(cases); ++r) {
    const core::Formula* f = back->worksheet(0)->formula_at(r, 0);
    ASSERT_TRUE(f) << cases[r].text;
    EXPECT_EQ(f->text, "=" + cases[r].read);
  }
  const core::NamedRange* rates = find_named_range(*back, "Rates", 0);
  ASSERT_TRUE(rates);
  EXPECT_EQ(rates->refers_to, n.refers_to);

  // The add-in's and this workbook's SUPBOOKs keep their places; each other
  // book follows with its path encoded and the sheets the formulas name, its
  // names in EXTERNNAME records after it.
  const auto globals = substream(raw_records(testing::workbook_stream(*file)), 0);
  std::vector<Rec> links;
  for (const Rec& r : globals) {
    if (r.type == 0x01AE || r.type == 0x0023) links.push_back(r);
  }
  ASSERT_EQ(links.size(), 6u);
  EXPECT_EQ(links[0].body, (Bytes{1, 0, 0x01, 0x3A}));
  EXPECT_EQ(links[1].type, 0x0023);  // EDATE
  EXPECT_EQ(links[2].body, (Bytes{1, 0, 0x01, 0x04}));
  const std::string path = "\x01\x01" "CData\x03" "Book 1.xls";
  for (std::size_t i = 3; i < 5; ++i) {
    ASSERT_EQ(links[i].type, 0x01AE);
    ByteCursor c(links[i].body, 2);
    const bool c_book = links[i].body[2] == path.size();
    std::vector<std::string> texts;
    for (std::size_t k = 0; k <= le16(links[i].body.data()); ++k) texts.push_back(testing::unicode_string(c));
    EXPECT_EQ(c.pos(), links[i].body.size());
    if (c_book) {
      EXPECT_EQ(texts[0], path);
      std::sort(texts.begin() + 1, texts.end());
      EXPECT_EQ(texts, (std::vector<std::string>{path, "Data", "Q1", "Q1 2001", "Q4"}));
    } else {
      EXPECT_EQ(texts, (std::vector<std::string>{"\x01Other.xls", "Data"}));
      // The book's names follow it.
      const Bytes& rate = (i == 3 ? links[4] : links[5]).body;
      ASSERT_GE(rate.size(), 12u);
      EXPECT_EQ(std::string(rate.begin() + 8, rate.begin() + 8 + rate[6]), "Rate");
    }
  }

  const auto externsheet = of_type(globals, 0x0017);
  ASSERT_EQ(externsheet.size(), 1u);
  const Bytes& x = externsheet[0].body;
  ASSERT_EQ(le16(x.data()), 7);
  EXPECT_EQ(Bytes(x.begin() + 2, x.begin() + 14), (Bytes{0, 0, 0xFE, 0xFF, 0xFE, 0xFF, 1, 0, 0, 0, 0, 0}));
}

TEST(XlsWriter, ArrayFormulasAndSpilledResultsCoverTheirRanges) {
  core::Workbook wb = one_sheet();
  core::Worksheet& ws = sheet0(wb);
  for (std::uint32_t r = 0; r < 2; ++r) {
    for (std::uint16_t c = 0; c < 2; ++c) ASSERT_TRUE(ws.set_cell_value(r, c, CellValue::number(r * 2 + c + 1)));
  }
  // A legacy array formula over D1:E2 whose cell E2 holds nothing.
  ASSERT_TRUE(ws.set_cell_formula(0, 3, "{=A1:B2*10}", CellValue::number(10)));
  ws.set_formula_array_result(0, 3, core::ArrayRows{{CellValue::number(10), CellValue::number(20)}, {CellValue::number(30), CellValue::number(40)}});
  ASSERT_TRUE(ws.set_cell_value(0, 4, CellValue::number(20)));
  ASSERT_TRUE(ws.set_cell_value(1, 3, CellValue::number(30)));
  // A dynamic array that spilled over G1:G3.
  ASSERT_TRUE(ws.set_cell_formula(0, 6, "=SEQUENCE(3)", CellValue()));
  ASSERT_TRUE(ws.store_formula_result(0, 6, {{CellValue::number(1)}, {CellValue::number(2)}, {CellValue::number(3)}}));
  auto file = build_xls_file(wb);
  ASSERT_TRUE(file);
  const auto f = testing::read_biff_file(*file);
  const auto sheet = substream(raw_records(f.stream), 1);
  const auto arrays = of_type(sheet, 0x0221);
  ASSERT_EQ(arrays.size(), 2u);
  EXPECT_EQ(Bytes(arrays[0].body.begin(), arrays[0].body.begin() + 6), (Bytes{0, 0, 1, 0, 3, 4}));
  EXPECT_EQ(Bytes(arrays[1].body.begin(), arrays[1].body.begin() + 6), (Bytes{0, 0, 2, 0, 6, 6}));
  // Every cell of both ranges points at its anchor, the empty E2 too, with
  // the value it shows.
  struct Member {
    std::uint32_t row;
    std::uint16_t col;
    double value;
  } members[] = {{0, 3, 10}, {0, 4, 20}, {1, 3, 30}, {1, 4, 0}, {0, 6, 1}, {1, 6, 2}, {2, 6, 3}};
  for (const Member& m : members) {
    auto rec = cell_record(sheet, m.row, m.col);
    ASSERT_TRUE(rec) << m.row << "," << m.col;
    ASSERT_EQ(rec->type, 0x0006);
    const std::uint16_t anchor = m.col >= 6 ? 6 : 3;
    EXPECT_EQ(Bytes(rec->body.begin() + 20, rec->body.end()), (Bytes{5, 0, 0x01, 0, 0, static_cast<std::uint8_t>(anchor), 0}));
    if (m.value != 0) {
      EXPECT_EQ(le_f64(rec->body.data() + 6), m.value);
    }
  }
  std::vector<std::string> texts;
  for (const auto& fc : f.formulas) {
    if (fc.kind.starts_with("array")) texts.push_back(fc.kind + " " + fc.text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"array:D1:E2 A1:B2*10", "array:G1:G3 SEQUENCE(3)"}));
}

TEST(XlsWriter, FontsFormatsCellFormatsAndThePalette) {
  core::Workbook wb = one_sheet();
  wb.add_worksheet("Two");
  core::Style blue;
  blue.font.color = core::Color::rgb(0, 0, 0xFF);
  blue.number_format = core::NumberFormat::custom("0.000");
  core::Style odd = blue;
  odd.font.color = core::Color::rgb(0x12, 0x34, 0x56);
  odd.fill = core::FillStyle::solid(core::Color::rgb(0x12, 0x34, 0x57));
  odd.number_format = core::NumberFormat::built_in(10);
  ASSERT_TRUE(sheet0(wb).set_cell_style(0, 0, blue));
  ASSERT_TRUE(wb.worksheet(1)->set_cell_style(0, 0, blue));
  ASSERT_TRUE(wb.worksheet(1)->set_cell_style(1, 0, odd));
  const auto all = raw_records(stream_of(wb));
  const auto globals = substream(all, 0);

  const auto fonts = of_type(globals, 0x0031);
  ASSERT_EQ(fonts.size(), 7u);  // five defaults (0-3, 5), then 6 and 7
  EXPECT_EQ(le16(fonts[5].body.data() + 4), 12);  // 0000FF: the palette's first blue
  const std::uint16_t odd_colour = le16(fonts[6].body.data() + 4);
  EXPECT_GE(odd_colour, 8);
  EXPECT_LT(odd_colour, 64);
  const auto formats = of_type(globals, 0x041E);
  ASSERT_EQ(formats.size(), 1u);
  EXPECT_EQ(le16(formats[0].body.data()), 164);
  const auto xfs = of_type(globals, 0x00E0);
  ASSERT_EQ(xfs.size(), 18u);  // 15 style formats, the default cell, two cell formats
  for (int i = 0; i < 15; ++i) EXPECT_EQ(xfs[i].body[4] & 0x04, 0x04) << i;
  EXPECT_EQ(le16(xfs[16].body.data()), 6);
  EXPECT_EQ(le16(xfs[16].body.data() + 2), 164);
  EXPECT_EQ(le16(xfs[17].body.data() + 2), 10);
  // Both sheets' cells in the blue style share XF 16.
  auto c1 = cell_record(substream(all, 1), 0, 0), c2 = cell_record(substream(all, 2), 0, 0);
  ASSERT_TRUE(c1 && c2);
  EXPECT_EQ(le16(c1->body.data() + 4), 16);
  EXPECT_EQ(le16(c2->body.data() + 4), 16);
  // The colours not in the default palette take entries of their own.
  const auto palette = of_type(globals, 0x0092);
  ASSERT_EQ(palette.size(), 1u);
  auto entry = [&](std::uint16_t index) {
    const std::uint8_t* p = palette[0].body.data() + 2 + 4 * (index - 8);
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  };
  EXPECT_EQ(entry(odd_colour), 0x123456u);
  const std::uint16_t fill = le16(xfs[17].body.data() + 18) & 0x7F;
  EXPECT_EQ(entry(fill), 0x123457u);
  EXPECT_EQ(entry(12), 0x0000FFu);
}

TEST(XlsWriter, LongTextsAreContinuedOrCutWithAWarning) {
  core::Workbook wb = one_sheet();
  core::Worksheet& ws = sheet0(wb);
  const std::string wide(9000, 'w');
  ASSERT_TRUE(ws.set_cell_formula(0, 0, "=\"x\"", core::text_from_str(wide)));
  ASSERT_TRUE(ws.set_cell_formula(1, 0, "=\"y\"", core::text_from_str(std::string(40000, 'y'))));
  core::PageSetup setup;
  setup.odd_header = std::string(300, 'h');
  ws.set_page_setup(setup);
  auto sink = std::make_shared<MemoryLogSink>();
  set_log_sink(sink, LogLevel::kWarn);
  const Bytes stream = stream_of(wb);
  clear_log_sink();
  // Read back joined: the STRING records hold the texts whole, or cut at
  // the limit of a cell's text.
  std::vector<std::string> strings;
  std::string header;
  for (const auto& r : read_biff8_records(stream)) {
    if (r.type == 0x0207 || r.type == 0x0014) {
      // Joined CONTINUE bodies each begin with a flags byte: drop them.
      Bytes body = r.body;
      for (auto it = r.continue_offsets.rbegin(); it != r.continue_offsets.rend(); ++it) {
        body.erase(body.begin() + *it);
      }
      std::string text(body.begin() + 3, body.end());
      EXPECT_EQ(le16(body.data()), text.size());
      (r.type == 0x0207 ? strings.emplace_back() : header) = text;
    }
  }
  ASSERT_EQ(strings.size(), 2u);
  EXPECT_EQ(strings[0], wide);
  EXPECT_EQ(strings[1], std::string(32767, 'y'));
  EXPECT_EQ(header, std::string(255, 'h'));
  for (const Rec& r : raw_records(stream)) EXPECT_LE(r.body.size(), kMaxRecordBody);
  const auto logged = sink->take();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].message.find("2 texts are cut"), std::string::npos) << logged[0].message;
}

TEST(XlsWriter, NamesInOrderWithPrintNamesAndTheFilterDatabase) {
  core::Workbook wb = one_sheet();
  wb.add_worksheet("Two");
  auto add = [&](std::string name, std::string refers, std::optional<std::size_t> scope, bool hidden) {
    core::NamedRange n;
    n.name = std::move(name);
    n.refers_to = std::move(refers);
    n.sheet_index = scope;
    n.hidden = hidden;
    wb.named_ranges().add(std::move(n));
  };
  add("b", "Sheet1!$A$1", std::nullopt, false);
  add("A", "1+2", 1, true);
  add("a", "Sheet1!$A$1:$B$2", std::nullopt, false);
  core::Worksheet& two = *wb.worksheet(1);
  two.set_print_area(core::CellRange{{0, 0}, {9, 3}});
  two.set_repeat_rows(0, 1);
  two.set_repeat_cols(0, 1);
  core::AutoFilter filter;
  filter.range = core::CellRange{{0, 0}, {20, 2}};
  two.set_auto_filter(filter);
  auto file = build_xls_file(wb);
  ASSERT_TRUE(file);
  const auto f = testing::read_biff_file(*file);
  std::vector<std::pair<std::string, std::uint16_t>> names;
  for (const auto& n : f.names) names.emplace_back(n.name, n.sheet);
  EXPECT_EQ(names, (std::vector<std::pair<std::string, std::uint16_t>>{{"a", 0},
                                                                       {"A", 2},
                                                                       {"b", 0},
                                                                       {"_xlnm.Print_Area", 2},
                                                                       {"_xlnm.Print_Titles", 2},
                                                                       {"_xlnm._FilterDatabase", 2}}));
  // Print areas and titles hold absolute areas; titles of rows and
  // columns sit inside a memory function, the columns first.
  EXPECT_EQ(f.names[3].rgce, (Bytes{0x3B, 1, 0, 0, 0, 9, 0, 0, 0, 3, 0}));
  EXPECT_EQ(f.names[4].rgce.size(), 26u);
  EXPECT_EQ(f.names[4].rgce[0], 0x29);
  EXPECT_EQ(f.names[4].rgce.back(), 0x10);
  EXPECT_EQ(Bytes(f.names[4].rgce.begin() + 3, f.names[4].rgce.begin() + 14),
            (Bytes{0x3B, 1, 0, 0, 0, 0xFF, 0xFF, 0, 0, 1, 0}));
  EXPECT_EQ(Bytes(f.names[4].rgce.begin() + 14, f.names[4].rgce.begin() + 25),
            (Bytes{0x3B, 1, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0}));
  EXPECT_EQ(f.names[5].rgce, (Bytes{0x3B, 1, 0, 0, 0, 20, 0, 0, 0, 2, 0}));
  const auto globals = substream(raw_records(f.stream), 0);
  const auto records = of_type(globals, 0x0018);
  ASSERT_EQ(records.size(), 6u);
  EXPECT_EQ(le16(records[1].body.data()), 0x0001);  // hidden
  EXPECT_EQ(le16(records[5].body.data()) & 0x0020, 0x0020);
}

TEST(XlsWriter, SheetSettingsRecords) {
  core::Workbook wb = one_sheet();
  core::Worksheet& ws = sheet0(wb);
  ws.set_row_height(2, 15.5);
  ws.set_row_hidden(4, true);
  ws.set_row_outline_level(4, 2);
  ws.set_column_width(1, 8.43);
  ws.set_column_hidden(3, true);
  ws.set_freeze_panes(0, 2);
  ws.zoom_scale = 150;
  for (int i = 0; i < 2000; ++i) ASSERT_TRUE(ws.merge_cells(core::CellRange{{std::uint32_t(i), 0}, {std::uint32_t(i), 1}}));
  ASSERT_TRUE(ws.set_hyperlink("A1", core::Hyperlink{"https://example.com/", std::string("site"), std::nullopt, std::nullopt}));
  ASSERT_TRUE(ws.set_hyperlink("A2", core::Hyperlink{"#Sheet1!C3", std::nullopt, std::nullopt, std::nullopt}));
  core::PageSetup setup;
  setup.orientation = core::PageOrientation::Landscape;
  setup.fit_to_width = 1;
  setup.fit_to_page = true;
  setup.printer_settings_unset = true;
  setup.cell_comments = core::PrintedComments::AtEnd;
  setup.errors = core::PrintedErrors::NA;
  setup.horizontal_centered = true;
  ws.set_page_setup(setup);
  const auto sheet = substream(raw_records(stream_of(wb)), 1);

  const auto rows = of_type(sheet, 0x0208);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(le16(rows[0].body.data() + 6), 310);
  EXPECT_EQ(le16(rows[0].body.data() + 12) & 0xFF, 0x40);
  EXPECT_EQ(le16(rows[1].body.data() + 12) & 0xFF, 0x22);
  const auto cols = of_type(sheet, 0x007D);
  ASSERT_EQ(cols.size(), 1u);  // 8.43 is the default width: no entry for B
  EXPECT_EQ(le16(cols[0].body.data()), 3);
  EXPECT_EQ(le16(cols[0].body.data() + 4), 2158);
  EXPECT_EQ(le16(cols[0].body.data() + 8), 1);
  const auto pane = of_type(sheet, 0x0041);
  ASSERT_EQ(pane.size(), 1u);
  EXPECT_EQ(pane[0].body, (Bytes{2, 0, 0, 0, 0, 0, 2, 0, 1, 0}));
  EXPECT_EQ(le16(of_type(sheet, 0x023E)[0].body.data()), 0x07BE);
  EXPECT_EQ(of_type(sheet, 0x00A0)[0].body, (Bytes{6, 0, 4, 0}));
  const auto merges = of_type(sheet, 0x00E5);
  ASSERT_EQ(merges.size(), 2u);
  EXPECT_EQ(le16(merges[0].body.data()), 1027);
  EXPECT_EQ(le16(merges[1].body.data()), 973);
  const auto links = of_type(sheet, 0x01B8);
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(le32(links[0].body.data() + 28), 0x13u);
  EXPECT_EQ(le32(links[1].body.data() + 28), 0x08u);
  const auto setup_rec = of_type(sheet, 0x00A1);
  // Landscape, printer fields not set, notes at the end, errors as #N/A.
  EXPECT_EQ(le16(setup_rec[0].body.data() + 10), 0x0004 | 0x0020 | 0x0200 | (3 << 10));
  EXPECT_EQ(le16(setup_rec[0].body.data() + 6), 1);
  EXPECT_EQ(le16(of_type(sheet, 0x0081)[0].body.data()) & 0x0100, 0x0100);  // fit to page
  EXPECT_EQ(of_type(sheet, 0x0083)[0].body, (Bytes{1, 0}));
  EXPECT_EQ(of_type(sheet, 0x0084)[0].body, (Bytes{0, 0}));
  // The fit-to sizes alone, which every SETUP carries, do not fit to page.
  setup.fit_to_page = false;
  ws.set_page_setup(setup);
  const auto again = substream(raw_records(stream_of(wb)), 1);
  EXPECT_EQ(le16(of_type(again, 0x0081)[0].body.data()) & 0x0100, 0);
}

TEST(XlsWriter, ConditionalFormatsKeepTheFormatsTheyApply) {
  // Each rule's format read back from the saved file: what it changes (a
  // font of its own colour, weight and lines; a solid or patterned fill;
  // edges drawn or cleared; a number format; alignment; protection), and a
  // rule without a format stays without one.
  struct Case {
    const char* what;
    std::optional<core::Style> format;
    std::optional<core::Style> expected;  // when it reads back otherwise
  };
  auto style = [](auto&& change) {
    core::Style s;
    change(s);
    return std::optional<core::Style>(s);
  };
  const core::Color red = core::Color::rgb(0xFF, 0, 0), pink = core::Color::rgb(0xFF, 0xC7, 0xCE);
  const core::Color own = core::Color::rgb(0x12, 0x34, 0x56);  // not in the default palette
  const std::vector<Case> cases = {
      {"none", std::nullopt, std::nullopt},
      {"bold red on pink", style([&](core::Style& s) {
         s.font.bold = true;
         s.font.color = red;
         s.fill = core::FillStyle::solid(pink);
       }), std::nullopt},
      {"italic, struck, double underline, superscript, 14 pt Courier New", style([&](core::Style& s) {
         s.font.italic = true;
         s.font.strikethrough = true;
         s.font.underline = core::UnderlineStyle::Double;
         s.font.vertical_align = core::FontVerticalAlign::Superscript;
         s.font.size = 14;
         s.font.name = "Courier New";
       }), std::nullopt},
      {"a pattern in colours of its own", style([&](core::Style& s) {
         s.fill = core::FillStyle::patterned(core::PatternType::LightGrid, own, red);
       }), std::nullopt},
      {"edges drawn and one cleared, both diagonals", style([&](core::Style& s) {
         s.border.left = core::BorderEdge{core::BorderLineStyle::Thin, red};
         s.border.bottom = core::BorderEdge{core::BorderLineStyle::Double, own};
         s.border.top = core::BorderEdge{core::BorderLineStyle::None, core::Color::rgb(0, 0, 0)};
         s.border.diagonal = core::BorderEdge{core::BorderLineStyle::Dashed, red};
         s.border.diagonal_direction = core::DiagonalDirection::Both;
       }), std::nullopt},
      {"a number format of its own", style([](core::Style& s) { s.number_format = core::NumberFormat::custom("0.000\" kg\""); }),
       std::nullopt},
      {"a built-in number format, by its code too",
       style([](core::Style& s) { s.number_format = core::NumberFormat::custom("0.00%"); }),
       style([](core::Style& s) { s.number_format = core::NumberFormat::built_in(10); })},
      {"alignment and protection", style([](core::Style& s) {
         s.alignment.horizontal = core::HorizontalAlignment::Center;
         s.alignment.wrap_text = true;
         s.alignment.indent = 2;
         s.protection.locked = false;
         s.protection.hidden = true;
       }), std::nullopt},
  };
  core::Workbook wb = one_sheet();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    core::CfCellIs rule;
    rule.comparison = core::ComparisonOperator::GreaterThan;
    rule.formula1 = std::to_string(i);
    core::ConditionalFormatRule r = core::conditional_format_new(rule);
    r.ranges = {core::cell_range_from_corners(i, 0, i, 3)};
    r.format = cases[i].format;
    sheet0(wb).add_conditional_format(r);
  }
  auto file = build_xls_file(wb);
  ASSERT_TRUE(file) << xls_error_display(file.error());
  auto back = read_xls_bytes(*file, {});
  ASSERT_TRUE(back) << xls_error_display(back.error());
  const auto& rules = back->worksheet(0)->conditional_formats();
  ASSERT_EQ(rules.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::optional<core::Style>& want = cases[i].expected ? cases[i].expected : cases[i].format;
    EXPECT_EQ(rules[i].format.has_value(), want.has_value()) << cases[i].what;
    if (rules[i].format && want) {
      EXPECT_TRUE(core::style_eq(*rules[i].format, *want)) << cases[i].what;
    }
  }
}

TEST(XlsWriter, ListValidationsKeepTheirKind) {
  // A list of values is one string constant marked as such; a reference or
  // a formula (a function with commas too, as a file stated it) is a formula.
  struct Case {
    const char* source;
    bool stated_formula;
    bool literal;
    std::uint8_t first_token;  // without its operand class
  };
  const std::vector<Case> cases = {
      {"Yes,No", false, true, 0x17},
      {"$A$1:$A$3", false, false, 0x25},
      {"=$A$1:$A$3", false, false, 0x25},
      {"OFFSET($A$1,0,0,3,1)", true, false, 0x24},  // its first operand
  };
  core::Workbook wb = one_sheet();
  for (const Case& c : cases) {
    core::DataValidation v;
    v.ranges = {*core::parse_range_address("B1")};
    v.validation_type = core::DataValidationKind::List;
    v.list_source = c.source;
    v.list_is_formula = c.stated_formula;
    sheet0(wb).add_data_validation(v);
  }
  const auto dvs = of_type(substream(raw_records(stream_of(wb)), 1), 0x01BE);
  ASSERT_EQ(dvs.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The flags, four absent texts of four bytes (one NUL each), then
    // formula1's size.
    EXPECT_EQ((le32(dvs[i].body.data()) & 0x80) != 0, cases[i].literal) << cases[i].source;
    ASSERT_GT(le16(dvs[i].body.data() + 20), 0) << cases[i].source;
    const std::uint8_t token = dvs[i].body[24];
    EXPECT_EQ(token < 0x20 ? token : (token & 0x1F) | 0x20, cases[i].first_token) << cases[i].source;
  }
}

TEST(XlsWriter, EncryptedStreamsDecryptToTheSameRecords) {
  core::Workbook wb = one_sheet();
  ASSERT_TRUE(sheet0(wb).set_cell_value(0, 0, CellValue::number(42.5)));
  ASSERT_TRUE(sheet0(wb).set_cell_value(1, 0, core::text_from_str("secret")));
  const Bytes plain = stream_of(wb);
  for (const auto& method : {crypto::XlsEncryptionMethod::rc4_cryptoapi(128), crypto::XlsEncryptionMethod::rc4_cryptoapi(40),
                             crypto::XlsEncryptionMethod::rc4_legacy(), crypto::XlsEncryptionMethod::xor_obfuscation()}) {
    auto file = build_encrypted_xls_file(wb, "p\u00e4ss", method);
    ASSERT_TRUE(file) << xls_error_display(file.error());
    const Bytes stream = testing::workbook_stream(*file);
    const auto all = raw_records(stream);
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[1].type, kRecordFilePass);
    auto back = crypto::decrypt_xls_stream(stream, "p\u00e4ss");
    ASSERT_TRUE(back);
    // Every record but the FILEPASS, and the BOUNDSHEET positions it moved,
    // reads as written.
    auto records = raw_records(*back);
    auto original = raw_records(plain);
    records.erase(records.begin() + 1);
    ASSERT_EQ(records.size(), original.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (records[i].type == 0x0085) continue;
      EXPECT_EQ(records[i].body, original[i].body) << i;
    }
  }
  auto refused = build_encrypted_xls_file(wb, std::string(16, 'p'), crypto::XlsEncryptionMethod::xor_obfuscation());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), XlsError::Kind::InvalidFormat);
  EXPECT_EQ(xls_error_display(refused.error()).rfind("Invalid XLS format: crypto: XOR Obfuscation password must be", 0), 0u)
      << xls_error_display(refused.error());
}

}  // namespace
}  // namespace tabvell::xls
