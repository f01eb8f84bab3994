// The plain decimal form most numbers take (an optional sign, digits with an
// optional point, at most 19 digits), read where it stands: the one reading
// behind read_plain_decimal (number_text.h), inline for the loops that read
// a number per field or cell.
//
// The digits are looked at eight bytes at a time (most numbers are long,
// and the end of a run of digits is then found without a branch per
// digit); the value is the nearest double: the digits as an integer divided
// by an exact power of ten when the integer is exact in a double, else in
// long double where that division still decides the rounding (see
// wide_quotient), else the standard library's from_chars, which rounds the
// same way.
#pragma once

#include <bit>
#include <cfloat>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tabvell::plain_decimal {

inline std::uint64_t load8(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// The eight bytes of v (loaded as load8 loads them, the first character in
// the lowest byte) less '0' each, and a mark (the byte's top bit) in each
// byte that is no digit. A borrow or carry only reaches the bytes above one
// that is no digit, so the lowest mark is the first character that is
// none, and the bytes below it hold their digits' values.
struct Digits {
  std::uint64_t values;
  std::uint64_t marks;
};
inline Digits classify(std::uint64_t v) {
  const std::uint64_t t = v - 0x3030303030303030u;
  return {t, (t | (t + 0x7676767676767676u)) & 0x8080808080808080u};
}

// The value of the n digits (1 to 8) in the low bytes of `values`: put at
// the top, zeros (leading zeros) below, then paired, the pairs joined.
inline std::uint64_t value_of(std::uint64_t values, unsigned n) {
  std::uint64_t v = values << (64 - 8 * n);
  v = v * 10 + (v >> 8);
  return (((v & 0x000000FF000000FFu) * (100 + (std::uint64_t{1000000} << 32))) +
          (((v >> 16) & 0x000000FF000000FFu) * (1 + (std::uint64_t{10000} << 32)))) >>
         32;
}

// The run of digits from p on, ending at `last` at the latest: where it
// ends, its value added to `m` (m * 10^count + value). Eight bytes are
// loaded from p when they may be read (before `readable`), the bytes at and
// past `last` taken as no digits; else the last eight of [first, last),
// shifted down; a text shorter than eight is read byte by byte.
inline const char* read_digits(const char* first, const char* p, const char* last, const char* readable,
                               std::uint64_t& m) {
  static constexpr std::uint64_t kScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
  for (;;) {
    const std::ptrdiff_t k = last - p;
    Digits d;
    if (readable - p >= 8) {
      d = classify(load8(p));
      if (k < 8) d.marks |= ~std::uint64_t{0} << (8 * k);
    } else if (k > 0 && last - first >= 8) {
      // The k bytes from p, zeros above: no digits.
      d = classify(load8(last - 8) >> (8 * (8 - k)));
      d.marks |= ~std::uint64_t{0} << (8 * k);
    } else {
      for (; p < last && static_cast<unsigned char>(*p - '0') < 10; ++p) {
        m = m * 10 + static_cast<std::uint64_t>(*p - '0');
      }
      return p;
    }
    const auto n = d.marks == 0 ? 8u : static_cast<unsigned>(std::countr_zero(d.marks)) / 8;
    if (n != 0) m = m * kScale[n] + value_of(d.values, n);
    if (n != 8) return p + n;
    p += 8;
  }
}

// The value of the n digits (at most 19) from s, eight at a time; the
// bytes after them up to s + 8 * ceil(n / 8) are read, not taken. (Inlined:
// the run lengths of a column's numbers repeat, so its branches are
// foreseen, where a call's are not.)
[[gnu::always_inline]] inline std::uint64_t run_value(const char* s, unsigned n) {
  static constexpr std::uint64_t kScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
  if (n < 8) return n == 0 ? 0 : value_of(load8(s) - 0x3030303030303030u, n);
  std::uint64_t m = value_of(load8(s) - 0x3030303030303030u, 8);
  for (n -= 8, s += 8; n >= 8; n -= 8, s += 8) m = m * 100000000 + value_of(load8(s) - 0x3030303030303030u, 8);
  if (n != 0) m = m * kScale[n] + value_of(load8(s) - 0x3030303030303030u, n);
  return m;
}

// The nearest double to m / 10^frac, for m above 2^53 (and below 2^64) and
// frac at most 19: the digits [body, end) of a plain decimal. Where the
// machine's long double holds 64 bits of mantissa (x86), m and the power of
// ten are exact in it and one division gives the quotient rounded to 64
// bits; rounding that to the 53 of a double gives the nearest double unless
// the 64-bit quotient lies just halfway between two doubles (the 11 bits
// below a double's mantissa are 10000000000), where the first rounding may
// have made the tie: those few, and every machine without such a long
// double, are read by from_chars, which rounds the exact value.
// (Kept out of line: the common path then saves fewer registers.)
[[gnu::noinline]] inline double wide_quotient(std::uint64_t m, unsigned frac, const char* body, const char* end) {
#if LDBL_MANT_DIG == 64 && defined(__x86_64__)
  static constexpr long double kPow10[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
                                           1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L};
  if (frac == 0) return static_cast<double>(m);  // (one rounding, to the nearest)
  const long double q = static_cast<long double>(m) / kPow10[frac];
  std::uint64_t mantissa;
  std::memcpy(&mantissa, &q, sizeof mantissa);
  if ((mantissa & 0x7FF) != 0x400) return static_cast<double>(q);
#else
  (void)m, (void)frac;
#endif
  double x = 0;
  std::from_chars(body, end, x, std::chars_format::fixed);
  return x;
}

#if defined(__SSE2__)
// A bit for each of the sixteen bytes at p that is a digit.
inline unsigned digit_bits(const char* p) {
  const __m128i t = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8('0'));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(9)), t)));
}
#endif

