// BIFF8 strings and the shared string table: the encodings case by case,
// the tables xlwt wrote and the corpus holds against xlrd's reading of
// them, and our table written back into an xlwt file and read by xlrd.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "../python_run.h"
#include "base/log.h"
#include "biff_fixture.h"
#include "cfb/builder.h"
#include "xls/biff/records.h"
#include "xls/biff/strings.h"
#include "../corpus.h"

namespace tabvell::xls {
namespace {

// SST body from pieces, with the positions where CONTINUE bodies begin.
struct Sst {
  Bytes body;
  std::vector<std::uint32_t> offsets;

  Sst& header(std::uint32_t total, std::uint32_t unique) {
    put_u32(body, total);
    put_u32(body, unique);
    return *this;
  }
  Sst& bytes(std::initializer_list<std::uint8_t> b) {
    body.insert(body.end(), b);
    return *this;
  }
  Sst& text(std::string_view s) {
    body.insert(body.end(), s.begin(), s.end());
    return *this;
  }
  Sst& boundary() {
    offsets.push_back(static_cast<std::uint32_t>(body.size()));
    return *this;
  }
};

class Captured : public LogSink {
 public:
  void write(const LogRecord& r) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines.push_back(std::string(r.target) + ": " + std::string(r.message));
  }
  std::vector<std::string> lines;

 private:
  std::mutex mutex_;
};

struct LogCapture {
  std::shared_ptr<Captured> sink = std::make_shared<Captured>();
  LogCapture() { set_log_sink(sink); }
  ~LogCapture() { clear_log_sink(); }
};

std::vector<std::string> texts(const std::vector<SstEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.text);
  return out;
}

TEST(SharedStrings, AcrossContinueRecords) {
  struct Case {
    const char* what;
    Sst sst;
    std::vector<std::string> expected;
  };
  std::vector<Case> cases;
  cases.push_back({"16-bit string split after 3 characters, going on in 8-bit",
                   Sst().header(1, 1).bytes({5, 0, 1, 'a', 0, 'b', 0, 'c', 0}).boundary().bytes({0x00, 'd', 'e'}),
                   {"abcde"}});
  cases.push_back({"8-bit string split after 2 characters, going on in 16-bit",
                   Sst().header(1, 1).bytes({4, 0, 0, 'a', 'b'}).boundary().bytes({0x01, 0x03, 0x26, 'd', 0}),
                   {"ab\u2603d"}});
  cases.push_back({"header at the very end of the record: the flags of the characters come first",
                   Sst().header(1, 1).bytes({2, 0, 0}).boundary().bytes({0x01, 'x', 0, 'y', 0}), {"xy"}});
  cases.push_back({"16-bit characters with an odd byte before the boundary: the byte is skipped",
                   Sst().header(1, 1).bytes({2, 0, 1, 'a', 0, 0xEE}).boundary().bytes({0x01, 'b', 0}), {"ab"}});
  cases.push_back({"no strings wanted, whatever follows", Sst().header(5, 0).bytes({3, 0, 0}).text("abc"), {}});
  cases.push_back({"8-bit characters are code points U+0000-U+00FF",
                   Sst().header(1, 1).bytes({3, 0, 0, 0xE9, 0xFF, 'A'}), {"\u00e9\u00ffA"}});
  cases.push_back({"a lone surrogate becomes U+FFFD and the next string is read",
                   Sst().header(2, 2).bytes({2, 0, 1, 0x00, 0xD8, 'x', 0}).bytes({1, 0, 0, 'z'}),
                   {"\xef\xbf\xbdx", "z"}});
  cases.push_back({"phonetic block and runs are skipped where they stand",
                   Sst().header(2, 2).bytes({2, 0, 0x0C, 1, 0, 3, 0, 0, 0}).text("hi").bytes({0, 0, 5, 0, 9, 9, 9})
                       .bytes({1, 0, 0, 'k'}),
                   {"hi", "k"}});
  for (const Case& c : cases) {
    auto r = parse_sst(c.sst.body, c.sst.offsets);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(texts(*r), c.expected) << c.what;
  }
}

