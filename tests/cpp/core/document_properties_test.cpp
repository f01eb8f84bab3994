// Moments of document properties as the XML formats write them.
#include <gtest/gtest.h>

#include "core/document_properties.h"

namespace tabvell::core {
namespace {

TEST(PropertyTime, IsoTextBothWays) {
  struct Case {
    const char* text;
    std::int64_t ticks;  // 100 ns since 1601-01-01
    const char* written;
  } cases[] = {
      {"1601-01-01T00:00:00Z", 0, "1601-01-01T00:00:00Z"},
      {"2021-03-04T05:06:07Z", 132593079670000000, "2021-03-04T05:06:07Z"},
      {"2021-03-04T05:06:07.25Z", 132593079672500000, "2021-03-04T05:06:07.25Z"},
      // An offset is taken off; a time without a zone is UTC.
      {"2021-03-04T07:06:07+02:00", 132593079670000000, "2021-03-04T05:06:07Z"},
      {"2021-03-04T05:06:07", 132593079670000000, "2021-03-04T05:06:07Z"},
      {"2021-03-04", 132592896000000000, "2021-03-04T00:00:00Z"},
  };
  for (const Case& c : cases) {
    const auto t = property_time_from_iso(c.text);
    ASSERT_TRUE(t) << c.text;
    EXPECT_EQ(t->ticks, c.ticks) << c.text;
    EXPECT_EQ(property_time_to_iso(*t), c.written) << c.text;
  }
  for (const char* bad : {"", "2021-13-01", "2021-02-30T00:00:00Z", "2021-03-04T05:06:07Q", "yesterday"}) {
    EXPECT_FALSE(property_time_from_iso(bad)) << bad;
  }
}

}  // namespace
}  // namespace tabvell::core
