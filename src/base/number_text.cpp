#include "base/number_text.h"

// fmt's shortest-digits search, compiled into this unit alone: the library
// itself is not linked.
#ifndef FMT_HEADER_ONLY
#define FMT_HEADER_ONLY
#endif
#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/plain_decimal.h"
#include "base/unicode.h"

namespace tabvell {
namespace {

bool append_special(std::string& out, double value) {
  if (std::isnan(value)) {
    out.append("NaN");
    return true;
  }
  if (std::isinf(value)) {
    out.append(value < 0 ? "-inf" : "inf");
    return true;
  }
  return false;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char* copy_text(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

}  // namespace

namespace {

// The shortest round-trip digits of |value| (finite), written at the end of
// `buf`: returns where they start, with their count and the power of ten of
// the first digit. Dragonbox gives them as an integer and a power of ten,
// the closest to the value among the shortest (ties to even), as the
// standard's to_chars does, in a fraction of its time and without a round
// trip through its text.
const char* shortest_digits(double value, char (&buf)[20], int& count, int& exponent) {
  const auto dec = fmt::detail::dragonbox::to_decimal(std::fabs(value));
  std::uint64_t n = dec.significand;
  // Two digits at a time from the end.
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char* p = buf + sizeof buf;
  while (n >= 100) {
    const auto pair = static_cast<std::size_t>(n % 100) * 2;
    n /= 100;
    p -= 2;
    std::memcpy(p, kPairs + pair, 2);
  }
  if (n >= 10) {
    p -= 2;
    std::memcpy(p, kPairs + n * 2, 2);
  } else {
    *--p = static_cast<char>('0' + n);
  }
  count = static_cast<int>(buf + sizeof buf - p);
  exponent = dec.significand == 0 ? 0 : dec.exponent + count - 1;
  return p;
}

}  // namespace

ShortestDecimal shortest_decimal(double value) {
  ShortestDecimal d{};
  char buf[20];
  const char* digits = shortest_digits(value, buf, d.count, d.exponent);
  std::memcpy(d.digits, digits, static_cast<std::size_t>(d.count));
  d.negative = std::signbit(value);
  return d;
}

char* write_double(char* out, double value) {
  if (std::isnan(value)) return copy_text(out, "NaN");
  if (std::isinf(value)) return copy_text(out, value < 0 ? "-inf" : "inf");
  // Whole numbers below 2^53 (counts, ids, most spreadsheet data) are their
  // integer digits; the shortest-digits search costs more.
  if (std::fabs(value) < 9007199254740992.0 && value == std::trunc(value) && !(value == 0 && std::signbit(value))) {
    return std::to_chars(out, out + kMaxDoubleText, static_cast<std::int64_t>(value)).ptr;
  }
  char buf[20];
  int count = 0, e = 0;
  const char* digits = shortest_digits(value, buf, count, e);
  char* p = out;
  if (std::signbit(value)) *p++ = '-';
  // A point and zeros before the digits; the digits and zeros; or the
  // digits with a point among them.
  if (e < 0) {
    *p++ = '0';
    *p++ = '.';
    std::memset(p, '0', static_cast<std::size_t>(-e - 1));
    p += -e - 1;
    std::memcpy(p, digits, static_cast<std::size_t>(count));
    return p + count;
  }
  if (e >= count - 1) {
    std::memcpy(p, digits, static_cast<std::size_t>(count));
    std::memset(p + count, '0', static_cast<std::size_t>(e - (count - 1)));
    return p + e + 1;
  }
  std::memcpy(p, digits, static_cast<std::size_t>(e + 1));
  p[e + 1] = '.';
  std::memcpy(p + e + 2, digits + e + 1, static_cast<std::size_t>(count - e - 1));
  return p + count + 1;
}

void append_double(std::string& out, double value) {
  char text[kMaxDoubleText];
  out.append(text, write_double(text, value));
}

std::string format_double(double value) {
  std::string out;
  append_double(out, value);
  return out;
}

void append_double_fixed(std::string& out, double value, int places) {
  if (append_special(out, value)) return;
  if (places < 0) places = 0;
  if (places > kMaxFixedPlaces) places = kMaxFixedPlaces;
  // Sign, up to 309 integer digits, the point and the places.
  const std::size_t room = 1 + 309 + 1 + static_cast<std::size_t>(places) + 8;
  const std::size_t old = out.size();
  out.resize(old + room);
  char* first = out.data() + old;
  auto res = std::to_chars(first, first + room, value, std::chars_format::fixed, places);
  out.resize(old + static_cast<std::size_t>(res.ptr - first));
}

std::string format_double_fixed(double value, int places) {
  std::string out;
  append_double_fixed(out, value, places);
  return out;
}

void append_int(std::string& out, std::int64_t value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

void append_uint(std::string& out, std::uint64_t value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

std::string format_int(std::int64_t value) {
  std::string out;
  append_int(out, value);
  return out;
}

std::string format_uint(std::uint64_t value) {
  std::string out;
  append_uint(out, value);
  return out;
}

const char* read_plain_decimal(const char* first, const char* last, double& value) {
  return plain_decimal::read(first, last, last, value);
}

std::optional<double> parse_double(std::string_view text, NumberWords words) {
  // The plain form most numbers take read in one pass.
  {
    const char* const last = text.data() + text.size();
    double x = 0;
    const char* const end = read_plain_decimal(text.data(), last, x);
    if (end && end == last) return x;
  }
  const std::size_t n = text.size();
  std::size_t i = 0;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::size_t body = i;

  if (words == NumberWords::kAccept && i < n && !is_digit(text[i]) && text[i] != '.') {
    std::string_view word = text.substr(i);
    if (ascii_equal_ignore_case(word, "inf") || ascii_equal_ignore_case(word, "infinity")) {
      return negative ? -std::numeric_limits<double>::infinity()
                      : std::numeric_limits<double>::infinity();
    }
    if (ascii_equal_ignore_case(word, "nan")) {
      return std::copysign(std::numeric_limits<double>::quiet_NaN(), negative ? -1.0 : 1.0);
    }
    return std::nullopt;
  }

  // Validate the whole grammar first: from_chars alone would take a prefix,
  // the words, "nan(...)" and never a "+".
  const std::size_t int_start = i;
  while (i < n && is_digit(text[i])) ++i;
  const std::size_t int_end = i;
  std::size_t frac_start = i, frac_end = i;
  if (i < n && text[i] == '.') {
    ++i;
    frac_start = i;
    while (i < n && is_digit(text[i])) ++i;
    frac_end = i;
  }
  if (int_end == int_start && frac_end == frac_start) return std::nullopt;
  std::int64_t exponent = 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      exp_negative = text[i] == '-';
      ++i;
    }
    if (i >= n || !is_digit(text[i])) return std::nullopt;
    while (i < n && is_digit(text[i])) {
      // Saturate: only the side of the double range matters beyond this.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    if (exp_negative) exponent = -exponent;
  }
  if (i != n) return std::nullopt;

  // from_chars takes a leading "-" but not a "+".
  const char* first = text.data() + (negative ? body - 1 : body);
  const char* last = text.data() + n;
  double value = 0;
  auto res = std::from_chars(first, last, value, std::chars_format::general);
  if (res.ec == std::errc() && res.ptr == last) return value;
  if (res.ec != std::errc::result_out_of_range || res.ptr != last) return std::nullopt;

  // Out of range: an infinity when the literal's magnitude is at least 1,
  // otherwise it lies below the smallest subnormal and gives zero. The
  // decimal exponent of the first non-zero digit tells which.
  std::int64_t magnitude = 0;
  bool found = false;
  for (std::size_t k = int_start; k < int_end && !found; ++k) {
    if (text[k] != '0') {
      magnitude = exponent + static_cast<std::int64_t>(int_end - 1 - k);
      found = true;
    }
  }
  for (std::size_t k = frac_start; k < frac_end && !found; ++k) {
    if (text[k] != '0') {
      magnitude = exponent - static_cast<std::int64_t>(k - frac_start + 1);
      found = true;
    }
  }
  const double result = (found && magnitude >= 0) ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -result : result;
}

std::optional<std::uint64_t> parse_u64(std::string_view text, int base) {
  if (base < 2 || base > 36) return std::nullopt;
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  // from_chars rejects a sign on unsigned types, so "+-1" and "-1" fail here.
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

namespace {
template <class T>
std::optional<T> narrow_unsigned(std::optional<std::uint64_t> v) {
  if (!v || *v > std::numeric_limits<T>::max()) return std::nullopt;
  return static_cast<T>(*v);
}
}  // namespace

std::optional<std::uint32_t> parse_u32(std::string_view text, int base) {
  return narrow_unsigned<std::uint32_t>(parse_u64(text, base));
}
std::optional<std::uint16_t> parse_u16(std::string_view text, int base) {
  return narrow_unsigned<std::uint16_t>(parse_u64(text, base));
}
std::optional<std::uint8_t> parse_u8(std::string_view text, int base) {
  return narrow_unsigned<std::uint8_t>(parse_u64(text, base));
}

std::optional<std::int64_t> parse_i64(std::string_view text) {
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    // from_chars would take "-5" after the "+".
    if (text.empty() || !is_digit(text[0])) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::int32_t> parse_i32(std::string_view text) {
  auto v = parse_i64(text);
  if (!v || *v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(*v);
}

double round_half_away(double x) {
  const double half = 0.49999999999999994;
  return std::trunc(x + (x < 0 ? -half : half));
}

std::int64_t saturating_i64(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 9223372036854775808.0) return INT64_MAX;
  if (x <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(x);
}

std::uint64_t saturating_u64(double x) {
  if (std::isnan(x) || x <= 0) return 0;
  if (x >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(x);
}

}  // namespace tabvell