TEST(SharedStrings, DamageEndsTheTableWithAWarning) {
  EXPECT_EQ(xls_error_display(parse_sst(Bytes(6, 0), {}).error()), "Parse error: unexpected end of data reading u32");
  struct Case {
    Sst sst;
    std::vector<std::string> expected;
    std::string warning;  // empty: none
  };
  std::vector<Case> cases;
  cases.push_back({Sst().header(3, 3).bytes({1, 0, 0, 'a', 1, 0, 0, 'b'}), {"a", "b"},
                   "SST parse error at string 2/3: Parse error: unexpected end of data reading u16"});
  cases.push_back({Sst().header(2, 2).bytes({4, 0, 0, 'a', 'b'}), {},
                   "SST parse error at string 0/2: Parse error: SST string truncated at CONTINUE boundary"});
  cases.push_back({Sst().header(2, 2).bytes({1, 0, 0x08, 2, 0, 'a', 0, 0, 7, 0, 1}), {"a"},
                   "SST parse error at string 1/2: Parse error: unexpected end of data reading u16"});
  // A count of strings no file could hold is no reason to reserve room.
  cases.push_back({Sst().header(0xFFFFFFFF, 0xFFFFFFFF).bytes({1, 0, 0, 'a'}), {"a"},
                   "SST parse error at string 1/4294967295: Parse error: unexpected end of data reading u16"});
  for (const Case& c : cases) {
    LogCapture log;
    auto r = parse_sst(c.sst.body, c.sst.offsets);
    ASSERT_TRUE(r);
    EXPECT_EQ(texts(*r), c.expected);
    ASSERT_EQ(log.sink->lines.size(), 1u);
    EXPECT_EQ(log.sink->lines[0], "tabvell_xls::biff::strings: " + c.warning);
  }
  // The runs cut off by the end are kept as far as they were read.
  auto r = parse_sst(Sst().header(1, 1).bytes({1, 0, 0x08, 3, 0, 'a', 0, 0, 7, 0, 1, 0}).body, {});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].runs, (std::vector<SstRun>{{0, 7}}));
}

TEST(XlStrings, ReadingAndWriting) {
  Bytes body = {0, 0, 'a', 0, 'b', 0, 'c'};
  ByteCursor c(body, 1);
  auto r = read_xl_string_chars(c, 4, 1);
  EXPECT_EQ(xls_error_display(r.error()), "Parse error: string data too short: need 8 bytes at offset 1, have 6");
  const Bytes lone = {0x00, 0xDC};
  ByteCursor l(lone);
  EXPECT_EQ(xls_error_display(read_xl_string_chars(l, 1, 1).error()),
            "Parse error: invalid UTF-16 string: invalid utf-16: lone surrogate found");

  // The rich-extended form: runs and phonetic data skipped.
  Bytes rich = {2, 0, 0x0D, 1, 0, 4, 0, 0, 0, 'x', 0, 'y', 0, 1, 2, 3, 4, 9, 9, 9, 9, 0xAA};
  ByteCursor rc(rich);
  auto text = read_rich_extended_string(rc);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "xy");
  EXPECT_EQ(rc.pos(), rich.size() - 1);
  for (const auto& [bytes, message] : std::vector<std::pair<Bytes, std::string>>{
           {{1}, "unexpected end of data at offset 0, need 2 bytes"},
           {{1, 0}, "unexpected end of data at offset 2, need 1 byte"},
           {{1, 0, 0x04, 0}, "unexpected end of data at offset 3, need 4 bytes"}}) {
    ByteCursor bc(bytes);
    EXPECT_EQ(xls_error_display(read_rich_extended_string(bc).error()), "Parse error: " + message);
  }

  Bytes out = {0xAB};
  ASSERT_TRUE(write_short_xl_unicode_string(out, "caf\u00e9"));
  EXPECT_EQ(out, (Bytes{0xAB, 4, 0, 'c', 'a', 'f', 0xE9}));
  out.clear();
  ASSERT_TRUE(write_short_xl_unicode_string(out, "\u2603\U0001F600"));
  EXPECT_EQ(out, (Bytes{3, 1, 0x03, 0x26, 0x3D, 0xD8, 0x00, 0xDE}));
  out = {1, 2};
  const std::string long_text(256, 'x');
  auto refused = write_short_xl_unicode_string(out, long_text);
  ASSERT_FALSE(refused);
  EXPECT_EQ(xls_error_display(refused.error()),
            "Invalid XLS format: short string '" + long_text + "' exceeds 255-char ShortXLUnicodeString limit");
  EXPECT_EQ(out, (Bytes{1, 2}));
}

// Reads back records as the stream holds them.
std::vector<SstEntry> read_back(const Bytes& records) {
  Biff8RecordReader reader(records);
  auto r = reader.next();
  EXPECT_TRUE(r && r->type == kRecordSst);
  if (!r) return {};
  auto entries = parse_sst(r->body, r->continue_offsets);
  EXPECT_TRUE(entries);
  EXPECT_FALSE(reader.next());
  return entries ? *entries : std::vector<SstEntry>{};
}

