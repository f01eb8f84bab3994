// BAHTTEXT: amounts in Thai words, from the function's own table of cases.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "formula/kernels/bahttext.h"
#include "eval_support.h"
#include "formula/eval/value.h"

namespace tabvell::formula::functions {
namespace {

TEST(BahtText, TableOfAmounts) {
  // Amounts are rounded to whole satang, so 0.005 becomes one satang and 0.004 none. Below one
  // baht only the satang are named. A final 1 is read เอ็ด after tens or hundreds, as in 11 and
  // 101, but หนึ่ง right after a million, as in 1000001. The minus word stays even when -0.001
  // rounds to zero.
  const struct {
    double amount;
    const char* words;
  } cases[] = {
      {0, "ศูนย์บาทถ้วน"},
      {1, "หนึ่งบาทถ้วน"},
      {0.25, "ยี่สิบห้าสตางค์"},
      {0.5, "ห้าสิบสตางค์"},
      {0.005, "หนึ่งสตางค์"},
      {0.004, "ศูนย์บาทถ้วน"},
      {11, "สิบเอ็ดบาทถ้วน"},
      {21, "ยี่สิบเอ็ดบาทถ้วน"},
      {101, "หนึ่งร้อยเอ็ดบาทถ้วน"},
      {250, "สองร้อยห้าสิบบาทถ้วน"},
      {1234.56, "หนึ่งพันสองร้อยสามสิบสี่บาทห้าสิบหกสตางค์"},
      {1000000, "หนึ่งล้านบาทถ้วน"},
      {1000001, "หนึ่งล้านหนึ่งบาทถ้วน"},
      {2000000000000, "สองล้านล้านบาทถ้วน"},
      {1000000000001, "หนึ่งล้านล้านหนึ่งบาทถ้วน"},
      {21000000, "ยี่สิบเอ็ดล้านบาทถ้วน"},
      {-5, "ลบห้าบาทถ้วน"},
      {-0.001, "ลบศูนย์บาทถ้วน"},
      {1.01, "หนึ่งบาทหนึ่งสตางค์"},
      {10.11, "สิบบาทสิบเอ็ดสตางค์"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bahttext(c.amount), c.words) << c.amount;
  }
}

TEST(BahtText, ArgumentsAndExtremes) {
  using V = FormulaValue;
  // Goes through the routine by name, so the conversion of arguments is tested as well as the
  // wording.
  auto call = [](V v) { return *formula::testing::call_routine("BAHTTEXT", {std::move(v)}); };
  EXPECT_EQ(call(V::boolean(true)), V::string("หนึ่งบาทถ้วน"));
  EXPECT_EQ(call(V::empty()), V::string("ศูนย์บาทถ้วน"));
  EXPECT_EQ(call(V::string("12")), V::string("สิบสองบาทถ้วน"));
  EXPECT_EQ(call(V::string("twelve")), V::error(CellError::Value));
  EXPECT_EQ(call(V::error(CellError::Na)), V::error(CellError::Na));
  // Arrays are converted element by element; the text that is no number gives an error in its own
  // place only.
  EXPECT_EQ(call(V::array({{V::number(1), V::string("x")}})),
            V::array({{V::string("หนึ่งบาทถ้วน"), V::error(CellError::Value)}}));
  // Beyond the satang count: words for the largest count, never a crash.
  EXPECT_FALSE(bahttext(1e300).empty());
  EXPECT_FALSE(bahttext(std::numeric_limits<double>::infinity()).empty());
  // NaN is no amount and reads as zero.
  EXPECT_EQ(bahttext(std::nan("")), "ศูนย์บาทถ้วน");
}

}  // namespace
}  // namespace tabvell::formula::functions
