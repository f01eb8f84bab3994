// A storage carried as a file of its own and put back into another file:
// streams large and small, nested storages and every storage's class come
// through, and a damaged directory costs no more than its size: each entry
// and each sector is taken once, and paths of storages nested thousands deep
// are refused before they cost the square of the depth.
#include "cfb/storage_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cfb/builder.h"
#include "cfb/compound_file.h"
#include "cfb_test_util.h"

namespace tabvell::cfb {
namespace {

using testing::Bytes;
using testing::filler;

Clsid clsid_of(std::uint8_t seed) {
  Clsid c{};
  for (std::size_t i = 0; i < c.size(); ++i) c[i] = static_cast<std::uint8_t>(seed + i);
  return c;
}

// A workbook-like file holding an embedded object's storage and a macro
// project's storage beside its own stream.
Bytes host_file() {
  CfbBuilder b;
  cfb_set_root_class(b, clsid_of(0x10));
  EXPECT_TRUE(cfb_add_stream(b, "/Workbook", filler(5000, 3)));
  EXPECT_TRUE(cfb_add_storage(b, "/MBD0001A2B3", clsid_of(0x40)));
  EXPECT_TRUE(cfb_add_stream(b, "/MBD0001A2B3/\x01Ole", filler(20, 4)));
  EXPECT_TRUE(cfb_add_stream(b, "/MBD0001A2B3/WordDocument", filler(9000, 5)));
  EXPECT_TRUE(cfb_add_storage(b, "/MBD0001A2B3/ObjectPool", clsid_of(0x70)));
  EXPECT_TRUE(cfb_add_stream(b, "/MBD0001A2B3/ObjectPool/empty", {}));
  EXPECT_TRUE(cfb_add_storage(b, "/_VBA_PROJECT_CUR"));
  EXPECT_TRUE(cfb_add_stream(b, "/_VBA_PROJECT_CUR/PROJECT", filler(300, 6)));
  auto out = cfb_build(std::move(b));
  EXPECT_TRUE(out) << out.error().display();
  return *out;
}

Bytes stream(const CompoundFile& f, std::string_view path) {
  auto s = cfb_read_stream(f, path);
  EXPECT_TRUE(s) << path << ": " << s.error().display();
  return s ? *s : Bytes{};
}

TEST(CfbStorageFile, AStorageGoesOutAsAFileAndBackAsAStorage) {
  const Bytes host = host_file();
  auto read = read_compound_file(host);
  ASSERT_TRUE(read);
  const std::uint32_t mbd = *cfb_find_entry(read->entries, "/MBD0001A2B3");

  auto alone = cfb_storage_file(*read, mbd);
  ASSERT_TRUE(alone) << alone.error().display();
  auto own = read_compound_file(*alone);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->entries.front().clsid, clsid_of(0x40));  // the storage's class on the root
  EXPECT_EQ(stream(*own, "/\x01Ole"), filler(20, 4));
  EXPECT_EQ(stream(*own, "/WordDocument"), filler(9000, 5));
  EXPECT_EQ(stream(*own, "/ObjectPool/empty"), Bytes{});
  EXPECT_EQ(own->entries[*cfb_find_entry(own->entries, "/ObjectPool")].clsid, clsid_of(0x70));
  EXPECT_FALSE(cfb_find_entry(own->entries, "/Workbook"));

  // Put back under another name beside a stream of the new file.
  CfbBuilder b;
  ASSERT_TRUE(cfb_add_stream(b, "/Workbook", filler(10, 9)));
  ASSERT_TRUE(cfb_add_storage_file(b, "/MBD00000001", *alone));
  auto rebuilt = cfb_build(std::move(b));
  ASSERT_TRUE(rebuilt) << rebuilt.error().display();
  auto again = read_compound_file(*rebuilt);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->entries[*cfb_find_entry(again->entries, "/MBD00000001")].clsid, clsid_of(0x40));
  EXPECT_EQ(stream(*again, "/MBD00000001/WordDocument"), filler(9000, 5));
  EXPECT_EQ(stream(*again, "/MBD00000001/ObjectPool/empty"), Bytes{});
  EXPECT_EQ(again->entries[*cfb_find_entry(again->entries, "/MBD00000001/ObjectPool")].clsid, clsid_of(0x70));

  // The root itself is a storage too: the whole file with its class.
  auto whole = cfb_storage_file(*read, 0);
  ASSERT_TRUE(whole);
  auto whole_read = read_compound_file(*whole);
  ASSERT_TRUE(whole_read);
  EXPECT_EQ(whole_read->entries.front().clsid, clsid_of(0x10));
  EXPECT_EQ(stream(*whole_read, "/_VBA_PROJECT_CUR/PROJECT"), filler(300, 6));
}

TEST(CfbStorageFile, WhatIsNoStorageOrNoFileIsRefusedAndTheBuilderKept) {
  const Bytes host = host_file();
  auto read = read_compound_file(host);
  ASSERT_TRUE(read);
  EXPECT_FALSE(cfb_storage_file(*read, *cfb_find_entry(read->entries, "/Workbook")));
  EXPECT_FALSE(cfb_storage_file(*read, static_cast<std::uint32_t>(read->entries.size())));

  CfbBuilder b;
  ASSERT_TRUE(cfb_add_stream(b, "/Workbook", filler(10, 9)));
  const Bytes junk = filler(1000, 2);
  EXPECT_FALSE(cfb_add_storage_file(b, "/MBD00000001", junk));
  EXPECT_EQ(b.items().size(), 1u);
}

TEST(CfbStorageFile, ADirectoryWhoseTreesLoopIsCopiedOnce) {
  Bytes host = host_file();
  auto read = read_compound_file(host);
  ASSERT_TRUE(read);
  // Make the nested storage's child tree lead back to the storage above it:
  // each entry is still taken once.
  const std::uint32_t mbd = *cfb_find_entry(read->entries, "/MBD0001A2B3");
  const std::uint32_t pool = *cfb_find_entry(read->entries, "/MBD0001A2B3/ObjectPool");
  const std::uint32_t dir_sector = testing::u32(host, 48);
  const std::size_t entry_at = 512 * (dir_sector + 1) + 128 * pool;
  testing::put_u32(host, entry_at + 76, mbd);
  auto damaged = read_compound_file(host);
  ASSERT_TRUE(damaged);
  auto alone = cfb_storage_file(*damaged, mbd);
  ASSERT_TRUE(alone) << alone.error().display();
  auto own = read_compound_file(*alone);
  ASSERT_TRUE(own);
  EXPECT_EQ(stream(*own, "/WordDocument"), filler(9000, 5));
}

// A storage's children come in the order the directory lists them (the
// order they were queued in), not in the order a walk of their tree meets
// them: a file read and built again, and again, lists them alike.
TEST(CfbStorageFile, ChildrenKeepTheDirectoryOrderThroughCopies) {
  const std::vector<std::string> names = {"Workbook", "\x05SummaryInformation", "\x05DocumentSummaryInformation",
                                          "\x01Ole", "\x01CompObj", "Pool"};
  CfbBuilder b;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    ASSERT_TRUE(cfb_add_stream(b, "/" + names[i], filler(100 + i, static_cast<std::uint8_t>(i))));
  }
  ASSERT_TRUE(cfb_add_storage(b, "/Pool"));
  for (const char* child : {"Zeta", "\x01Ole", "ObjInfo", "\x03ObjInfo", "Contents"}) {
    ASSERT_TRUE(cfb_add_stream(b, std::string("/Pool/") + child, filler(10, 1)));
  }
  auto built = cfb_build(std::move(b));
  ASSERT_TRUE(built);
  auto children = [](const CompoundFile& f, std::uint32_t parent) {
    std::vector<std::string> out;
    for (const std::uint32_t id : cfb_children(f.entries, parent)) out.push_back(f.entries[id].name);
    return out;
  };
  Bytes file = *built;
  std::optional<Bytes> previous;
  for (int copy = 0; copy < 3; ++copy) {
    SCOPED_TRACE(copy);
    auto read = read_compound_file(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(children(*read, 0), names);
    EXPECT_EQ(children(*read, *cfb_find_entry(read->entries, "/Pool")),
              (std::vector<std::string>{"Zeta", "\x01Ole", "ObjInfo", "\x03ObjInfo", "Contents"}));
    auto again = cfb_storage_file(*read, 0);
    ASSERT_TRUE(again);
    if (previous) {
      EXPECT_EQ(*again, *previous);
    }
    previous = *again;
    file = *again;
  }
}

// The directory entry `id` of a file as built, to patch.
std::size_t entry_at(const Bytes& file, std::uint32_t id) { return 512 * (testing::u32(file, 48) + 1) + 128 * id; }

