// Reads a shared strings part of 1,000,000 items with the shared strings
// reader and, in the same run, walks the same part with our XML pull reader
// alone (every event, every text unescaped), and prints both times and their
// ratio (best of several runs, in thread CPU time). The goal: the reader
// within twice the bare walk.
//
//   bench_xlsx_shared_strings [items] [repetitions]
#include <algorithm>
#include <ctime>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/xml/reader.h"
#include "ooxml/attribute_values.h"
#include "xlsx/reader/shared_strings_part.h"
#include "timing.h"

namespace {

// Items as spreadsheet programs write them: mostly short plain texts, some
// with entities or kept spaces, a few rich runs; `duplicate_every` > 0 makes
// every n-th item repeat an earlier text.
std::string make_part(std::size_t items, std::size_t duplicate_every) {
  std::string doc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"" +
      std::to_string(items) + "\" uniqueCount=\"" + std::to_string(items) + "\">";
  doc.reserve(items * 40);
  char buf[256];
  for (std::size_t i = 0; i < items; ++i) {
    const std::size_t n = duplicate_every && i % duplicate_every == 0 ? i / 7 : i;
    switch (i % 50) {
      case 7: std::snprintf(buf, sizeof buf, "<si><t>R&amp;D budget %zu &lt;draft&gt;</t></si>", n); break;
      case 19: std::snprintf(buf, sizeof buf, "<si><t xml:space=\"preserve\">  Padded item %zu  </t></si>", n); break;
      case 33:
        std::snprintf(buf, sizeof buf,
                      "<si><r><rPr><b/><sz val=\"11\"/><color theme=\"1\"/><rFont val=\"Calibri\"/>"
                      "<family val=\"2\"/><scheme val=\"minor\"/></rPr><t>Bold %zu</t></r>"
                      "<r><rPr><sz val=\"11\"/><rFont val=\"Calibri\"/></rPr><t xml:space=\"preserve\"> rest</t></r></si>",
                      n);
        break;
      default: std::snprintf(buf, sizeof buf, "<si><t>Customer name %zu</t></si>", n); break;
    }
    doc += buf;
  }
  doc += "</sst>";
  return doc;
}

// The thread's CPU time: the machine the benchmarks run on is shared, and
// waiting for a core is no part of either side's cost.
using tabvell::bench::thread_cpu_seconds;

std::size_t walk(const std::string& part) {
  tabvell::xml::Reader reader(part, tabvell::ooxml::part_reader_options());
  std::string scratch;
  std::size_t bytes = 0;
  for (;;) {
    auto e = reader.next();
    if (!e || e->kind == tabvell::xml::EventKind::kEndOfInput) break;
    if (e->kind == tabvell::xml::EventKind::kText) {
      auto t = tabvell::xml::unescape_text(e->content, scratch);
      if (t) bytes += t->text.size();
    }
    bytes += e->name.size();
  }
  return bytes;
}

void run(const char* label, const std::string& part, int reps) {
  double best_walk = 1e9, best_read = 1e9;
  std::size_t sink = 0;
  for (int r = 0; r < reps; ++r) {
    double t0 = thread_cpu_seconds();
    sink += walk(part);
    best_walk = std::min(best_walk, thread_cpu_seconds() - t0);
    t0 = thread_cpu_seconds();
    auto table = tabvell::xlsx::read_shared_strings_xml(part);
    best_read = std::min(best_read, thread_cpu_seconds() - t0);
    if (!table) {
      std::fprintf(stderr, "read failed: %s\n", table.error().display().c_str());
      std::exit(1);
    }
    sink += table->size();
    table = tabvell::xlsx::SharedStringTable{};
#ifdef __GLIBC__
    // Give the freed table back before the next round, so that each read
    // starts from a heap like a fresh load's, not from a million freed
    // blocks waiting to be merged on the next allocation.
    malloc_trim(0);
#endif
  }
  std::printf("%-22s %6.1f MB  xml walk %7.1f ms  shared strings %7.1f ms  ratio %.2fx  (%zu)\n", label,
              part.size() / 1e6, best_walk * 1e3, best_read * 1e3, best_read / best_walk, sink % 10);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t items = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  const int reps = argc > 2 ? std::atoi(argv[2]) : 5;
  std::printf("shared strings part of %zu items, best of %d\n", items, reps);
  run("unique texts", make_part(items, 0), reps);
  run("every 2nd repeated", make_part(items, 2), reps);
  return 0;
}
