// Parses a mix of 1,000,000 typical formulas (references, ranges, SUM, IF
// and VLOOKUP calls, arithmetic) on one thread and prints the rate.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "formula/syntax/parser.h"

using tabvell::formula::parse_formula;

// Builds all the formula texts first, then times only the parsing. The exit code is 1 if even one
// formula fails to parse, so a fast rate cannot hide a rejected formula.
int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::stoul(argv[1]) : 1000000;
  std::vector<std::string> formulas;
  formulas.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string r = std::to_string(i % 5000 + 1);
    // Nine rows below r, so the SUM ranges span ten rows: i = 1 gives =SUM(A2:A11).
    const std::string r2 = std::to_string(i % 5000 + 10);
    // Eight shapes take turns. Since 5,000 is a multiple of 8, the texts repeat after 5,000
    // formulas, so the default million holds each one 200 times.
    switch (i % 8) {
      case 0: formulas.push_back("=A" + r + "+B" + r + "*2"); break;
      case 1: formulas.push_back("=SUM(A" + r + ":A" + r2 + ")"); break;
      case 2: formulas.push_back("=IF(A" + r + ">0,B" + r + ",C" + r + ")"); break;
      case 3: formulas.push_back("=VLOOKUP(A" + r + ",Sheet2!$A$1:$D$500,3,FALSE)"); break;
      case 4: formulas.push_back("=(A" + r + "-B" + r + ")/C" + r + "*100"); break;
      case 5: formulas.push_back("=Sheet1!C" + r); break;
      case 6: formulas.push_back("=SUM(A" + r + ",B" + r + ",C" + r + ")/3"); break;
      default: formulas.push_back("=IF(AND(A" + r + ">=1,B" + r + "<>\"x\"),A" + r + "&\" ok\",0.5)"); break;
    }
  }
  std::size_t ok = 0;
  const auto start = std::chrono::steady_clock::now();
  // has_value adds 1 for a success and 0 for a failure, which also keeps the parse results in use.
  for (const std::string& f : formulas) ok += parse_formula(f).has_value();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("parsed %zu formulas (%zu ok) in %.3f s: %.0f formulas/s\n", formulas.size(), ok,
              seconds, static_cast<double>(formulas.size()) / seconds);
  return ok == formulas.size() ? 0 : 1;
}