TEST(CfbEntryTaker, EntriesThatNameOneChainOrOneEntryAreTakenForTheFirstOnly) {
  // (what the second entry is made to share with the first, the second's
  // refusal)
  struct Case {
    const char* what;
    const char* first;
    const char* second;
    const char* refusal;
  };
  const Case cases[] = {
      {"a chain of regular sectors", "/Big", "/Other", "sectors shared with stream 'Big'"},
      {"a chain of mini sectors", "/small", "/tiny", "sectors shared with stream 'small'"},
      {"a storage's tree", "/One", "/Two", "entries shared with 'One'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = testing::build({{"/Big", false, filler(5000, 1)}, {"/Other", false, filler(5000, 2)},
                                 {"/small", false, filler(300, 3)}, {"/tiny", false, filler(300, 4)},
                                 {"/One", true}, {"/One/Inner", false, filler(100, 5)}, {"/Two", true},
                                 {"/Two/Inner2", false, filler(100, 6)}});
    auto plain = read_compound_file(file);
    ASSERT_TRUE(plain);
    const std::uint32_t first = *cfb_find_entry(plain->entries, c.first);
    const std::uint32_t second = *cfb_find_entry(plain->entries, c.second);
    if (plain->entries[first].object_type == kEntryStream) {
      testing::put_u32(file, entry_at(file, second) + 116, plain->entries[first].start_sector);
    } else {
      testing::put_u32(file, entry_at(file, second) + 76, plain->entries[first].child);
    }
    auto read = read_compound_file(file);
    ASSERT_TRUE(read);
    EntryTaker taker(*read);
    const bool is_stream = read->entries[first].object_type == kEntryStream;
    auto kept = is_stream ? taker.stream(first) : taker.storage_file(first);
    ASSERT_TRUE(kept) << kept.error().display();
    auto again = is_stream ? taker.stream(second) : taker.storage_file(second);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), c.refusal);
    // Each read on its own reads what the entry names, as before.
    if (is_stream) {
      EXPECT_EQ(*cfb_read_entry(*read, second), *kept);
    }
  }
}

// A file of storages each holding the next, `depth` deep, under names of
// `name`, the last holding a stream.
Bytes nested(std::size_t depth, const std::string& name) {
  std::vector<testing::Entry> entries;
  std::string path;
  for (std::size_t i = 0; i < depth; ++i) {
    path += "/" + name;
    entries.push_back({path, true});
  }
  entries.push_back({path + "/Data", false, filler(5000, 7)});
  return testing::build(entries);
}

TEST(CfbEntryTaker, StoragesNestedPastWhatTheirEntriesHoldAreRefused) {
  // The paths of a storage's entries may take the 128 bytes of each entry
  // and 4 KiB besides: 152 storages of one-letter names with their stream
  // fit, a path 154 levels deep does not; of names of 31 letters, 18 and
  // 20.
  struct Case {
    std::string name;
    std::size_t fits;
    std::size_t refused_at;
  };
  for (const Case& c : {Case{"A", 152, 154}, Case{std::string(31, 'n'), 18, 20}}) {
    SCOPED_TRACE(c.name);
    for (const std::size_t depth : {c.fits, c.fits + 1, std::size_t{1000}}) {
      SCOPED_TRACE(depth);
      const Bytes file = nested(depth, c.name);
      auto read = read_compound_file(file);
      ASSERT_TRUE(read);
      auto alone = cfb_storage_file(*read, 0);
      if (depth > c.fits) {
        ASSERT_FALSE(alone);
        EXPECT_EQ(alone.error().message(), "storages nested too deep: " + std::to_string(c.refused_at) + " levels");
        continue;
      }
      ASSERT_TRUE(alone) << alone.error().display();
      // What a read takes, a save puts back.
      CfbBuilder b;
      ASSERT_TRUE(cfb_add_storage_file(b, "/Kept", *alone));
      auto rebuilt = cfb_build(std::move(b));
      ASSERT_TRUE(rebuilt);
      auto back = read_compound_file(*rebuilt);
      ASSERT_TRUE(back);
      std::string path = "/Kept";
      for (std::size_t i = 0; i < depth; ++i) path += "/" + c.name;
      EXPECT_EQ(stream(*back, path + "/Data"), filler(5000, 7));
    }
  }
}

}  // namespace
}  // namespace tabvell::cfb
