#include "base/fresh_memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace tabvell {
namespace {

long minor_faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

// Whether this kernel maps a range on request (the pages are then mapped as
// they are written, which the tests below cannot tell apart).
bool kernel_populates() {
  constexpr std::size_t kBytes = 1 << 16;
  void* p = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  const bool ok = madvise(p, kBytes, 23 /* MADV_POPULATE_WRITE */) == 0;
  munmap(p, kBytes);
  return ok;
}

TEST(FreshMemory, ContentsStayAsTheyAre) {
  // Odd starts and lengths, below and above the size worth mapping, on
  // memory already written.
  std::vector<std::uint8_t> bytes(3 << 20);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  for (const auto& [from, length] : {std::pair<std::size_t, std::size_t>{0, bytes.size()},
                                     {13, 100},
                                     {4097, (1 << 20) + 5},
                                     {bytes.size() - 70000, 70000}}) {
    populate_for_write(bytes.data() + from, length);
  }
  populate_for_write(nullptr, 0);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    ASSERT_EQ(bytes[i], static_cast<std::uint8_t>(i * 7 + 1)) << i;
  }
}

TEST(FreshMemory, VectorsGetTheirValues) {
  std::vector<std::uint64_t> v{1, 2, 3};
  resize_populated(v, 300000);
  ASSERT_EQ(v.size(), 300000u);
  EXPECT_EQ(v[2], 3u);
  EXPECT_EQ(v[3], 0u);
  EXPECT_EQ(v.back(), 0u);
  assign_populated(v, 500000, std::uint64_t{9});
  ASSERT_EQ(v.size(), 500000u);
  EXPECT_EQ(v.front(), 9u);
  EXPECT_EQ(v.back(), 9u);
  assign_populated(v, 10, std::uint64_t{4});  // within the room it has
  EXPECT_EQ(v, std::vector<std::uint64_t>(10, 4));

  // Appends mapped ahead, through a reallocation past the reserved room.
  std::vector<std::uint32_t> filled;
  filled.reserve(100000);
  MappedAhead room;
  for (std::uint32_t i = 0; i < 250000; ++i) {
    room.before_append(filled, 1);
    filled.push_back(i);
  }
  for (std::uint32_t i = 0; i < filled.size(); ++i) ASSERT_EQ(filled[i], i);
}

TEST(FreshMemory, ReservedRoomIsMappedAtOnce) {
  if (!kernel_populates()) GTEST_SKIP() << "the kernel maps pages only as they are written";
  constexpr std::size_t kCount = std::size_t{8} << 20;  // 8 MiB of bytes: fresh pages of its own
  std::vector<std::uint8_t> v;
  reserve_populated(v, kCount);
  const long before = minor_faults();
  v.resize(kCount);  // writes every page
  const long faults = minor_faults() - before;
  // Against the system's page size: with larger pages than 4 KiB, fewer
  // faults would pass for mapped ones.
  const auto pages = static_cast<long>(kCount / static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
  EXPECT_LT(faults, pages / 8) << "pages were mapped one by one as written";
}

}  // namespace
}  // namespace tabvell
