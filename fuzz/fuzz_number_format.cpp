// libFuzzer target for number-format codes: codes come from files, so any
// bytes must parse or fail, and a parsed code must render awkward values.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "numora/format.h"
#include "numora/format_locale.h"
#include "numora/number_render.h"
#include "numora/parsed_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view code(reinterpret_cast<const char*>(data), size);
  auto parsed = numora::parse_format_code(code);
  if (!parsed) return 0;
  static const double kValues[] = {0.0, -0.0, 1.0, -1.5, 0.5, 1e-300, 1e300, 2958465.999999, 45000.99999999999,
                                   1e20, -123456.789, std::numeric_limits<double>::denorm_min(),
                                   std::numeric_limits<double>::max(), std::nan("")};
  for (double v : kValues) {
    (void)numora::render_parsed_format(*parsed, numora::builtin_english_locale(), v);
  }
  return 0;
}
