#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "io/csv.h"
#include "io/csv_reader.h"
#include "io/file_io.h"

namespace tabvell::io {
namespace {

using core::CellValue;

Result<core::Worksheet, CsvError> read(std::string_view text, CsvOptions o = {}) {
  BufferSource src(text);
  return read_csv_sheet(src, o);
}

// Compact view of a cell for table tests: n:<number>, b:<bool>, t:<text>, or "".
std::string show(const CellValue& v) {
  switch (v.kind()) {
    case CellValue::Kind::Empty: return "";
    case CellValue::Kind::Boolean: return v.as_boolean() ? "b:TRUE" : "b:FALSE";
    case CellValue::Kind::Number: return "n:" + core::cell_value_to_text(v);
    default: return "t:" + core::cell_value_to_text(v);
  }
}

TEST(CsvInfer, TypesFieldsAsSpreadsheetUsersExpect) {
  const std::pair<const char*, const char*> cases[] = {
      {"0", "n:0"},        {"00", "n:0"},         {"01", "n:1"},          {"1.0", "n:1"},
      {"1", "n:1"},        {"-2.5e3", "n:-2500"}, {"+.5", "n:0.5"},       {"true", "b:TRUE"},
      {"TRUE", "b:TRUE"},  {" False ", "b:FALSE"}, {"yes", "t:yes"},      {"no", "t:no"},
      {"NaN", "t:NaN"},    {"inf", "t:inf"},      {"-Infinity", "t:-Infinity"},
      {"1e400", "t:1e400"}, {"0x10", "t:0x10"},   {"1,000", "t:1,000"},   {"  abc  ", "t:abc"},
      {"   ", ""},          {"", ""},             {"\u00a05\u2003", "n:5"}, {"1 2", "t:1 2"},
      // The forms a number field may take, and near misses that stay text:
      // a sign either way, a point at either end, an exponent, values past
      // the double range (below it they read as zero), 19 digits and more,
      // and a percent sign, which CSV leaves to the text.
      {"-0", "n:-0"},      {"+7", "n:7"},         {"-.25", "n:-0.25"},    {"12.", "n:12"},
      {"1.5E+3", "n:1500"}, {"0.1e-400", "n:0"},  {"-1e-400", "n:-0"},    {"5%", "t:5%"},
      {"1234567890123456789", "n:1234567890123456800"}, {"12345678901234567890.5", "n:12345678901234567000"},
      {"9007199254740993", "n:9007199254740992"},        {"-0.30000000000000004441", "n:-0.30000000000000004"},
      {"1e", "t:1e"},      {"--1", "t:--1"},      {"1.2.3", "t:1.2.3"},  {".", "t:."},
  };
  for (auto [in, want] : cases) EXPECT_EQ(show(infer_csv_value(in)), want) << in;
}

TEST(CsvImport, HeaderRowAndTypedData) {
  auto s = read("a,b\n1,x\nTRUE,2.5\n");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->name, "Sheet1");
  EXPECT_EQ(show(s->get_cell(0, 0)), "t:a");
  EXPECT_EQ(show(s->get_cell(0, 1)), "t:b");
  EXPECT_EQ(show(s->get_cell(1, 0)), "n:1");
  EXPECT_EQ(show(s->get_cell(1, 1)), "t:x");
  EXPECT_EQ(show(s->get_cell(2, 0)), "b:TRUE");
  EXPECT_EQ(show(s->get_cell(2, 1)), "n:2.5");
}

TEST(CsvImport, DialectQuotingLineEndsAndBlankLines) {
  // BOM, CR LF / CR / LF mixed, quoted delimiter, quoted line break, doubled
  // quotes, text after a closing quote, a blank line skipped, an empty header
  // field kept as empty text, a field of spaces storing nothing.
  auto s = read("\xEF\xBB\xBFh1,,h3\r\n\"a,b\",\"line1\nline2\",\"say \"\"hi\"\"\"\r\rx\"y,\"q\"z,  \n");
  ASSERT_TRUE(s);
  EXPECT_EQ(show(s->get_cell(0, 0)), "t:h1");
  EXPECT_EQ(s->get_cell(0, 1).kind(), CellValue::Kind::Text);
  EXPECT_EQ(show(s->get_cell(0, 2)), "t:h3");
  EXPECT_EQ(show(s->get_cell(1, 0)), "t:a,b");
  EXPECT_EQ(show(s->get_cell(1, 1)), "t:line1\nline2");
  EXPECT_EQ(show(s->get_cell(1, 2)), "t:say \"hi\"");
  EXPECT_EQ(show(s->get_cell(2, 0)), "t:x\"y");
  EXPECT_EQ(show(s->get_cell(2, 1)), "t:qz");
  EXPECT_EQ(show(s->get_cell(2, 2)), "");
  EXPECT_EQ(s->cell_count(), 8u);
}

TEST(CsvImport, EmptyAndHeaderOnlyInputs) {
  auto empty = read("");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->cell_count(), 0u);
  auto header = read("a,b");
  ASSERT_TRUE(header);
  EXPECT_EQ(header->cell_count(), 2u);
  // Without headers and without typing every field is text as read.
  auto raw = read(" 1 ,true\n", CsvOptions{false, false, ',', '"'});
  ASSERT_TRUE(raw);
  EXPECT_EQ(show(raw->get_cell(0, 0)), "t: 1 ");
  EXPECT_EQ(show(raw->get_cell(0, 1)), "t:true");
}

