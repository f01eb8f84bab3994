#include "numora/text_util.h"

#include <charconv>
#include <cmath>
#include <iterator>
#include <system_error>

#include "base/number_text.h"

namespace numora {

void append_decimal(std::string& out, uint64_t v, size_t width) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  const size_t len = static_cast<size_t>(res.ptr - buf);
  if (width > len) out.append(width - len, '0');
  out.append(buf, len);
}

std::string integer_digits(double x) {
  x = std::trunc(x);
  std::string out;
  if (!(x >= 0)) x = 0;
  if (x < 18446744073709551616.0) {
    append_decimal(out, static_cast<uint64_t>(x));
    return out;
  }
  return tabvell::format_double_fixed(x, 0);
}

ExactDecimal exact_decimal(double x) { return significant_decimal(x, 767); }

ExactDecimal significant_decimal(double x, int significant) {
  ExactDecimal d;
  x = std::fabs(x);
  if (x == 0 || !std::isfinite(x)) {
    d.digits.assign(1, '0');
    return d;
  }
  // 767 significant digits hold the exact value of every double.
  char buf[800];
  significant = significant < 1 ? 1 : significant > 767 ? 767 : significant;
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, significant - 1);
  std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  const size_t e = text.find('e');
  d.digits.reserve(static_cast<size_t>(significant));
  for (size_t i = 0; i < e; ++i) {
    if (text[i] != '.') d.digits.push_back(text[i]);
  }
  long exp10 = 0;
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exp10);
  // digits read "d.ddd" * 10^exp10 == int(digits) * 10^(exp10 - (n - 1)).
  while (d.digits.size() > 1 && d.digits.back() == '0') {
    d.digits.pop_back();
  }
  d.exponent = exp10 - static_cast<long>(d.digits.size() - 1);
  return d;
}

bool beyond_shown_precision(double magnitude, size_t places) {
  constexpr double kTwo53 = 9007199254740992.0;
  constexpr double kShownLimit = 1e15;  // the first number of 16 digits
  if (!(magnitude >= 0) || (magnitude < kTwo53 && magnitude == std::trunc(magnitude))) return false;
  // Powers of ten up to 10^22 are exact doubles, the values pow gives them:
  // taken from a table, a number shown with a format (TEXT(x,"0.0") down a
  // column) costs no call to pow. 10^places overflows to infinity past 308
  // places, which still compares.
  static constexpr double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const double scale = places < std::size(kExact) ? kExact[places] : std::pow(10.0, static_cast<double>(places));
  return magnitude * scale >= kShownLimit;
}

ScaledDigits shown_digits(double x, long shift, size_t places) {
  return scale_and_round(significant_decimal(x, 15), shift, places);
}

void increment_digits(std::string& digits) {
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
}

ScaledDigits scale_and_round(ExactDecimal value, long shift, size_t places) {
  // N = round(int(digits) * 10^(exponent + shift + places)).
  std::string n = std::move(value.digits);
  if (n.empty()) n.assign(1, '0');
  const long e = value.exponent + shift + static_cast<long>(places);
  if (e >= 0) {
    if (n != "0") n.append(static_cast<size_t>(e), '0');
  } else {
    const size_t drop = static_cast<size_t>(-e);
    const bool up = drop <= n.size() && n[n.size() - drop] >= '5';
    if (drop < n.size()) {
      n.erase(n.size() - drop);
    } else {
      n.clear();
    }
    if (up) increment_digits(n);  // an empty string becomes "1"
  }
  size_t first = 0;
  while (first < n.size() && n[first] == '0') ++first;
  n.erase(0, first);  // may leave it empty: zero
  ScaledDigits out;
  if (n.size() <= places) {
    out.integer.assign(1, '0');
    out.fraction.assign(places - n.size(), '0');
    out.fraction += n;
  } else {
    out.integer.assign(n, 0, n.size() - places);
    out.fraction.assign(n, n.size() - places, places);
  }
  return out;
}

}  // namespace numora
