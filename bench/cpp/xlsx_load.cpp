// Loads a 1,000,000-cell workbook (one sheet of numbers, shared strings and
// dates with a date style) from bytes in memory, end to end through the
// workbook loader on one thread, and prints the cells per second and the
// load's peak memory beyond what the process held before it. The same run
// shows where the time goes (the shared-strings part, the worksheet part,
// the rest) and times python-calamine reading every value of the same file
// (the peer; skipped when python3 or python-calamine is missing). Then the
// load on a few threads (3 unless told) against what no reader of the file
// can skip: inflating its parts, every one of them, on one thread with
// ISA-L (raw Deflate, as the package reader inflates; Deflate streams are
// read from their start).
//
//   bench_xlsx_load [rows=100000] [repetitions=5] [threads=3] [only-threads]
//
// With "only-threads" the program makes the package and runs the loads on
// the threads alone (each one printed), then the inflate, so that a profile
// of the loads holds nothing else.
#include <sys/wait.h>
#include <unistd.h>

#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/worksheet.h"
#include "opc/package.h"
#include "xlsx/reader/shared_strings_part.h"
#include "xlsx/reader/loader.h"
#include "xlsx/reader/worksheet_reader.h"
#include "timing.h"
#include "xlsx_fixture_parts.h"

namespace {

using namespace tabvell;

constexpr int kColumns = 10;
constexpr int kStrings = 5000;

std::string column_name(int c) { return std::string(1, static_cast<char>('A' + c)); }

// The sheet as spreadsheet programs write it: references on every cell,
// numbers of up to 15 digits, shared-string indexes, date serials with a
// date style, small integers.
std::string make_sheet(int rows) {
  std::string doc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
      "<dimension ref=\"A1:J" + std::to_string(rows) + "\"/><sheetViews><sheetView tabSelected=\"1\" "
      "workbookViewId=\"0\"/></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/><sheetData>";
  doc.reserve(static_cast<std::size_t>(rows) * kColumns * 36);
  std::uint64_t seed = 12345;
  auto next = [&] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return seed >> 11;
  };
  char buf[128];
  for (int r = 1; r <= rows; ++r) {
    std::snprintf(buf, sizeof buf, "<row r=\"%d\" spans=\"1:10\">", r);
    doc += buf;
    for (int c = 0; c < kColumns; ++c) {
      std::string ref = column_name(c);
      ref += std::to_string(r);
      switch (c % 5) {
        case 0:
        case 1:
          std::snprintf(buf, sizeof buf, "<c r=\"%s\"><v>%.12g</v></c>", ref.c_str(),
                        static_cast<double>(next() % 100000000) / 1000.0);
          break;
        case 2:
        case 3:
          std::snprintf(buf, sizeof buf, "<c r=\"%s\" t=\"s\"><v>%d</v></c>", ref.c_str(),
                        static_cast<int>(next() % kStrings));
          break;
        default:
          std::snprintf(buf, sizeof buf, "<c r=\"%s\" s=\"1\"><v>%d</v></c>", ref.c_str(), 36526 + r % 9000);
          break;
      }
      doc += buf;
    }
    doc += "</row>";
  }
  doc += "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
         "footer=\"0.3\"/></worksheet>";
  return doc;
}


std::string make_package(int rows) {
  auto writer = opc::ZipWriter::to_memory();
  auto add = [&](const char* name, std::string bytes) {
    if (auto r = writer->add(name, std::move(bytes)); !r) {
      std::fprintf(stderr, "%s\n", r.error().display().c_str());
      std::exit(1);
    }
  };
  add("[Content_Types].xml",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
      "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
      "<Override PartName=\"/xl/styles.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
      "<Override PartName=\"/xl/sharedStrings.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/></Types>");
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  add("_rels/.rels",
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"" + rel + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
  add("xl/workbook.xml",
      "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
      "<sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
  add("xl/_rels/workbook.xml.rels",
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"" + rel + "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
      "<Relationship Id=\"rId2\" Type=\"" + rel + "styles\" Target=\"styles.xml\"/>"
      "<Relationship Id=\"rId3\" Type=\"" + rel + "sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>");
  add("xl/styles.xml", bench::make_styles());
  add("xl/sharedStrings.xml", bench::make_shared_strings(kStrings, 400000));
  add("xl/worksheets/sheet1.xml", make_sheet(rows));
  if (auto closed = writer->close(); !closed) {
    std::fprintf(stderr, "%s\n", closed.error().display().c_str());
    std::exit(1);
  }
  return writer->take_bytes();
}

using bench::best_of;
using bench::thread_cpu_seconds;
using bench::wall_seconds;

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
long long status_bytes(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) return std::atoll(line.c_str() + prefix.size()) * 1024;
  }
  return -1;
}

// Starts a new peak: the high-water mark becomes the current RSS.
void reset_peak() {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

// What no reader of the package can skip: inflating every part of it, on
// one thread, best of `repetitions`.
double inflate_parts(opc::OpcPackage& pkg, int repetitions) {
  std::vector<char> chunk(64 * 1024);
  const char* kParts[] = {"xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                          "xl/styles.xml", "xl/sharedStrings.xml", "xl/worksheets/sheet1.xml"};
  return best_of(repetitions, [&] {
    for (const char* name : kParts) {
      auto part = opc::find_part_by_path(pkg, name);
      if (!part) std::exit(1);
      while (*part->read(chunk.data(), chunk.size()) != 0) {
      }
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int repetitions = argc > 2 ? std::atoi(argv[2]) : 5;
  const int threads = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  const bool only_threads = argc > 4 && std::string_view(argv[4]) == "only-threads";
  const double cells = static_cast<double>(rows) * kColumns;
  const std::string bytes = make_package(rows);
  std::printf("package: %zu bytes, %.0f cells (numbers, shared strings, dates)\n", bytes.size(), cells);
  if (only_threads) {
    tbb::task_arena arena(threads);
    double best = 1e300;
    for (int i = 0; i < repetitions; ++i) {
      arena.execute([&] {
        const double t0 = wall_seconds(), c0 = bench::process_cpu_seconds();
        auto book = xlsx::open_xlsx_bytes(bytes);
        const double t = wall_seconds() - t0;
        best = std::min(best, t);
        std::printf("load on %d threads %8.1f ms, processor time %.1f ms\n", threads, t * 1e3,
                    (bench::process_cpu_seconds() - c0) * 1e3);
      });
    }
    auto pkg = opc::open_package(opc::ByteSource::borrowed(bytes), false);
    if (!pkg) return 1;
    const double inflate = inflate_parts(*pkg, repetitions);
    std::printf("inflate of its parts %8.1f ms (one thread); best load %.2fx the inflate (load average %.1f)\n",
                inflate * 1e3, best / inflate, bench::load_average());
    return 0;
  }

  // End to end, with the peak memory of each load; the workbook is dropped
  // outside the timing.
  long long extra_peak = 0;
  std::size_t loaded_cells = 0;
  double total = 1e300, total_cpu = 1e300;
  for (int i = 0; i < repetitions; ++i) {
    const long long before = status_bytes("VmRSS");
    reset_peak();
    const double t0 = wall_seconds(), c0 = thread_cpu_seconds();
    auto book = xlsx::open_xlsx_bytes(bytes);
    total_cpu = std::min(total_cpu, thread_cpu_seconds() - c0);
    total = std::min(total, wall_seconds() - t0);
    if (!book) {
      std::fprintf(stderr, "%s\n", book.error().display().c_str());
      return 1;
    }
    extra_peak = std::max(extra_peak, status_bytes("VmHWM") - before);
    loaded_cells = book->workbook.worksheets().at(0).cell_count();
  }
  if (loaded_cells != static_cast<std::size_t>(cells)) {
    std::fprintf(stderr, "loaded %zu cells, expected %.0f\n", loaded_cells, cells);
    return 1;
  }

  // Where the time goes: the shared strings and the worksheet part read on
  // their own over the same package.
  auto pkg = opc::open_package(opc::ByteSource::borrowed(bytes), false);
  if (!pkg) return 1;
  xlsx::SharedStringTable sst;
  const double sst_time = best_of(repetitions, [&] {
    auto part = opc::read_part(*pkg, *opc::part_name_from_path("xl/sharedStrings.xml"));
    sst = std::move(*xlsx::read_shared_strings_xml(*part));
  });
  auto styles = xlsx::read_styles_xml(*opc::read_part(*pkg, *opc::part_name_from_path("xl/styles.xml")));
  const double sheet_time = best_of(repetitions, [&] {
    core::Worksheet ws("Data");
    xlsx::WorksheetReadInputs in;
    in.shared_strings = &sst;
    in.styles = styles->cell_xf_styles;
    auto part = opc::find_part_by_path(*pkg, "xl/worksheets/sheet1.xml");
    (void)xlsx::read_worksheet_xml(std::move(*part), ws, in);
  });

  const double rate = cells / total;
  const double per_cell = static_cast<double>(extra_peak) / cells;
  std::printf("load from bytes           %8.1f ms   %5.2f M cells/s (target > 5)\n", total * 1e3, rate / 1e6);
  std::printf("  in CPU time             %8.1f ms   %5.2f M cells/s\n", total_cpu * 1e3, cells / total_cpu / 1e6);
  std::printf("  shared strings part     %8.1f ms\n", sst_time * 1e3);
  std::printf("  worksheet part          %8.1f ms\n", sheet_time * 1e3);
  std::printf("  the rest                %8.1f ms\n", std::max(0.0, total - sst_time - sheet_time) * 1e3);
  std::printf("peak memory of the load   %8.1f MB   %5.1f bytes/cell beyond the %.1f MB file (target < 64)\n",
              static_cast<double>(extra_peak) / 1e6, per_cell, static_cast<double>(bytes.size()) / 1e6);

  // The load on `threads` threads against inflating every part of the
  // package.
  {
    const double inflate = inflate_parts(*pkg, repetitions);
    tbb::task_arena arena(threads);
    double loaded = 1e300, work = 1e300;
    for (int i = 0; i < repetitions; ++i) {
      arena.execute([&] {
        const double t0 = wall_seconds(), c0 = bench::process_cpu_seconds();
        auto book = xlsx::open_xlsx_bytes(bytes);
        loaded = std::min(loaded, wall_seconds() - t0);
        work = std::min(work, bench::process_cpu_seconds() - c0);
      });
    }
    std::printf("inflate of its parts      %8.1f ms   (one thread)\n", inflate * 1e3);
    // On a busy machine the threads wait for cores: the processor time of
    // all of them, shared out over the threads the wall time free cores
    // would take if the work spread evenly, shows the work apart from the
    // waiting.
    std::printf("load on %d threads         %8.1f ms   %.2fx the inflate (target 1.5x; load average %.1f); "
                "processor time %.1f ms, shared over the threads %.2fx the inflate\n",
                threads, loaded * 1e3, loaded / inflate, bench::load_average(), work * 1e3, work / threads / inflate);
  }

  // The peer, on the same bytes from a file: python-calamine reading every
  // value into Python objects (it has no lighter way to take every cell).
  const std::filesystem::path path = std::filesystem::temp_directory_path() / ("tabvell_bench_load_" + std::to_string(::getpid()) + ".xlsx");
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const std::string command =
      "python3 -c \"import sys, time\n"
      "try:\n import python_calamine as pc\nexcept ImportError:\n sys.exit(77)\n"
      "best = 1e300\n"
      "for _ in range(" + std::to_string(std::max(1, std::min(repetitions, 3))) + "):\n"
      " t0 = time.perf_counter()\n"
      " rows = pc.CalamineWorkbook.from_path(sys.argv[1]).get_sheet_by_index(0).to_python()\n"
      " best = min(best, time.perf_counter() - t0)\n"
      "print(best)\" '" + path.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  char buf[128] = {};
  const bool got = pipe && std::fgets(buf, sizeof buf, pipe) != nullptr;
  const int status = pipe ? pclose(pipe) : -1;
  std::filesystem::remove(path);
  if (got && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    const double peer = std::atof(buf);
    std::printf("python-calamine           %8.1f ms   %5.2f M cells/s; ratio %.1fx\n", peer * 1e3, cells / peer / 1e6,
                peer / total);
  } else {
    std::printf("python-calamine           skipped (python3 or python-calamine missing)\n");
  }
  return 0;
}