TEST(CsvImport, ErrorsCarryRecordLineAndByte) {
  const std::pair<std::string_view, const char*> cases[] = {
      {"a,b\n1,2,3\n",
       "CSV error: record 1 (line: 2, byte: 4): found record with 3 fields, but the previous record has 2 "
       "fields"},
      {"a,b\n\n1,2\nx\n",
       "CSV error: record 2 (line: 4, byte: 9): found record with 1 fields, but the previous record has 2 "
       "fields"},
      {"a,b\n1,\"x\xFFy\"\n",
       "CSV error: record 1 (line 2, field: 1, byte: 4): invalid UTF-8 in field 1 "
       "near byte index 1"},
      // The place is counted in the field's text, its quotes taken out.
      {"a,b\n1,\"x\"\"\xFFy\"\n",
       "CSV error: record 1 (line 2, field: 1, byte: 4): invalid UTF-8 in field 1 "
       "near byte index 2"},
      // Each field is text on its own: a character cut by a delimiter is not.
      {"a,b\n\xC3,\xA9\n",
       "CSV error: record 1 (line 2, field: 0, byte: 4): invalid UTF-8 in field 0 "
       "near byte index 0"},
      // A header that is not UTF-8 is reported like any other record.
      {"\xC3,b\n1,2\n",
       "CSV error: record 0 (line 1, field: 0, byte: 0): invalid UTF-8 in field 0 "
       "near byte index 0"},
  };
  for (auto [in, want] : cases) {
    auto s = read(in);
    ASSERT_FALSE(s) << in;
    EXPECT_EQ(csv_error_display(s.error()), want);
  }
}

TEST(CsvImport, SheetBoundsAreCoreErrors) {
  std::string wide;
  for (int i = 0; i <= 16384; ++i) wide += i ? ",h" : "h";
  auto s = read(wide);
  ASSERT_FALSE(s);
  EXPECT_EQ(csv_error_display(s.error()), "Core error: Column index 16384 out of bounds (max: 16383)");

  // 1,048,575 data rows fit under the header; one more does not.
  std::string tall = "h\n";
  for (int i = 0; i < 1048575; ++i) tall += "1\n";
  EXPECT_TRUE(read(tall));
  tall += "1\n";
  auto t = read(tall);
  ASSERT_FALSE(t);
  EXPECT_EQ(csv_error_display(t.error()), "Core error: Row index 1048576 out of bounds (max: 1048575)");
}

