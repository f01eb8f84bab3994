// Complex numbers as text: reading, writing, COMPLEX, and the IM functions'
// domain rules and overflow (the cmath golden table, gen_complex_number_golden.py,
// runs through the evaluator).
#include "formula/kernels/complex_number.h"
#include "core/cell_error_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tabvell::formula::functions {
namespace {

using core::CellError;

// Parts are compared with exact equality, so the parser must round each decimal as the compiler
// rounds the literal. A sign right after an exponent letter belongs to the exponent: "1e-5+2E+3i"
// splits at its first plus, into 1e-5 and 2000.
TEST(ComplexNumber, ReadsTheTextForms) {
  struct Case {
    const char* text;
    double re, im;
    // A text without an imaginary part still reports 'i'.
    char suffix;
  } cases[] = {
      {"3+4i", 3, 4, 'i'},      {"-3-4j", -3, -4, 'j'},     {"1e-5+2E+3i", 1e-5, 2000, 'i'},
      {"+2.5i", 0, 2.5, 'i'},   {"i", 0, 1, 'i'},           {"+i", 0, 1, 'i'},
      {"-j", 0, -1, 'j'},       {"3+i", 3, 1, 'i'},         {"3-i", 3, -1, 'i'},
      {"7", 7, 0, 'i'},         {" 7 ", 7, 0, 'i'},         {"1e5i", 0, 1e5, 'i'},
      {"1e-5", 1e-5, 0, 'i'},   {"-5", -5, 0, 'i'},         {"3+4i ", 3, 4, 'i'},
      {"-1E-3-2e-2j", -1e-3, -0.02, 'j'},
  };
  for (const Case& c : cases) {
    const auto z = parse_complex(c.text);
    // The assertion stops the test before a failed parse is dereferenced below.
    ASSERT_TRUE(z) << c.text;
    EXPECT_EQ(z->re, c.re) << c.text;
    EXPECT_EQ(z->im, c.im) << c.text;
    EXPECT_EQ(z->suffix, c.suffix) << c.text;
  }
  // A text that is no complex number is #NUM!; the empty text #VALUE!.
  for (const char* bad : {"3+4I", "3+4", "ii", "TRUE", "3 +4i", "+-i", "1..2i", "i3"}) {
    EXPECT_EQ(parse_complex(bad).error(), CellError::Num) << bad;
  }
  // A lone space counts as empty, while "3 +4i" above shows that a space inside a number is
  // refused.
  for (const char* empty : {"", " "}) EXPECT_EQ(parse_complex(empty).error(), CellError::Value) << empty;
}

TEST(ComplexNumber, WritesTheTextForms) {
  struct Case {
    double re, im;
    char suffix;
    const char* text;
  } cases[] = {
      {3, 4, 'i', "3+4i"},        {3, -4, 'j', "3-4j"},         {0, 1, 'i', "i"},
      {0, -1, 'i', "-i"},         {0, 0, 'i', "0"},             {1.5, 0, 'i', "1.5"},
      {2, 1, 'j', "2+j"},         {1e-11, 5, 'i', "5i"},        {2.99999999999, 1, 'i', "3+i"},
      {0.1, 0.2, 'i', "0.1+0.2i"}, {-3, 1, 'i', "-3+i"},        {0.5, -1, 'j', "0.5-j"},
      {0, -2.5, 'j', "-2.5j"},    {1e20, 0, 'i', "1E+20"},
      {1.5e-7, 0, 'i', "0.00000015"}, {-1e-11, -1e-11, 'i', "0"},
      {1e15, 1, 'i', "1E+15+i"},  // as a General cell shows the part
  };
  // Rounding comes before the form is chosen: 1e-11 vanishes with its sign, 2.99999999999 becomes
  // 3, and an imaginary part of 1 or -1 is written without its digit. Small values such as 1.5e-7
  // survive.
  for (const Case& c : cases) EXPECT_EQ(format_complex(c.re, c.im, c.suffix), c.text);
}

TEST(ComplexNumber, ComplexBuildsTheText) {
  EXPECT_EQ(complex(3, 4).value(), "3+4i");
  EXPECT_EQ(complex(3, -4, "j").value(), "3-4j");
  // The empty suffix is refused too; it does not fall back to the default i.
  for (const char* bad : {"k", "ij", "", "TRUE", "1", "I", "J"}) {
    EXPECT_EQ(complex(2, 1, bad).error(), CellError::Value) << bad;
  }
  EXPECT_EQ(complex(INFINITY, 1).error(), CellError::Num);
  EXPECT_EQ(complex(1, NAN).error(), CellError::Num);
}

TEST(ComplexNumber, DomainRulesAndSuffixes) {
  const auto z = [](const char* t) { return parse_complex(t).value(); };
  // With mixed suffixes the result here carries j.
  EXPECT_EQ(im_sum(std::vector{z("3+4i"), z("1-2j")}).value(), "4+2j");
  EXPECT_EQ(im_sub(z("3+4i"), z("1+4i")).value(), "2");
  EXPECT_EQ(im_product(std::vector{z("1+i"), z("1-i")}).value(), "2");
  // Multiplying by the conjugate 10-24i gives 3380+8112i, and dividing by 10^2+24^2 = 676 gives
  // 5+12i.
  EXPECT_EQ(im_div(z("-238+240i"), z("10+24i")).value(), "5+12i");
  EXPECT_EQ(im_div(z("1"), z("1e-6")).error(), CellError::Num);  // |z2|^2 below 1e-10
  EXPECT_EQ(im_conjugate(z("3+4j")).value(), "3-4j");
  EXPECT_EQ(im_conjugate(z("i")).value(), "-i");
  // The numeric result is rounded as the text is, so the tiny part compares equal to exactly 0.
  EXPECT_EQ(im_real(z("1e-11+2i")).value(), 0);
  EXPECT_EQ(im_argument(z("0")).error(), CellError::Div0);
  EXPECT_EQ(im_ln(z("0")).error(), CellError::Num);
  EXPECT_EQ(im_log10(z("10")).value(), "1");
  EXPECT_EQ(im_log2(z("8")).value(), "3");
  EXPECT_EQ(im_sqrt(z("0j")).value(), "0");
  EXPECT_EQ(im_power(z("0"), 2).value(), "0");
  // Zero may be raised to a positive power only.
  EXPECT_EQ(im_power(z("0"), 0).error(), CellError::Num);
  EXPECT_EQ(im_power(z("0"), -1).error(), CellError::Num);
  EXPECT_EQ(im_power(z("i"), 2).value(), "-1");
  EXPECT_EQ(im_power(z("2j"), 3).value(), "-8j");
  // This double is only the nearest to pi/2, so its cosine is about 6e-17; a test for exactly zero
  // would miss it.
  EXPECT_EQ(im_tan(z("1.5707963267948966")).error(), CellError::Num);
  EXPECT_EQ(im_sec(z("0")).value(), "1");
  EXPECT_EQ(im_csc(z("0")).error(), CellError::Num);
  EXPECT_EQ(im_exp(z("0")).value(), "1");
  EXPECT_EQ(im_sin(z("0")).value(), "0");
  EXPECT_EQ(im_cos(z("0")).value(), "1");
}

TEST(ComplexNumber, OverflowIsNumButFiniteQuotientsSurvive) {
  const auto z = [](const char* t) { return parse_complex(t).value(); };
  EXPECT_EQ(im_exp(z("1000")).error(), CellError::Num);
  EXPECT_EQ(im_sin(z("1+1000i")).error(), CellError::Num);
  EXPECT_EQ(im_cosh(z("-800")).error(), CellError::Num);
  // Both parts are finite, but the magnitude, about 2.12e308, exceeds the largest double.
  EXPECT_EQ(im_abs(z("1.5e308+1.5e308i")).error(), CellError::Num);
  EXPECT_EQ(im_real(z("inf")).error(), CellError::Num);
  EXPECT_EQ(im_sum(std::vector{z("1e308"), z("1e308")}).error(), CellError::Num);
  // e^709.9 alone overflows; half of it does not.
  EXPECT_NEAR(parse_complex(im_exp(z("709.9+1.0471975511965976i")).value())->re / 1e308,
              1.01070102805978216, 1e-14);
  // Quotients of huge hyperbolic parts stay finite.
  EXPECT_EQ(im_tan(z("1+1000i")).value(), "i");
  // Far from the real axis the cotangent tends to the unit whose sign is opposite to the
  // argument's imaginary part.
  EXPECT_EQ(im_cot(z("1-1000j")).value(), "j");
  EXPECT_EQ(im_sec(z("1+1000i")).value(), "0");
  // The cosine of the same argument overflows to #NUM! above, so its reciprocal cannot be built
  // from that result.
  EXPECT_EQ(im_sech(z("-800")).value(), "0");
  // Divisors whose squared magnitude overflows still divide.
  const auto q = parse_complex(im_div(z("1e300"), z("1e200+1e200i")).value()).value();
  // The squared magnitude would be 2e400, yet the quotient is 1e300/(2e200) times 1-i, which is
  // 5e99-5e99i.
  EXPECT_DOUBLE_EQ(q.re, 5e99);
  EXPECT_DOUBLE_EQ(q.im, -5e99);
}

}  // namespace
}  // namespace tabvell::formula::functions
