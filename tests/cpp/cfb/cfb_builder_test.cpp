/*
 * Checks what the compound file builder refuses, how it orders names and links siblings, and which
 * bytes it writes. Refusals come in two stages: a malformed path or name fails when it is queued,
 * while missing parents and duplicates surface only in cfb_build. The layout tests read raw
 * header, FAT and directory fields at fixed offsets, and several reopen the result with the
 * reader, so a failure there can come from either side.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cfb_test_util.h"

namespace tabvell::cfb {
namespace {

using testing::build;
using testing::Entry;
using testing::filler;
using testing::u32;

// Queues one path in a fresh builder and reports the outcome as text. The item count is checked
// both ways, so a refused path that still left an item behind shows up as a mismatch.
std::string queue_error(std::string_view path, bool storage = false) {
  CfbBuilder b;
  auto r = storage ? cfb_add_storage(b, path) : cfb_add_stream(b, path, {1});
  if (r) return b.items().size() == 1 ? "ok" : "not queued";
  return b.items().empty() ? r.error().display() : "queued despite error";
}

TEST(CfbBuilder, QueueingRefusesBadPathsAndNames) {
  // The limit is 31 UTF-16 units because a directory entry has 64 bytes for the name and the
  // terminating zero takes two of them.
  const std::string long31(31, 'n'), long32(32, 'n');
  // 30 characters and one above U+FFFF: 32 UTF-16 units.
  const std::string astral = std::string(30, 'n') + "\xF0\x9F\x98\x80";
  struct Case {
    std::string path;
    std::string expected;
  };
  // A refused character is reported in a fixed order, not by position: "/a!b\c:d" names the
  // backslash although '!' stands first, and "/a!b:d" names the colon. The messages about names
  // quote only the last path component.
  const std::vector<Case> cases = {
      {"", "invalid CFB format: path must start with '/': "},
      {"Workbook", "invalid CFB format: path must start with '/': Workbook"},
      {"/", "invalid CFB format: cannot add the root entry; it is implicit"},
      {"///", "invalid CFB format: empty path: ///"},
      {"/" + long31, "ok"},
      {"/" + long32, "invalid CFB format: name too long (32 UTF-16 units, max 31): " + long32},
      {"/" + astral, "invalid CFB format: name too long (32 UTF-16 units, max 31): " + astral},
      {"/a!b\\c:d", "invalid CFB format: name cannot contain '\\': a!b\\c:d"},
      {"/a!b:d", "invalid CFB format: name cannot contain ':': a!b:d"},
      {"/x/a!b", "invalid CFB format: name cannot contain '!': a!b"},
      {"/\x06" "DataSpaces", "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(queue_error(c.path), c.expected) << c.path;
  EXPECT_EQ(queue_error("/", true), "invalid CFB format: cannot add the root entry; it is implicit");
}

TEST(CfbBuilder, BuildRefusesMissingParentsStreamsAsParentsAndDuplicates) {
  struct Case {
    std::vector<Entry> entries;
    std::string expected;
  };
  // These paths are well formed, so queueing must succeed and the error has to come from the
  // build, where the whole set of entries is known. "//x" collides with "/x" because empty path
  // components do not count, yet the message quotes the path as given.
  const std::vector<Case> cases = {
      {{{"/S/x"}}, "invalid CFB format: parent path '/S' not found for '/S/x'"},
      {{{"/A"}, {"/A/x"}}, "invalid CFB format: cannot add '/A/x' under a stream"},
      {{{"/S", true}, {"/S", true}}, "invalid CFB format: duplicate entry: /S"},
      {{{"/x"}, {"//x"}}, "invalid CFB format: duplicate entry: //x"},
  };
  for (const Case& c : cases) {
    CfbBuilder b;
    for (const Entry& e : c.entries) ASSERT_TRUE(e.storage ? cfb_add_storage(b, e.path) : cfb_add_stream(b, e.path, {}));
    auto r = cfb_build(std::move(b));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), c.expected);
    EXPECT_TRUE(b.items().empty());  // consumed either way
  }
}

// Length in UTF-16 units decides first, so "B" sorts before "AA"; upper-cased characters are
// compared only between names of equal length.
TEST(CfbBuilder, NameOrderIsLengthFirstThenUpperCase) {
  EXPECT_LT(cfb_compare_names("B", "AA"), 0);
  EXPECT_EQ(cfb_compare_names("Workbook", "WORKBOOK"), 0);
  EXPECT_GT(cfb_compare_names("_", "a"), 0);  // against 'A' (0x41), not 'a' (0x61)
  EXPECT_EQ(cfb_compare_names("\xC3\xA4", "\xC3\x84"), 0);  // ä and Ä
  EXPECT_LT(cfb_compare_names("\xC3\xA4", "ab"), 0);        // one UTF-16 unit against two
  EXPECT_EQ(cfb_compare_names("\xC3\x9F", "s"), 0);         // ß upper-cases to "SS": its first character
  EXPECT_LT(cfb_compare_names("\x06" "DataSpaces", "EncryptionInfo"), 0);
}

// The sibling tree of the root's children, as (name, colour, left, right).
std::vector<std::string> root_tree(const CompoundFile& f) {
  std::vector<std::string> out;
  std::vector<std::uint32_t> stack{f.entries[0].child};
  auto name = [&](std::uint32_t id) { return id == kNoStream ? std::string("-") : f.entries[id].name; };
  while (!stack.empty()) {
    const std::uint32_t id = stack.back();
    stack.pop_back();
    if (id == kNoStream) continue;
    const DirectoryEntry& e = f.entries[id];
    out.push_back(e.name + (e.color == 1 ? " black " : " red ") + name(e.left_sibling) + " " + name(e.right_sibling));
    // The right sibling is pushed first so that the left one is popped first: the lines come out
    // as node, left subtree, right subtree, the order the expected lists use.
    stack.push_back(e.right_sibling);
    stack.push_back(e.left_sibling);
  }
  return out;
}

TEST(CfbBuilder, SiblingTreesAreRedBlack) {
  using V = std::vector<std::string>;
  // Element n - 1 holds the tree for n children. The shapes match inserting the sorted names one
  // at a time: adding c3 turns the red c0 and c2 black and hangs c3 red under c2; adding c4 would
  // put two reds in a row, so c3 rotates up and turns black.
  const std::vector<V> expected = {
      {"c0 black - -"},
      {"c0 black - c1", "c1 red - -"},
      {"c1 black c0 c2", "c0 red - -", "c2 red - -"},
      {"c1 black c0 c2", "c0 black - -", "c2 black - c3", "c3 red - -"},
      {"c1 black c0 c3", "c0 black - -", "c3 black c2 c4", "c2 red - -", "c4 red - -"},
  };
  for (std::size_t n = 1; n <= expected.size(); ++n) {
    std::vector<Entry> entries;
    // Added in reverse: the build sorts siblings by name.
    for (std::size_t i = n; i-- > 0;) entries.push_back({"/c" + std::to_string(i)});
    auto f = read_compound_file(std::span<const std::uint8_t>(build(entries)));
    ASSERT_TRUE(f) << f.error().display();
    EXPECT_EQ(root_tree(*f), expected[n - 1]) << n << " children";
  }
  // The encrypted container's root: the storage and the two streams.
  auto f = read_compound_file(std::span<const std::uint8_t>(
      build({{"/EncryptionInfo"}, {"/EncryptedPackage"}, {"/\x06" "DataSpaces", true}})));
  ASSERT_TRUE(f);
  EXPECT_EQ(root_tree(*f), (V{"EncryptionInfo black \x06" "DataSpaces EncryptedPackage", "\x06" "DataSpaces red - -",
                               "EncryptedPackage red - -"}));
  // Equal names (keys differ): the one created later goes left.
  f = read_compound_file(std::span<const std::uint8_t>(build({{"/A"}, {"/a"}})));
  ASSERT_TRUE(f);
  EXPECT_EQ(root_tree(*f), (V{"A black a -", "a red - -"}));
}

TEST(CfbBuilder, LaysOutOneLargeStreamAsPublished) {
  const testing::Bytes data = filler(10000);
  const testing::Bytes file = build({{"/Workbook", false, data}});
  // The header and 22 sectors of 512 bytes: FAT in sector 0, directory in 1 and data in 2 to 21,
  // since 10000 / 512 rounds up to 20. Sector n starts at byte (n + 1) * 512.
  ASSERT_EQ(file.size(), 11776u);
  EXPECT_EQ(u32(file, 44), 1u);            // FAT sectors
  EXPECT_EQ(u32(file, 48), 1u);            // directory start
  EXPECT_EQ(u32(file, 60), kEndOfChain);   // no mini FAT
  EXPECT_EQ(u32(file, 68), kEndOfChain);   // no DIFAT
  EXPECT_EQ(u32(file, 76), 0u);
  EXPECT_EQ(u32(file, 80), kFreeSect);
  const std::size_t fat = 512;
  EXPECT_EQ(u32(file, fat), kFatSect);
  EXPECT_EQ(u32(file, fat + 4), kEndOfChain);
  for (std::uint32_t s = 2; s < 21; ++s) EXPECT_EQ(u32(file, fat + 4 * s), s + 1);
  EXPECT_EQ(u32(file, fat + 4 * 21), kEndOfChain);
  EXPECT_EQ(u32(file, fat + 4 * 22), kFreeSect);
  const std::size_t dir = 1024;
  EXPECT_EQ(file[dir + 66], 5);
  EXPECT_EQ(u32(file, dir + 76), 1u);
  EXPECT_EQ(u32(file, dir + 116), kEndOfChain);
  EXPECT_EQ(file[dir + 128 + 66], 2);
  EXPECT_EQ(u32(file, dir + 128 + 116), 2u);
  EXPECT_EQ(u32(file, dir + 128 + 120), 10000u);
  EXPECT_EQ(u32(file, dir + 256 + 68), kNoStream);  // unused entries link nowhere
  auto f = read_compound_file(std::span<const std::uint8_t>(file));
  ASSERT_TRUE(f);
  EXPECT_EQ(*cfb_read_stream(*f, "/Workbook"), data);
}

TEST(CfbBuilder, SmallStreamsGoToTheMiniStream) {
  // 4095 bytes is the largest size kept in 64-byte mini sectors; 4096 gets regular ones. The first
  // three streams take 2, 1 and 64 mini sectors, which gives the 67 in the root's size below.
  const testing::Bytes a = filler(100, 1), b = filler(10, 2), edge = filler(4095, 3), big = filler(4096, 4);
  const testing::Bytes file =
      build({{"/a", false, a}, {"/b", false, b}, {"/e", false, {}}, {"/edge", false, edge}, {"/big", false, big}});
  auto f = read_compound_file(std::span<const std::uint8_t>(file));
  ASSERT_TRUE(f) << f.error().display();
  // Mini FAT: a in mini sectors 0-1, b in 2, edge in 3..66.
  EXPECT_EQ(f->mini_fat[0], 1u);
  EXPECT_EQ(f->mini_fat[1], kEndOfChain);
  EXPECT_EQ(f->mini_fat[2], kEndOfChain);
  EXPECT_EQ(f->mini_fat[66], kEndOfChain);
  EXPECT_EQ(f->entries[0].stream_size, 67u * 64);
  const DirectoryEntry& empty = f->entries[*cfb_find_entry(f->entries, "/e")];
  EXPECT_EQ(empty.start_sector, 0u);
  EXPECT_EQ(empty.stream_size, 0u);
  EXPECT_EQ(*cfb_read_stream(*f, "/a"), a);
  EXPECT_EQ(*cfb_read_stream(*f, "/b"), b);
  EXPECT_EQ(*cfb_read_stream(*f, "/edge"), edge);
  EXPECT_EQ(*cfb_read_stream(*f, "/big"), big);
  EXPECT_TRUE(cfb_read_stream(*f, "/e")->empty());

  // Only empty streams: no mini FAT, the root starts nowhere.
  const testing::Bytes empties = build({{"/x"}, {"/y"}});
  EXPECT_EQ(u32(empties, 60), kEndOfChain);
  EXPECT_EQ(u32(empties, 1024 + 116), kEndOfChain);
  EXPECT_EQ(u32(empties, 1024 + 120), 0u);
}

TEST(CfbBuilder, ChildFirstOrderBuildsTheSameFile) {
  const testing::Bytes x = filler(300);
  EXPECT_EQ(build({{"/S/x", false, x}, {"/S", true}, {"/T/U", true}, {"/T", true}}),
            build({{"/S", true}, {"/T", true}, {"/S/x", false, x}, {"/T/U", true}}));
}

TEST(CfbBuilder, ManyFatSectorsNeedDifatSectors) {
  // 13,843 stream sectors and one directory sector need 110 FAT sectors, one
  // more than the header can list; one sector less fits in 109.
  for (std::size_t sectors : {13842u, 13843u}) {
    // One FAT sector covers 128 sectors, so 109 cover 13,952. The smaller case fills that exactly:
    // 13,842 data, 1 directory and 109 FAT sectors.
    const testing::Bytes data = filler(sectors * 512, 9);
    const testing::Bytes file = build({{"/big", false, data}});
    const std::uint32_t fat_sectors = u32(file, 44);
    const std::uint32_t difat_sectors = u32(file, 72);
    if (sectors == 13842u) {
      EXPECT_EQ(fat_sectors, 109u);
      EXPECT_EQ(difat_sectors, 0u);
      EXPECT_EQ(u32(file, 68), kEndOfChain);
    } else {
      EXPECT_EQ(fat_sectors, 110u);
      ASSERT_EQ(difat_sectors, 1u);
      const std::uint32_t difat = u32(file, 68);
      // The FAT takes sectors 0 to 109, so the DIFAT sector is 110. Its first slot lists FAT
      // sector 109, the one without room in the header; its last four bytes link to the next DIFAT
      // sector, here none.
      EXPECT_EQ(difat, 110u);
      const std::size_t at = (difat + 1) * 512;
      EXPECT_EQ(u32(file, at), 109u);
      EXPECT_EQ(u32(file, at + 4), kFreeSect);
      EXPECT_EQ(u32(file, at + 508), kEndOfChain);
      EXPECT_EQ(u32(file, 512 + 4 * 110), kDifSect);
    }
    auto f = read_compound_file(std::span<const std::uint8_t>(file));
    ASSERT_TRUE(f) << f.error().display();
    EXPECT_EQ(*cfb_read_stream(*f, "/big"), data);
  }
}

}  // namespace
}  // namespace tabvell::cfb
