#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "core/password_hash.h"

namespace tabvell::core {
namespace {

struct HashCase {
  std::string_view password;
  std::uint16_t hash;
};

constexpr HashCase kOpenpyxlHashes[] = {
#include "password_hash_cases.inc"
};

TEST(PasswordHashTest, MatchesOpenpyxlForPrintableAscii) {
  for (const HashCase& c : kOpenpyxlHashes) {
    EXPECT_EQ(legacy_password_hash(c.password), c.hash) << "password: " << c.password;
  }
}

TEST(PasswordHashTest, EmptyPasswordIsTheFinalConstant) { EXPECT_EQ(legacy_password_hash(""), 0xCE4B); }

TEST(PasswordHashTest, UnitsBeyondTheBasicPlaneAndPastFifteen) {
  // Expectations from the 32-bit algorithm worked in Python: U+1F600 hashes
  // as its two UTF-16 units with length 2; a 36-unit password is hashed in
  // full, its shifts running past 15 (and wrapping at 32).
  EXPECT_EQ(legacy_password_hash("\xF0\x9F\x98\x80"), 0x8634);
  EXPECT_EQ(legacy_password_hash("abcdefghijklmnopqrstuvwxyz0123456789"), 0x7A06);
}

}  // namespace
}  // namespace tabvell::core