TEST(CsvImport, StreamsFromSmallReads) {
  // A source giving one byte per read exercises every state across chunk edges.
  struct Trickle final : ByteSource {
    std::string_view d;
    Result<std::size_t, std::string> read(char* out, std::size_t n) override {
      if (d.empty() || n == 0) return std::size_t{0};
      *out = d[0];
      d.remove_prefix(1);
      return std::size_t{1};
    }
  } src;
  src.d = "h1,h2\r\n\"a\"\"b\",\"c\r\nd\"\r\n\r\n3,4";
  auto s = read_csv_sheet(src, {});
  ASSERT_TRUE(s);
  EXPECT_EQ(show(s->get_cell(1, 0)), "t:a\"b");
  EXPECT_EQ(show(s->get_cell(1, 1)), "t:c\r\nd");
  EXPECT_EQ(show(s->get_cell(2, 1)), "n:4");
}

// Fields of every length around the widths the reader scans at once (8 and
// 16 bytes), quoted and not, in several dialects, read whole and through
// reads of a few bytes at a time (so fields cross buffer ends at every
// offset): each record gives back its fields, and an unequal record's error
// names its line and byte.
TEST(CsvRecordReader, FieldsOfEveryLengthInEveryDialect) {
  struct Dialect {
    char delimiter, quote;
  } dialects[] = {{',', '"'}, {';', '\''}, {'\t', '"'}, {'|', '~'}};
  struct Few final : ByteSource {
    std::string_view d;
    std::size_t step;
    Result<std::size_t, std::string> read(char* out, std::size_t n) override {
      const std::size_t k = std::min({n, step, d.size()});
      std::copy_n(d.data(), k, out);
      d.remove_prefix(k);
      return k;
    }
  };
  for (const Dialect& dialect : dialects) {
    const char d = dialect.delimiter, q = dialect.quote;
    std::vector<std::vector<std::string>> records;
    std::string text;
    for (int r = 0; r < 120; ++r) {
      std::vector<std::string> fields;
      for (int c = 0; c < 5; ++c) {
        const int length = (r * 7 + c * 13) % 41;
        std::string f;
        for (int i = 0; i < length; ++i) f += static_cast<char>('a' + (r + c + i) % 26);
        // Some quoted fields hold the delimiter, the quote, line feeds.
        const bool quoted = (r + c) % 3 == 0;
        if (quoted && length > 2) {
          f[length / 2] = (r % 3 == 0) ? d : (r % 3 == 1) ? q : '\n';
          f[1] = '\n';
        }
        if (c) text += d;
        if (quoted) {
          text += q;
          for (const char ch : f) {
            if (ch == q) text += q;
            text += ch;
          }
          text += q;
        } else {
          text += f;
        }
        fields.push_back(f);
      }
      text += r % 2 ? "\r\n" : "\n";
      records.push_back(fields);
    }
    // A last record of one field too few.
    const std::size_t bad_byte = text.size();
    const std::size_t bad_line = 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    text += std::string("x") + d + "y" + d + "z" + d + "w\n";
    const std::string want_error = "record 120 (line: " + std::to_string(bad_line) + ", byte: " +
                                   std::to_string(bad_byte) + "): found record with 4 fields, but the previous " +
                                   "record has 5 fields";
    for (const std::size_t step : {std::size_t{1} << 20, std::size_t{1}, std::size_t{7}, std::size_t{23}}) {
      Few source;
      source.d = text;
      source.step = step;
      CsvRecordReader reader(source, d, q);
      for (std::size_t r = 0; r < records.size(); ++r) {
        auto got = reader.next();
        ASSERT_TRUE(got && *got) << d << " step " << step << " record " << r;
        ASSERT_EQ(reader.field_count(), records[r].size()) << d << " record " << r;
        for (std::size_t c = 0; c < records[r].size(); ++c) {
          EXPECT_EQ(reader.field(c), records[r][c]) << d << " step " << step << " record " << r << " field " << c;
        }
      }
      auto bad = reader.next();
      ASSERT_FALSE(bad) << d << " step " << step;
      EXPECT_EQ(bad.error(), want_error) << d << " step " << step;
    }
  }
}

std::string csv_of(const core::Worksheet& s) {
  std::string out;
  write_sheet_csv(s, out, kCsvWriteOptions);
  return out;
}

