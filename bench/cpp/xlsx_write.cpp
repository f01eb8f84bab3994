// Writes 1,000,000 cells (100,000 rows of 10 columns, numbers and texts in
// turn) held in a workbook to an XLSX file, and times Python's xlsxwriter in
// constant-memory mode writing the same cells in the same run; prints the
// best of a few runs of each and the ratio. The time of filling the workbook
// is reported apart, from C++ and, when the tabvell module can be imported,
// from Python.
//
//   bench_xlsx_write [rows] [repetitions] [copy of our file to keep]
//
// The peers run in a Python subprocess that times itself, so interpreter
// start-up is not counted.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/workbook.h"
#include "xlsx/writer/xlsx_writer.h"
#include "timing.h"

namespace {

namespace fs = std::filesystem;
using namespace tabvell;
using bench::Clock;
using bench::seconds_since;

constexpr int kColumns = 10;

// The same cells as the C++ fill: even columns numbers, odd columns texts.
constexpr const char* kPeerScript = R"PY(
import sys, time
mode, path, rows, reps = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
def best(fn):
    t = float("inf")
    for _ in range(reps):
        t0 = time.perf_counter(); fn(); t = min(t, time.perf_counter() - t0)
    return t
if mode == "xlsxwriter":
    import xlsxwriter
    def run():
        wb = xlsxwriter.Workbook(path, {"constant_memory": True})
        ws = wb.add_worksheet()
        for r in range(rows):
            for c in range(10):
                if c % 2:
                    ws.write_string(r, c, f"text {r % 1000} {c}")
                else:
                    ws.write_number(r, c, r * 0.5 + c)
        wb.close()
    print(best(run))
else:
    import tabvell
    letters = "ABCDEFGHIJ"
    def run():
        wb = tabvell.Workbook()
        ws = wb.get_sheet(0)
        for r in range(rows):
            row = str(r + 1)
            for c in range(10):
                ws.set_cell(letters[c] + row, f"text {r % 1000} {c}" if c % 2 else r * 0.5 + c)
    print(best(run))
)PY";

core::Workbook fill(int rows) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      if (c % 2) {
        (void)ws.set_cell_text(r, c, "text " + std::to_string(r % 1000) + " " + std::to_string(c));
      } else {
        (void)ws.set_cell_value(r, c, core::CellValue::number(r * 0.5 + c));
      }
    }
  }
  return wb;
}

// The peer's best time, or a negative number when it could not run.
double run_peer(const fs::path& dir, const char* mode, const fs::path& out, int rows, int reps) {
  const fs::path script = dir / "peer.py";
  if (FILE* f = std::fopen(script.c_str(), "w")) {
    std::fputs(kPeerScript, f);
    std::fclose(f);
  }
  const char* python = std::getenv("PYTHON");
  const std::string command = std::string(python ? python : "python3") + " " + script.string() + " " + mode + " " +
                              out.string() + " " + std::to_string(rows) + " " + std::to_string(reps) + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buf[128] = {};
  const bool got = std::fgets(buf, sizeof buf, pipe) != nullptr;
  const int status = pclose(pipe);
  if (!got || status != 0) return -1;
  return std::atof(buf);
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int reps = argc > 2 ? std::atoi(argv[2]) : 3;
  const fs::path dir = fs::temp_directory_path() / ("tabvell_bench_write_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path ours = dir / "tabvell.xlsx";

  auto t0 = Clock::now();
  core::Workbook wb = fill(rows);
  const double fill_time = seconds_since(t0);

  double best = 1e300;
  for (int i = 0; i < reps; ++i) {
    t0 = Clock::now();
    const auto written = xlsx::write_xlsx_file(wb, ours.string());
    const double t = seconds_since(t0);
    if (!written) {
      std::fprintf(stderr, "write failed: %s\n", written.error().display().c_str());
      return 1;
    }
    best = std::min(best, t);
  }
  const auto size = fs::file_size(ours);
  const long cells = static_cast<long>(rows) * kColumns;
  std::printf("xlsx write %ld cells: tabvell %.1f ms (%.1f M cells/s, %.1f MB file); filling the workbook in C++ %.1f ms\n",
              cells, best * 1e3, cells / best / 1e6, size / 1e6, fill_time * 1e3);

  const double peer = run_peer(dir, "xlsxwriter", dir / "peer.xlsx", rows, std::max(1, reps - 1));
  if (peer > 0) {
    std::printf("  xlsxwriter (constant_memory) %.1f ms; ratio %.1fx (target 30x)\n", peer * 1e3, peer / best);
  } else {
    std::printf("  xlsxwriter not available\n");
  }
  if (argc > 3) fs::copy_file(ours, argv[3], fs::copy_options::overwrite_existing);
  const double py_fill = run_peer(dir, "tabvell", dir / "unused", rows, 1);
  if (py_fill > 0) std::printf("  filling the workbook from Python (set_cell) %.1f ms\n", py_fill * 1e3);
  fs::remove_all(dir);
  return 0;
}
