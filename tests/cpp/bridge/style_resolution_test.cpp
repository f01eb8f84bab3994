// The font family the OOXML formats state, from the byte a binary workbook
// or another program stores.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "bridge/style_resolution.h"

namespace tabvell::bridge {
namespace {

TEST(FontFamilyCode, AFamilyOrThePitchAndFamilyByteOfOne) {
  struct Case {
    std::uint8_t stored;
    std::optional<std::uint8_t> family;
  };
  const Case cases[] = {
      {0, 0},   {2, 2},    {14, 14},           // families as the format numbers them
      {0x12, 1}, {0x22, 2}, {0x31, 3}, {0xDA, 13}, {0xEF, 14},  // a family in the high nibble
      {15, std::nullopt}, {0xF5, std::nullopt}, {0xFF, std::nullopt},  // no family either way
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.stored});
    EXPECT_EQ(font_family_code(c.stored), c.family);
  }
}

}  // namespace
}  // namespace tabvell::bridge