TEST(CsvExport, UsedRangeRowsAndQuoting) {
  core::Worksheet s("S");
  EXPECT_EQ(csv_of(s), "");
  (void)s.set_cell_value(2, 2, CellValue::number(0.1));
  (void)s.set_cell_value(4, 3, core::text_from_str("a,b"));
  EXPECT_EQ(csv_of(s), "0.1,\r\n,\r\n,\"a,b\"\r\n");

  core::Worksheet t("T");
  (void)t.set_cell_value(0, 0, core::text_from_str("say \"hi\""));
  (void)t.set_cell_value(2, 0, core::text_from_str("x\ny"));
  (void)t.set_cell_value(3, 0, CellValue::number(1.0 / 3));
  (void)t.set_cell_value(4, 0, CellValue::number(1e21));
  (void)t.set_cell_value(5, 0, CellValue::boolean(true));
  (void)t.set_cell_value(6, 0, CellValue::error(core::CellError::Div0));
  (void)t.set_cell_value(7, 0, core::text_from_str(" lead"));
  EXPECT_EQ(csv_of(t),
            "\"say \"\"hi\"\"\"\r\n\"\"\r\n\"x\ny\"\r\n0.3333333333333333\r\n1000000000000000000000\r\nTRUE\r\n"
            "#DIV/0!\r\n lead\r\n");
  // LF line ends when the second option is clear.
  std::string lf;
  write_sheet_csv(t, lf, CsvOptions{false, false, ';', '\''});
  EXPECT_EQ(lf.substr(0, 12), "say \"hi\"\n''\n");
}

TEST(CsvExport, RoundTripsThroughImport) {
  core::Worksheet s("S");
  const char* texts[] = {"plain", "a,b", "q\"q", "multi\r\nline", "", "ünïcödé €"};
  for (int i = 0; i < 6; ++i) {
    (void)s.set_cell_value(0, i, core::text_from_str(std::string(1, 'h') += std::to_string(i)));
    (void)s.set_cell_value(1, i, core::text_from_str(texts[i]));
    (void)s.set_cell_value(2, i, CellValue::number(i * 1.25 - 3));
  }
  const std::string text = csv_of(s);
  auto back = read(text, CsvOptions{true, false, ',', '"'});
  ASSERT_TRUE(back);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(core::cell_value_to_text(back->get_cell(1, i)), texts[i]);
    EXPECT_EQ(core::cell_value_to_text(back->get_cell(2, i)), core::cell_value_to_text(s.get_cell(2, i)));
  }
}

TEST(CsvExport, SizeIsWorkedOutAsWritten) {
  // The size a save checks before writing is the text it writes, in each
  // dialect: quoting and doubled quotes, empty records of one column,
  // runs of rich text, texts many cells share, rows without cells.
  std::vector<core::Worksheet> sheets;
  core::Worksheet& mixed = sheets.emplace_back("Mixed");
  (void)mixed.set_cell_value(2, 2, CellValue::number(0.1));
  (void)mixed.set_cell_value(4, 3, core::text_from_str("a,b"));
  (void)mixed.set_cell_value(9, 5, core::text_from_str("q\"q;'x\r\ny"));
  (void)mixed.set_cell_value(9, 2, CellValue::boolean(false));
  (void)mixed.set_cell_value(9, 4, CellValue::error(core::CellError::Na));
  core::Worksheet& column = sheets.emplace_back("Column");
  (void)column.set_cell_value(0, 0, core::text_from_str("top"));
  (void)column.set_cell_value(3, 0, core::text_from_str(""));
  (void)column.set_cell_value(6, 0, CellValue::rich_text({{"two ", std::nullopt}, {"\"runs\"", std::nullopt}}));
  core::Worksheet& shared = sheets.emplace_back("Shared");
  const CellValue text = core::text_from_str(std::string(5000, 'x') + ",\"");
  for (std::uint32_t r = 0; r < 300; ++r) (void)shared.set_cell_value(r, r % 3, text);
  for (const CsvOptions& options : {kCsvWriteOptions, CsvOptions{false, false, ';', '\''}}) {
    for (const core::Worksheet& sheet : sheets) {
      std::string out;
      write_sheet_csv(sheet, out, options);
      EXPECT_EQ(csv_text_size(sheet, {}, options), out.size()) << sheet.name << " " << options.delimiter;
      EXPECT_GE(csv_text_bound(sheet, {}, options), out.size()) << sheet.name << " " << options.delimiter;
    }
  }
  EXPECT_EQ(csv_text_size(core::Worksheet("Empty"), {}, kCsvWriteOptions), 0u);
  EXPECT_EQ(csv_text_bound(core::Worksheet("Empty"), {}, kCsvWriteOptions), 0u);
}

