// The XLS reader over small workbook streams made record by record: the
// frame (versions, encryption, finding sheets), cells and formulas, and the
// sheet records that shape and describe a sheet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cell_value.h"
#include "crypto/xls/stream.h"
#include "stream_builder.h"
#include "xls/reader/xls_reader.h"

namespace tabvell::xls {
namespace {

using namespace testing;

core::Workbook read_ok(const StreamSpec& spec, crypto::PasswordOpenOptions options = {}) {
  auto wb = read_xls_stream(build_stream(spec), options);
  EXPECT_TRUE(wb) << (wb ? "" : xls_error_display(wb.error()));
  return wb ? std::move(*wb) : core::Workbook();
}

std::string read_error(const Bytes& stream, crypto::PasswordOpenOptions options = {}) {
  auto wb = read_xls_stream(stream, options);
  return wb ? "(no error)" : xls_error_display(wb.error());
}

StreamSpec one_sheet(std::vector<Bytes> records, std::vector<Bytes> globals = {}) {
  StreamSpec s;
  s.globals = std::move(globals);
  s.sheets.push_back({"Sheet1", std::move(records)});
  return s;
}

std::string shown(const core::Worksheet& ws, std::uint32_t row, std::uint16_t col) {
  const core::CellValue v = ws.get_cell(row, col);
  if (v.is_empty()) return "<empty>";
  return std::to_string(static_cast<int>(v.kind())) + ":" + core::cell_value_to_text(v);
}

Bytes number(std::uint16_t row, std::uint16_t col, double v) {
  return rec(0x0203, cat({fields({u16(row), u16(col), u16(0)}), f64(v)}));
}
Bytes rk(std::uint16_t row, std::uint16_t col, std::uint32_t field) {
  return rec(0x027E, fields({u16(row), u16(col), u16(0), u32(field)}));
}
// A FORMULA record with the given cached result bytes and tokens.
Bytes formula(std::uint16_t row, std::uint16_t col, Bytes result, Bytes tokens, std::uint16_t flags = 0) {
  return rec(0x0006, cat({fields({u16(row), u16(col), u16(0)}), result, fields({u16(flags), u32(0), u16(tokens.size())}),
                          tokens}));
}
Bytes cached_number(double v) { return f64(v); }
Bytes cached(std::uint8_t kind, std::uint8_t value = 0) {
  return Bytes{kind, 0, value, 0, 0, 0, 0xFF, 0xFF};
}
Bytes ptg_int(std::uint16_t v) { return fields({u8(0x1E), u16(v)}); }
Bytes ptg_ref(std::uint16_t row, std::uint8_t col) { return fields({u8(0x24), u16(row), u8(col), u8(0xC0)}); }
Bytes ptg_exp(std::uint16_t row, std::uint16_t col) { return fields({u8(0x01), u16(row), u16(col)}); }
Bytes ptg_tbl(std::uint16_t row, std::uint16_t col) { return fields({u8(0x02), u16(row), u16(col)}); }
// A relative reference of a shared formula, as offsets.
Bytes ptg_ref_n(std::int16_t row, std::int8_t col) {
  return fields({u8(0x2C), u16(static_cast<std::uint16_t>(row)), u8(static_cast<std::uint8_t>(col)), u8(0xC0)});
}
Bytes sst(std::initializer_list<std::string> strings) {
  Bytes body = fields({u32(strings.size()), u32(strings.size())});
  for (const std::string& s : strings) body = cat({body, xl_string(s)});
  return rec(0x00FC, body);
}

// --- the frame ------------------------------------------------------------------------

TEST(XlsReaderFrame, RefusesOlderVersionsAndDamage) {
  StreamSpec biff5 = one_sheet({});
  Bytes stream = build_stream(biff5);
  // The globals BOF of a BIFF5 file.
  stream[4] = 0x00;
  stream[5] = 0x05;
  EXPECT_EQ(read_error(stream), "Unsupported XLS version: expected BIFF8 (0x0600), got 0x0500 (BIFF5 is not supported)");
  // A BIFF4 stream outside a compound file.
  const Bytes biff4 = cat({rec(0x0409, fields({u16(0), u16(0x10), u16(0)})), eof()});
  auto older = read_xls_bytes(biff4, {});
  ASSERT_FALSE(older);
  EXPECT_EQ(xls_error_display(older.error()),
            "Unsupported XLS version: expected BIFF8 (0x0600), got a BIFF4 stream (BIFF4 is not supported)");

  EXPECT_EQ(read_error(number(0, 0, 1)), "Invalid XLS format: no workbook globals BOF found");
  EXPECT_EQ(read_error(cat({bof(5), rec(kRecordBof, {6, 0})})), "Invalid XLS format: BOF record too short");
  Bytes cut = build_stream(one_sheet({number(0, 0, 1)}));
  cut.resize(cut.size() - 8);
  EXPECT_EQ(read_error(cut), "IO error: failed to fill whole buffer");
  EXPECT_EQ(read_error(build_stream(one_sheet({rec(0x0203, Bytes(10, 0))}))),
            "Parse error: unexpected end of data at offset 6, need 8 bytes");
  EXPECT_EQ(read_error(build_stream(one_sheet({number(0, 20000, 1)}))),
            "Core error: Column index 20000 out of bounds (max: 16383)");
  EXPECT_EQ(read_error(build_stream(one_sheet({rec(0x0006, Bytes(19, 0))}))), "Parse error: FORMULA record too short");

  auto cf = read_xls_bytes(Bytes(100, 0), {});
  ASSERT_FALSE(cf);
  EXPECT_EQ(cf.error().kind(), XlsError::Kind::Io);
}

TEST(XlsReaderFrame, FindsEachSheetWhereItsBoundsheetSays) {
  StreamSpec spec;
  spec.sheets.push_back({"First", {number(0, 0, 1)}});
  spec.sheets.push_back({"Chart", {}, 2});
  spec.sheets.push_back({"Third", {number(0, 0, 3)}, 0, 1});
  spec.globals.push_back(rec(0x003D, fields({u16(0), u16(0), u16(0), u16(0), u16(0), u16(2), u16(0), u16(1), u16(0)})));
  // A stray EOF after the globals loses no sheet.
  spec.between.push_back(eof());
  core::Workbook wb = read_ok(spec);
  ASSERT_EQ(wb.worksheet_count(), 2u);
  EXPECT_EQ(wb.worksheet(0)->name, "First");
  EXPECT_EQ(wb.worksheet(1)->name, "Third");
  EXPECT_EQ(wb.worksheet(1)->visibility, core::SheetVisibility::Hidden);
  EXPECT_EQ(shown(*wb.worksheet(1), 0, 0), "2:3");
  ASSERT_EQ(wb.chartsheets().size(), 1u);
  EXPECT_EQ(wb.chartsheets()[0].name, "Chart");
  EXPECT_EQ(wb.sheet_order().size(), 3u);
  // The active tab (2) counts the chart sheet; the active worksheet does not.
  EXPECT_EQ(wb.active_sheet, 1u);
}

TEST(XlsReaderFrame, PairsSheetsInOrderWhenAnOffsetIsWrong) {
  StreamSpec spec;
  spec.sheets.push_back({"A", {number(0, 0, 1)}});
  spec.sheets.push_back({"B", {number(0, 0, 2)}});
  Bytes stream = build_stream(spec);
  // Both BOUNDSHEET offsets (at body offset 0 of each record) point nowhere.
  std::size_t at = 0;
  for (int found = 0; found < 2; at += 4 + le16(stream.data() + at + 2)) {
    if (le16(stream.data() + at) == 0x0085) {
      stream[at + 4] = 0xFF;
      stream[at + 5] = 0xFF;
      ++found;
    }
  }
  auto wb = read_xls_stream(stream, {});
  ASSERT_TRUE(wb);
  EXPECT_EQ(shown(*wb->worksheet(0), 0, 0), "2:1");
  EXPECT_EQ(shown(*wb->worksheet(1), 0, 0), "2:2");
}

TEST(XlsReaderFrame, DecryptsWithThePasswordOrTheDefaultOne) {
  const Bytes plain = build_stream(one_sheet({number(0, 0, 42)}));
  struct Case {
    crypto::XlsEncryptionMethod method;
    const char* scheme;
  };
  for (const Case& c : {Case{crypto::XlsEncryptionMethod::xor_obfuscation(), "XOR obfuscation"},
                        Case{crypto::XlsEncryptionMethod::rc4_legacy(), "RC4"},
                        Case{crypto::XlsEncryptionMethod::rc4_cryptoapi(), "RC4"}}) {
    SCOPED_TRACE(c.scheme);
    auto secret = crypto::encrypt_xls_stream(plain, "s3cret", c.method);
    ASSERT_TRUE(secret);
    EXPECT_EQ(read_error(*secret), std::string("Encrypted XLS file: workbook is password-protected (") + c.scheme + ")");
    EXPECT_EQ(read_error(*secret, {std::string("wrong"), false, false}), "Incorrect password for encrypted XLS file");
    EXPECT_EQ(read_error(*secret, {std::nullopt, true, false}),
              "Encrypted XLS file: workbook is encrypted but no password was supplied");
    auto opened = read_xls_stream(*secret, {std::string("s3cret"), false, false});
    ASSERT_TRUE(opened);
    EXPECT_EQ(shown(*opened->worksheet(0), 0, 0), "2:42");

    auto by_default = crypto::encrypt_xls_stream(plain, crypto::kDefaultPassword, c.method);
    ASSERT_TRUE(by_default);
    auto opened_default = read_xls_stream(*by_default, {std::nullopt, true, false});
    ASSERT_TRUE(opened_default);
    EXPECT_EQ(shown(*opened_default->worksheet(0), 0, 0), "2:42");
  }
}

// --- cells -------------------------------------------------------------------------------

TEST(XlsReaderCells, ValuesOfEveryRecord) {
  const Bytes mulrk_short = rec(0x00BD, cat({fields({u16(1), u16(0)}), fields({u16(0), u32(0x0A)}),
                                             fields({u16(0), u32(0x0B)}), fields({u16(0), u32(0x3FF00000)}),
                                             fields({u16(10)})}));
  core::Workbook wb = read_ok(one_sheet(
      {number(0, 0, 2.5), rk(0, 1, 0x00000001), rk(0, 2, 0x00000002), rk(0, 3, 0x0000000A), rk(0, 4, 0x3FF00001),
       mulrk_short, rec(0x0205, fields({u16(2), u16(0), u16(0)})), rec(0x0205, fields({u16(2), u16(1), u16(0), u8(1)})),
       rec(0x0205, fields({u16(2), u16(2), u16(0), u8(0x17), u8(1)})),
       rec(0x0205, fields({u16(2), u16(3), u16(0), u8(0x63), u8(1)})), rec(0x0204, cat({fields({u16(3), u16(0), u16(0)}), xl_string("label")})),
       rec(0x00FD, fields({u16(3), u16(1), u16(0), u32(1)})), rec(0x00FD, fields({u16(3), u16(2), u16(0), u32(2)}))},
      {sst({"zero", "one"})}));
  const core::Worksheet& ws = *wb.worksheet(0);
  EXPECT_EQ(shown(ws, 0, 0), "2:2.5");
  EXPECT_EQ(shown(ws, 0, 1), "2:0");
  EXPECT_EQ(shown(ws, 0, 2), "2:0");
  EXPECT_EQ(shown(ws, 0, 3), "2:2");
  EXPECT_EQ(shown(ws, 0, 4), "2:0.01");
  // MULRK: the last column says 10, three whole entries are there.
  EXPECT_EQ(shown(ws, 1, 0), "2:2");
  EXPECT_EQ(shown(ws, 1, 1), "2:0.02");
  EXPECT_EQ(shown(ws, 1, 2), "2:1");
  EXPECT_EQ(shown(ws, 1, 3), "<empty>");
  EXPECT_EQ(shown(ws, 2, 0), "1:FALSE");
  EXPECT_EQ(shown(ws, 2, 1), "1:TRUE");
  EXPECT_EQ(shown(ws, 2, 2), "4:#REF!");
  EXPECT_EQ(shown(ws, 2, 3), "4:#VALUE!");
  EXPECT_EQ(shown(ws, 3, 0), "3:label");
  EXPECT_EQ(shown(ws, 3, 1), "3:one");
  // An index past the table stores nothing.
  EXPECT_EQ(shown(ws, 3, 2), "<empty>");
}

TEST(XlsReaderCells, SharedStringRunsBecomeRichText) {
  // "abcde" with runs at 2 (font 5) and 4 (font 6).
  const Bytes body = cat({fields({u32(1), u32(1), u16(5), u8(0x08), u16(2)}), Bytes{'a', 'b', 'c', 'd', 'e'},
                          fields({u16(2), u16(5), u16(4), u16(6)})});
  std::vector<Bytes> fonts;
  for (int i = 0; i < 6; ++i) {
    fonts.push_back(rec(0x0031, cat({fields({u16(200 + 20 * i), u16(0), u16(0x7FFF), u16(i == 5 ? 700 : 400), u16(0),
                                             u8(0), u8(0), u8(0), u8(0), u8(1), u8(0)}),
                                     Bytes{'F'}})));
  }
  std::vector<Bytes> globals = fonts;
  globals.push_back(rec(0x00FC, body));
  core::Workbook wb = read_ok(one_sheet({rec(0x00FD, fields({u16(0), u16(0), u16(0), u32(0)}))}, globals));
  const core::CellValue v = wb.worksheet(0)->get_cell(0, 0);
  ASSERT_EQ(v.kind(), core::CellValueKind::RichText);
  const auto& runs = v.rich_runs();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].text, "ab");
  EXPECT_EQ(runs[1].text, "cd");
  EXPECT_EQ(runs[2].text, "e");
  // Font indexes skip 4: index 5 is the fifth FONT record (14 points),
  // index 6 the sixth (15 points, bold).
  ASSERT_TRUE(runs[1].font && runs[1].font->size);
  EXPECT_EQ(*runs[1].font->size, 14.0);
  EXPECT_EQ(runs[1].font->bold, std::nullopt);
  ASSERT_TRUE(runs[2].font && runs[2].font->size);
  EXPECT_EQ(*runs[2].font->size, 15.0);
  EXPECT_EQ(runs[2].font->bold, std::optional<bool>(true));
}

