// The XLS reader over small workbook streams made record by record: the
// frame (versions, encryption, finding sheets), cells and formulas, and the
// sheet records that shape and describe a sheet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/auto_filter.h"
#include "core/cell_value.h"
#include "core/conditional_format.h"
#include "core/data_validation.h"
#include "core/feature_enums.h"
#include "core/page_setup.h"
#include "core/sheet_view.h"
#include "crypto/xls/stream.h"
#include "stream_builder.h"
#include "xls/biff/differential_format.h"
#include "xls/reader/xls_reader.h"
#include "xls/writer/xls_writer.h"

namespace tabvell::xls {
namespace {

using namespace testing;

// Builds the stream from its spec and reads it. The check is EXPECT because gtest's ASSERT returns
// without a value and does not compile in a function with a result. After a failed read the caller
// gets an empty workbook, so its own accesses to worksheet(0) come after an error that is already
// reported.
core::Workbook read_ok(const StreamSpec& spec, crypto::PasswordOpenOptions options = {}) {
  auto wb = read_xls_stream(build_stream(spec), options);
  EXPECT_TRUE(wb) << (wb ? "" : xls_error_display(wb.error()));
  return wb ? std::move(*wb) : core::Workbook();
}

// Gives the error's text. A read that succeeds returns "(no error)", which matches none of the
// expected messages, so an unexpected success fails the comparison instead of passing unseen.
std::string read_error(const Bytes& stream, crypto::PasswordOpenOptions options = {}) {
  auto wb = read_xls_stream(stream, options);
  return wb ? "(no error)" : xls_error_display(wb.error());
}

// The sheet is named "Sheet1" and the extra globals come before it in the stream. The offsets in
// the expected error messages depend on both: a longer name or another globals record moves the
// sheet's records.
StreamSpec one_sheet(std::vector<Bytes> records, std::vector<Bytes> globals = {}) {
  StreamSpec s;
  s.globals = std::move(globals);
  s.sheets.push_back({"Sheet1", std::move(records)});
  return s;
}

// Puts the value's kind before its text, so that values which print alike stay apart: the number 1
// is "2:1", the text 1 is "3:1". The kinds met here are 1 boolean, 2 number, 3 text and 4 error.
// An empty text gives "3:", which is not the same as "<empty>", a cell without a value.
std::string shown(const core::Worksheet& ws, std::uint32_t row, std::uint16_t col) {
  const core::CellValue v = ws.get_cell(row, col);
  if (v.is_empty()) return "<empty>";
  return std::to_string(static_cast<int>(v.kind())) + ":" + core::cell_value_to_text(v);
}

// The body is 14 bytes: row, column and cell format of two bytes each, then an eight-byte double.
// The tests that cut or shorten a NUMBER count on this size.
Bytes number(std::uint16_t row, std::uint16_t col, double v) {
  return rec(0x0203, cat({fields({u16(row), u16(col), u16(0)}), f64(v)}));
}
// The field packs a number in 32 bits. Bit 0 means divide by 100, bit 1 means the upper 30 bits
// are an integer; without bit 1 they are the top bits of a double. So 0x0A is 2 (10 >> 2, bit 1
// set) and 0x3FF00001 is 1.0 / 100 = 0.01.
Bytes rk(std::uint16_t row, std::uint16_t col, std::uint32_t field) {
  return rec(0x027E, fields({u16(row), u16(col), u16(0), u32(field)}));
}
// A FORMULA record with the given cached result bytes and tokens.
Bytes formula(std::uint16_t row, std::uint16_t col, Bytes result, Bytes tokens, std::uint16_t flags = 0) {
  // 22 bytes stand before the tokens: the cell (6), the cached result (8), flags (2), four unused
  // bytes and the token length (2). The length is taken from the tokens, so a test can pass an
  // empty list for a formula without any.
  return rec(0x0006, cat({fields({u16(row), u16(col), u16(0)}), result, fields({u16(flags), u32(0), u16(tokens.size())}),
                          tokens}));
}
// A numeric result is the plain double in the eight result bytes.
Bytes cached_number(double v) { return f64(v); }
// The two 0xFF bytes at the end mark a result that is not a number. The first byte then gives the
// kind: 0 a text that follows in a STRING record, 1 a boolean, 2 an error, 3 an empty text. The
// third byte holds the boolean or the error code.
Bytes cached(std::uint8_t kind, std::uint8_t value = 0) {
  return Bytes{kind, 0, value, 0, 0, 0, 0xFF, 0xFF};
}
// An unsigned 16-bit integer operand.
Bytes ptg_int(std::uint16_t v) { return fields({u8(0x1E), u16(v)}); }
// 0xC0 in the high byte of the column marks row and column as relative, so ptg_ref(0, 0) prints as
// A1 and not as $A$1.
Bytes ptg_ref(std::uint16_t row, std::uint8_t col) { return fields({u8(0x24), u16(row), u8(col), u8(0xC0)}); }
// Stands in a cell instead of a formula and names the first cell of the shared or array formula
// the cell belongs to.
Bytes ptg_exp(std::uint16_t row, std::uint16_t col) { return fields({u8(0x01), u16(row), u16(col)}); }
// The same kind of pointer for a data table: it names the first cell of the table's result range.
Bytes ptg_tbl(std::uint16_t row, std::uint16_t col) { return fields({u8(0x02), u16(row), u16(col)}); }
// A relative reference of a shared formula, as offsets.
Bytes ptg_ref_n(std::int16_t row, std::int8_t col) {
  // Negative offsets are stored in two's complement, so a column of -1 goes out as 0xFF.
  // ptg_ref_n(0, -1) is the cell to the left of whichever cell uses the formula.
  return fields({u8(0x2C), u16(static_cast<std::uint16_t>(row)), u8(static_cast<std::uint8_t>(col)), u8(0xC0)});
}
// Total and unique counts are both the number of strings given, as no test here relies on them
// being different. LABELSST records index the strings from 0 in this order.
Bytes sst(std::initializer_list<std::string> strings) {
  Bytes body = fields({u32(strings.size()), u32(strings.size())});
  for (const std::string& s : strings) body = cat({body, xl_string(s)});
  return rec(0x00FC, body);
}

// --- the frame ------------------------------------------------------------------------

TEST(XlsReaderFrame, RefusesOlderVersionsAndDamage) {
  // A valid BIFF8 stream is built first and only its version is changed below, so the version is
  // the one thing that can make the read fail.
  StreamSpec biff5 = one_sheet({});
  Bytes stream = build_stream(biff5);
  // The globals BOF of a BIFF5 file.
  stream[4] = 0x00;
  // Bytes 0 to 3 are the record's type and length, so its body starts at 4 with the version, low
  // byte first: 00 05 reads as 0x0500.
  stream[5] = 0x05;
  EXPECT_EQ(read_error(stream), "Unsupported XLS version: expected BIFF8 (0x0600), got 0x0500 (BIFF5 is not supported)");
  // A BIFF4 stream outside a compound file.
  const Bytes biff4 = cat({rec(0x0409, fields({u16(0), u16(0x10), u16(0)})), eof()});
  // This goes through read_xls_bytes, which takes the bytes of a whole file, while read_error
  // takes a workbook stream. The read has to recognise the old BOF type without a compound file
  // around it.
  auto older = read_xls_bytes(biff4, {});
  ASSERT_FALSE(older);
  EXPECT_EQ(xls_error_display(older.error()),
            "Unsupported XLS version: expected BIFF8 (0x0600), got a BIFF4 stream (BIFF4 is not supported)");

  // The first record is a NUMBER, so there is nothing that opens the globals.
  EXPECT_EQ(read_error(number(0, 0, 1)), "Invalid XLS format: no workbook globals BOF found");
  // The globals BOF is whole; the next BOF has a body of two bytes.
  EXPECT_EQ(read_error(cat({bof(5), rec(kRecordBof, {6, 0})})), "Invalid XLS format: BOF record too short");
  Bytes cut = build_stream(one_sheet({number(0, 0, 1)}));
  // The 8 bytes taken off are the sheet's four-byte EOF and the last four of the NUMBER's body,
  // which leaves 10 of its 14 bytes. This is the "needs 14 bytes, 10 remain" of the message.
  cut.resize(cut.size() - 8);
  // Damage names the record, where it lies and the sheet it belongs to.
  EXPECT_EQ(read_error(cut), "Parse error: failed to fill whole buffer: the body needs 14 bytes, 10 remain (record "
                             "0x0203 NUMBER at offset 62, sheet 'Sheet1')");
  Bytes cut_globals = build_stream(one_sheet({number(0, 0, 1)}));
  // 30 bytes end inside the globals, before any sheet starts. The checks look at the start and the
  // end of the message alone, so they do not depend on the record the cut falls in.
  cut_globals.resize(30);
  EXPECT_EQ(read_error(cut_globals).rfind("Parse error: failed to fill whole buffer: the body needs ", 0), 0u);
  EXPECT_TRUE(read_error(cut_globals).ends_with(", workbook globals)")) << read_error(cut_globals);
  // Here the record's length agrees with its body, but the body is too small: after the six bytes
  // of the cell, four of the eight bytes of the double are there. The offset 6 counts within the
  // body, 62 within the stream.
  EXPECT_EQ(read_error(build_stream(one_sheet({rec(0x0203, Bytes(10, 0))}))),
            "Parse error: unexpected end of data at offset 6, need 8 bytes (record 0x0203 NUMBER at offset 62, sheet "
            "'Sheet1')");
  // 19 bytes are fewer than the 22 that stand before the tokens.
  EXPECT_EQ(read_error(build_stream(one_sheet({rec(0x0006, Bytes(19, 0))}))),
            "Parse error: FORMULA record too short (record 0x0006 FORMULA at offset 62, sheet 'Sheet1')");

  // A hundred zero bytes are neither a compound file nor a workbook stream. The test asks for the
  // kind of error and leaves its wording open.
  auto cf = read_xls_bytes(Bytes(100, 0), {});
  ASSERT_FALSE(cf);
  EXPECT_EQ(cf.error().kind(), XlsError::Kind::Io);
}

// The last column is 16383. The MULRK starts there with two values, so its first (1) is stored and
// its second, at 16384, is left out. The formula at 16384 has a text result, and its STRING must
// go with it and not end up in another cell.
TEST(XlsReaderCells, CellsPastTheLastColumnAreSkipped) {
  // Damage: columns past the model's last. The cells there are left out,
  // the others kept, and so is the workbook.
  core::Workbook wb = read_ok(one_sheet({
      number(0, 20000, 1),
      number(0, 1, 2),
      rec(0x00BD, fields({u16(1), u16(16383), u16(0), u32(0x3FF00000), u16(0), u32(0x40000000), u16(16384)})),
      formula(2, 16384, cached(0), ptg_ref(0, 0)),
      rec(0x0207, xl_string("lost")),
      formula(3, 0, cached_number(5), ptg_ref(0, 0)),
  }));
  const core::Worksheet& ws = *wb.worksheet(0);
  EXPECT_EQ(shown(ws, 0, 1), "2:2");
  EXPECT_EQ(shown(ws, 1, 16383), "2:1");
  EXPECT_EQ(shown(ws, 3, 0), "2:5");
  // The range ends at column 16383 although records named columns 16384 and 20000, so a skipped
  // cell leaves no trace in the sheet's extent.
  EXPECT_EQ(ws.used_range(), core::cell_range_from_corners(0, 0, 3, 16383));
}

// Three tabs, the middle one a chart sheet, so positions among the tabs and among the worksheets
// differ: "Third" is tab 2 but worksheet 1. A reader that mixes the two up gives it the wrong
// cells or the wrong active index.
TEST(XlsReaderFrame, FindsEachSheetWhereItsBoundsheetSays) {
  StreamSpec spec;
  spec.sheets.push_back({"First", {number(0, 0, 1)}});
  // The value after the records is the sheet type of its BOUNDSHEET, 2 for a chart sheet. The one
  // after that, used by "Third", is the visibility, 1 for hidden.
  spec.sheets.push_back({"Chart", {}, 2});
  spec.sheets.push_back({"Third", {number(0, 0, 3)}, 0, 1});
  // WINDOW1; the sixth word, 2, is the active tab.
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
  // The order of the tabs covers all three sheets, while the worksheets and the chart sheets are
  // kept in lists of their own.
  EXPECT_EQ(wb.sheet_order().size(), 3u);
  // The active tab (2) counts the chart sheet; the active worksheet does not.
  EXPECT_EQ(wb.active_sheet, 1u);
}

// With offsets that lead to no sheet, the reader falls back on order: the first BOUNDSHEET gets
// the first sheet found in the stream, the second the next. The cell values 1 and 2 tell which
// sheet got which records.
TEST(XlsReaderFrame, PairsSheetsInOrderWhenAnOffsetIsWrong) {
  StreamSpec spec;
  spec.sheets.push_back({"A", {number(0, 0, 1)}});
  spec.sheets.push_back({"B", {number(0, 0, 2)}});
  Bytes stream = build_stream(spec);
  // Both BOUNDSHEET offsets (at body offset 0 of each record) point nowhere.
  std::size_t at = 0;
  // Steps from record to record by the four header bytes plus the stated length. The count of two
  // is the loop's only end, so the stream has to hold two BOUNDSHEET records.
  for (int found = 0; found < 2; at += 4 + le16(stream.data() + at + 2)) {
    if (le16(stream.data() + at) == 0x0085) {
      // The offset is the first field of the body. Setting its low two bytes gives 65535 or more,
      // far past the end of this small stream.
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

// Each scheme goes through the same steps: no password, a wrong one, the default one tried in
// vain, the right one, and a stream encrypted with the default password.
TEST(XlsReaderFrame, DecryptsWithThePasswordOrTheDefaultOne) {
  const Bytes plain = build_stream(one_sheet({number(0, 0, 42)}));
  struct Case {
    crypto::XlsEncryptionMethod method;
    const char* scheme;
  };
  // Both RC4 schemes are reported under the one name "RC4", so the text of the error does not tell
  // them apart.
  for (const Case& c : {Case{crypto::XlsEncryptionMethod::xor_obfuscation(), "XOR obfuscation"},
                        Case{crypto::XlsEncryptionMethod::rc4_legacy(), "RC4"},
                        Case{crypto::XlsEncryptionMethod::rc4_cryptoapi(), "RC4"}}) {
    SCOPED_TRACE(c.scheme);
    auto secret = crypto::encrypt_xls_stream(plain, "s3cret", c.method);
    ASSERT_TRUE(secret);
    EXPECT_EQ(read_error(*secret), std::string("Encrypted XLS file: workbook is password-protected (") + c.scheme + ")");
    EXPECT_EQ(read_error(*secret, {std::string("wrong"), false, false}), "Incorrect password for encrypted XLS file");
    // The second option lets the reader try the default password when none is given, as the last
    // step of this loop shows. This stream has another password, so the attempt fails, and the
    // message differs from the one without the option.
    EXPECT_EQ(read_error(*secret, {std::nullopt, true, false}),
              "Encrypted XLS file: workbook is encrypted but no password was supplied");
    auto opened = read_xls_stream(*secret, {std::string("s3cret"), false, false});
    ASSERT_TRUE(opened);
    EXPECT_EQ(shown(*opened->worksheet(0), 0, 0), "2:42");

    // The same plain stream under the default password opens without one being supplied.
    auto by_default = crypto::encrypt_xls_stream(plain, crypto::kDefaultPassword, c.method);
    ASSERT_TRUE(by_default);
    auto opened_default = read_xls_stream(*by_default, {std::nullopt, true, false});
    ASSERT_TRUE(opened_default);
    EXPECT_EQ(shown(*opened_default->worksheet(0), 0, 0), "2:42");
  }
}

// --- cells -------------------------------------------------------------------------------

TEST(XlsReaderCells, ValuesOfEveryRecord) {
  // The values use the RK packing: 0x0A is the integer 2, 0x0B the same with the divide-by-100 bit
  // (0.02), and 0x3FF00000 the double 1.0. The closing word promises columns up to 10, but the
  // entries end at column 2.
  const Bytes mulrk_short = rec(0x00BD, cat({fields({u16(1), u16(0)}), fields({u16(0), u32(0x0A)}),
                                             fields({u16(0), u32(0x0B)}), fields({u16(0), u32(0x3FF00000)}),
                                             fields({u16(10)})}));
  // Row 0 holds NUMBER and RK cells, row 1 the MULRK, row 2 BOOLERR cells of falling completeness
  // and odd codes, row 3 the texts, both inline and from the table of two shared strings.
  core::Workbook wb = read_ok(one_sheet(
      {number(0, 0, 2.5), rk(0, 1, 0x00000001), rk(0, 2, 0x00000002), rk(0, 3, 0x0000000A), rk(0, 4, 0x3FF00001),
       mulrk_short, rec(0x0205, fields({u16(2), u16(0), u16(0)})), rec(0x0205, fields({u16(2), u16(1), u16(0), u8(1)})),
       rec(0x0205, fields({u16(2), u16(2), u16(0), u8(0x17), u8(1)})),
       rec(0x0205, fields({u16(2), u16(3), u16(0), u8(0x63), u8(1)})), rec(0x0204, cat({fields({u16(3), u16(0), u16(0)}), xl_string("label")})),
       rec(0x00FD, fields({u16(3), u16(1), u16(0), u32(1)})), rec(0x00FD, fields({u16(3), u16(2), u16(0), u32(2)}))},
      {sst({"zero", "one"})}));
  const core::Worksheet& ws = *wb.worksheet(0);
  EXPECT_EQ(shown(ws, 0, 0), "2:2.5");
  // 0x00000001 has just the divide-by-100 bit set: the double 0 divided by 100. The field
  // 0x00000002 below is the integer 0.
  EXPECT_EQ(shown(ws, 0, 1), "2:0");
  EXPECT_EQ(shown(ws, 0, 2), "2:0");
  EXPECT_EQ(shown(ws, 0, 3), "2:2");
  EXPECT_EQ(shown(ws, 0, 4), "2:0.01");
  // MULRK: the last column says 10, three whole entries are there.
  EXPECT_EQ(shown(ws, 1, 0), "2:2");
  EXPECT_EQ(shown(ws, 1, 1), "2:0.02");
  EXPECT_EQ(shown(ws, 1, 2), "2:1");
  EXPECT_EQ(shown(ws, 1, 3), "<empty>");
  // This BOOLERR ends after the cell's six bytes. The missing value and error flag count as 0,
  // which makes FALSE. The next one has its value but no flag and is a boolean as well.
  EXPECT_EQ(shown(ws, 2, 0), "1:FALSE");
  EXPECT_EQ(shown(ws, 2, 1), "1:TRUE");
  // The second byte is 1, so the first is an error code and not a boolean; 0x17 is #REF!.
  EXPECT_EQ(shown(ws, 2, 2), "4:#REF!");
  // 0x63 is none of the format's error codes and comes out as #VALUE!, so the cell is still an
  // error.
  EXPECT_EQ(shown(ws, 2, 3), "4:#VALUE!");
  EXPECT_EQ(shown(ws, 3, 0), "3:label");
  EXPECT_EQ(shown(ws, 3, 1), "3:one");
  // An index past the table stores nothing.
  EXPECT_EQ(shown(ws, 3, 2), "<empty>");
}

// The runs say where a font starts, so two runs cut the five characters into three pieces: 0 to 2
// before the first run, 2 to 4, and 4 to the end.
TEST(XlsReaderCells, SharedStringRunsBecomeRichText) {
  // "abcde" with runs at 2 (font 5) and 4 (font 6).
  const Bytes body = cat({fields({u32(1), u32(1), u16(5), u8(0x08), u16(2)}), Bytes{'a', 'b', 'c', 'd', 'e'},
                          fields({u16(2), u16(5), u16(4), u16(6)})});
  std::vector<Bytes> fonts;
  for (int i = 0; i < 6; ++i) {
    // The height is in twentieths of a point: the fifth record has 200 + 20 * 4 = 280, or 14
    // points, the sixth 300, or 15. Only the sixth has the bold weight 700. Different sizes make
    // an index that is off by one show up.
    fonts.push_back(rec(0x0031, cat({fields({u16(200 + 20 * i), u16(0), u16(0x7FFF), u16(i == 5 ? 700 : 400), u16(0),
                                             u8(0), u8(0), u8(0), u8(0), u8(1), u8(0)}),
                                     Bytes{'F'}})));
  }
  // The FONT records go before the SST, as its runs name them by index.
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
  // A normal weight leaves bold unset; it does not store false.
  EXPECT_EQ(runs[1].font->bold, std::nullopt);
  ASSERT_TRUE(runs[2].font && runs[2].font->size);
  EXPECT_EQ(*runs[2].font->size, 15.0);
  EXPECT_EQ(runs[2].font->bold, std::optional<bool>(true));
}

// --- formulas ----------------------------------------------------------------------------

TEST(XlsReaderFormulas, CachedResultsAndTheirTexts) {
  // One cached result of each kind, then the cases where the text is late, where there are no
  // tokens, and where the text runs over two records. The order matters, since a STRING record
  // names no cell and belongs to the formula just before it.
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
      // A text result going on in a CONTINUE record, whose first byte
      // (here: 16-bit characters follow) is no character.
      formula(7, 0, cached(0), ptg_ref(0, 0)),
      rec(0x0207, cat({fields({u16(6), u8(0)}), Bytes{'a', 'b', 'c'}})),
      rec(0x003C, Bytes{1, 'd', 0, 'e', 0, 'f', 0}),
  }));
  const core::Worksheet& ws = *wb.worksheet(0);
  // The tokens are in postfix order, 1, 2 and the add operator 0x03, and become infix text with a
  // leading "=".
  EXPECT_EQ(ws.formula_text_at(0, 0), std::optional<std::string_view>("=1+2"));
  EXPECT_EQ(shown(ws, 0, 0), "2:3");
  EXPECT_EQ(shown(ws, 1, 0), "1:TRUE");
  EXPECT_EQ(shown(ws, 2, 0), "4:#DIV/0!");
  EXPECT_EQ(shown(ws, 3, 0), "3:text result");
  EXPECT_EQ(ws.formula_text_at(3, 0), std::optional<std::string_view>("=A1"));
  // Kind 3 needs no STRING record. The result is an empty text, so the cell has a value of kind 3
  // and is not empty.
  EXPECT_EQ(shown(ws, 4, 0), "3:");
  // The NUMBER in between ended the wait for a text, so "lost" is stored neither here nor in the
  // number's cell.
  EXPECT_EQ(shown(ws, 5, 0), "<empty>");
  // With no tokens there is no formula to show; the cell becomes a plain number.
  EXPECT_FALSE(ws.has_formula_at(6, 0));
  EXPECT_EQ(shown(ws, 6, 0), "2:7");
  // Six characters are announced: three of one byte in the STRING and three of two bytes in the
  // CONTINUE.
  EXPECT_EQ(shown(ws, 7, 0), "3:abcdef");
}

// The three kinds of group differ in what their members hold. Each cell of a shared formula gets a
// formula of its own, an array has one formula at its anchor, and each cell of a data table gets
// the same TABLE text.
TEST(XlsReaderFormulas, SharedArrayAndTableForms) {
  // Covers rows 0 to 2 of column 1 with one five-byte token, the cell to the left. It gives A1 in
  // B1, A2 in B2 and A3 in B3.
  const Bytes shrfmla = rec(0x04BC, cat({fields({u16(0), u16(2), u8(1), u8(1), u8(0), u8(3), u16(5)}), ptg_ref_n(0, -1)}));
  // Rows 0 to 1 of column 2, and three bytes of tokens: the integer 8.
  const Bytes array = rec(0x0221, cat({fields({u16(0), u16(1), u8(2), u8(2), u16(0), u32(0), u16(3)}),
                                       fields({u8(0x1E), u16(8)})}));
  // Rows 1 to 3 of column 3. The flag 0x04 makes the first input pair, row 0 and column 0, a row
  // input.
  const Bytes table = rec(0x0236, fields({u16(1), u16(3), u8(3), u8(3), u8(0x04), u8(0), u16(0), u16(0), u16(0), u16(0)}));
  // The first cell of each group comes before the record that defines the group, so its formula is
  // not known yet when the cell is read. In B1 a text result is pending at the same time: it has
  // to last through the SHRFMLA to reach its STRING.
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
  // C2 belongs to the array and keeps its value alone; a formula here would make it a cell of its
  // own.
  EXPECT_FALSE(ws.has_formula_at(1, 2));
  EXPECT_EQ(shown(ws, 1, 2), "2:8");
  const core::Formula* f = ws.formula_at(0, 2);
  ASSERT_TRUE(f && f->array_result);
  // Two rows by one column, so two values.
  EXPECT_EQ(f->array_result->size(), 2u);
  // The row input is the first argument and the column input the second, which stays empty here.
  EXPECT_EQ(ws.formula_text_at(1, 3), std::optional<std::string_view>("=TABLE(A1,)"));
  EXPECT_EQ(ws.formula_text_at(2, 3), std::optional<std::string_view>("=TABLE(A1,)"));
  EXPECT_EQ(shown(ws, 2, 3), "2:6");
  // D4 has no record: a result of the TABLE record's range all the same.
  EXPECT_EQ(ws.formula_text_at(3, 3), std::optional<std::string_view>("=TABLE(A1,)"));
  // D4 gets the formula from the range, but no record gave it a cached value, so it has none.
  EXPECT_TRUE(ws.get_cell(3, 3).is_empty());
}

TEST(XlsReaderFormulas, DataTableInputsByKind) {
  // The first input pair is a one-input table's input, whichever way its
  // values run; only a two-input table names a second cell (its column
  // input). The second pair holds C9 here to tell the cells apart.
  struct Case {
    std::uint8_t flags;
    const char* text;
  };
  const std::vector<Case> cases = {
      {0x00, "=TABLE(,G7)"},     // values down a column
      {0x04, "=TABLE(G7,)"},     // values along a row
      {0x08, "=TABLE(G7,C9)"},   // two inputs
      {0x0B, "=TABLE(G7,C9)"},   // with the recalculation bits
  };
  for (const Case& c : cases) {
    // The table covers D2:D3. Its first input pair is row 6, column 6 (G7), its second row 8,
    // column 2 (C9). The second pair is filled in for every case, so one-input tables show that
    // they ignore it.
    const Bytes table =
        rec(0x0236, fields({u16(1), u16(2), u8(3), u8(3), u8(c.flags), u8(0), u16(6), u16(6), u16(8), u16(2)}));
    core::Workbook wb = read_ok(one_sheet({
        formula(1, 3, cached_number(5), ptg_tbl(1, 3)),
        table,
        formula(2, 3, cached_number(6), ptg_tbl(1, 3)),
    }));
    const core::Worksheet& ws = *wb.worksheet(0);
    // The flags are printed as an int, because a std::uint8_t would come out as a character.
    EXPECT_EQ(ws.formula_text_at(1, 3), std::optional<std::string_view>(c.text)) << int(c.flags);
    EXPECT_EQ(ws.formula_text_at(2, 3), std::optional<std::string_view>(c.text)) << int(c.flags);
  }
}

}  // namespace
}  // namespace tabvell::xls