TEST(CsvExport, BoundHoldsForNumbersOfEveryExponent) {
  // The bound a save checks instead of formatting every number: never
  // below the text of any double, whatever its exponent (subnormals, the
  // largest, whole numbers, zeros of both signs), alone in its record so
  // that no other field hides a shortfall; a number-delimited dialect
  // quotes every number.
  std::vector<double> numbers = {0.0, -0.0, 5e-324, -2.2250738585072009e-308, 2.2250738585072014e-308,
                                 1.7976931348623157e308, -9007199254740991.0, 9007199254740992.0, 1e21, 1e-7,
                                 0.1, -123.456, 9.999999999999999e22, 1e-300};
  std::uint64_t bits = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 4096; ++i) {
    bits = bits * 6364136223846793005ull + 1442695040888963407ull;
    const double x = std::bit_cast<double>(bits);
    if (std::isfinite(x)) numbers.push_back(x);
  }
  for (int e = -1074; e <= 1023; ++e) numbers.push_back(std::ldexp(-0.7777777777777777, e));
  for (const CsvOptions& options : {kCsvWriteOptions, CsvOptions{false, false, '.', '"'}}) {
    for (const double x : numbers) {
      core::Worksheet sheet("Numbers");
      (void)sheet.set_cell_value(0, 0, CellValue::number(x));
      std::string out;
      write_sheet_csv(sheet, out, options);
      ASSERT_GE(csv_text_bound(sheet, {}, options), out.size()) << out;
    }
  }
}

TEST(CsvExport, FileSaveReplacesOnlyWhenComplete) {
  char dir_tmpl[] = "/tmp/tabvell_csv_XXXXXX";
  ASSERT_TRUE(mkdtemp(dir_tmpl));
  const std::string dir = dir_tmpl;
  const std::string path = dir + "/out.csv";
  core::Worksheet s("S");
  (void)s.set_cell_value(0, 0, CellValue::number(7));
  ASSERT_TRUE(write_sheet_csv(s, path, kCsvWriteOptions));
  auto bytes = read_file_bytes(path);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, "7\r\n");
  // An empty sheet still creates (empties) the file.
  ASSERT_TRUE(write_sheet_csv(core::Worksheet("E"), path, kCsvWriteOptions));
  EXPECT_EQ(*read_file_bytes(path), "");
  // A target in a missing folder fails with the system's text; nothing is left behind.
  auto bad = write_sheet_csv(s, dir + "/missing/x.csv", kCsvWriteOptions);
  ASSERT_FALSE(bad);
  EXPECT_EQ(csv_error_display(bad.error()), "IO error: No such file or directory (os error 2)");
  auto wb = open_csv_path(dir + "/nope.csv");
  ASSERT_FALSE(wb);
  EXPECT_EQ(wb.error().display(), "IO error: No such file or directory (os error 2)");
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