// --- formulas ----------------------------------------------------------------------------

TEST(XlsReaderFormulas, CachedResultsAndTheirTexts) {
  core::Workbook wb = read_ok(one_sheet({
      formula(0, 0, cached_number(3), cat({ptg_int(1), ptg_int(2), Bytes{0x03}})),
      formula(1, 0, cached(1, 1), ptg_ref(0, 0)),
      formula(2, 0, cached(2, 0x07), ptg_ref(0, 0)),
      formula(3, 0, cached(0), ptg_ref(0, 0)),
      rec(0x0207, xl_string("text result")),
      formula(4, 0, cached(3), ptg_ref(0, 0)),
      // A text result whose STRING a NUMBER record comes before: the
      // STRING finds no cell.
      formula(5, 0, cached(0), ptg_ref(0, 0)),
      number(5, 1, 9),
      rec(0x0207, xl_string("lost")),
      // No tokens: the cached value alone.
      formula(6, 0, cached_number(7), {}),
  }));
  const core::Worksheet& ws = *wb.worksheet(0);
  EXPECT_EQ(ws.formula_text_at(0, 0), std::optional<std::string_view>("=1+2"));
  EXPECT_EQ(shown(ws, 0, 0), "2:3");
  EXPECT_EQ(shown(ws, 1, 0), "1:TRUE");
  EXPECT_EQ(shown(ws, 2, 0), "4:#DIV/0!");
  EXPECT_EQ(shown(ws, 3, 0), "3:text result");
  EXPECT_EQ(ws.formula_text_at(3, 0), std::optional<std::string_view>("=A1"));
  EXPECT_EQ(shown(ws, 4, 0), "3:");
  EXPECT_EQ(shown(ws, 5, 0), "<empty>");
  EXPECT_FALSE(ws.has_formula_at(6, 0));
  EXPECT_EQ(shown(ws, 6, 0), "2:7");
}

