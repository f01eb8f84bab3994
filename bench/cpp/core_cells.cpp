// Cell storage benchmark: set and then read 10,000,000 numeric cells in row
// order, reporting ns per set, ns per get and resident bytes per cell; then
// the same through the worksheet's checked setter, and text cells drawn from
// a small table of shared strings (as a reader loads shared strings).
// Targets: under 100 ns per operation and under 40 bytes per numeric cell.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/cell_storage.h"
#include "core/worksheet.h"
#include "timing.h"

using namespace tabvell::core;

namespace {

// The second field of statm is the resident size in pages, so it is scaled by the page size.
// Returns 0 when the file cannot be opened or parsed.
long resident_bytes() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return resident * sysconf(_SC_PAGESIZE);
}

using tabvell::bench::seconds_since;

struct Shape {
  std::uint32_t rows;
  std::uint16_t cols;
  // Widened before multiplying, so the product is not limited to 32 bits.
  std::uint64_t cells() const { return std::uint64_t{rows} * cols; }
};

// Turns whole-loop seconds into ns per cell: 1 s over 10,000,000 cells is 100 ns. Printing the
// checksum also keeps the read loops from being optimized away.
void report(const char* label, const Shape& s, double set_s, double get_s, long grown, double checksum) {
  const double n = static_cast<double>(s.cells());
  std::printf("%-34s %7u x %-5u set %6.1f ns/cell  get %6.1f ns/cell  %6.1f bytes/cell  (check %.0f)\n", label,
              s.rows, static_cast<unsigned>(s.cols), set_s * 1e9 / n, get_s * 1e9 / n, grown / n, checksum);
}

void bench_storage_numbers(const Shape& s) {
  const long before = resident_bytes();
  auto* storage = new CellStorage();
  auto t0 = std::chrono::steady_clock::now();
  double x = 0;
  for (std::uint32_t r = 0; r < s.rows; ++r) {
    // Stores 1, 2, 3 and so on, so the check for 10,000,000 cells is 50000005000000, which a
    // double holds exactly.
    for (std::uint16_t c = 0; c < s.cols; ++c) storage->put_cell_value(r, c, CellValue::number(x += 1));
  }
  const double set_s = seconds_since(t0);
  // Memory is read after the set timer stops, so reading /proc does not count as set time.
  const long grown = resident_bytes() - before;
  t0 = std::chrono::steady_clock::now();
  double sum = 0;
  for (std::uint32_t r = 0; r < s.rows; ++r) {
    // The result is dereferenced unchecked, which relies on the loop above having filled every
    // position.
    for (std::uint16_t c = 0; c < s.cols; ++c) sum += storage->value_at(r, c)->as_number();
  }
  const double get_s = seconds_since(t0);
  report("storage, numbers", s, set_s, get_s, grown, sum);
  delete storage;
}

void bench_worksheet_numbers(const Shape& s) {
  const long before = resident_bytes();
  auto* ws = new Worksheet("Bench");
  auto t0 = std::chrono::steady_clock::now();
  double x = 0;
  for (std::uint32_t r = 0; r < s.rows; ++r) {
    for (std::uint16_t c = 0; c < s.cols; ++c) {
      // A refused value aborts the child, which in_child reports as a failed case.
      if (!ws->set_cell_value(r, c, CellValue::number(x += 1))) std::abort();
    }
  }
  const double set_s = seconds_since(t0);
  const long grown = resident_bytes() - before;
  const std::size_t logged = ws->changed_ranges().size();
  // Uses capacity rather than size, because reserved but unfilled entries take memory too.
  const double log_bytes = static_cast<double>(ws->changed_ranges().capacity() * sizeof(CellRange));
  t0 = std::chrono::steady_clock::now();
  double sum = 0;
  for (std::uint32_t r = 0; r < s.rows; ++r) {
    for (std::uint16_t c = 0; c < s.cols; ++c) sum += ws->get_cell(r, c).as_number();
  }
  const double get_s = seconds_since(t0);
  report("worksheet set_cell_value/get_cell", s, set_s, get_s, grown, sum);
  std::printf("%-34s of which the change log (%zu rectangles): %.1f bytes/cell\n", "", logged,
              log_bytes / static_cast<double>(s.cells()));
  delete ws;
}

void bench_storage_texts(const Shape& s) {
  std::vector<SharedText> table;
  // The texts are built before the baseline is taken, so their own memory stays out of the growth
  // per cell.
  for (int i = 0; i < 1000; ++i) table.push_back(shared_text_from_bytes("shared string number " + std::to_string(i)));
  const long before = resident_bytes();
  auto* storage = new CellStorage();
  auto t0 = std::chrono::steady_clock::now();
  std::size_t k = 0;
  for (std::uint32_t r = 0; r < s.rows; ++r) {
    for (std::uint16_t c = 0; c < s.cols; ++c) {
      // Cycles through the table in order: with 10 columns, row 0 takes entries 0 to 9 and row 100
      // starts again at entry 0.
      storage->put_cell_value(r, c, CellValue::text(table[k++ % table.size()]));
    }
  }
  const double set_s = seconds_since(t0);
  const long grown = resident_bytes() - before;
  t0 = std::chrono::steady_clock::now();
  double total = 0;
  for (std::uint32_t r = 0; r < s.rows; ++r) {
    for (std::uint16_t c = 0; c < s.cols; ++c) total += static_cast<double>(storage->value_at(r, c)->text_view().size());
  }
  const double get_s = seconds_since(t0);
  report("storage, texts (1,000 shared)", s, set_s, get_s, grown, total);
  delete storage;
}

// Each case runs in its own child process, so that memory freed by one case
// cannot hide the growth of the next.
template <class F>
int in_child(F&& f) {
  // Flushed before the fork, or the child would inherit buffered output and print it a second
  // time.
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    f();
    std::fflush(stdout);
    // _exit skips the parent's exit handlers and does not flush stdio, hence the explicit flush
    // before it.
    _exit(0);
  }
  int status = 0;
  // A failed fork must be caught before waitpid, where a pid of -1 would mean waiting for any
  // child.
  if (pid < 0 || waitpid(pid, &status, 0) < 0) return 1;
  // The exit code has meaning only after a normal exit, so WIFEXITED is tested first; a child
  // killed by a signal counts as failed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

}  // namespace

int main() {
  const Shape tall{1000000, 10};  // 10,000,000 cells
  const Shape wide{100000, 100};  // 10,000,000 cells
  // Failures are added up, so a failed case does not stop the later ones but still makes the exit
  // status 1.
  int failed = 0;
  failed += in_child([&] { bench_storage_numbers(tall); });
  failed += in_child([&] { bench_storage_numbers(wide); });
  failed += in_child([&] { bench_worksheet_numbers(tall); });
  failed += in_child([&] { bench_storage_texts(tall); });
  return failed ? 1 : 0;
}