std::vector<SstEntry> xlwt_entries() {
  std::vector<SstEntry> out;
  for (const auto& row : testing::read_tsv(testing::fixture_dir() / "xlwt_strings.tsv")) {
    SstEntry e{row[1], {}};
    std::istringstream runs(row.size() > 2 ? row[2] : "");
    std::string run;
    while (runs >> run) {
      const auto colon = run.find(':');
      e.runs.push_back({static_cast<std::uint16_t>(std::stoi(run.substr(0, colon))),
                        static_cast<std::uint16_t>(std::stoi(run.substr(colon + 1)))});
    }
    out.push_back(std::move(e));
  }
  return out;
}

TEST(SharedStrings, XlwtTableAsXlrdReadsIt) {
  const auto f = testing::read_biff_file(testing::read_file(testing::fixture_dir() / "xlwt_formulas.xls"));
  Biff8RecordReader reader(f.stream);
  std::vector<SstEntry> ours;
  std::size_t continues = 0;
  while (auto r = reader.next()) {
    if (r->type != kRecordSst) continue;
    continues = r->continue_offsets.size();
    auto parsed = parse_sst(r->body, r->continue_offsets);
    ASSERT_TRUE(parsed);
    ours = *parsed;
    break;
  }
  EXPECT_GE(continues, 3u);  // the long strings cross record boundaries
  EXPECT_EQ(ours, xlwt_entries());
}

TEST(SharedStrings, WrittenTablesReadBack) {
  std::vector<SstEntry> entries = xlwt_entries();
  entries.push_back({std::string(70000, 'q'), {}});          // beyond one string's limit
  auto refused = write_sst_records(entries, 1);
  EXPECT_FALSE(refused);
  entries.pop_back();
  // Strings whose headers, characters and runs meet every record boundary.
  for (std::size_t pad = 0; pad < 12; ++pad) {
    entries.push_back({std::string(8224 - 8 - 3 - pad, 'p'), {}});
    entries.push_back({"\u00e9\u65e5" + std::string(pad, 'r'), {{0, 1}, {1, 2}, {2, 3}}});
  }
  entries.push_back({"", {}});
  entries.push_back({"", {{0, 4}}});
  auto records = write_sst_records(entries, 12345);
  ASSERT_TRUE(records) << xls_error_display(records.error());
  Biff8RecordReader reader(*records);
  while (auto r = reader.next()) {
    for (std::size_t i = 0; i <= r->continue_offsets.size(); ++i) {
      const std::size_t from = i == 0 ? 0 : r->continue_offsets[i - 1];
      const std::size_t to = i < r->continue_offsets.size() ? r->continue_offsets[i] : r->body.size();
      EXPECT_LE(to - from, kMaxRecordBody);
    }
  }
  EXPECT_EQ(read_back(*records), entries);
  EXPECT_EQ(le32(records->data() + 4), 12345u);
}

TEST(SharedStrings, XlrdReadsTheTablesWeWrite) {
  // Our table in place of xlwt's in its own file: xlrd then reads the
  // strings of every cell through it.
  const Bytes file = testing::read_file(testing::fixture_dir() / "xlwt_formulas.xls");
  const Bytes stream = testing::workbook_stream(file);
  const std::vector<SstEntry> entries = xlwt_entries();
  auto sst = write_sst_records(entries, static_cast<std::uint32_t>(entries.size()));
  ASSERT_TRUE(sst);
  Bytes out;
  std::size_t old_start = 0, old_end = 0;
  Biff8RecordReader reader(stream);
  while (auto r = reader.next()) {
    if (r->type == kRecordSst) {
      old_start = r->offset;
      old_end = reader.position();
      break;
    }
  }
  ASSERT_LT(old_start, old_end);
  out.insert(out.end(), stream.begin(), stream.begin() + old_start);
  out.insert(out.end(), sst->begin(), sst->end());
  out.insert(out.end(), stream.begin() + old_end, stream.end());
  // The sheets moved by the difference.
  const std::int64_t delta = static_cast<std::int64_t>(sst->size()) - static_cast<std::int64_t>(old_end - old_start);
  Biff8RecordReader walk(out);
  while (auto r = walk.next()) {
    if (r->type == 0x0085) {
      const std::size_t at = r->offset + 4;
      const std::uint32_t moved = static_cast<std::uint32_t>(le32(out.data() + at) + delta);
      for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(moved >> (8 * i));
    }
    if (r->type == kRecordEof) break;
  }
  cfb::CfbBuilder b;
  ASSERT_TRUE(cfb::cfb_add_stream(b, "/Workbook", out));
  auto built = cfb::cfb_build(std::move(b));
  ASSERT_TRUE(built);
  const testing::fs::path path =
      testing::fs::temp_directory_path() / ("tabvell_sst_" + std::to_string(::getpid()) + ".xls");
  {
    std::ofstream o(path, std::ios::binary);
    o.write(reinterpret_cast<const char*>(built->data()), static_cast<std::streamsize>(built->size()));
  }
  const auto run = test::run_python("xls/xlrd_strings.py", path.string());
  testing::fs::remove(path);
  if (run.status == 77) GTEST_SKIP() << "xlrd missing";
  ASSERT_EQ(run.status, 0) << run.out;
  std::istringstream lines(run.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, path.filename().string() + "\t" + std::to_string(entries.size()));
  std::ifstream expected(testing::fixture_dir() / "xlwt_strings.tsv");
  std::string want;
  std::getline(expected, want);  // comment
  while (std::getline(expected, want)) {
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, want);
  }
}

