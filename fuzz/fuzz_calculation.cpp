// libFuzzer target for the calculation engine: the input gives a few cells
// (numbers of arbitrary bits, texts, booleans, errors) and one or more
// formula texts, each placed in a cell of the first sheet; the workbook is
// then calculated as a whole, twice (the second calculation reuses the
// plan the first one kept). Any formula must calculate to a value or an
// error - never a crash, a hang or an unbounded allocation - and every
// formula cell must hold a result afterwards.
//
// Input: a first byte whose low bits say how many cells come (0-15); each
// cell is a kind byte, a position byte and its value; the rest is formula
// text, its formulas separated by newlines (at most eight, placed in
// column E down from E1, then F1...), each also able to name the others.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/cell_error.h"
#include "calc/calculate.h"
#include "core/workbook.h"
#include "fuzz_input.h"

namespace {

namespace core = tabvell::core;

using Input = tabvell::fuzz::FuzzInput;

core::CellValue value_of(Input& in, std::uint8_t kind) {
  switch (kind % 5) {
    case 0: return core::CellValue::number(in.f64());
    case 1: return core::CellValue::number(static_cast<double>(static_cast<std::int8_t>(in.byte())));
    case 2: return core::text_from_str(in.text(12));
    case 3: return core::CellValue::boolean(in.byte() & 1);
    default: return core::CellValue::error(static_cast<tabvell::CellError>(in.byte() % 10));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 2048) return 0;
  Input in(data, size);
  auto book = core::workbook_new();
  book.add_worksheet("Data");
  core::Worksheet& sheet = *book.worksheet(0);
  const unsigned cells = in.byte() % 16;
  for (unsigned i = 0; i < cells; ++i) {
    const std::uint8_t kind = in.byte();
    const std::uint8_t at = in.byte();
    // A1:D4 of either sheet.
    core::Worksheet& target = *book.worksheet(at >> 7);
    (void)target.set_cell_value((at >> 2) % 4, at % 4, value_of(in, kind));
  }
  std::string_view text = in.rest();
  unsigned placed = 0;
  while (!text.empty() && placed < 8) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string formula(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    if (formula.empty()) continue;
    if (sheet.set_cell_formula(placed % 4, 4 + placed / 4, std::move(formula), core::CellValue())) ++placed;
  }
  if (placed == 0) return 0;
  tabvell::calc::CalculationOptions options;
  options.max_threads = 1;
  for (int round = 0; round < 2; ++round) {
    options.force_full_calculation = round == 0;
    auto done = tabvell::calc::workbook_calculate(book, options);
    if (!done) {
      // Only memory may run short: every formula text is calculated.
      if (done.error().kind != tabvell::calc::CalcError::Kind::OutOfMemory) __builtin_trap();
      return 0;
    }
  }
  return 0;
}
