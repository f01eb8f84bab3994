/*
 * Opens damaged and unusual compound files and compares the exact error text or the bytes read.
 * The damage tests overwrite fields in copies of one cached valid file, so their offsets and
 * messages depend on its sector layout, which BaseFileLayout pins down. Damage to the header, FAT
 * or directory chain is caught on opening; damage to one stream's size or chain shows only when
 * that stream is read. The file with 4096-byte sectors is assembled by hand.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cfb_test_util.h"

namespace tabvell::cfb {
namespace {

using testing::Bytes;
using testing::filler;
using testing::open_error;
using testing::put_u16;
using testing::put_u32;

// Root 0, Big 1 (5000 bytes, sectors 4-13), S 2, small 3 (100 bytes in mini
// sectors 0-1). Sector 0 FAT, 1 directory, 2 mini FAT, 3 mini stream.
constexpr std::size_t kFat = 512, kDir = 1024, kMiniFat = 1536;
// Good for ids 0 to 3 in the base file: four 128-byte entries fill its single directory sector.
constexpr std::size_t entry(std::size_t id) { return kDir + 128 * id; }

const Bytes& base_file() {
  // Built once and shared, so a test copies it before patching. 5000 bytes reach the 4096 cutoff
  // and get regular sectors, while 100 bytes go to the mini stream, which gives the tests one
  // stream of each sort.
  static const Bytes file = testing::build({{"/Big", false, filler(5000, 1)}, {"/S", true}, {"/S/small", false, filler(100, 2)}});
  return file;
}

TEST(CfbReader, BaseFileLayout) {
  const Bytes& f = base_file();
  // A 512-byte header and 14 sectors, hence the capacity of 14 sectors or 7168 bytes in the errors
  // below. If the builder's layout changes, this test shows that the hard-coded offsets no longer
  // fit.
  ASSERT_EQ(f.size(), 7680u);
  EXPECT_EQ(testing::u32(f, entry(1) + 116), 4u);
  EXPECT_EQ(testing::u32(f, entry(3) + 116), 0u);
  EXPECT_EQ(testing::u32(f, 60), 2u);
}

TEST(CfbReader, RefusesDamagedHeadersTablesAndChains) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> patch;
    std::string expected;
  };
  // 15 is the smallest count above the capacity of 14 sectors. Byte 76 of the header holds the id
  // of the first FAT sector. kFat + 4 is the FAT entry of sector 1, the directory: the value 1
  // makes it follow itself, and 500 lies beyond the 128 entries of the only FAT sector.
  const std::vector<Case> cases = {
      {"511 bytes", [](Bytes& b) { b.resize(511); }, "file too small for CFB header"},
      {"signature", [](Bytes& b) { b[7] = 0; }, "missing CFB magic signature"},
      {"shift 70", [](Bytes& b) { put_u16(b, 30, 70); }, "invalid sector size shift"},
      {"mini shift 64", [](Bytes& b) { put_u16(b, 32, 64); }, "invalid mini sector size shift"},
      {"shift 10", [](Bytes& b) { put_u16(b, 30, 10); }, "unsupported sector size: 1024"},
      {"mini shift 7", [](Bytes& b) { put_u16(b, 32, 7); }, "unsupported mini sector size: 128"},
      {"FAT count", [](Bytes& b) { put_u32(b, 44, 15); }, "total FAT sectors (15) exceeds file capacity (14 sectors)"},
      {"DIFAT count", [](Bytes& b) { put_u32(b, 72, 15); },
       "total DIFAT sectors (15) exceeds file capacity (14 sectors)"},
      {"mini FAT count", [](Bytes& b) { put_u32(b, 64, 0xFFFFFFFF); },
       "total mini FAT sectors (4294967295) exceeds file capacity (14 sectors)"},
      {"free DIFAT entry", [](Bytes& b) { put_u32(b, 76, kFreeSect); },
       "insufficient DIFAT entries: expected at least 1, got 0"},
      {"marker as FAT sector", [](Bytes& b) { put_u32(b, 76, kEndOfChain); },
       "invalid regular sector id: 0xFFFFFFFE"},
      {"FAT sector past the end", [](Bytes& b) { put_u32(b, 76, 14); }, "sector points outside file bounds"},
      {"no directory", [](Bytes& b) { put_u32(b, 48, kEndOfChain); }, "directory stream too short"},
      {"marker directory start", [](Bytes& b) { put_u32(b, 48, kFatSect); }, "invalid start sector id: 0xFFFFFFFD"},
      {"directory loops", [](Bytes& b) { put_u32(b, kFat + 4, 1); }, "loop detected in FAT chain"},
      {"free sector in chain", [](Bytes& b) { put_u32(b, kFat + 4, kFreeSect); },
       "invalid chain sector id: 0xFFFFFFFF"},
      {"chain past the FAT", [](Bytes& b) { put_u32(b, kFat + 4, 500); }, "FAT index out of range while reading chain"},
      {"odd name length", [](Bytes& b) { put_u16(b, entry(1) + 64, 3); }, "invalid directory name length"},
      {"long name length", [](Bytes& b) { put_u16(b, entry(1) + 64, 66); }, "invalid directory name length"},
      {"root type", [](Bytes& b) { b[entry(0) + 66] = 1; }, "directory entry 0 is not Root Entry"},
      {"mini stream size", [](Bytes& b) { put_u32(b, entry(0) + 120, 1000000); },
       "declared stream size (1000000) exceeds file capacity (7168 bytes)"},
  };
  for (const Case& c : cases) {
    Bytes b = base_file();
    c.patch(b);
    EXPECT_EQ(open_error(b), "invalid CFB format: " + c.expected) << c.what;
  }
}

TEST(CfbReader, CapacityCountsWholeSectorsAfterTheHeader) {
  // 512 bytes: capacity 0. Sector shift 12 on 5000 bytes: padded to 8192,
  // capacity 1.
  Bytes header_only(base_file().begin(), base_file().begin() + 512);
  EXPECT_EQ(open_error(header_only), "invalid CFB format: total FAT sectors (1) exceeds file capacity (0 sectors)");
  Bytes big_sectors(base_file().begin(), base_file().begin() + 5000);
  put_u16(big_sectors, 30, 12);
  // The base file's count of 1 would equal the capacity and pass this check, so it is raised to 2.
  put_u32(big_sectors, 44, 2);
  EXPECT_EQ(open_error(big_sectors), "invalid CFB format: total FAT sectors (2) exceeds file capacity (1 sectors)");
}

TEST(CfbReader, DifatChainIsFollowedForItsDeclaredLengthOnly) {
  // Two FAT sectors declared, one in the header, the DIFAT chain a sector
  // that points at itself: read three times, then the open fails.
  Bytes b = base_file();
  put_u32(b, 44, 2);
  // Sector 4 held the start of Big's data; below it becomes a DIFAT sector with 127 free slots
  // and, at byte 508, its own id as the next one. The header supplies one FAT sector and the three
  // rounds add none, hence 1 of 2. The declared count of 3 ends the walk, so no loop is reported.
  put_u32(b, 68, 4);
  put_u32(b, 72, 3);
  const std::size_t sector4 = 5 * 512;
  for (std::size_t i = 0; i < 127; ++i) put_u32(b, sector4 + 4 * i, kFreeSect);
  put_u32(b, sector4 + 508, 4);
  EXPECT_EQ(open_error(b), "invalid CFB format: insufficient DIFAT entries: expected at least 2, got 1");
}

// A failure to open gets the prefix "open: ", so a stream case cannot pass on an error raised
// before the stream was read.
std::string read_error(const Bytes& bytes, std::string_view path) {
  auto f = read_compound_file(std::span<const std::uint8_t>(bytes));
  if (!f) return "open: " + f.error().display();
  auto s = cfb_read_stream(*f, path);
  return s ? "ok " + std::to_string(s->size()) : s.error().display();
}

TEST(CfbReader, FindsEntriesByCaseInsensitivePath) {
  auto f = read_compound_file(std::span<const std::uint8_t>(base_file()));
  ASSERT_TRUE(f);
  for (const char* path : {"/Big", "/BIG", "big", "//Big", "/s/SMALL", "S//small/"}) {
    EXPECT_TRUE(cfb_has_stream(*f, path)) << path;
  }
  EXPECT_EQ(*cfb_read_stream(*f, "/big"), filler(5000, 1));
  EXPECT_EQ(*cfb_read_stream(*f, "/S/small"), filler(100, 2));
  EXPECT_FALSE(cfb_find_entry(f->entries, "/"));
  EXPECT_FALSE(cfb_find_entry(f->entries, ""));
  EXPECT_FALSE(cfb_find_entry(f->entries, "/Big/x"));  // a stream has no children
  EXPECT_FALSE(cfb_has_stream(*f, "/S"));
  EXPECT_EQ(cfb_read_stream(*f, "/S").error().display(), "invalid CFB format: path is not a stream: /S");
  EXPECT_EQ(cfb_read_stream(*f, "/Nope").error().display(), "invalid CFB format: stream not found: /Nope");

  // Only ASCII letters fold.
  const Bytes umlaut = testing::build({{"/W\xC3\x96rkbook", false, {1}}});
  auto g = read_compound_file(std::span<const std::uint8_t>(umlaut));
  ASSERT_TRUE(g);
  EXPECT_TRUE(cfb_has_stream(*g, "/w\xC3\x96RKBOOK"));
  // The stored name has Ö and the path ö. Lookup keeps them apart, although cfb_compare_names
  // treats ä and Ä as equal.
  EXPECT_FALSE(cfb_has_stream(*g, "/W\xC3\xB6rkbook"));
}

TEST(CfbReader, StreamReadsCheckSizesAndChains) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> patch;
    std::string path;
    std::string expected;
  };
  // Size 0 succeeds whatever the start sector says. 6000 bytes fit the capacity, but Big's chain
  // holds only 10 * 512 = 5120. At size 4095 Big falls below the cutoff, so its start 4 is taken
  // as mini sector 4, byte 256, past the 128 bytes of the mini stream. The 200 bytes asked of
  // small need four mini sectors where its chain has two; kMiniFat + 4 links mini sector 1 back to
  // 0.
  const std::vector<Case> cases = {
      {"size 0, no start", [](Bytes& b) { put_u32(b, entry(3) + 120, 0); put_u32(b, entry(3) + 116, kFreeSect); },
       "/S/small", "ok 0"},
      {"ENDOFCHAIN start", [](Bytes& b) { put_u32(b, entry(3) + 116, kEndOfChain); }, "/S/small",
       "invalid CFB format: stream has ENDOFCHAIN start sector: /S/small"},
      {"high size bits ignored", [](Bytes& b) { put_u32(b, entry(1) + 124, 7); }, "/Big", "ok 5000"},
      {"size over capacity", [](Bytes& b) { put_u32(b, entry(1) + 120, 8000); }, "/Big",
       "invalid CFB format: declared stream size (8000) exceeds file capacity (7168 bytes)"},
      {"chain too short", [](Bytes& b) { put_u32(b, entry(1) + 120, 6000); }, "/Big",
       "invalid CFB format: stream chain shorter than declared stream size"},
      {"below the cutoff: mini stream", [](Bytes& b) { put_u32(b, entry(1) + 120, 4095); }, "/Big",
       "invalid CFB format: mini stream sector points outside root mini stream"},
      {"mini marker", [](Bytes& b) { put_u32(b, entry(3) + 116, 0xFFFFFFFA); }, "/S/small",
       "invalid CFB format: invalid mini sector id: 0xFFFFFFFA"},
      {"mini past the mini FAT", [](Bytes& b) { put_u32(b, entry(3) + 116, 200); }, "/S/small",
       "invalid CFB format: mini FAT index out of range while reading stream"},
      {"mini chain short", [](Bytes& b) { put_u32(b, entry(3) + 120, 200); }, "/S/small",
       "invalid CFB format: mini stream ended before requested size"},
      // A looping mini chain would otherwise repeat data until the declared
      // size was filled.
      {"mini chain loops", [](Bytes& b) { put_u32(b, entry(3) + 120, 200); put_u32(b, kMiniFat + 4, 0); },
       "/S/small", "invalid CFB format: loop detected in mini FAT chain"},
      {"no mini stream", [](Bytes& b) { put_u32(b, entry(0) + 120, 0); }, "/S/small",
       "invalid CFB format: mini stream sector points outside root mini stream"},
  };
  for (const Case& c : cases) {
    Bytes b = base_file();
    c.patch(b);
    EXPECT_EQ(read_error(b, c.path), c.expected) << c.what;
  }
}

// A version 4 file by hand: 4096-byte sectors, FAT in sector 0, the
// directory in sector 1 and one 5000-byte stream in sectors 2-3.
Bytes v4_file(std::uint64_t declared_size) {
  // The header takes a whole 4096-byte sector, so sector n starts at (n + 1) * 4096.
  Bytes b(5 * 4096, 0);
  std::copy(std::begin(kCfbSignature), std::end(kCfbSignature), b.begin());
  put_u16(b, 26, 4);
  put_u16(b, 30, 12);
  put_u16(b, 32, 6);
  put_u32(b, 44, 1);
  put_u32(b, 48, 1);
  put_u32(b, 56, 4096);
  put_u32(b, 60, kEndOfChain);
  put_u32(b, 68, kEndOfChain);
  put_u32(b, 76, 0);
  // A slot left at zero would name sector 0, so the other 108 are marked free.
  for (std::size_t i = 1; i < 109; ++i) put_u32(b, 76 + 4 * i, kFreeSect);
  const std::size_t fat = 4096;
  for (std::size_t i = 0; i < 1024; ++i) put_u32(b, fat + 4 * i, kFreeSect);
  put_u32(b, fat, kFatSect);
  put_u32(b, fat + 4, kEndOfChain);
  put_u32(b, fat + 8, 3);
  put_u32(b, fat + 12, kEndOfChain);
  const std::size_t dir = 2 * 4096;
  auto name = [&](std::size_t at, std::u16string_view n) {
    for (std::size_t i = 0; i < n.size(); ++i) put_u16(b, at + 2 * i, n[i]);
    // The length is in bytes and counts the terminating zero, which the zero fill already
    // supplies: "Root Entry" gives (10 + 1) * 2 = 22.
    put_u16(b, at + 64, static_cast<std::uint16_t>((n.size() + 1) * 2));
  };
  name(dir, u"Root Entry");
  b[dir + 66] = 5;
  // A zero link would mean entry 0, the root, so the 32 entries of the sector start with no links.
  // The root's child is set after this loop, which would overwrite it.
  for (std::size_t e = 0; e < 32; ++e) {
    put_u32(b, dir + 128 * e + 68, kNoStream);
    put_u32(b, dir + 128 * e + 72, kNoStream);
    put_u32(b, dir + 128 * e + 76, kNoStream);
  }
  put_u32(b, dir + 76, 1);
  put_u32(b, dir + 116, kEndOfChain);
  name(dir + 128, u"W");
  b[dir + 128 + 66] = 2;
  put_u32(b, dir + 128 + 116, 2);
  // The size is split into two halves so that a test can set bits above the low 32: 2^32 + 5000 is
  // stored as 5000 here and 1 in the next field.
  put_u32(b, dir + 128 + 120, static_cast<std::uint32_t>(declared_size));
  put_u32(b, dir + 128 + 124, static_cast<std::uint32_t>(declared_size >> 32));
  const Bytes data = filler(5000, 5);
  std::copy(data.begin(), data.end(), b.begin() + 3 * 4096);
  return b;
}

TEST(CfbReader, ReadsFourKilobyteSectors) {
  EXPECT_EQ(read_error(v4_file(5000), "/W"), "ok 5000");
  auto f = read_compound_file(v4_file(5000));
  ASSERT_TRUE(f);
  EXPECT_EQ(*cfb_read_stream(*f, "W"), filler(5000, 5));
  // With 4096-byte sectors all 64 bits of the size count.
  EXPECT_EQ(read_error(v4_file((std::uint64_t{1} << 32) + 5000), "/W"),
            "invalid CFB format: declared stream size (4294972296) exceeds file capacity (16384 bytes)");
}

TEST(CfbReader, FileEntryPointReportsTheSystemError) {
  auto r = read_compound_file_at("/nonexistent/dir/file.xls");
  ASSERT_FALSE(r);
  // A system failure has its own kind and shows the plain system message, without the "invalid CFB
  // format" prefix.
  EXPECT_EQ(r.error().kind(), CfbError::Kind::Io);
  EXPECT_EQ(r.error().display(), "No such file or directory");
}

}  // namespace
}  // namespace tabvell::cfb
