// Opens a 1,000,000-cell XLSB workbook (one sheet of 100,000 rows of the
// mixed rows of bench/rows_workload.py: a number of many digits, a label
// from 5,000, a date, a boolean, a whole number, a price, a reference text
// met once, a date and time, a decimal, a second boolean) from bytes in
// memory, its sheet data read record by record on one thread (as before the
// data was read in blocks) and in blocks of records side by side on pools of
// 1, 2 and 4 threads, in the same run; prints the best wall time of each,
// the processor time it took, and the speed-up over reading record by
// record. The workbook is written by our own XLSB writer.
//
//   bench_xlsb_open [rows] [repetitions] [threads [block bytes]]
//
// Given a number of threads, only that reading is timed (0 or less: record
// by record), in blocks of the size given: for profiles and tuning.
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/workbook.h"
#include "timing.h"
#include "xlsb/reader/xlsb_reader.h"
#include "xlsb/reader/worksheet_part.h"
#include "xlsb/writer/xlsb_writer.h"

namespace {

using namespace tabvell;

constexpr int kColumns = 10;
constexpr int kStrings = 5000;

std::string make_book(int rows) {
  core::Workbook wb;
  if (wb.worksheet_count() == 0) wb.add_worksheet("Data");
  core::Worksheet& ws = *wb.worksheet(0);
  core::Style date, date_time;
  date.number_format = core::NumberFormat::built_in(14);
  date_time.number_format = core::NumberFormat::built_in(22);
  const std::uint32_t date_style = ws.style_pool().intern(date);
  const std::uint32_t time_style = ws.style_pool().intern(date_time);
  std::vector<core::SharedText> labels;
  for (int i = 0; i < kStrings; ++i) labels.push_back(core::shared_text_from_bytes("item " + std::to_string(i)));
  std::vector<core::ColumnCell> row(kColumns);
  char ref[32];
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      core::ColumnCell& cell = row[c];
      cell.col = static_cast<std::uint16_t>(c);
      cell.style = 0;
      switch (c) {
        case 0: cell.value = core::CellValue::number(r * 0.731 + 1.0 / 7); break;
        case 1: cell.value = core::CellValue::text(labels[r % kStrings]); break;
        case 2:
          cell.value = core::CellValue::number(43831 + r % 3000);
          cell.style = date_style;
          break;
        case 3: cell.value = core::CellValue::boolean(r % 3 == 0); break;
        case 4: cell.value = core::CellValue::number(r); break;
        case 5: cell.value = core::CellValue::number((r % 1000) / 100.0); break;
        case 6:
          std::snprintf(ref, sizeof ref, "ref-%07d", r);
          cell.value = core::CellValue::text(core::shared_text_from_bytes(ref));
          break;
        case 7:
          cell.value = core::CellValue::number(44197 + r / 1440.0);
          cell.style = time_style;
          break;
        case 8: cell.value = core::CellValue::number(r * 1.1); break;
        default: cell.value = core::CellValue::boolean(r % 2 == 1);
      }
    }
    std::vector<core::ColumnCell> copy = row;
    (void)ws.set_row_cells(static_cast<std::uint64_t>(r), copy, true);
  }
  auto bytes = xlsb::write_xlsb_bytes(wb);
  if (!bytes) {
    std::fprintf(stderr, "write failed: %s\n", bytes.error().display().c_str());
    std::exit(1);
  }
  return std::move(*bytes);
}

struct Figures {
  double wall = 0;
  double cpu = 0;
};

Figures open_best(const std::string& bytes, int threads, bool blocks, int repetitions, std::size_t block_bytes = 0) {
  xlsb::SheetBlocks settings{static_cast<std::size_t>(-1), 0};
  if (blocks) {
    settings = xlsb::SheetBlocks{};
    if (block_bytes != 0) settings.block_bytes = block_bytes;
  }
  xlsb::set_sheet_blocks(settings);
  tbb::task_arena arena(threads);
  Figures best{1e300, 0};
  for (int i = 0; i < repetitions; ++i) {
    const double cpu0 = bench::process_cpu_seconds();
    const double t0 = bench::wall_seconds();
    std::optional<xlsb::XlsbResult<core::Workbook>> wb;
    arena.execute([&] { wb.emplace(xlsb::open_xlsb_bytes(bytes)); });
    const double wall = bench::wall_seconds() - t0;
    const double cpu = bench::process_cpu_seconds() - cpu0;
    // The workbook is let go outside the timing.
    if (!*wb) {
      std::fprintf(stderr, "open failed: %s\n", wb->error().display().c_str());
      std::exit(1);
    }
    if ((*wb)->worksheet(0)->cells().cell_count() == 0) std::exit(1);
    if (wall < best.wall) best = Figures{wall, cpu};
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int repetitions = argc > 2 ? std::atoi(argv[2]) : 7;
  const std::string bytes = make_book(rows);
  std::printf("XLSB open, %d cells of mixed rows, %.1f MB; load average %.1f\n",
              rows * kColumns, bytes.size() / 1e6, bench::load_average());
  if (argc > 3) {
    const int threads = std::atoi(argv[3]);
    const std::size_t block_bytes = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 0;
    const Figures f = open_best(bytes, std::max(threads, 1), threads > 0, repetitions, block_bytes);
    std::printf("%s, %d thread%s: %.1f ms (cpu %.1f ms)\n", threads > 0 ? "in blocks" : "record by record",
                std::max(threads, 1), threads > 1 ? "s" : "", f.wall * 1e3, f.cpu * 1e3);
    return 0;
  }
  const Figures serial = open_best(bytes, 1, false, repetitions);
  std::printf("record by record, 1 thread: %.1f ms (cpu %.1f ms)\n", serial.wall * 1e3, serial.cpu * 1e3);
  for (int threads : {1, 2, 4}) {
    const Figures f = open_best(bytes, threads, true, repetitions);
    std::printf("in blocks, %d thread%s: %.1f ms (cpu %.1f ms), %.2fx record by record\n", threads,
                threads == 1 ? "" : "s", f.wall * 1e3, f.cpu * 1e3, serial.wall / f.wall);
  }
  std::printf("load average after: %.1f\n", bench::load_average());
  return 0;
}
