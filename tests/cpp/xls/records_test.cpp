// The record reader of workbook streams, the BOF header and the check for
// a password-protected globals substream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "biff_fixture.h"
#include "xls/biff/records.h"
#include "../corpus.h"

namespace tabvell::xls {
namespace {

Bytes record(std::uint16_t type, Bytes body) {
  Bytes out;
  out.reserve(4 + body.size());  // also keeps GCC 12 from a false -Wstringop-overread
  put_u16(out, type);
  put_u16(out, static_cast<std::uint16_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(RecordReader, JoinsContinueRecordsAndStopsAtDamage) {
  const Bytes stream = join({record(kRecordBof, {6, 0, 5, 0}), record(kRecordSst, {1, 2, 3}),
                             record(kRecordContinue, {4, 5}), record(kRecordContinue, {}),
                             record(kRecordContinue, {6}), record(0x0031, {7}), record(kRecordContinue, {8})});
  Biff8RecordReader reader(stream);
  auto bof = reader.next();
  ASSERT_TRUE(bof);
  EXPECT_EQ(bof->offset, 0u);
  EXPECT_TRUE(bof->continue_offsets.empty());
  auto sst = reader.next();
  ASSERT_TRUE(sst);
  EXPECT_EQ(sst->type, kRecordSst);
  EXPECT_EQ(Bytes(sst->body.begin(), sst->body.end()), (Bytes{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(sst->continue_offsets, (std::vector<std::uint32_t>{3, 5, 5}));
  auto font = reader.next();
  ASSERT_TRUE(font);
  EXPECT_EQ(Bytes(font->body.begin(), font->body.end()), (Bytes{7, 8}));
  EXPECT_FALSE(reader.next());
  EXPECT_FALSE(reader.truncated());
  EXPECT_EQ(reader.position(), stream.size());

  // A record running past the end ends the walk and says so; a CONTINUE
  // running past the end is left for the next call to find.
  Bytes cut = join({record(0x0031, {1}), record(kRecordContinue, {2, 3})});
  cut.pop_back();
  Biff8RecordReader r2(cut);
  auto first = r2.next();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->continue_offsets.empty());
  EXPECT_FALSE(r2.next());
  EXPECT_TRUE(r2.truncated());
  // A CONTINUE at the start stands alone; trailing bytes short of a header
  // are not a record.
  const auto owned = read_biff8_records(join({record(kRecordContinue, {9}), Bytes{1, 2, 3}}));
  ASSERT_EQ(owned.size(), 1u);
  EXPECT_EQ(owned[0].type, kRecordContinue);
}

TEST(RecordReader, EveryRecordOfTheFiles) {
  // The fixtures and the corpus: the walk covers each stream to its end.
  std::vector<testing::fs::path> files;
  for (const char* f : {"xlwt_formulas.xls", "lo_formulas.xls", "lo_drawings.xls"}) {
    files.push_back(testing::fixture_dir() / f);
  }
  const auto dir = test_corpus::corpus_dir() / "real";
  if (testing::fs::is_directory(dir)) {
    for (const auto& e : testing::fs::directory_iterator(dir)) {
      if (e.path().extension() == ".xls") files.push_back(e.path());
    }
  }
  for (const auto& path : files) {
    const Bytes stream = testing::workbook_stream(testing::read_file(path));
    if (stream.empty()) continue;  // not a compound file (a damaged corpus file)
    Biff8RecordReader reader(stream);
    std::size_t last_end = 0;
    while (auto r = reader.next()) {
      EXPECT_EQ(r->offset, last_end) << path.filename();
      last_end = reader.position();
      if (r->type == kRecordBof) {
        auto bof = parse_bof_record(r->body);
        EXPECT_TRUE(bof) << path.filename();
      }
    }
    if (!reader.truncated()) {
      EXPECT_GE(last_end + 4, stream.size()) << path.filename();
    }
  }
}

// Messages name a record by the table of record types: its number, and its
// name where the table holds the type.
TEST(Biff8Records, NamesOfTheTable) {
  const struct {
    std::uint16_t type;
    const char* name;
  } cases[] = {{0x0809, "BOF"}, {0x0006, "FORMULA"}, {0x00FC, "SST"}, {0x087A, "CF12"}, {0x1033, "BEGIN"},
               {0x0409, "BOF"}, {0x0001, ""},        {0xFFFF, ""}};
  for (const auto& c : cases) EXPECT_EQ(record_type_name(c.type), c.name) << c.type;
  EXPECT_EQ(record_place(0x0203, 62, "sheet 'Data'"), "record 0x0203 NUMBER at offset 62, sheet 'Data'");
  EXPECT_EQ(record_place(0x1234, 8, {}), "record 0x1234 at offset 8");
}

TEST(XlsChecks, BofAndPasswordProtection) {
  auto bof = parse_bof_record(Bytes{0x00, 0x06, 0x10, 0x00, 9, 9});
  ASSERT_TRUE(bof);
  EXPECT_EQ(bof->version, 0x0600);
  EXPECT_EQ(bof->substream, 0x0010);
  EXPECT_EQ(xls_error_display(parse_bof_record(Bytes{0, 6, 5}).error()), "Invalid XLS format: BOF record too short");

  const Bytes globals = record(kRecordBof, {0, 6, 5, 0});
  struct Case {
    Bytes stream;
    std::string expected;  // empty: no error
  };
  const std::vector<Case> cases = {
      {join({globals, record(kRecordFilePass, {1, 0, 1, 0, 1, 0})}),
       "Encrypted XLS file: workbook is password-protected (RC4)"},
      {join({globals, record(0x0031, {1}), record(kRecordFilePass, {0, 0, 1, 2, 3, 4})}),
       "Encrypted XLS file: workbook is password-protected (XOR obfuscation)"},
      {join({globals, record(kRecordFilePass, {0x2A, 0})}),
       "Encrypted XLS file: workbook is password-protected (unknown encryption type 0x2a)"},
      {join({globals, record(kRecordFilePass, {})}), "Encrypted XLS file: workbook is password-protected (unknown)"},
      {join({globals, record(kRecordEof, {}), record(kRecordFilePass, {1, 0})}), ""},
      {globals, ""},
  };
  for (const Case& c : cases) {
    const auto e = password_protected_error(c.stream);
    EXPECT_EQ(e ? xls_error_display(*e) : std::string(), c.expected);
  }
  // The encrypted files of the corpus say so, the plain one does not.
  const auto dir = test_corpus::corpus_dir() / "encrypted";
  TABVELL_SKIP_WITHOUT_CORPUS(dir);
  const auto rc4 = password_protected_error(testing::workbook_stream(testing::read_file(dir / "rc4cryptoapi_password.xls")));
  ASSERT_TRUE(rc4);
  EXPECT_EQ(xls_error_display(*rc4), "Encrypted XLS file: workbook is password-protected (RC4)");
  const auto xor_file =
      password_protected_error(testing::workbook_stream(testing::read_file(dir / "xor_password_123456789012345.xls")));
  ASSERT_TRUE(xor_file);
  EXPECT_EQ(xls_error_display(*xor_file), "Encrypted XLS file: workbook is password-protected (XOR obfuscation)");
  EXPECT_FALSE(password_protected_error(testing::workbook_stream(testing::read_file(dir / "plain.xls"))));
}

TEST(Biff8Records, WritersFrameBodiesAndContinueByByteCount) {
  struct Case {
    std::size_t body;
    std::vector<std::size_t> pieces;
  } cases[] = {{0, {0}}, {8224, {8224}}, {8225, {8224, 1}}, {16448, {8224, 8224}}, {20000, {8224, 8224, 3552}}};
  for (const Case& c : cases) {
    Bytes body(c.body);
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 7);
    Bytes out;
    write_record_with_continue(out, 0x00EC, body);
    std::vector<std::size_t> pieces;
    Bytes joined;
    std::size_t pos = 0;
    while (pos < out.size()) {
      EXPECT_EQ(le16(out.data() + pos), pieces.empty() ? 0x00EC : kRecordContinue);
      const std::size_t n = le16(out.data() + pos + 2);
      pieces.push_back(n);
      joined.insert(joined.end(), out.begin() + pos + 4, out.begin() + pos + 4 + n);
      pos += 4 + n;
    }
    EXPECT_EQ(pieces, c.pieces) << c.body;
    EXPECT_EQ(joined, body);
  }
  Bytes out;
  write_bof_record(out, kSubstreamWorksheet);
  write_eof_record(out);
  EXPECT_EQ(out, (Bytes{0x09, 0x08, 16, 0, 0x00, 0x06, 0x10, 0x00, 0xBB, 0x0D, 0xCC, 0x07, 0, 0, 0, 0, 6, 0, 0, 0,
                        0x0A, 0x00, 0, 0}));
}

}  // namespace
}  // namespace tabvell::xls
