// The distribution functions, hypothesis tests and smoothing forecasts
// calculated by the engine: a workbook of the mpmath golden formulas gives
// the very same bits on one thread and on eight (and the golden values), and
// their array results spill.
#include <gtest/gtest.h>

#include <cstring>

#include "../formula/dist_golden_formulas.h"
#include "calc_test_util.h"

namespace tabvell::calc {
namespace {

using namespace testing;

std::uint64_t bits_of(const core::CellValue& v) {
  if (v.kind() != core::CellValueKind::Number) return 0;
  const double d = v.as_number();
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

TEST(DistThreads, GoldenWorkbookOnOneAndEightThreads) {
  const auto rows = dist_golden::golden_formulas();
  ASSERT_GT(rows.size(), 400u);
  // Copies of the table side by side, enough formulas for the worker pool,
  // plus the smoothing forecasts over a series in column Z.
  constexpr std::uint16_t kCopies = 10;
  core::Workbook one = core::workbook_new();
  core::Worksheet& ws = *one.worksheet(0);
  for (std::uint32_t r = 0; r < 48; ++r) {
    put(ws, join({"Z", std::to_string(r + 1)}), 20 + (r % 6 == 2 ? 7 : 0) + 0.3 * r + (r % 5) * 0.1);
    put(ws, join({"Y", std::to_string(r + 1)}), r + 1);
  }
  const char* forecasts[] = {
      "FORECAST.ETS(60,Z1:Z48,Y1:Y48)",   "FORECAST.ETS.CONFINT(60,Z1:Z48,Y1:Y48,0.9)",
      "FORECAST.ETS.SEASONALITY(Z1:Z48,Y1:Y48)", "T.TEST(Z1:Z24,Z25:Z48,2,3)",
      "CHISQ.TEST(Z1:Z6,Z7:Z12)",         "ZTEST(Z1:Z48,25)",
  };
  const std::uint32_t base = static_cast<std::uint32_t>(rows.size());
  for (std::uint16_t c = 0; c < kCopies; ++c) {
    for (std::uint32_t r = 0; r < rows.size(); ++r) {
      ASSERT_TRUE(ws.set_cell_formula(r, c, "=" + rows[r].formula, core::CellValue()).has_value());
    }
    for (std::uint32_t k = 0; k < std::size(forecasts); ++k) {
      ASSERT_TRUE(ws.set_cell_formula(base + k, c, std::string("=") + forecasts[k], core::CellValue()).has_value());
    }
  }
  core::Workbook eight = one;
  CalculationOptions o1, o8;
  o1.max_threads = 1;
  o8.max_threads = 8;
  const CalculationStats s1 = calc(one, o1);
  const CalculationStats s8 = calc(eight, o8);
  EXPECT_EQ(s1.cells_calculated, s8.cells_calculated);
  ASSERT_GE(s1.cells_calculated, 5000u);
  EXPECT_EQ(s1.errors, 0u);

  const core::Worksheet& a = *one.worksheet(0);
  const core::Worksheet& b = *eight.worksheet(0);
  for (std::uint16_t c = 0; c < kCopies; ++c) {
    for (std::uint32_t r = 0; r < base + std::size(forecasts); ++r) {
      const core::CellValue x = a.get_cell(r, c), y = b.get_cell(r, c);
      ASSERT_EQ(x.kind(), y.kind()) << r << " " << c;
      ASSERT_EQ(core::cell_value_to_text(x), core::cell_value_to_text(y)) << r << " " << c;
      ASSERT_EQ(bits_of(x), bits_of(y)) << r << " " << c;
    }
  }
  // The values written back are the golden ones.
  for (std::uint32_t r = 0; r < rows.size(); ++r) {
    const core::CellValue v = b.get_cell(r, kCopies - 1);
    const bool number = v.kind() == core::CellValueKind::Number;
    std::string why;
    EXPECT_TRUE(dist_golden::golden_matches(rows[r], number, number ? v.as_number() : 0,
                                            core::cell_value_to_text(v), &why))
        << rows[r].formula << " " << why;
  }
  for (std::uint32_t k = 0; k < std::size(forecasts); ++k) {
    EXPECT_EQ(b.get_cell(base + k, 0).kind(), core::CellValueKind::Number) << forecasts[k];
  }
}

TEST(DistThreads, ArrayResultsSpill) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  for (int r = 1; r <= 4; ++r) {
    put(ws, join({"A", std::to_string(r)}), r);
    put(ws, join({"B", std::to_string(r)}), r);
  }
  formula(ws, "D1", "=FORECAST.ETS.STAT(A1:A4,B1:B4)");
  formula(ws, "D3", "=NORM.S.DIST(A1:A3,TRUE)");
  formula(ws, "F3", "=FORECAST.ETS({5;6},A1:A4,B1:B4)");
  const CalculationStats s = calc(wb);
  EXPECT_EQ(s.errors, 0u);
  EXPECT_EQ(text(ws, "F1"), "0");   // no seasonal parameter
  EXPECT_EQ(text(ws, "K1"), "1");   // the timeline's step
  EXPECT_EQ(text(ws, "D4"), "0.9772498680518208");
  EXPECT_EQ(text(ws, "D5"), "0.9986501019683699");
  // A straight line is forecast exactly.
  EXPECT_NEAR(ws.get_cell(2, 5).as_number(), 5, 1e-12);
  EXPECT_NEAR(ws.get_cell(3, 5).as_number(), 6, 1e-12);
}

}  // namespace
}  // namespace tabvell::calc
