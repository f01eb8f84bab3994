// The chart part reader and writer alone: each chart part given (XML files)
// read into the model and written from it 1,000 times; the time per chart
// in each direction.
//
//   bench_drawingml_chart part.xml [part.xml ...]
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "drawingml/chart/chart_reader.h"
#include "drawingml/chart/chart_writer.h"
#include "timing.h"

int main(int argc, char** argv) {
  using namespace tabvell;
  constexpr int kRounds = 1000;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    const std::string xml = s.str();
    auto first = drawingml::read_chart_part(xml);
    if (!first) {
      std::printf("%s: %s\n", argv[i], first.error().display().c_str());
      return 1;
    }
    auto t0 = bench::Clock::now();
    std::size_t series = 0;
    for (int r = 0; r < kRounds; ++r) series += drawingml::read_chart_part(xml)->series.size();
    const double read_ms = bench::milliseconds_since(t0);
    t0 = bench::Clock::now();
    std::size_t bytes = 0;
    for (int r = 0; r < kRounds; ++r) bytes += drawingml::write_chart_xml(*first).size();
    const double write_ms = bench::milliseconds_since(t0);
    std::printf("  chart codec, %s (%zu bytes): read %.3f ms, write %.3f ms per chart (%zu, %zu)\n", argv[i],
                xml.size(), read_ms / kRounds, write_ms / kRounds, series, bytes);
  }
  return 0;
}