TEST(XlsReaderFormulas, SharedArrayAndTableForms) {
  const Bytes shrfmla = rec(0x04BC, cat({fields({u16(0), u16(2), u8(1), u8(1), u8(0), u8(3), u16(5)}), ptg_ref_n(0, -1)}));
  const Bytes array = rec(0x0221, cat({fields({u16(0), u16(1), u8(2), u8(2), u16(0), u32(0), u16(3)}),
                                       fields({u8(0x1E), u16(8)})}));
  const Bytes table = rec(0x0236, fields({u16(1), u16(3), u8(3), u8(3), u8(0x04), u8(0), u16(0), u16(0), u16(0), u16(0)}));
  core::Workbook wb = read_ok(one_sheet({
      // B1:B3 share =A1 moved down; B1's text result comes after SHRFMLA.
      formula(0, 1, cached(0), ptg_exp(0, 1), 0x0008),
      shrfmla,
      rec(0x0207, xl_string("first")),
      formula(1, 1, cached_number(2), ptg_exp(0, 1), 0x0008),
      formula(2, 1, cached_number(3), ptg_exp(0, 1), 0x0008),
      // C1:C2 hold the array formula {=8}.
      formula(0, 2, cached_number(8), ptg_exp(0, 2)),
      array,
      formula(1, 2, cached_number(8), ptg_exp(0, 2)),
      // D2:D4, a data table with row input A1.
      formula(1, 3, cached_number(5), ptg_tbl(1, 3)),
      table,
      formula(2, 3, cached_number(6), ptg_tbl(1, 3)),
  }));
  const core::Worksheet& ws = *wb.worksheet(0);
  EXPECT_EQ(ws.formula_text_at(0, 1), std::optional<std::string_view>("=A1"));
  EXPECT_EQ(ws.formula_text_at(1, 1), std::optional<std::string_view>("=A2"));
  EXPECT_EQ(ws.formula_text_at(2, 1), std::optional<std::string_view>("=A3"));
  EXPECT_EQ(shown(ws, 0, 1), "3:first");
  EXPECT_EQ(shown(ws, 2, 1), "2:3");
  // The array's anchor holds the formula and the values of its range.
  EXPECT_EQ(ws.formula_text_at(0, 2), std::optional<std::string_view>("{=8}"));
  EXPECT_FALSE(ws.has_formula_at(1, 2));
  EXPECT_EQ(shown(ws, 1, 2), "2:8");
  const core::Formula* f = ws.formula_at(0, 2);
  ASSERT_TRUE(f && f->array_result);
  EXPECT_EQ(f->array_result->size(), 2u);
  EXPECT_EQ(ws.formula_text_at(1, 3), std::optional<std::string_view>("=TABLE(A1,)"));
  EXPECT_EQ(ws.formula_text_at(2, 3), std::optional<std::string_view>("=TABLE(A1,)"));
  EXPECT_EQ(shown(ws, 2, 3), "2:6");
}

}  // namespace
}  // namespace tabvell::xls