TEST(CsvImport, OpenPathReadsTheWholeFileAsTheTextWould) {
  // Files streamed, read whole at once, and read whole in regions side by
  // side (records across the regions' bounds, a size no multiple of them):
  // every cell as the text itself gives it.
  for (const std::size_t bytes : {std::size_t{8}, std::size_t{3} << 19, (std::size_t{5} << 20) + 77}) {
    std::string text = "x,y,z\n";
    for (std::uint32_t r = 0; text.size() < bytes; ++r) {
      text += std::to_string(r) + "," + std::to_string(r * 0.25) + ",label " + std::to_string(r % 7) + "\n";
    }
    char name[] = "/tmp/tabvell_csv_XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(write_all(fd, text));
    close(fd);
    auto wb = open_csv_path(name);
    std::remove(name);
    ASSERT_TRUE(wb);
    ASSERT_EQ(wb->worksheet_count(), 1u);
    auto expected = read_csv_string(text);
    ASSERT_TRUE(expected);
    const core::Worksheet& got = *wb->worksheet(0);
    ASSERT_EQ(got.cells().cell_count(), expected->cells().cell_count()) << bytes;
    std::size_t differing = 0;
    const std::uint32_t rows = static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n'));
    for (std::uint32_t r = 0; r < rows; ++r) {
      for (std::uint16_t c = 0; c < 3; ++c) differing += !(got.get_cell(r, c) == expected->get_cell(r, c));
    }
    EXPECT_EQ(differing, 0u) << bytes;
  }
}

}  // namespace
}  // namespace tabvell::io

