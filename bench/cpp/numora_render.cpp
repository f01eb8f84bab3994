// Renders 1,000,000 (value, code) pairs drawn from 50 common number-format
// codes through the parsed-format cache and reports nanoseconds per value.
// Every code is parsed once before timing, so the timed loop is all cache hits.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "numora/format.h"

// Draws the pairs, formats each code once to fill the cache, then makes two timed passes over the
// same pairs: full rendering and the cache lookup alone. Setup stays outside both timings.
int main() {
  const std::vector<std::string> codes = {
      "General", "0", "0.00", "#,##0", "#,##0.00", "0%", "0.00%", "0.00E+00", "##0.0E+0", "# ?/?",
      "# ??" "/??", "m/d/yyyy", "d-mmm-yy", "d-mmm", "mmm-yy", "h:mm AM/PM", "h:mm:ss AM/PM", "h:mm", "h:mm:ss",
      "m/d/yyyy h:mm", "#,##0_);(#,##0)", "#,##0_);[Red](#,##0)", "#,##0.00_);(#,##0.00)",
      "#,##0.00_);[Red](#,##0.00)", "$#,##0_);($#,##0)", "$#,##0.00_);[Red]($#,##0.00)", "mm:ss", "[h]:mm:ss",
      "mm:ss.0", "##0.0E+0", "@", "yyyy-mm-dd", "yyyy-mm-dd hh:mm:ss", "dd/mm/yyyy", "dddd, mmmm d, yyyy",
      "[$\xE2\x82\xAC-407]#,##0.00", "0.0", "0.000", "#,##0.0", "0.0%", "000-00-0000", "00000", "[<=9999999]###-####;(###) ###-####",
      "_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)", "_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)",
      "0.00;[Red]-0.00", "#,##0;-#,##0;\"zero\"", "?/?", "[Blue]0.00", "yy/mm/dd hh:mm",
  };
  // The report line states 50 codes as fixed text, so a change to the list must change both.
  if (codes.size() != 50) {
    std::fprintf(stderr, "expected 50 codes, have %zu\n", codes.size());
    return 1;
  }
  constexpr size_t kPairs = 1000000;
  // The fixed seed repeats the same random sequence on each run, keeping timings comparable.
  std::mt19937_64 rng(42);
  std::uniform_int_distribution<size_t> pick(0, codes.size() - 1);
  std::uniform_real_distribution<double> number(-1e6, 1e6);
  std::uniform_real_distribution<double> serial(1, 60000);
  // The pairs point into codes, which must not be changed or resized while they are in use.
  std::vector<std::pair<double, const std::string*>> pairs;
  pairs.reserve(kPairs);
  for (size_t i = 0; i < kPairs; ++i) {
    const std::string* code = &codes[pick(rng)];
    // A y, an h or a double m marks a date or time code: d-mmm is caught by its mm, while 0.00
    // matches none. Those codes get serials from 1 up to 60,000; the rest get numbers of either
    // sign, which reach the negative sections too.
    const bool date_like = code->find('y') != std::string::npos || code->find('h') != std::string::npos ||
                           code->find("mm") != std::string::npos;
    pairs.emplace_back(date_like ? serial(rng) : number(rng), code);
  }
  const auto& locale = numora::builtin_english_locale();
  for (const auto& c : codes) {
    // Stops on a code that cannot format the value 1, before a failure could count as a quick
    // render in the timed loop.
    if (!numora::format_number(c, locale, 1)) {
      std::fprintf(stderr, "code does not parse: %s\n", c.c_str());
      return 1;
    }
  }
  size_t bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const auto& [value, code] : pairs) {
    auto text = numora::format_number(*code, locale, value);
    // The total keeps the rendered text in use and serves as a checksum; a failed render adds 0.
    bytes += text ? text->size() : 0;
  }
  const auto stop = std::chrono::steady_clock::now();
  const double ns = std::chrono::duration<double, std::nano>(stop - start).count() / kPairs;

  // The cache lookup alone, for the share of the time it takes.
  const auto lstart = std::chrono::steady_clock::now();
  size_t sections = 0;
  for (const auto& [value, code] : pairs) {
    auto parsed = numora::parsed_format_cache_get(*code);
    // Reading the section count makes the loop use what the lookup returned.
    sections += parsed ? (*parsed)->sections.size() : 0;
  }
  const auto lstop = std::chrono::steady_clock::now();
  const double lookup_ns = std::chrono::duration<double, std::nano>(lstop - lstart).count() / kPairs;

  std::printf("numora render: %zu values through 50 codes (cache hits): %.1f ns/value (cache lookup %.1f ns)\n",
              kPairs, ns, lookup_ns);
  std::printf("checksum: %zu bytes, %zu sections\n", bytes, sections);
  return 0;
}
