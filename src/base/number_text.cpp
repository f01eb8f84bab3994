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

// Whether the eight bytes at p are all decimal digits, and their value.
inline std::uint64_t load8(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}
// Zero in each byte of v (loaded as load8 loads) that is a digit character
// ('0'..'9'). A carry can only reach the bytes above one that is not a
// digit, so the lowest non-zero byte is the first character that is none.
inline std::uint64_t non_digit_bytes(std::uint64_t v) {
  return ((v & 0xF0F0F0F0F0F0F0F0) | (((v + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4)) ^ 0x3333333333333333;
}
inline bool eight_digits(const char* p) { return non_digit_bytes(load8(p)) == 0; }
// The value of eight digit characters loaded as load8 loads them (the
// first character in the lowest byte).
inline std::uint64_t digits_value(std::uint64_t v) {
  v -= 0x3030303030303030;
  v = v * 10 + (v >> 8);  // pairs
  return (((v & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
          (((v >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
         32;
}
inline std::uint64_t eight_digits_value(const char* p) { return digits_value(load8(p)); }

// The digits at the start of [p, last), fewer than eight of them: their
// count, and their value added to `m` (m * 10^count + value), read in one
// step from eight bytes loaded whole (bytes stored one by one and then
// loaded as a word would wait on each other), so that the ends of a
// number's runs of digits cost no loop over their characters. The bytes are
// those from p on, or those up to `last` when fewer remain and the text
// from `first` holds eight; a shorter text is read byte by byte.
inline std::size_t add_few_digits(const char* first, const char* p, const char* last, std::uint64_t& m) {
  static constexpr std::uint64_t kScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
  const std::ptrdiff_t k = last - p;
  std::uint64_t v;
  if (k >= 8) {
    v = load8(p);
  } else if (k > 0 && last - first >= 8) {
    v = load8(last - 8) >> (8 * (8 - k));  // the k bytes from p, zeros above: no digits
  } else {
    std::size_t n = 0;
    for (; p + n < last && is_digit(p[n]); ++n) m = m * 10 + static_cast<std::uint64_t>(p[n] - '0');
    return n;
  }
  const std::uint64_t other = non_digit_bytes(v);
  const std::size_t n = other == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(other)) / 8;
  if (n == 0 || n == 8) return 0;  // (eight digits are read eight at a time)
  // The n digits after 8 - n zeros.
  const std::uint64_t padded = (v << (8 * (8 - n))) | (0x3030303030303030 >> (8 * n));
  m = m * kScale[n] + digits_value(padded);
  return n;
}

// The run of digits from p on, eight at a time while they last (most
// numbers are long), then the rest in one step: where it ends, its value
// added to `m` (m * 10^count + value).
inline const char* read_digits(const char* first, const char* p, const char* last, std::uint64_t& m) {
  while (last - p >= 8 && eight_digits(p)) {
    m = m * 100000000 + eight_digits_value(p);
    p += 8;
  }
  return p + add_few_digits(first, p, last, m);
}

char* copy_text(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// The nearest double to m / 10^frac, for m above 2^53 and below 2^64 and
// frac at most 19 (the digits [body, end) of a plain decimal): the quotient
// taken to 63 or 64 bits in integers, then rounded to 53 (ties to even, the
// remainder deciding past the half).
// (Kept out of line: the common path then saves fewer registers.)
[[gnu::noinline]] double nearest_quotient(std::uint64_t m, std::size_t frac, const char* body, const char* end) {
#if defined(__SIZEOF_INT128__)
  static constexpr std::uint64_t kPow10[] = {1u,
                                             10u,
                                             100u,
                                             1000u,
                                             10000u,
                                             100000u,
                                             1000000u,
                                             10000000u,
                                             100000000u,
                                             1000000000u,
                                             10000000000u,
                                             100000000000u,
                                             1000000000000u,
                                             10000000000000u,
                                             100000000000000u,
                                             1000000000000000u,
                                             10000000000000000u,
                                             100000000000000000u,
                                             1000000000000000000u,
                                             10000000000000000000u};
  (void)body, (void)end;
  const std::uint64_t d = kPow10[frac];
  // m * 2^k / d lies in [2^62, 2^64).
  const int k = 63 + std::bit_width(d) - std::bit_width(m);
  const unsigned __int128 n = static_cast<unsigned __int128>(m) << k;
  const auto q = static_cast<std::uint64_t>(n / d);
  const bool sticky = static_cast<std::uint64_t>(n % d) != 0;
  const int shift = std::bit_width(q) - 53;
  std::uint64_t mantissa = q >> shift;
  const std::uint64_t rest = q & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  if (rest > half || (rest == half && (sticky || (mantissa & 1) != 0))) ++mantissa;
  // mantissa * 2^(shift - k): the quotient lies between 2^-64 and 2^64, so
  // the power of two is a normal double and the product exact (as ldexp,
  // without its call).
  const auto scale = std::bit_cast<double>(static_cast<std::uint64_t>(1023 + shift - k) << 52);
  return static_cast<double>(mantissa) * scale;
#else
  (void)m, (void)frac;
  double x = 0;
  std::from_chars(body, end, x, std::chars_format::fixed);
  return x;
#endif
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
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const char* p = first;
  bool minus = false;
  if (p < last && (*p == '-' || *p == '+')) {
    minus = *p == '-';
    ++p;
  }
  const char* const body = p;
  // The digits before and after the point as one integer; past 19 digits
  // it is not used.
  std::uint64_t m = 0;
  p = read_digits(first, p, last, m);
  std::size_t digits = static_cast<std::size_t>(p - body), frac = 0;
  if (p < last && *p == '.') {
    const char* const fraction = ++p;
    p = read_digits(first, p, last, m);
    frac = static_cast<std::size_t>(p - fraction);
    digits += frac;
  }
  if (digits == 0 || digits > 19) return nullptr;
  double x = 0;
  if (m <= (std::uint64_t{1} << 53)) {
    // The digits as an integer divided by an exact power of ten give the
    // correctly rounded value when the integer is exact in a double;
    // integers need no division (the slowest step here).
    x = frac == 0 ? static_cast<double>(m) : static_cast<double>(m) / kPow10[frac];
  } else {
    x = nearest_quotient(m, frac, body, p);
  }
  value = minus ? -x : x;
  return p;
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
