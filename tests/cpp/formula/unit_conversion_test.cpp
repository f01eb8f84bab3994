// CONVERT: the LibreOffice golden table (gen_convert_golden.py) and the
// behaviours it cannot show.
#include "formula/functions/unit_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kernel_table.h"

namespace tabvell::formula::functions {
namespace {

using core::CellError;
namespace kt = kernel_table;

// CONVERT's routine: the number by the number rule, then each unit, which
// must be text.
kt::Value call_convert(const kt::Call& c) {
  const auto number = kt::number_rule(c.args[0]);
  if (!number) return number.error();
  std::string units[2];
  for (int i = 0; i < 2; ++i) {
    const kt::Arg& a = c.args[1 + i];
    if (auto* e = std::get_if<CellError>(&a)) return *e;
    auto* s = std::get_if<std::string>(&a);
    if (!s) return CellError::Value;
    units[i] = *s;
  }
  return kt::from(convert(*number, units[0], units[1]));
}

TEST(UnitConversion, MatchesLibreOfficeOrTheListedDifference) {
  std::string failures;
  int rows = 0;
  for (const kt::Row& row : kt::read_table(kt::table_path("convert_golden.tsv"))) {
    const kt::Call call = kt::parse_call(row.formula);
    if (call.name != "CONVERT") continue;
    ++rows;
    const kt::Value got = call_convert(call);
    if (!kt::matches(row.expected, got, 1e-13)) {
      failures += row.formula + "  expected " + row.expected + "  got " + kt::show(got) + "\n";
    }
  }
  EXPECT_GT(rows, 0);
  EXPECT_TRUE(failures.empty()) << failures;
}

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
  for (const char* unknown : {"M", "m ", "", "kkm", "mK", "ms", "kpt", "Kibyte", "kimi", "Ga"}) {
    EXPECT_EQ(resolve_unit(unknown).status, 2) << unknown;
  }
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
