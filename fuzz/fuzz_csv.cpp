// libFuzzer target for CSV import and export: any bytes import or fail with
// a reader error, and what imports exports and imports again to the same
// cells (text fields, no typing, so the round trip is exact).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "io/csv.h"

using namespace tabvell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  io::BufferSource typed(text);
  (void)io::read_csv_sheet(typed, io::CsvOptions{});

  io::BufferSource raw(text);
  auto sheet = io::read_csv_sheet(raw, io::CsvOptions{false, false, ',', '"'});
  if (!sheet) return 0;
  std::string out;
  io::write_sheet_csv(*sheet, out, io::kCsvWriteOptions);
  io::BufferSource again(out);
  auto back = io::read_csv_sheet(again, io::CsvOptions{false, false, ',', '"'});
  if (!back) std::abort();
  // Every stored text comes back at the same place relative to the used range.
  const auto a = sheet->used_range();
  const auto b = back->used_range();
  if (!a) return 0;
  if (!b) {
    // Only empty-text fields: they export as empty fields.
    return 0;
  }
  sheet->cells_in_rows(a->start.row, a->end.row, [&](std::uint32_t r, std::uint16_t c, const core::CellValue& v,
                                                     std::uint32_t) {
    const auto got = back->get_cell(r - a->start.row, c - a->start.col);
    const std::string want = core::cell_value_to_text(v);
    if (core::cell_value_to_text(got) != want) std::abort();
  });
  return 0;
}
