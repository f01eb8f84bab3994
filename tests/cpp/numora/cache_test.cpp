// The process-wide parsed-format cache: sharing, recency order, eviction,
// refused codes and concurrent use.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "numora/format.h"
#include "numora/number_render.h"

namespace {

using numora::parsed_format_cache_get;

// Builds a valid code from a digit placeholder and a quoted literal, so ("lru", 3) gives 0"lru3".
// The cache outlives a single test, so each test passes its own tag to keep from meeting entries
// another test put there.
std::string unique_code(const char* tag, int i) { return "0\"" + std::string(tag) + std::to_string(i) + "\""; }

TEST(ParsedFormatCache, HitsShareOneParsedFormat) {
  auto a = parsed_format_cache_get("0.00\"share\"");
  auto b = parsed_format_cache_get("0.00\"share\"");
  ASSERT_TRUE(a && b);
  // Compares addresses, not contents: the second call must hand back the very object the first one
  // parsed.
  EXPECT_EQ(a->get(), b->get());
  // Codes are compared byte for byte: letter case makes another entry.
  auto g1 = parsed_format_cache_get("General");
  auto g2 = parsed_format_cache_get("general");
  ASSERT_TRUE(g1 && g2);
  EXPECT_NE(g1->get(), g2->get());
}

TEST(ParsedFormatCache, EvictsTheLeastRecentlyUsed) {
  // Holding the pointers keeps evicted formats alive. Were they freed, a fresh parse could land at
  // the same address and a miss would look like a hit.
  std::vector<std::shared_ptr<const numora::ParsedFormat>> held;
  for (int i = 0; i < 100; ++i) {
    auto p = parsed_format_cache_get(unique_code("lru", i));
    ASSERT_TRUE(p);
    held.push_back(*p);
  }
  // Touch the oldest, then bring in a 101st code: the second oldest goes.
  ASSERT_EQ(parsed_format_cache_get(unique_code("lru", 0))->get(), held[0].get());
  // After the touch, the order from oldest is 1, 2, ... 99, 0, so this insertion pushes out 1 and
  // leaves 0 in place.
  ASSERT_TRUE(parsed_format_cache_get(unique_code("lru", 100)));
  EXPECT_EQ(parsed_format_cache_get(unique_code("lru", 0))->get(), held[0].get());
  EXPECT_NE(parsed_format_cache_get(unique_code("lru", 1))->get(), held[1].get());
}

TEST(ParsedFormatCache, FailuresAreNotStored) {
  std::vector<std::shared_ptr<const numora::ParsedFormat>> held;
  // Fills the cache to its 100 entries with "fail" 0 as the oldest, so one more stored entry would
  // push that one out.
  for (int i = 0; i < 100; ++i) held.push_back(*parsed_format_cache_get(unique_code("fail", i)));
  // Asking repeatedly also shows that a refused code gives the same error each time.
  for (int i = 0; i < 3; ++i) {
    auto bad = parsed_format_cache_get("[Red0.00");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, numora::FormatParseError::Kind::UnclosedBracket);
  }
  // Had a failure taken a slot, the oldest entry would have been evicted.
  EXPECT_EQ(parsed_format_cache_get(unique_code("fail", 0))->get(), held[0].get());
}

TEST(ParsedFormatCache, RefusesCodesLongerThan65535Bytes) {
  // One digit and 65534 spaces make exactly 65535 bytes. The spaces come out as literals and the
  // value 5 takes one character, so the text is as long as the code. One more space crosses the
  // limit.
  std::string longest = "0" + std::string(65534, ' ');
  ASSERT_EQ(longest.size(), 65535u);
  auto ok = numora::format_number_default_locale(longest, 5);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->size(), 65535u);
  std::string too_long = longest + " ";
  auto refused = numora::format_number_default_locale(too_long, 5);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, numora::FormatParseError::Kind::TooLong);
}

TEST(ParsedFormatCache, ConcurrentUseGivesTheSameTexts) {
  // More codes than the cache holds, so threads also race on evictions.
  std::vector<std::string> codes;
  // The three kinds take turns by i % 3 (number, date, fraction), and the number in the literal
  // keeps all 150 codes distinct.
  for (int i = 0; i < 150; ++i) {
    codes.push_back(i % 3 == 0 ? "#,##0.00\"c" + std::to_string(i) + "\""
                    : i % 3 == 1 ? "yyyy-mm-dd \"c" + std::to_string(i) + "\""
                                 : "# ?/? \"c" + std::to_string(i) + "\"");
  }
  // The expected texts come from calling the parser and renderer directly, before a thread starts.
  // From then on the threads only read codes and expected.
  std::vector<std::string> expected;
  const auto& locale = numora::builtin_english_locale();
  for (const auto& c : codes) {
    auto parsed = numora::parse_format_code(c);
    expected.push_back(*numora::render_parsed_format(*parsed, locale, 45000.25));
  }
  // One counter per thread: each thread writes only its own element, so no lock is needed, and the
  // totals are read after the joins.
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3000; ++i) {
        // 7 shares no factor with 150, so each thread goes through all the codes every 150 steps.
        // The threads start apart, at 0, 13, 26 and 39, and so ask for different codes at the same
        // step.
        const size_t k = static_cast<size_t>((i * 7 + t * 13) % 150);
        auto text = numora::format_number(codes[k], locale, 45000.25);
        if (!text || *text != expected[k]) ++mismatches[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace
