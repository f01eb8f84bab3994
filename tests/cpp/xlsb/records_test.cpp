#include "xlsb/records/records.h"

#include <gtest/gtest.h>

#include "base/log.h"
#include "xlsb_fixture.h"

namespace tabvell::xlsb {
namespace {

using test::hex;

TEST(RecordReader, HeadersInSevenBitGroups) {
  struct Case {
    const char* bytes;
    std::uint16_t type;
    std::uint32_t size;
  };
  // Type groups (bit 7 of the second type byte ignored), size groups (bit 7
  // of a fourth size byte ignored: the next byte is payload).
  const Case cases[] = {
      {"00 00", 0, 0},       {"7F 00", 127, 0},        {"80 01 00", 128, 0},      {"93 01 00", 147, 0},
      {"FF 7F 00", 16383, 0}, {"80 81 00", 128, 0},    {"01 7F", 1, 127},          {"01 80 01", 1, 128},
  };
  for (const Case& c : cases) {
    const std::string head = hex(c.bytes);
    const std::string data = head + std::string(c.size, 'x');
    RecordReader r(ByteView(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
    auto rec = r.next();
    ASSERT_TRUE(rec) << c.bytes;
    EXPECT_EQ(rec->type, c.type) << c.bytes;
    EXPECT_EQ(rec->size, c.size) << c.bytes;
    EXPECT_EQ(r.payload().size(), c.size);
  }
  // Four size bytes with bit 7 set on the last: 2,097,152 is claimed, the
  // stream ends long before it, and nothing near that size is allocated.
  const std::string claim = hex("01 80 80 80 81 41 42");
  RecordReader r(ByteView(reinterpret_cast<const std::uint8_t*>(claim.data()), claim.size()));
  auto rec = r.next();
  ASSERT_FALSE(rec);
  EXPECT_EQ(rec.error().kind(), XlsbError::Kind::Io);
}

TEST(RecordReader, EndsOfAStream) {
  struct Case {
    const char* bytes;
    XlsbError::Kind kind;
  };
  const Case cases[] = {
      {"", XlsbError::Kind::Parse},           // empty
      {"03 00 80", XlsbError::Kind::Parse},   // after a whole record, between the two type bytes
      {"05", XlsbError::Kind::Io},            // inside the size
      {"05 04 01 02", XlsbError::Kind::Io},   // inside the payload
  };
  for (const Case& c : cases) {
    const std::string data = hex(c.bytes);
    RecordReader r(ByteView(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
    XlsbResult<Biff12Record> last = r.next();
    while (last) last = r.next();
    EXPECT_EQ(last.error().kind(), c.kind) << c.bytes;
    if (c.kind == XlsbError::Kind::Parse) {
      EXPECT_EQ(last.error().display(), "Parse error: unexpected end of BIFF12 stream");
    }
    EXPECT_FALSE(r.next());  // nothing is read after a failure
  }
}

TEST(RecordReader, SeeksPastFutureRecordBlocks) {
  // The item inside the 35..36 block is not the one found.
  const std::string data = test::rec(19, "in") + test::rec(35) + test::rec(19, "no") + test::rec(36) +
                           test::rec(19, "yes");
  RecordReader r(ByteView(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
  const SkippedBlock blocks[] = {{35, 36}};
  ASSERT_EQ(*skip_to_record(r, 19, blocks), 2u);
  ASSERT_EQ(*skip_to_record(r, 19, blocks), 3u);
  EXPECT_EQ(std::string(r.payload().begin(), r.payload().end()), "yes");
  EXPECT_FALSE(skip_to_record(r, 19, blocks));
}

TEST(WideStrings, ReadsAndRepairs) {
  auto sink = std::make_shared<MemoryLogSink>();
  set_log_sink(sink);
  struct Case {
    const char* bytes;
    const char* text;      // null: fails with `error`
    std::size_t consumed;
    const char* error;
  };
  const Case cases[] = {
      {"01 00 00 00 41 00", "A", 6, nullptr},
      {"00 00 00 00", "", 4, nullptr},
      {"02 00 00 00 41 00 42", nullptr, 0, "Parse error: wide_str: need 4 bytes but only 3 available"},
      {"01 00 00", nullptr, 0, "Parse error: wide_str: buffer too short for length"},
      {"FF FF FF FF", nullptr, 0, "Parse error: wide_str: need 8589934590 bytes but only 0 available"},
      {"02 00 00 00 00 D8 41 00", "\xEF\xBF\xBD" "A", 8, nullptr},    // a lone high surrogate
      {"02 00 00 00 FF FE 41 00", "\xEF\xBB\xBF" "A", 8, nullptr},    // U+FEFF is a unit like any other
      {"02 00 00 00 3D D8 00 DE", "\xF0\x9F\x98\x80", 8, nullptr},  // a pair
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> data = test::bytes_of(hex(c.bytes));
    auto read = read_wide_string(data, 0);
    if (c.text) {
      ASSERT_TRUE(read) << c.bytes;
      EXPECT_EQ(read->first, c.text);
      EXPECT_EQ(read->second, c.consumed);
    } else {
      ASSERT_FALSE(read) << c.bytes;
      EXPECT_EQ(read.error().display(), c.error);
    }
  }
  clear_log_sink();
  const auto records = sink->records();
  ASSERT_EQ(records.size(), 1u);  // the lone surrogate only
  EXPECT_EQ(records[0].target, "tabvell_xlsb::biff12::parser");
  EXPECT_EQ(records[0].message, "wide_str: UTF-16LE decoding had errors");

  // A run of nullable strings: null, empty, "A", and nothing left.
  const std::vector<std::uint8_t> run = test::bytes_of(hex("FF FF FF FF 00 00 00 00 01 00 00 00 41 00"));
  std::size_t at = 0;
  const auto texts = read_nullable_wide_strings(run, at, 4);
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_FALSE(texts[0] || texts[1] || texts[3]);
  EXPECT_EQ(texts[2], "A");
  EXPECT_EQ(at, 14u);
}

}  // namespace
}  // namespace tabvell::xlsb