namespace tabvell::xls {
namespace {

using namespace testing;

// A NAME record: flags, the name (or built-in code) and its tokens.
Bytes name_record(std::uint16_t flags, const std::string& name, std::uint16_t itab, const Bytes& tokens) {
  // The sheet number itab counts from 1, and 0 makes the name global to the workbook. The last of
  // the fixed bytes says that the name has one byte a character. With flag 0x20 the name is a
  // single built-in code; the tests use 0x06 for the print area, 0x07 for the print titles and
  // 0x0D for the filter's range.
  return rec(0x0018, cat({fields({u16(flags), u8(0), u8(name.size()), u16(tokens.size()), u16(0), u16(itab), u32(0),
                                  u8(0)}),
                          Bytes(name.begin(), name.end()), tokens}));
}
// A 3-D area token over rows r1..r2 and columns c1..c2 of extern sheet 0.
Bytes area3d(std::uint16_t r1, std::uint16_t r2, std::uint16_t c1, std::uint16_t c2) {
  // The columns carry no relative bits, so the area prints with dollar signs: area3d(0, 9, 1, 1)
  // is $B$1:$B$10. The sheet comes from entry 0 of the EXTERNSHEET table, so the globals need an
  // externsheet() too.
  return fields({u8(0x3B), u16(0), u16(r1), u16(r2), u16(c1), u16(c2)});
}
// 0x0401 in place of a file name marks the SUPBOOK as this workbook itself.
Bytes self_book(std::uint16_t sheets) { return rec(0x01AE, fields({u16(sheets), u16(0x0401)})); }
// One entry: book 0, from sheet 0 to sheet 0. It relies on self_book being the first SUPBOOK, and
// 3-D tokens with index 0 then mean the first sheet.
Bytes externsheet() { return rec(0x0017, fields({u16(1), u16(0), u16(0), u16(0)})); }

// Settings of a sheet that the file keeps partly in global names and partly in the sheet's own
// records. The filter needs both: its range comes from the hidden built-in name, its conditions
// from the AUTOFILTER record. The PROTECT record 0x0012 stands once in the sheet and once in the
// globals, with a different meaning in each place.
TEST(XlsReaderGlobals, NamesPrintSettingsFilterAndProtection) {
  StreamSpec spec = one_sheet(
      {rec(0x009E, cat({fields({u16(1), u16(0x0001)}), Bytes{0x06, 2, 0, 0, 0, 0, 1, 0, 0, 0},
                        Bytes{0x06, 2, 0, 0, 0, 0, 1, 0, 0, 0}, Bytes{0, 'a', 0, 'b'}})),
       rec(0x0012, fields({u16(1)})), rec(0x0013, fields({u16(0xBEEF)}))},
      {self_book(1), externsheet(),
       name_record(0x20, std::string(1, '\x06'), 1, area3d(0, 9, 0, 3)),
       name_record(0x20, std::string(1, '\x07'), 1, cat({area3d(0, 1, 0, 255), area3d(0, 65535, 0, 1), Bytes{0x10}})),
       name_record(0x21, std::string(1, '\x0D'), 1, area3d(0, 20, 0, 2)), name_record(0, "Total", 0, area3d(0, 9, 1, 1)),
       rec(0x0012, fields({u16(1)}))});
  core::Workbook wb = read_ok(spec);
  const core::Worksheet& ws = *wb.worksheet(0);
  EXPECT_EQ(ws.page_setup().print_area, core::cell_range_from_corners(0, 0, 9, 3));
  // The print titles are two areas joined by the union operator 0x10. The one as wide as the 256
  // columns of a BIFF8 sheet gives the repeated rows 0 to 1, the one as high as its 65536 rows the
  // repeated columns 0 to 1.
  EXPECT_EQ(ws.page_setup().repeat_rows, (std::optional<std::pair<std::uint32_t, std::uint32_t>>{{0, 1}}));
  EXPECT_EQ(ws.page_setup().repeat_cols, (std::optional<std::pair<std::uint16_t, std::uint16_t>>{{0, 1}}));
  const core::NamedRange* total = core::find_named_range(wb, "Total", 0);
  ASSERT_TRUE(total);
  EXPECT_EQ(total->refers_to, "Sheet1!$B$1:$B$10");
  const core::NamedRange* filter = core::find_named_range(wb, "_xlnm._FilterDatabase", 0);
  ASSERT_TRUE(filter);
  // 0x21 is the built-in flag 0x20 with the hidden flag 0x01.
  EXPECT_TRUE(filter->hidden);
  ASSERT_TRUE(ws.auto_filter());
  EXPECT_EQ(ws.auto_filter()->range, core::cell_range_from_corners(0, 0, 20, 2));
  ASSERT_EQ(ws.auto_filter()->filter_columns.size(), 1u);
  // The record holds two "equals" conditions on texts, joined by "or". That is the same as a
  // choice of two values, and it is read as such a list.
  const auto* values = std::get_if<core::FilterValues>(&ws.auto_filter()->filter_columns[0].filter);
  ASSERT_TRUE(values);
  EXPECT_EQ(values->values, (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(ws.protection());
  EXPECT_EQ(ws.protection()->password_hash, std::optional<std::uint16_t>(0xBEEF));
  ASSERT_TRUE(wb.workbook_protection);
  // The PROTECT record in the globals locks the structure. No record here protects the windows, so
  // that flag stays off.
  EXPECT_TRUE(wb.workbook_protection->structure);
  EXPECT_FALSE(wb.workbook_protection->windows);
}

// Names local to a sheet: formulas of other sheets and of the workbook
// name them after their sheet; one whose 3-D reference has an extern-sheet
// index past the table (0xFFFF, as some writers store in built-in names)
// points into its own sheet, and a workbook-level one stays as read.
TEST(XlsReaderGlobals, SheetLocalNamesAndStrayExternSheetIndexes) {
  // Takes the extern-sheet index as an argument, unlike area3d. Columns 0 to 255 are the whole
  // width, so the area prints as rows alone, such as $1:$16.
  auto area3d_of = [](std::uint16_t ixti, std::uint16_t r1, std::uint16_t r2) {
    return fields({u8(0x3B), u16(ixti), u16(r1), u16(r2), u16(0), u16(255)});
  };
  // Refers to the first NAME record, as names count from 1: "Rate", which is local to Sheet1. Both
  // sheets use the same token, and only the sheet they are on makes the text differ.
  const Bytes name1 = fields({u8(0x23), u16(1), u16(0)});
  StreamSpec spec;
  spec.globals = {self_book(2), externsheet(),
                  name_record(0, "Rate", 1, area3d(0, 0, 0, 0)),
                  name_record(0x20, std::string(1, '\x07'), 2, area3d_of(0xFFFF, 0, 15)),
                  name_record(0, "Lost", 0, area3d_of(0xFFFF, 0, 1)),
                  name_record(0, "Both", 0, fields({u8(0x39), u16(0), u16(1), u16(0)}))};
  spec.sheets.push_back({"Sheet1", {formula(0, 1, f64(0), name1)}});
  spec.sheets.push_back({"Other Sheet", {formula(0, 1, f64(0), name1)}});
  core::Workbook wb = read_ok(spec);
  // On the name's own sheet no prefix is needed; the other sheet has to say Sheet1!Rate to reach
  // it.
  EXPECT_EQ(wb.worksheet(0)->formula_text_at(0, 1), std::optional<std::string_view>("=Rate"));
  EXPECT_EQ(wb.worksheet(1)->formula_text_at(0, 1), std::optional<std::string_view>("=Sheet1!Rate"));
  const core::NamedRange* both = core::find_named_range(wb, "Both", 0);
  ASSERT_TRUE(both);
  // A workbook-level name belongs to no sheet, so it too must name the sheet of "Rate".
  EXPECT_EQ(both->refers_to, "Sheet1!Rate");
  const core::NamedRange* titles = core::find_named_range(wb, "_xlnm.Print_Titles", 1);
  ASSERT_TRUE(titles);
  // The name is local to the second sheet (itab 2), which therefore stands in for the index
  // 0xFFFF. The sheet name is quoted because of its space.
  EXPECT_EQ(titles->refers_to, "'Other Sheet'!$1:$16");
  // The resolved name also takes effect as a print setting, rows 0 to 15.
  EXPECT_EQ(wb.worksheet(1)->page_setup().repeat_rows,
            (std::optional<std::pair<std::uint32_t, std::uint32_t>>{{0, 15}}));
  const core::NamedRange* lost = core::find_named_range(wb, "Lost", 0);
  ASSERT_TRUE(lost);
  // There is no sheet of its own to fall back on, so the index stays visible in the text: 0xFFFF
  // is 65535.
  EXPECT_EQ(lost->refers_to, "_sheet65535!$1:$2");
}

// A DDE link: its program and topic, and each item with the values it
// last had (its advise flag set or not). An item that declares more values
// than its record holds keeps none, and formulas read the items by name.
TEST(XlsReaderGlobals, DdeLinksWithTheirItemsValues) {
  // An EXTERNNAME record. It belongs to the SUPBOOK before it, so the items have to follow the
  // link's SUPBOOK directly. The values start with the last column (one byte) and the last row
  // (two bytes), both from 0, then come the values, each after a type byte: 1 a number, 2 a text,
  // 4 a boolean.
  auto item = [](std::uint16_t flags, const std::string& name, const Bytes& values) {
    return rec(0x0023, cat({fields({u16(flags), u32(0), u8(name.size()), u8(0)}), Bytes(name.begin(), name.end()),
                            values}));
  };
  StreamSpec spec;
  spec.globals = {self_book(1),
                  rec(0x01AE, cat({fields({u16(0)}), xl_string(std::string("SERVICE\x03TOPIC"))})),
                  item(0x7FEA, "StdDocumentName", {}),
                  item(0x7FE2, "R1C1:R2C1",
                       cat({fields({u8(0), u16(1), u8(1)}), f64(4.5), fields({u8(2)}), xl_string("x")})),
                  item(0, "Manual", fields({u8(0), u16(0), u8(4), u8(1), u32(0), u16(0), u8(0)})),
                  item(0x7FE2, "Huge", fields({u8(255), u16(65535), u8(1)})),
                  rec(0x0017, fields({u16(1), u16(1), u16(0xFFFE), u16(0xFFFE)}))};
  // The token names item 2 of extern sheet 0, which the EXTERNSHEET record ties to book 1. Items
  // count from 1 and StdDocumentName is the first, so this is "R1C1:R2C1".
  spec.sheets.push_back({"Sheet1", {formula(0, 0, f64(0), fields({u8(0x39), u16(0), u16(2), u16(0)}))}});
  core::Workbook wb = read_ok(spec);
  // The SUPBOOK for the workbook itself is not an external book, so one is left.
  ASSERT_EQ(wb.external_books.size(), 1u);
  const core::ExternalBook& link = wb.external_books[0];
  EXPECT_EQ(link.kind, core::ExternalLinkKind::Dde);
  // In the file the character 0x03 separates program and topic; the path shows a bar there.
  EXPECT_EQ(link.path, "SERVICE|TOPIC");
  EXPECT_EQ(link.dde_service, "SERVICE");
  EXPECT_EQ(link.dde_topic, "TOPIC");
  // Four EXTERNNAME records but three items: StdDocumentName is not listed. The index in the
  // formula's token counts it all the same.
  ASSERT_EQ(link.dde_items.size(), 3u);
  const core::DdeItem& area = link.dde_items[0];
  EXPECT_EQ(area.name, "R1C1:R2C1");
  EXPECT_TRUE(area.advise);
  // Last row 1 and last column 0 mean two rows and one column, so 4.5 lies above "x".
  EXPECT_EQ(area.rows, 2u);
  EXPECT_EQ(area.cols, 1u);
  EXPECT_EQ(area.values, (std::vector<core::CellValue>{core::CellValue::number(4.5), core::text_from_str("x")}));
  EXPECT_EQ(link.dde_items[1].name, "Manual");
  EXPECT_FALSE(link.dde_items[1].advise);
  EXPECT_EQ(link.dde_items[1].values, std::vector<core::CellValue>{core::CellValue::boolean(true)});
  EXPECT_EQ(link.dde_items[2].name, "Huge");
  // 255 and 65535 announce 256 columns by 65536 rows, over 16 million values, while the record has
  // a single byte left. The item itself is kept.
  EXPECT_TRUE(link.dde_items[2].values.empty());
  EXPECT_EQ(wb.worksheet(0)->formula_text_at(0, 0), std::optional<std::string_view>("=[SERVICE|TOPIC]!'R1C1:R2C1'"));
}

TEST(XlsReaderSheet, RowsColumnsViewsAndPageSetup) {
  // One record for each property, some with values out of range or counts too high, to show what
  // the reader clamps and what it drops. Rows and columns count from 0, so ROW 2 is the sheet's
  // third row.
  core::Workbook wb = read_ok(one_sheet({
      rec(0x0225, fields({u16(0), u16(360)})),
      rec(0x0208, fields({u16(2), u16(0), u16(1), u16(300), u32(0), u32(0x00000141)})),
      rec(0x0208, fields({u16(3), u16(0), u16(1), u16(0), u32(0), u32(0x20)})),
      rec(0x007D, fields({u16(2), u16(4), u16(2560), u16(15), u8(1), u8(0x12), u16(0)})),
      rec(0x023E, fields({u16(0x0008), u16(0), u16(0)})),
      rec(0x0041, fields({u16(0), u16(1), u16(1), u16(0), u16(2)})),
      rec(0x001D, fields({u8(3), u16(4), u16(2), u16(0), u16(2), u16(4), u16(4), u8(2), u8(2), u16(0), u16(1), u8(0),
                          u8(3)})),
      rec(0x00A0, fields({u16(9), u16(2)})),
      rec(0x00A1, cat({fields({u16(300), u16(5), u16(1), u16(2), u16(0), u8(0x02), u8(0), u16(0), u16(0)}),
                       f64(0.25), f64(0.5)})),
      rec(0x0026, f64(1.5)),
      rec(0x002B, fields({u16(1)})),
      rec(0x002B, fields({u16(0)})),
      rec(0x0014, xl_string("&CTitle")),
      rec(0x001B, fields({u16(3), u16(5), u16(0), u16(255), u16(9), u16(0), u16(255)})),
      rec(0x00E5, fields({u16(2), u16(4), u16(3), u16(1), u16(0), u16(3), u16(4), u16(0), u16(0)})),
  }));
  const core::Worksheet& ws = *wb.worksheet(0);
  // Row heights are in twentieths of a point, 300 / 20 = 15. The low three bits of the flags 0x141
  // give the outline level 1.
  EXPECT_EQ(ws.row_height(2), 15.0);
  EXPECT_EQ(ws.get_row_outline_level(2), 1);
  EXPECT_TRUE(ws.is_row_hidden(3));
  // The row is hidden by flag 0x20 and has the height 0. That zero must not count as a height
  // somebody set, or the row would stay flat once it is shown.
  EXPECT_FALSE(ws.custom_row_height(3));
  for (std::uint16_t c = 2; c <= 4; ++c) {
    EXPECT_TRUE(ws.is_column_hidden(c));
    // Widths are in 1/256 of a character: 2560 / 256 = 10. The option byte 0x12 holds the outline
    // level 2 and the collapsed bit 0x10.
    EXPECT_EQ(ws.column_width(c), 10.0);
    EXPECT_EQ(ws.get_column_outline_level(c), 2);
    EXPECT_TRUE(ws.is_column_collapsed(c));
  }
  // 360 twentieths of a point.
  EXPECT_EQ(ws.cells().default_row_height, 18.0);
  ASSERT_TRUE(ws.freeze_panes());
  // The PANE record gives columns first and rows second, here 0 and 1. Its numbers count as frozen
  // rows and columns because WINDOW2 has the flag 0x0008.
  EXPECT_EQ(ws.freeze_panes()->row, 1u);
  EXPECT_EQ(ws.freeze_panes()->col, 0);
  ASSERT_EQ(ws.selections().size(), 1u);
  EXPECT_EQ(ws.selections()[0].active_cell, std::optional<std::string>("C5"));
  // The two ranges are in the order of the record, and the single cell is written as C5, not
  // C5:C5.
  EXPECT_EQ(ws.selections()[0].sqref, std::optional<std::string>("C5 A1:D2"));
  // The zoom is stored as a fraction: 9 / 2 is 450 percent, which is limited to 400.
  EXPECT_EQ(ws.zoom_scale, std::optional<std::uint16_t>(400));
  const core::PageSetup& p = ws.page_setup();
  // The stored paper size 300 is brought down to 255 and the scale 5 up to 10, the ends of the
  // ranges the model takes.
  EXPECT_EQ(p.paper_size, 255);
  EXPECT_EQ(p.scale, 10);
  EXPECT_EQ(p.orientation, core::PageOrientation::Portrait);
  EXPECT_EQ(p.fit_to_width, std::optional<std::uint16_t>(2));
  EXPECT_EQ(p.header_margin, 0.25);
  EXPECT_EQ(p.left_margin, 1.5);
  // The record comes twice, first with 1 and then with 0, and the later one does not undo the
  // first.
  EXPECT_TRUE(p.print_gridlines);
  EXPECT_EQ(p.odd_header, std::optional<std::string>("&CTitle"));
  // Three breaks announced, two whole entries there.
  EXPECT_EQ(ws.row_breaks().size(), 2u);
  // The second merge overlaps the first and is left out; corners normalised.
  ASSERT_EQ(ws.merged_regions().size(), 1u);
  // The first region is stored as rows 4 to 3 and columns 1 to 0, and comes out as rows 3 to 4 and
  // columns 0 to 1. The second, rows 3 to 4 of column 0, lies inside it.
  EXPECT_EQ(ws.merged_regions()[0], core::cell_range_from_corners(3, 0, 4, 1));
}

TEST(XlsReaderSheet, PrinterSettingsAsTheFileStatesThem) {
  // Sheet 1: fit to page on, printer fields marked never set (fNoPls) over
  // other values, which stand in for them as stored, no margin records.
  // Sheet 2: fit to page off with sizes, valid fields, notes at the end,
  // centred.
  const Bytes setup_no_pls = rec(0x00A1, cat({fields({u16(0), u16(300), u16(1), u16(1), u16(0), u16(0x0004), u16(0),
                                                      u16(0)}),
                                              f64(0.3), f64(0.3), fields({u16(1)})}));
  // 0x0002 is portrait, 0x0080 use the first page number, 0x0020 print notes, 0x0200 put them at
  // the end, and 2 << 10 print errors as dashes. Then come the resolutions, the header and footer
  // margins and the number of copies.
  const Bytes setup_valid = rec(0x00A1, cat({fields({u16(9), u16(80), u16(3), u16(1), u16(1),
                                                     u16(0x0002 | 0x0080 | 0x0020 | 0x0200 | (2 << 10)), u16(300),
                                                     u16(200)}),
                                             f64(0.4), f64(0.6), fields({u16(2)})}));
  // The two WSBOOL words, 0x05C1 here and 0x04C1 on the second sheet, differ in the fit-to-page
  // bit 0x0100 alone.
  StreamSpec spec = one_sheet({rec(0x0081, fields({u16(0x05C1)})), setup_no_pls});
  spec.sheets.push_back({"Sheet2", {rec(0x0081, fields({u16(0x04C1)})), rec(0x0083, fields({u16(1)})), setup_valid}});
  core::Workbook wb = read_ok(spec);
  const core::PageSetup& a = wb.worksheet(0)->page_setup();
  EXPECT_TRUE(a.fit_to_page);
  EXPECT_TRUE(a.printer_settings_unset);
  EXPECT_EQ(std::make_tuple(a.paper_size, a.scale, a.copies), std::make_tuple(0, 300, 1u));
  // Follows from the missing portrait bit 0x0002; the flag for unset printer fields does not
  // change how it is read.
  EXPECT_EQ(a.orientation, core::PageOrientation::Landscape);
  EXPECT_EQ(a.fit_to_height, std::optional<std::uint16_t>(0));
  // Without margin records: the margins the format means by their absence.
  EXPECT_EQ(std::make_tuple(a.left_margin, a.right_margin, a.top_margin, a.bottom_margin), std::make_tuple(0.75, 0.75, 1.0, 1.0));
  EXPECT_EQ(a.header_margin, 0.3);
  const core::PageSetup& b = wb.worksheet(1)->page_setup();
  // The SETUP record has a fit width and height of 1, but the WSBOOL bit decides whether they are
  // in use.
  EXPECT_FALSE(b.fit_to_page);
  EXPECT_FALSE(b.printer_settings_unset);
  EXPECT_EQ(std::make_tuple(b.paper_size, b.scale, b.copies), std::make_tuple(9, 80, 2u));
  EXPECT_EQ(std::make_pair(b.horizontal_dpi, b.vertical_dpi),
            std::make_pair(std::optional<std::uint32_t>(300), std::optional<std::uint32_t>(200)));
  EXPECT_EQ(b.first_page_number, std::optional<std::uint32_t>(3));
  EXPECT_TRUE(b.use_first_page_number);
  EXPECT_EQ(b.cell_comments, core::PrintedComments::AtEnd);
  EXPECT_EQ(b.errors, core::PrintedErrors::Dash);
  EXPECT_TRUE(b.horizontal_centered);
  EXPECT_FALSE(b.vertical_centered);
}

TEST(XlsReaderSheet, SheetOptionsKeptFlagForFlagBySaves) {
  // Outline summaries above and to the left, no automatic page breaks shown,
  // fit to page: the word comes back as read; the fit-to-page flag follows
  // the model. A sheet with a new sheet's word, and one without the record,
  // get a new sheet's word.
  StreamSpec spec = one_sheet({rec(0x0081, fields({u16(0x0C00 | 0x0100)}))});
  spec.sheets.push_back({"Sheet2", {rec(0x0081, fields({u16(0x04C1)}))}});
  spec.sheets.push_back({"Sheet3", {}});
  core::Workbook wb = read_ok(spec);
  // Saves the workbook and collects the first word of each WSBOOL body, in stream order and so in
  // sheet order. The walk goes by record lengths and stops when fewer than four bytes, the size of
  // a record header, are left.
  auto words = [](const core::Workbook& book) {
    auto stream = write_biff8_workbook(book);
    EXPECT_TRUE(stream) << xls_error_display(stream.error());
    std::vector<std::uint16_t> out;
    for (std::size_t at = 0; stream && stream->size() - at >= 4;) {
      const std::uint16_t type = le16(stream->data() + at), length = le16(stream->data() + at + 2);
      if (type == 0x0081) out.push_back(le16(stream->data() + at + 4));
      at += 4 + length;
    }
    return out;
  };
  EXPECT_TRUE(wb.worksheet(0)->page_setup().fit_to_page);
  // The first word is 0x0C00 | 0x0100 = 0x0D00, as it was read.
  EXPECT_EQ(words(wb), (std::vector<std::uint16_t>{0x0D00, 0x04C1, 0x04C1}));
  // The page setup is copied, changed and set back. The flag is the model's, so the next save has
  // to put it into a word that otherwise comes from the file.
  core::PageSetup setup = wb.worksheet(0)->page_setup();
  setup.fit_to_page = false;
  wb.worksheet(0)->set_page_setup(setup);
  setup = wb.worksheet(2)->page_setup();
  setup.fit_to_page = true;
  wb.worksheet(2)->set_page_setup(setup);
  // Bit 0x0100 goes out of the first word (0x0D00 to 0x0C00) and into the third (0x04C1 to
  // 0x05C1), and no other bit moves.
  EXPECT_EQ(words(wb), (std::vector<std::uint16_t>{0x0C00, 0x04C1, 0x05C1}));
  // The words belong to the sheets, not to their places.
  ASSERT_TRUE(wb.remove_sheet(0));
  // If the words were kept by position, the second sheet would now get 0x0C00.
  EXPECT_EQ(words(wb), (std::vector<std::uint16_t>{0x04C1, 0x05C1}));
}

// An HLINK record over the cell with the given flags and parts.
Bytes hlink(std::uint16_t row, std::uint16_t col, std::uint32_t flags, const Bytes& parts) {
  // The range is the single cell, stored as first and last row, then first and last column. The
  // flags tell which parts follow, and the parts must be passed in the order the format sets: the
  // display text before the link target.
  return rec(0x01B8, cat({fields({u16(row), u16(row), u16(col), u16(col)}), Bytes(16, 0), fields({u32(2), u32(flags)}),
                          parts}));
}
Bytes hlink_string(const std::u16string& s) {
  // The stated length counts characters, with the closing NUL included.
  Bytes out = fields({u32(s.size() + 1)});
  for (char16_t c : s) put_u16(out, c);
  put_u16(out, 0);
  return out;
}

TEST(XlsReaderSheet, HyperlinksWithTheirTooltips) {
  const Bytes url_moniker = {0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11, 0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
  const Bytes file_moniker = {0x03, 0x03, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
  // The URL's stated length reaches past its NUL over a serial GUID and
  // flags (24 bytes), which are no part of the URL.
  Bytes url;
  // The length 14 is given because the constructor would otherwise stop at the NUL: 13 characters
  // of the URL and the NUL itself.
  for (char16_t c : std::u16string(u"http://x.org/\0", 14)) put_u16(url, c);
  // The filler bytes are not zero, so a reader that went by the length alone would show them in
  // the target.
  for (int i = 0; i < 24; ++i) url.push_back(static_cast<std::uint8_t>(0x41 + i));
  // The first tooltip comes before its link and the second names a cell with no link, so tooltips
  // have to be matched by cell and not by the record before them.
  core::Workbook wb = read_ok(one_sheet({
      rec(0x0800, cat({fields({u16(0x0800), u16(0), u16(0), u16(0), u16(0)}), Bytes{'t', 0, 'i', 0, 'p', 0, 0, 0}})),
      hlink(0, 0, 0x01 | 0x10, cat({hlink_string(u"shown"), url_moniker, fields({u32(url.size())}), url})),
      hlink(1, 0, 0x08, hlink_string(u"Sheet2!A1")),
      hlink(2, 0, 0x01, cat({file_moniker, fields({u16(2), u32(9)}), Bytes{'d', 'a', 't', 'a', '.', 'x', 'l', 's', 0},
                             Bytes(24, 0), fields({u32(0)})})),
      rec(0x0800, cat({fields({u16(0x0800), u16(9), u16(9), u16(0), u16(0)}), Bytes{'x', 0, 0, 0}})),
      // A network path saved as a string, over the cells B4:C5.
      rec(0x01B8, cat({fields({u16(3), u16(4), u16(1), u16(2)}), Bytes(16, 0), fields({u32(2), u32(0x103)}),
                       hlink_string(u"\\\\srv\\share\\a.xls")})),
  }));
  const core::Worksheet& ws = *wb.worksheet(0);
  const core::Hyperlink* a = ws.hyperlink_at(0, 0);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->target, "http://x.org/");
  EXPECT_EQ(a->display, std::optional<std::string>("shown"));
  EXPECT_EQ(a->tooltip, std::optional<std::string>("tip"));
  const core::Hyperlink* b = ws.hyperlink_at(1, 0);
  ASSERT_TRUE(b);
  // A link within the workbook has no moniker, only a location. The target shows it with "#",
  // while the location keeps the bare text.
  EXPECT_EQ(b->target, "#Sheet2!A1");
  EXPECT_EQ(b->location, std::optional<std::string>("Sheet2!A1"));
  const core::Hyperlink* c = ws.hyperlink_at(2, 0);
  ASSERT_TRUE(c);
  // The file moniker stores the number of levels to go up, 2 here, apart from the name; each level
  // becomes one "../".
  EXPECT_EQ(c->target, "../../data.xls");
  const core::Hyperlink* d = ws.hyperlink_at(3, 1);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->target, "\\\\srv\\share\\a.xls");
  ASSERT_TRUE(ws.hyperlink_range(core::CellAddress{3, 1, false, false}));
  // The link is found at its top left cell and keeps its whole range, rows 3 to 4 and columns 1 to
  // 2.
  EXPECT_EQ(*ws.hyperlink_range(core::CellAddress{3, 1, false, false}), core::cell_range_from_corners(3, 1, 4, 2));
  // A tooltip for a cell without a link is dropped.
  EXPECT_EQ(ws.hyperlinks().size(), 4u);
}

TEST(XlsReaderSheet, ConditionalFormatsAndValidations) {
  // Two rules are announced for two separate ranges, A1:A5 and C1:C5.
  const Bytes condfmt = rec(0x01B0, cat({fields({u16(2), u16(0), u16(0), u16(9), u16(0), u16(1)}), fields({u16(2), u16(0), u16(4), u16(0), u16(0), u16(0), u16(4), u16(2), u16(2)})}));
  // A cellIs rule "<= 5" and an expression.
  const Bytes cf1 = rec(0x01B1, cat({fields({u8(1), u8(8), u16(3), u16(0)}), Bytes(6, 0), fields({u8(0x1E), u16(5)})}));
  // The formula is the two bytes for TRUE. The six bytes that describe the format are left out
  // here, and the rule is read nevertheless.
  const Bytes cf2 = rec(0x01B1, cat({fields({u8(2), u8(0), u16(2), u16(0)}), Bytes{0x1D, 1}}));
  // A rule of type 3 without formulas, which yields no rule from this record.
  const Bytes cf3 = rec(0x01B1, cat({fields({u8(3), u8(0), u16(0), u16(0)})}));
  // A list validation of explicit items, shown as a drop-down.
  Bytes list = {0x17, 5, 0, 'a', 0, 'b', 0, 'c'};
  // The options are type 3 (a list), 0x80 for items written out as text, 0x100 to allow blanks, 1
  // << 4 for the warning style and 0x80000 to show the error. The texts come as input title, error
  // title, input message and error message. The range is C2:C4.
  const Bytes dv = rec(0x01BE, cat({fields({u32(3 | 0x80 | 0x100 | (1 << 4) | 0x80000)}), xl_string("In"),
                                     xl_string(""), xl_string("Pick"), xl_string("Bad"),
                                     fields({u16(list.size()), u16(0)}), list, fields({u16(0), u16(0)}),
                                     fields({u16(1), u16(1), u16(3), u16(2), u16(2)})}));
  // Type 0 is no condition: nothing is read for it.
  const Bytes cf4 = rec(0x01B1, cat({fields({u8(0), u8(0), u16(3), u16(0)}), Bytes(6, 0), fields({u8(0x1E), u16(3)})}));
  // Relative references count from the first cell of the first range:
  // C3 here, where the offsets (0, 0) name.
  const Bytes condfmt2 = rec(0x01B0, fields({u16(1), u16(0), u16(2), u16(4), u16(2), u16(2), u16(1), u16(2), u16(4),
                                             u16(2), u16(2)}));
  // A reference token whose row and column are both relative, with offsets of 0, so it names the
  // cell the formula is counted from.
  const Bytes cf5 = rec(0x01B1, cat({fields({u8(2), u8(0), u16(5), u16(0)}), Bytes(6, 0),
                                     fields({u8(0x4C), u16(0), u16(0xC000)})}));
  // A custom validation over D2:D3 whose texts are single NULs (empty).
  const Bytes dv2 = rec(0x01BE, cat({fields({u32(7)}), xl_string(std::string(1, '\0')), xl_string(std::string(1, '\0')),
                                      xl_string(std::string(1, '\0')), xl_string(std::string(1, '\0')),
                                      fields({u16(5), u16(0), u8(0x4C), u16(0), u16(0xC000)}), fields({u16(0), u16(0)}),
                                      fields({u16(1), u16(1), u16(2), u16(3), u16(3)})}));
  core::Workbook wb = read_ok(one_sheet({condfmt, cf1, cf2, cf3, cf4, condfmt2, cf5, dv, dv2}));
  const core::Worksheet& ws = *wb.worksheet(0);
  // Five CF records give three rules: those of type 3 and type 0 are left out, and the rules after
  // them still land with the right CONDFMT.
  ASSERT_EQ(ws.conditional_formats().size(), 3u);
  const auto* relative = std::get_if<core::CfExpression>(&ws.conditional_formats()[2].rule);
  ASSERT_TRUE(relative);
  EXPECT_EQ(relative->formula, "C3");
  ASSERT_EQ(ws.data_validations().size(), 2u);
  const core::DataValidation& custom = ws.data_validations()[1];
  // The same token as in the conditional format, counted from the first cell of this validation's
  // range, D2.
  EXPECT_EQ(custom.formula, "D2");
  EXPECT_EQ(std::make_tuple(custom.input_title, custom.error_title, custom.input_message, custom.error_message),
            std::make_tuple(std::nullopt, std::nullopt, std::nullopt, std::nullopt));
  const auto* cell_is = std::get_if<core::CfCellIs>(&ws.conditional_formats()[0].rule);
  ASSERT_TRUE(cell_is);
  EXPECT_EQ(cell_is->comparison, core::ComparisonOperator::LessThanOrEqual);
  EXPECT_EQ(cell_is->formula1, "5");
  EXPECT_EQ(ws.conditional_formats()[0].ranges.size(), 2u);
  const auto* expression = std::get_if<core::CfExpression>(&ws.conditional_formats()[1].rule);
  ASSERT_TRUE(expression);
  EXPECT_EQ(expression->formula, "TRUE");
  const core::DataValidation& v = ws.data_validations()[0];
  EXPECT_EQ(v.validation_type, core::DataValidationKind::List);
  // The items are separated by NULs in the file and by commas in the model.
  EXPECT_EQ(v.list_source, "a,b,c");
  EXPECT_EQ(v.error_style, core::ValidationErrorStyle::Warning);
  EXPECT_TRUE(v.allow_blank);
  EXPECT_TRUE(v.show_dropdown);
  EXPECT_TRUE(v.show_error_alert);
  EXPECT_EQ(v.input_title, std::optional<std::string>("In"));
  // An empty title counts as none at all, like the single NULs of the other validation.
  EXPECT_EQ(v.error_title, std::nullopt);
  ASSERT_EQ(v.ranges.size(), 1u);
  EXPECT_EQ(v.ranges[0], core::cell_range_from_corners(1, 2, 3, 2));
}

TEST(XlsReaderSheet, ConditionalFormatsReadTheFormatsTheyApply) {
  // A rule as another program writes it: between 2 and 4, its font
  // coloured (index 17) with the weight stated as normal and italic left
  // as the cell has it, and a solid fill whose colour is the background
  // colour (index 42; the foreground index 27 is not shown).
  Bytes body;
  const std::string hex = "010103000300ffff3824000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000ffffffff00000000900100000000000011000000000000009a000000010000000100000000000000000000000000000000000000010000041b151e02001e0400";
  // Two hex digits make one byte.
  for (std::size_t i = 0; i < hex.size(); i += 2) body.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  const Bytes condfmt = rec(0x01B0, fields({u16(1), u16(0), u16(0), u16(9), u16(2), u16(2), u16(1), u16(0), u16(9),
                                            u16(2), u16(2)}));
  core::Workbook wb = read_ok(one_sheet({condfmt, rec(0x01B1, body)}));
  const auto& rules = wb.worksheet(0)->conditional_formats();
  ASSERT_EQ(rules.size(), 1u);
  ASSERT_TRUE(rules[0].format);
  // Starts as a default style and sets the two things the rule changes. The comparison covers the
  // whole style, so a stated normal weight or an untouched italic that came through as a setting
  // would make it fail.
  core::Style want;
  want.font.color = core::Color::rgb(0x00, 0x80, 0x00);
  want.fill = core::FillStyle::solid(core::Color::rgb(0xCC, 0xFF, 0xCC));
  EXPECT_TRUE(core::style_eq(*rules[0].format, want));
  const auto* cell_is = std::get_if<core::CfCellIs>(&rules[0].rule);
  ASSERT_TRUE(cell_is);
  // The upper bound of "between"; a rule with one operand would have no second formula.
  EXPECT_EQ(cell_is->formula2, std::optional<std::string>("4"));
}


// The later kinds of rule, in CONDFMT12 and CF12 records as BIFF8 keeps
// them: colour scale, data bar, icon set, top or bottom, a text rule, an
// average, a time period with its stated condition, a template with no
// kind of its own (its formula kept), and a record cut short (skipped).
TEST(XlsReaderSheet, ConditionalFormatsOfTheLaterKinds) {
  // Each CF12 repeats its record type and a range in its own body, here rows 0 to 9 of column 2.
  const Bytes header = fields({u16(0x087A), u16(1), u16(0), u16(9), u16(2), u16(2)});
  // Announces nine rules, the one cut short included.
  const Bytes condfmt12 = rec(0x0879, fields({u16(0x0879), u16(1), u16(0), u16(9), u16(2), u16(2), u16(9), u16(1),
                                             u16(0), u16(9), u16(2), u16(2), u16(1), u16(0), u16(9), u16(2), u16(2)}));
  // The block is 16 bytes for every template, so the values given are filled up with zeros.
  auto params = [](std::initializer_list<std::uint8_t> head) {
    Bytes p(head);
    p.resize(16, 0);
    return p;
  };
  // Puts a CF12 body together: header, type, formula lengths, format, formula, flags, priority,
  // template with its 16 bytes, and last the data of the rule's type. The second formula's length
  // is 0 in each rule here.
  auto cf12 = [&](std::uint8_t type, const Bytes& f1, const Bytes& dxf, std::uint8_t flags, std::uint16_t priority,
                  std::uint16_t tmpl, const Bytes& template_params, const Bytes& data) {
    // Without a format the size 0 is followed by two more bytes. With one, the size is that of the
    // format's bytes.
    const Bytes format = dxf.empty() ? fields({u32(0), u16(0)}) : cat({fields({u32(dxf.size())}), dxf});
    return rec(0x087A, cat({header, fields({u8(type), u8(0), u16(f1.size()), u16(0)}), format, f1,
                            fields({u16(0), u8(flags), u16(priority), u16(tmpl), u8(16)}), template_params, data}));
  };
  // A threshold with a constant: its type, a formula length of 0 and the number. The length
  // decides what follows, as a threshold with a formula has no number.
  auto number = [](std::uint8_t type, double v) { return cat({fields({u8(type), u16(0)}), f64(v)}); };
  // The lowest value needs neither a formula nor a number, so it ends after the length.
  const Bytes lowest = fields({u8(2), u16(0)});
  const Bytes a1 = fields({u8(7), u16(5), u8(0x24), u16(0), u16(0)});  // the formula $A$1
  // Colour kind 2 is a direct RGB colour, with an alpha byte after it and a tint of 0. Kind 3,
  // used in the scale below, is a theme colour.
  auto rgb = [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return cat({fields({u32(2)}), Bytes{r, g, b, 0xFF}, f64(0)});
  };
  // Three thresholds, each followed by its position (0, 0.5, 1), then three colours, each after
  // its position. The two lists are separate in the file and are joined point by point in the
  // model.
  const Bytes scale = cf12(3, {}, {}, 0, 2, 2, params({}),
                           cat({fields({u16(0), u8(0), u8(3), u8(3), u8(3)}), lowest, f64(0), number(5, 50), f64(0.5),
                                a1, f64(1), f64(0), rgb(0xF8, 0x69, 0x6B), f64(0.5),
                                fields({u32(3), u32(4)}), f64(-0.25), f64(1), rgb(0x63, 0xBE, 0x7B)}));
  // A flags byte of 0 leaves the value hidden. The bar runs from 5 to 95 percent of the cell, from
  // the lowest value to the number 10.
  const Bytes bar = cf12(4, {}, {}, 0, 3, 3, params({}),
                         cat({fields({u16(0), u8(0), u8(0), u8(5), u8(95)}), rgb(0x63, 0x8E, 0xC6), lowest,
                              number(1, 10)}));
  // Four icons of set 11, with the flag 0x04 for the reversed order.
  Bytes icons_data = fields({u16(0), u8(0), u8(4), u8(11), u8(0x04)});
  // Percent thresholds with their "equal" flag. The second one has 0, so exactly 25 does not reach
  // its icon, while exactly 50 reaches the next.
  for (const auto& [value, equal] : {std::pair{0.0, 1}, std::pair{25.0, 0}, std::pair{50.0, 1}, std::pair{75.0, 1}}) {
    icons_data = cat({icons_data, number(4, value), fields({u8(equal), u32(0)})});
  }
  const Bytes icons = cf12(6, {}, {}, 0x02, 4, 4, params({}), icons_data);  // stops the rules after it
  // A format that sets italic and nothing else, shared by the rules from here on.
  Biff8Dxf italic;
  italic.font = true;
  italic.italic = true;
  Bytes dxf;
  write_dxfn(dxf, italic);
  // The bottom 15 percent.
  const Bytes bottom = cf12(5, {}, dxf, 0, 5, 5, params({0x02, 15, 0}), fields({u16(0)}));
  // NOT(ISERROR(SEARCH("a""b",C1))), C1 relative.
  const Bytes search = cat({Bytes{0x17, 3, 0, 'a', '"', 'b'}, fields({u8(0x2C), u16(0), u16(0xC000)}),
                            fields({u8(0x42), u8(2), u16(82), u8(0x41), u16(3), u8(0x41), u16(38)})});
  // The text searched for is in the formula, where the quote is stored once; doubled quotes belong
  // to the formula's printed form.
  const Bytes text = cf12(2, search, dxf, 0, 6, 8, params({0}), {});
  // There is no formula at all: template 26 and its first parameter, 2 standard deviations, say
  // everything.
  const Bytes below = cf12(2, {}, dxf, 0, 7, 26, params({2}), {});
  const Bytes week = cf12(2, Bytes{0x1D, 1}, dxf, 0, 8, 18, params({2}), {});
  // Template 200 stands for no rule kind, so the rule falls back on its formula, FALSE.
  const Bytes other = cf12(2, Bytes{0x1D, 0}, dxf, 0, 9, 200, params({}), {});
  Bytes cut = icons;
  cut.resize(cut.size() - 12);
  // The header's length is set to the shorter body, so the stream stays in step and only this
  // record ends early. One byte is enough: the body shrinks from 118 to 106 bytes and the high
  // byte is 0 already.
  cut[2] = static_cast<std::uint8_t>(cut.size() - 4);
  core::Workbook wb = read_ok(one_sheet({condfmt12, scale, bar, icons, bottom, text, below, week, other, cut}));
  const auto& rules = wb.worksheet(0)->conditional_formats();
  // Nine records, of which the last is skipped without failing the read.
  ASSERT_EQ(rules.size(), 8u);
  for (std::size_t i = 0; i < rules.size(); ++i) {
    // The priorities were given as 2 to 9 in stream order, and they come from the records, not
    // from a count.
    EXPECT_EQ(rules[i].priority, i + 2);
    EXPECT_EQ(rules[i].ranges, std::vector{core::cell_range_from_corners(0, 2, 9, 2)});
    // The first three rules, colour scale, data bar and icon set, were built without a format; the
    // others carry the italic one.
    EXPECT_EQ(rules[i].format.has_value(), i >= 3) << i;
  }

  const auto* s = std::get_if<core::CfColorScale>(&rules[0].rule);
  ASSERT_TRUE(s);
  // The second point takes its colour from theme entry 4, darkened by the tint -0.25, and a
  // constant threshold becomes the text "50" without decimals.
  const std::vector<core::ColorScalePoint> points = {
      {core::CfvoType::Min, std::nullopt, core::Color::argb(0xFF, 0xF8, 0x69, 0x6B)},
      {core::CfvoType::Percentile, "50", core::Color::theme(4, -0.25)},
      {core::CfvoType::Formula, "$A$1", core::Color::argb(0xFF, 0x63, 0xBE, 0x7B)}};
  EXPECT_EQ(s->points, points);

  const auto* b = std::get_if<core::CfDataBar>(&rules[1].rule);
  ASSERT_TRUE(b);
  EXPECT_EQ(std::tie(b->min.cfvo_type, b->max.cfvo_type, b->max.value), std::tuple(core::CfvoType::Min, core::CfvoType::Num, std::optional<std::string>("10")));
  EXPECT_EQ(std::tuple(b->show_value, b->min_length, b->max_length, b->color),
            std::tuple(false, std::optional<std::uint8_t>(5), std::optional<std::uint8_t>(95),
                       core::Color::argb(0xFF, 0x63, 0x8E, 0xC6)));

  const auto* i = std::get_if<core::CfIconSet>(&rules[2].rule);
  ASSERT_TRUE(i);
  EXPECT_EQ(std::tuple(i->icon_set, i->reverse, i->show_value, i->values.size()),
            std::tuple(core::IconSetType::Rating4, true, true, std::size_t{4}));
  EXPECT_EQ(i->values[1].value, std::optional<std::string>("25"));
  // One entry for each icon, from the "equal" flags 1, 0, 1, 1.
  EXPECT_EQ(rules[2].icon_gte, (std::vector<bool>{true, false, true, true}));
  EXPECT_TRUE(rules[2].stop_if_true);

  // The parameter byte 0x02 means percent, and as its bit 0x01 for "top" is missing, the rule
  // takes the bottom 15.
  EXPECT_EQ(rules[3].rule, core::ConditionalFormatType(core::CfTop10{15, true, true}));
  EXPECT_TRUE(rules[3].format->font.italic);
  EXPECT_EQ(rules[4].rule, core::ConditionalFormatType(core::CfContainsText{"a\"b"}));
  EXPECT_EQ(rules[5].rule, core::ConditionalFormatType(core::CfAboveAverage{false, false, 2u}));
  EXPECT_EQ(rules[6].rule, core::ConditionalFormatType(core::CfTimePeriod{core::TimePeriod::Last7Days}));
  // The period comes from the template, but the formula the file states with it is kept beside the
  // rule.
  EXPECT_EQ(rules[6].stated_formula, std::optional<std::string>("TRUE"));
  EXPECT_EQ(rules[7].rule, core::ConditionalFormatType(core::CfExpression{"FALSE"}));

  // With no CONDFMT12 block before it, a rule applies where its header
  // says (C1:C10).
  core::Workbook alone = read_ok(one_sheet({scale}));
  ASSERT_EQ(alone.worksheet(0)->conditional_formats().size(), 1u);
  EXPECT_EQ(alone.worksheet(0)->conditional_formats()[0].ranges,
            std::vector{core::cell_range_from_corners(0, 2, 9, 2)});
}

}  // namespace
}  // namespace tabvell::xls
