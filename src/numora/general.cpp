/*
 * Turns a double into display text by trying forms in turn: fixed words for zero and non-finite
 * values, plain digits for whole numbers, then scientific or fixed notation by magnitude. The
 * early exits come first because the integer conversion and the logarithm need finite, nonzero
 * input.
 */
#include "numora/general.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "base/number_text.h"
#include "numora/text_util.h"

namespace numora {
namespace {

// Removes trailing zeros and then trailing points from a text holding a ".".
void trim(std::string& s) {
  // Without a point the zeros belong to the number itself: "120" would become "12".
  if (s.find('.') == std::string::npos) return;
  while (!s.empty() && s.back() == '0') s.pop_back();
  while (!s.empty() && s.back() == '.') s.pop_back();
}

std::string scientific(double v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 5);
  std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  const size_t e = text.find('e');
  std::string mantissa(text.substr(0, e));
  while (!mantissa.empty() && mantissa.back() == '0') mantissa.pop_back();
  if (!mantissa.empty() && mantissa.back() == '.') mantissa.pop_back();
  int exponent = 0;
  std::string_view exp_text = text.substr(e + 1);
  // from_chars takes a minus but no plus, so "+11" would leave the exponent at 0.
  if (!exp_text.empty() && exp_text[0] == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  std::string out = std::move(mantissa);
  out += 'E';
  out += exponent < 0 ? '-' : '+';
  append_decimal(out, static_cast<uint64_t>(exponent < 0 ? -static_cast<int64_t>(exponent) : exponent), 2);
  return out;
}

}  // namespace

std::string render_general(double v) {
  if (v == 0) return "0";
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  const double a = std::fabs(v);
  if (a >= 1) {
    const int64_t whole = saturating_i64(std::trunc(v));
    const double diff = std::fabs(v - static_cast<double>(whole));
    // Negating as unsigned stays defined even for the lowest int64_t.
    const uint64_t mag = whole < 0 ? 0 - static_cast<uint64_t>(whole) : static_cast<uint64_t>(whole);
    // Doubles from 1 up lie at least this far apart, so only exact whole numbers pass.
    if (diff < 2.220446049250313e-16 && mag < 100000000000ull) {
      std::string out;
      if (v < 0) out += '-';
      append_decimal(out, mag);
      return out;
    }
  }
  if (a >= 1e11) return scientific(v);
  if (a < 0.0001) {
    // 0.00001 trims to seven characters and stays fixed; eleven characters hold nine decimals, all
    // that the fixed path below shows.
    std::string probe = tabvell::format_double_fixed(a, 15);
    trim(probe);
    // A value too small to show in fifteen places is not zero: show it
    // scientifically rather than as 0 or -0.
    if (probe.size() > 11 || probe == "0") return scientific(v);
  }
  int places = 9;
  if (a >= 1) {
    // 123.456 gives 9 - 2 = 7 places, ten digits in all.
    places = 9 - static_cast<int>(std::floor(std::log10(a)));
    // From 1e10 up the count would be -1.
    if (places < 0) places = 0;
  }
  std::string out = tabvell::format_double_fixed(v, places);
  trim(out);
  return out;
}

}  // namespace numora
