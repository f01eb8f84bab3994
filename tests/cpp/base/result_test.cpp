/*
 * Exercises Result as a return type: parse_digit makes values and errors, and twice and check pass
 * its errors on through the TRY macros.
 */
#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

enum class ParseError { kEmpty, kBad };

tabvell::Result<int, ParseError> parse_digit(const std::string& s) {
  if (s.empty()) return tabvell::Err(ParseError::kEmpty);
  // The size test comes first, so s[0] is compared only when there is exactly one character.
  if (s.size() != 1 || s[0] < '0' || s[0] > '9') return tabvell::Err(ParseError::kBad);
  return s[0] - '0';
}

tabvell::Result<int, ParseError> twice(const std::string& s) {
  // An error returns from here unchanged; otherwise d is the digit, so "4" gives 8.
  TABVELL_TRY(d, parse_digit(s));
  return d * 2;
}

tabvell::Result<void, ParseError> check(const std::string& s) {
  TABVELL_TRY_VOID(parse_digit(s));
  return {};
}

TEST(Result, ValuesErrorsAndPropagation) {
  EXPECT_EQ(*twice("4"), 8);
  EXPECT_EQ(twice("").error(), ParseError::kEmpty);
  EXPECT_EQ(twice("x").error(), ParseError::kBad);
  EXPECT_TRUE(check("1"));
  EXPECT_EQ(check("").error(), ParseError::kEmpty);
  EXPECT_EQ(parse_digit("z").value_or(-1), -1);
}

TEST(Result, MoveOnlyValues) {
  tabvell::Result<std::unique_ptr<int>, std::string> r = std::make_unique<int>(7);
  ASSERT_TRUE(r);
  // A unique_ptr cannot be copied, so value() is called on an rvalue.
  std::unique_ptr<int> p = std::move(r).value();
  EXPECT_EQ(*p, 7);
  tabvell::Result<std::unique_ptr<int>, std::string> e = tabvell::Err(std::string("no"));
  EXPECT_EQ(e.error(), "no");
}

}  // namespace
