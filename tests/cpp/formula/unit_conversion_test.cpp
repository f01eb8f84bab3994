// CONVERT: the behaviours the LibreOffice golden table (gen_convert_golden.py,
// run through the evaluator) cannot show.
#include "formula/kernels/unit_conversion.h"
#include "core/cell_error_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tabvell::formula::functions {
namespace {

using core::CellError;

// Exact values the table's 15 digits cannot pin down, and the prefixes on
// square and cube units, which raise the prefix to the unit's power.
TEST(UnitConversion, ExactResults) {
  struct Case {
    double number;
    const char* from;
    const char* to;
    double want;
  } cases[] = {
      {1, "cm2", "m2", 0.0001},
      {1, "m2", "cm2", 10000},
      {1, "km^2", "km2", 1},
      {1, "dm3", "l", 1},
      {1, "cm^3", "ml", 1},
      {1, "dam3", "m3", 1000},
      {1, "km/h", "m/s", 0.2777777777777778},
      {1, "lbm", "kg", 0.45359237},
      {1, "kibyte", "bit", 8192},
      {1, "Yibyte", "byte", 1208925819614629174706176.0},
      {1, "u", "g", 1.6605390666e-24},
      {1, "um", "m", 1e-6},
      {1, "ft", "in", 12.000000000000002},  // multiplied before dividing
      {0, "K", "C", -273.15},
      {-40, "F", "C", -40},
  };
  for (const Case& c : cases) {
    const auto r = convert(c.number, c.from, c.to);
    ASSERT_TRUE(r) << c.from << " -> " << c.to;
    EXPECT_EQ(*r, c.want) << c.from << " -> " << c.to;
  }
}

TEST(UnitConversion, ResolvesNamesByTheirRules) {
  // "da" is tried before "d"; names are case-sensitive and untrimmed; a
  // prefix never stacks and never reaches a temperature scale.
  EXPECT_EQ(resolve_unit("dam").factor, 10);
  EXPECT_EQ(resolve_unit("dm").factor, 0.1);
  for (const char* unknown : {"M", "m ", "", "kkm", "mK", "kpt", "Kibyte", "kimi", "Ga", "Ss"}) {
    EXPECT_EQ(resolve_unit(unknown).status, 2) << unknown;
  }
  // The second is "s" as well as "sec", and takes prefixes under both names.
  EXPECT_EQ(*convert(0.5, "s", "ms"), 500);
  EXPECT_EQ(*convert(1, "us", "sec"), 1e-6);
  EXPECT_EQ(*convert(2, "hr", "ks"), 7.2);
  EXPECT_EQ(lookup_unit("g").status, 1);
  EXPECT_EQ(lookup_unit("kg").status, 0);
  EXPECT_EQ(lookup_unit("C").status, 2);  // temperatures live outside the table
  EXPECT_EQ(resolve_unit("Rank").temperature, TemperatureScale::Rankine);
}

TEST(UnitConversion, NonFiniteResultsAreNumErrors) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(convert(1e308, "km", "mm").error(), CellError::Num);
  EXPECT_EQ(convert(inf, "m", "m").error(), CellError::Num);
  EXPECT_EQ(convert(std::nan(""), "C", "F").error(), CellError::Num);
  EXPECT_EQ(convert(1, "C", "m").error(), CellError::Na);
  EXPECT_EQ(convert(1, "x", "m").error(), CellError::Value);
}

}  // namespace
}  // namespace tabvell::formula::functions
