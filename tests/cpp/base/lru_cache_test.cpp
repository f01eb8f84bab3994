#include "base/lru_cache.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace {

using tabvell::LruCache;

TEST(LruCache, EvictsTheLeastRecentlyUsed) {
  LruCache<int, std::string> cache(2);
  cache.put(1, "one");
  cache.put(2, "two");
  ASSERT_NE(cache.get(1), nullptr);  // 1 is now more recent than 2
  cache.put(3, "three");             // evicts 2
  EXPECT_EQ(cache.get(2), nullptr);
  EXPECT_EQ(*cache.get(1), "one");
  EXPECT_EQ(*cache.get(3), "three");
  EXPECT_EQ(cache.size(), 2u);

  // Replacing a value counts as a use and does not grow the cache.
  cache.put(1, "uno");  // order: 1, 3
  cache.put(4, "four"); // evicts 3
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.get(3), nullptr);
  EXPECT_EQ(*cache.get(1), "uno");

  // peek does not promote.
  ASSERT_NE(cache.peek(4), nullptr);  // order: 1, 4
  ASSERT_NE(cache.get(4), nullptr);   // order: 4, 1
  EXPECT_NE(cache.peek(1), nullptr);  // still 4, 1
  cache.put(5, "five");               // evicts 1
  EXPECT_EQ(cache.peek(1), nullptr);
  EXPECT_NE(cache.peek(4), nullptr);
}

TEST(LruCache, EraseClearAndZeroCapacity) {
  LruCache<int, int> cache(3);
  cache.put(1, 10);
  cache.put(2, 20);
  EXPECT_TRUE(cache.erase(1));
  EXPECT_FALSE(cache.erase(1));
  EXPECT_EQ(cache.size(), 1u);
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.get(2), nullptr);

  LruCache<int, int> none(0);
  none.put(1, 1);
  EXPECT_EQ(none.size(), 0u);
  EXPECT_EQ(none.get(1), nullptr);
}

TEST(LruCache, StringKeysLookUpByView) {
  LruCache<std::string, int, tabvell::StringHash, std::equal_to<>> cache(8);
  cache.put("0.00", 1);
  std::string_view key = "0.00";
  ASSERT_NE(cache.get(key), nullptr);
  EXPECT_EQ(*cache.get(key), 1);
  EXPECT_EQ(cache.get(std::string_view("#,##0")), nullptr);
}

TEST(LruCache, MoveOnlyValuesAndLongRuns) {
  LruCache<int, std::unique_ptr<int>> cache(100);
  for (int i = 0; i < 10000; ++i) {
    cache.put(i, std::make_unique<int>(i));
    // Each step touches two keys, so the last 40 puts stay within reach.
    if (i >= 40) {
      ASSERT_NE(cache.get(i - 40), nullptr) << i;
    }
  }
  EXPECT_EQ(cache.size(), 100u);
  EXPECT_EQ(**cache.get(9999), 9999);
  EXPECT_EQ(**cache.get(9960), 9960);
  EXPECT_EQ(cache.get(9000), nullptr);
}

}  // namespace
