// Helpers for the calculation engine tests: small workbooks written in A1
// terms and the calculated values read back as text.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "calc/calculate.h"
#include "core/address.h"
#include "core/workbook.h"

namespace tabvell::calc::testing {

// Joins pieces of text (plain appends, which keep g++ 12's -Wrestrict quiet).
inline std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

inline core::CellAddress at(std::string_view a1) {
  auto a = core::parse_cell_address(a1);
  EXPECT_TRUE(a.has_value()) << a1;
  return a ? *a : core::CellAddress{};
}

inline void put(core::Worksheet& ws, std::string_view a1, double v) {
  const auto a = at(a1);
  ASSERT_TRUE(ws.set_cell_value(a.row, a.col, core::CellValue::number(v)).has_value());
}

inline void formula(core::Worksheet& ws, std::string_view a1, std::string text) {
  ASSERT_TRUE(ws.set_formula_at_address(a1, std::move(text)).has_value()) << a1;
}

// The cell's value as text ("" for empty), spilled cells as their element.
inline std::string text(const core::Worksheet& ws, std::string_view a1) {
  const auto a = at(a1);
  return core::cell_value_to_text(ws.get_cell(a.row, a.col));
}

inline CalculationStats calc(core::Workbook& wb, CalculationOptions options = {}) {
  auto r = workbook_calculate(wb, options);
  EXPECT_TRUE(r.has_value());
  return r ? *r : CalculationStats{};
}

inline CalculationOptions incremental(std::optional<std::size_t> threads = std::nullopt) {
  CalculationOptions o;
  o.force_full_calculation = false;
  o.max_threads = threads;
  return o;
}

}  // namespace tabvell::calc::testing