TEST(SharedStrings, CorpusTablesAsXlrdReadsThem) {
  const auto dir = test_corpus::corpus_dir() / "real";
  TABVELL_SKIP_WITHOUT_CORPUS(dir);
  std::string args;
  for (const auto& entry : testing::fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".xls") args += entry.path().string() + " ";
  }
  const auto run = test::run_python("xls/xlrd_strings.py", args);
  if (run.status == 77) GTEST_SKIP() << "xlrd missing";
  ASSERT_EQ(run.status, 0) << run.out;
  // xlrd's strings per file.
  std::map<std::string, std::vector<std::string>> theirs;
  std::string current;
  std::istringstream lines(run.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t')) fields.push_back(field);
    if (fields.size() >= 2 && fields[0].size() > 4 && fields[0].substr(fields[0].size() - 4) == ".xls") {
      current = fields[1] == "error" ? std::string() : fields[0];
      if (!current.empty()) theirs[current];
    } else if (!current.empty() && !fields.empty() && !fields[0].empty() &&
               fields[0].find_first_not_of("0123456789") == std::string::npos) {
      const std::string text = fields.size() > 1 ? testing::unescape_tsv(fields[1]) : std::string();
      theirs[current].push_back(text);
    }
  }
  std::size_t compared = 0;
  for (const auto& [file, strings] : theirs) {
    const Bytes stream = testing::workbook_stream(testing::read_file(dir / file));
    Biff8RecordReader reader(stream);
    std::vector<std::string> ours;
    while (auto r = reader.next()) {
      if (r->type != kRecordSst) continue;
      auto parsed = parse_sst(r->body, r->continue_offsets);
      ASSERT_TRUE(parsed) << file;
      ours = texts(*parsed);
      break;
    }
    if (strings.empty() && !ours.empty()) continue;  // BIFF5 files and others xlrd reads without a table
    EXPECT_EQ(ours, strings) << file;
    compared += ours.size();
  }
  EXPECT_GT(compared, 500u);
}

TEST(SharedStrings, RecordBoundariesNeverCutASurrogatePair) {
  // Wide strings whose characters reach a record's end at every parity: a
  // character outside the BMP is never split, since readers decode each
  // record's piece alone.
  for (std::size_t pad = 0; pad < 4; ++pad) {
    std::string text(pad, 'a');
    for (int i = 0; i < 5000; ++i) text += "\U0001F600";
    std::vector<SstEntry> entries = {{std::string(8224 - 8 - 3 - 100, 'p'), {}}, {text, {}}};
    auto records = write_sst_records(entries, 2);
    ASSERT_TRUE(records);
    Biff8RecordReader reader(*records);
    auto r = reader.next();
    ASSERT_TRUE(r);
    for (std::size_t i = 0; i < r->continue_offsets.size(); ++i) {
      // The last unit before each boundary is never a high surrogate.
      const std::size_t at = r->continue_offsets[i];
      const std::uint16_t unit = le16(r->body.data() + at - 2);
      EXPECT_FALSE(unit >= 0xD800 && unit <= 0xDBFF) << pad << " " << i;
    }
    EXPECT_EQ(*parse_sst(r->body, r->continue_offsets), entries);
  }
  Bytes out;
  write_continued_string_record(out, 0x0207, "\u00e9" + std::string(9000, 'z'));
  auto records = read_biff8_records(out);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].continue_offsets.size(), 1u);
  EXPECT_EQ(le16(records[0].body.data()), 9001);
  // A refused string leaves nothing behind.
  out = {1, 2, 3};
  std::vector<SstEntry> too_many_runs = {{"x", std::vector<SstRun>(70000)}};
  ASSERT_FALSE(write_sst(out, 1, [&](std::size_t) { return SstEntryView{too_many_runs[0].text, too_many_runs[0].runs}; }, 1));
  EXPECT_EQ(out, (Bytes{1, 2, 3}));
}

}  // namespace
}  // namespace tabvell::xls