// Reads the plain form at the start of [first, last), the bytes up to
// `readable` (at or past `last`) there to be read: where the form ends
// (whatever follows it), or null when the text does not start with one.
[[gnu::always_inline]] inline const char* read(const char* first, const char* last, const char* readable,
                                               double& value) {
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  // The sign without a branch: signs of a column's numbers come in no
  // order that could be foreseen.
  const char lead = first < last ? *first : '\0';
  const bool minus = lead == '-';
  const char* p = first + (minus || lead == '+');
  const char* const body = p;
  // The digits before and after the point as one integer; past 19 digits
  // it is not used.
  std::uint64_t m = 0;
  std::size_t digits = 0, frac = 0;
#if defined(__SSE2__)
  if (readable - body >= 32) {
    // The runs of digits before and after the point, from a bit for each of
    // the 32 bytes from the body (the bytes from `last` on are no digits),
    // then their values eight digits at a time: no branch per digit.
    unsigned bits = digit_bits(body) | digit_bits(body + 16) << 16;
    if (last - body < 32) bits &= (1u << (last - body)) - 1;
    const auto whole = static_cast<unsigned>(std::countr_one(bits));
    if (whole > 19) return nullptr;
    p = body + whole;
    unsigned fraction = 0;
    if (p < last && *p == '.') {
      // (A run up to the 32nd byte is longer than 19 digits.)
      fraction = static_cast<unsigned>(std::countr_one(bits >> (whole + 1)));
      p += 1 + fraction;
    }
    digits = whole + fraction;
    frac = fraction;
    if (digits == 0 || digits > 19) return nullptr;
    static constexpr std::uint64_t kScale[] = {1,
                                               10,
                                               100,
                                               1000,
                                               10000,
                                               100000,
                                               1000000,
                                               10000000,
                                               100000000,
                                               1000000000,
                                               10000000000,
                                               100000000000,
                                               1000000000000,
                                               10000000000000,
                                               100000000000000,
                                               1000000000000000,
                                               10000000000000000,
                                               100000000000000000,
                                               1000000000000000000,
                                               10000000000000000000u};
    m = run_value(body, whole);
    if (fraction != 0) m = m * kScale[fraction] + run_value(body + whole + 1, fraction);
  } else
#endif
  {
    p = read_digits(first, p, last, readable, m);
    digits = static_cast<std::size_t>(p - body);
    if (p < last && *p == '.') {
      const char* const fraction = ++p;
      p = read_digits(first, p, last, readable, m);
      frac = static_cast<std::size_t>(p - fraction);
      digits += frac;
    }
    if (digits == 0 || digits > 19) return nullptr;
  }
  double x = 0;
  if (m <= (std::uint64_t{1} << 53)) [[likely]] {
    // The integer is exact in a double, and so is the power of ten: one
    // division rounds once. Integers need none.
    x = frac == 0 ? static_cast<double>(m) : static_cast<double>(m) / kPow10[frac];
  } else {
    x = wide_quotient(m, static_cast<unsigned>(frac), body, p);
  }
  value = std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) ^ (std::uint64_t{minus} << 63));
  return p;
}

}  // namespace tabvell::plain_decimal