namespace tabvell::io {
namespace {

// A source that hides that its bytes are in memory, so the import takes the
// sequential reader.
struct Streamed final : ByteSource {
  explicit Streamed(std::string_view d) : inner(d) {}
  Result<std::size_t, std::string> read(char* out, std::size_t n) override { return inner.read(out, n); }
  BufferSource inner;
};

std::string sheet_dump(const core::Worksheet& s) {
  std::string out;
  s.cells().for_each_cell([&](std::uint32_t r, std::uint16_t c, const CellValue& v, std::uint32_t) {
    out += std::to_string(r) + ":" + std::to_string(c) + "=" + show(v) + "|";
  });
  return out;
}

// The text read in pieces (it is in memory) and by the sequential reader
// (it is not) gives the same cells, or the same error.
void expect_pieces_read_alike(const std::string& text, const CsvOptions& options, const std::string& name) {
  BufferSource in_memory(text);
  Streamed streamed(text);
  auto a = read_csv_sheet(in_memory, options);
  auto b = read_csv_sheet(streamed, options);
  ASSERT_EQ(bool(a), bool(b)) << name;
  if (a) {
    EXPECT_EQ(sheet_dump(*a), sheet_dump(*b)) << name;
    EXPECT_EQ(a->used_range(), b->used_range()) << name;
  } else {
    EXPECT_EQ(csv_error_display(a.error()), csv_error_display(b.error())) << name;
  }
}

// Large texts are read in pieces at once; whatever the text, the result (or
// the error) must be what the sequential reader gives.
TEST(CsvImport, LargeInputsReadInPiecesLikeTheSequentialReader) {
  std::string base = "\xEF\xBB\xBFid,text,flag,amount\r\n";
  for (int i = 0; i < 40000; ++i) {
    base += std::to_string(i);
    base += i % 5 == 0 ? ",\"quoted, with\nline break " : ",plain ";
    base += std::to_string(i % 97);
    base += i % 5 == 0 ? "\"" : "";
    base += i % 3 == 0 ? ",TRUE," : ",,";
    base += std::to_string(i * 0.25);
    base += i % 11 == 0 ? "\n\n" : "\r\n";
  }
  const std::size_t mid = base.find('\n', base.size() / 2) + 1;
  std::vector<std::pair<const char*, std::string>> cases = {
      {"valid", base},
      {"no final line end", base.substr(0, base.size() - 2)},
      {"unequal count late", base.substr(0, mid) + "1,2\n" + base.substr(mid)},
      {"invalid UTF-8 late", base.substr(0, mid) + "1,\xFF,x,2\n" + base.substr(mid)},
      // A quote inside an unquoted field is text: it upsets the cutting, not the result.
      {"stray quote", base.substr(0, mid) + "1,a\"b,c,2\n" + base.substr(mid)},
      {"open quote to the end", base.substr(0, mid) + "1,\"never closed,x,2\n" + base.substr(mid)},
  };
  for (const CsvOptions options : {CsvOptions{}, CsvOptions{false, false, ',', '"'}}) {
    for (const auto& [name, text] : cases) expect_pieces_read_alike(text, options, name);
  }
  BufferSource valid(base);
  auto sheet = read_csv_sheet(valid, {});
  ASSERT_TRUE(sheet);
  EXPECT_EQ(show(sheet->get_cell(0, 0)), "t:id");
  EXPECT_EQ(show(sheet->get_cell(1, 1)), "t:quoted, with\nline break 0");
  EXPECT_EQ(show(sheet->get_cell(40000, 3)), "n:9999.75");
}

// Records of numbers are read field by field where they lie, each number's
// end found as it is read: whatever a field holds (numbers of every form,
// near misses, spaces, words, texts past ASCII), whatever ends the lines
// and whichever byte parts the fields (one a number may hold among them),
// the cells, or the error, are the sequential reader's.
TEST(CsvImport, NumberRecordsReadInPiecesLikeTheSequentialReader) {
  const char* forms[] = {"12",   "-3.5", "+.5",  "7.",    "1e5", "12abc", " 7 ", "",  "TRUE", "x",
                         "1.5.2", "-",   "0.30000000000000004", "12345678901234567890", ("\xC2\xA0" "5"),
                         "caf\xC3\xA9", "-0", "9007199254740993", "4.9e-324", "00012"};
  const std::size_t count = sizeof forms / sizeof forms[0];
  for (const char delimiter : {',', '\t', '.'}) {
    for (const char* line_end : {"\n", "\r\n", "\r"}) {
      std::string text = "a,b,c,d,e";
      for (char& c : text) c = c == ',' ? delimiter : c;
      text += line_end;
      for (std::size_t r = 0; text.size() < (std::size_t{9} << 17); ++r) {
        for (std::size_t f = 0; f < 5; ++f) {
          if (f != 0) text += delimiter;
          text += forms[(r * 7 + f * 3 + r / count) % count];
        }
        text += line_end;
      }
      const std::size_t mid = text.find(line_end, text.size() / 2) + std::strlen(line_end);
      const std::string extra = std::string("1") + delimiter + "2" + delimiter + "3" + delimiter + "4" + delimiter +
                                "5" + delimiter + "6" + line_end;
      for (const std::string& input : {text, text.substr(0, mid) + extra + text.substr(mid)}) {
        expect_pieces_read_alike(input, CsvOptions{true, true, delimiter, '"'},
                                 std::string("delimiter ") + delimiter + ", line end " +
                                     (line_end[0] == '\n' ? "LF" : line_end[1] ? "CR LF" : "CR") +
                                     (input.size() == text.size() ? "" : ", a record too long"));
      }
    }
  }
}

// Texts met once and texts met again, more of each than the reader
// remembers, in and out of pieces: every cell holds its own text.
TEST(CsvImport, ManyDistinctAndRepeatedTextsKeepTheirValues) {
  auto label = [](int i) { return "label " + std::to_string((i * 7) % 3001); };
  auto id = [](int i) { return "id-" + std::to_string(i * 7919 % 100003); };
  std::string text = "a,b,c\n";
  constexpr int kRows = 60000;
  for (int i = 0; i < kRows; ++i) text += id(i) + "," + label(i) + ",\"" + label(i + 1) + ", x\"\n";
  for (const std::size_t size : {text.size(), text.find('\n', 600000) + 1}) {
    auto sheet = read(text.substr(0, size));
    ASSERT_TRUE(sheet);
    const auto rows = static_cast<int>(sheet->used_range()->end.row);
    ASSERT_GT(rows, 10000);
    for (int i = 0; i < rows; ++i) {
      ASSERT_EQ(show(sheet->get_cell(i + 1, 0)), "t:" + id(i)) << i;
      ASSERT_EQ(show(sheet->get_cell(i + 1, 1)), "t:" + label(i)) << i;
      ASSERT_EQ(show(sheet->get_cell(i + 1, 2)), "t:" + label(i + 1) + ", x") << i;
    }
  }
}

}  // namespace
}  // namespace tabvell::io
