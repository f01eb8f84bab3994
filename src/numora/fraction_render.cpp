#include "numora/fraction_render.h"

#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "base/utf.h"
#include "numora/number_render.h"
#include "numora/text_util.h"

namespace numora {
namespace {

using u128 = unsigned __int128;

std::string u128_digits(u128 v) {
  if (v == 0) return "0";
  std::string s;
  while (v > 0) {
    s.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return std::string(s.rbegin(), s.rend());
}

// Multiplies a decimal digit string by a 32-bit factor, exactly.
std::string multiply_digits(const std::string& digits, uint32_t factor) {
  std::string out(digits.size() + 10, '0');
  uint64_t carry = 0;
  size_t o = out.size();
  for (size_t i = digits.size(); i-- > 0;) {
    const uint64_t p = static_cast<uint64_t>(digits[i] - '0') * factor + carry;
    out[--o] = static_cast<char>('0' + p % 10);
    carry = p / 10;
  }
  while (carry > 0) {
    out[--o] = static_cast<char>('0' + carry % 10);
    carry /= 10;
  }
  size_t first = 0;
  while (first + 1 < out.size() && out[first] == '0') ++first;
  return out.substr(first);
}

struct Approximation {
  u128 numerator = 0;
  uint64_t denominator = 1;
};

// Continued-fraction approximation of x (0 <= x < 2^53) with denominators up to
// `limit`. Every quantity stays within 128 bits: a partial quotient that is
// accepted is at most `limit`, and the first one is below 2^53.
Approximation approximate(double x, uint64_t limit) {
  Approximation r;
  if (std::fabs(x) < 1e-10 || x == 0 || limit == 0) return r;
  double y = x;
  int64_t a = saturating_i64(std::floor(y));
  __int128 h = a, k = 1, h_prev = 1, k_prev = 0;
  for (int round = 0; round < 20; ++round) {
    const double rem = y - static_cast<double>(a);
    if (std::fabs(rem) < 1e-10) break;
    y = 1 / rem;
    a = saturating_i64(std::floor(y));
    const __int128 cand_k = static_cast<__int128>(a) * k + k_prev;
    if (cand_k > static_cast<__int128>(limit)) {
      // The next convergent's denominator is too large, but a smaller
      // quotient may still fit and come closer than the last convergent
      // (pi with two digits is 311/99, not 22/7): the closest fraction
      // within the limit is one of the two.
      const __int128 t = (static_cast<__int128>(limit) - k_prev) / k;
      if (t >= 1) {
        const __int128 semi_h = t * h + h_prev, semi_k = t * k + k_prev;
        const double err_semi = std::fabs(x - static_cast<double>(semi_h) / static_cast<double>(semi_k));
        const double err_conv = std::fabs(x - static_cast<double>(h) / static_cast<double>(k));
        if (err_semi < err_conv) {
          h = semi_h;
          k = semi_k;
        }
      }
      break;
    }
    const __int128 cand_h = static_cast<__int128>(a) * h + h_prev;
    h_prev = h;
    k_prev = k;
    h = cand_h;
    k = cand_k;
  }
  r.numerator = h > 0 ? static_cast<u128>(h) : 0;
  r.denominator = k >= 2 ? static_cast<uint64_t>(k) : 1;
  return r;
}

constexpr double kTwo53 = 9007199254740992.0;

bool has_zero(const std::vector<DigitPlaceholder>& places) {
  for (DigitPlaceholder p : places) {
    if (p == DigitPlaceholder::Zero) return true;
  }
  return false;
}

bool has_question(const std::vector<DigitPlaceholder>& places) {
  for (DigitPlaceholder p : places) {
    if (p == DigitPlaceholder::Question) return true;
  }
  return false;
}


// The numerator's digits, the denominator and the field width of numerator
// and denominator (Digits only) of x, the fraction of a mixed number or the
// whole value of a plain one.
struct FractionDigits {
  std::string numerator;
  uint64_t denominator = 1;
  size_t width = 0;
};

FractionDigits fraction_digits(const Fraction& fr, double x, bool mixed) {
  FractionDigits out;
  if (fr.denominator.kind == FractionDenominator::Kind::Fixed) {
    const uint32_t den = fr.denominator.value;
    out.denominator = den;
    // Numerators beyond 2^53 show their 15 significant digits, as whole
    // numbers do.
    const double scaled = x * den;
    if (scaled < kTwo53) {
      out.numerator = integer_digits(round_half_away(scaled));
    } else if (std::isfinite(scaled)) {
      out.numerator = shown_digits(scaled, 0, 0).integer;
    } else {
      out.numerator = multiply_digits(shown_digits(x, 0, 0).integer, den);
    }
    return out;
  }
  const size_t c = fr.denominator.count;
  size_t d = mixed ? std::max(fr.numerator_digits.size(), c) : c;
  if (d > 7) d = 7;
  out.width = d;
  uint64_t limit = 1;
  for (size_t i = 0; i < d; ++i) limit *= 10;
  limit -= 1;
  if (!mixed && c == 0) {
    out.numerator = "0";
  } else if (!(x < kTwo53)) {
    out.numerator = shown_digits(x, 0, 0).integer;
  } else {
    Approximation a = approximate(x, limit);
    out.denominator = a.denominator;
    out.numerator = u128_digits(a.numerator);
  }
  return out;
}

// The blanks that stand for a fraction of 0 showing nothing, with the text
// between it and the whole number: as wide as the fraction would be where a
// "?" keeps its places (# ?/? shows 3 as "3    "), none where only "#"
// places stand (# #/# shows 3 as "3").
size_t blank_fraction_width(const Fraction& fr, uint64_t denominator, size_t width) {
  if (!has_question(fr.numerator_digits) && !has_question(fr.denominator_digits)) return 0;
  size_t spaces = tabvell::code_point_count(fr.separator) + tabvell::code_point_count(fr.before_slash) +
                  tabvell::code_point_count(fr.after_slash) + 1;
  if (fr.denominator.kind == FractionDenominator::Kind::Fixed) {
    std::string den;
    append_decimal(den, denominator);
    return spaces + den.size() + fr.numerator_digits.size();
  }
  return spaces + 2 * width;
}
}  // namespace

std::string pad_digits(std::string_view digits, const std::vector<DigitPlaceholder>& placeholders) {
  std::string out;
  if (placeholders.size() > digits.size()) {
    const size_t extra = placeholders.size() - digits.size();
    for (size_t i = 0; i < extra; ++i) {
      switch (placeholders[i]) {
        case DigitPlaceholder::Zero: out += '0'; break;
        case DigitPlaceholder::Question: out += ' '; break;
        case DigitPlaceholder::Hash: break;
      }
    }
  }
  out.append(digits);
  return out;
}

tabvell::Result<std::string, FormatRenderError> render_fraction(const FormatSection& section,
                                                                const FormatLocale& locale, double value) {
  // The literal text before and after the fraction keeps its place; other
  // parts (a second fraction, stray placeholders) show nothing.
  const Fraction* fr = nullptr;
  std::string prefix, suffix;
  for (const FormatPart& p : section.parts) {
    std::string_view text;
    if (fr == nullptr && p.kind == FormatPartKind::Fraction && p.fraction) {
      fr = p.fraction.get();
    } else if (literal_part_text(p, text)) {
      (fr == nullptr ? prefix : suffix) += text;
    }
  }
  if (fr == nullptr) {
    return tabvell::Err(FormatRenderError{FormatRenderError::Kind::InvalidFormat, "fraction format",
                                          "no fraction part found"});
  }
  const double w = std::fabs(value);
  const bool mixed = !fr->integer_digits.empty();
  const bool fixed = fr->denominator.kind == FractionDenominator::Kind::Fixed;
  // Beyond 2^53 every double is whole: no fraction to find, and the whole
  // part shows its 15 significant digits rather than saturating.
  const bool huge = !(w < kTwo53);
  const double whole = std::trunc(w);
  const double f = huge ? 0.0 : w - whole;

  FractionDigits fd = fraction_digits(*fr, mixed ? f : w, mixed);
  std::string& numerator = fd.numerator;
  const uint64_t denominator = fd.denominator;
  const size_t d = fd.width;
  bool fraction_zero = false;   // the fraction's numerator is 0 (mixed only)
  bool fraction_blank = false;  // so, and no "0" of the numerator shows it
  int64_t carry = 0;

  if (mixed) {
    // In a mixed fraction the numerator is below the denominator or equal to
    // it (bounded by 2^32), so plain integers suffice for the carry.
    uint64_t num = 0;
    for (char ch : numerator) num = num * 10 + static_cast<uint64_t>(ch - '0');
    if (num >= denominator) {
      carry = static_cast<int64_t>(num / denominator);
      num %= denominator;
      numerator.clear();
      append_decimal(numerator, num);
    }
    fraction_zero = num == 0;
    // A fraction of 0 shows nothing, unless a "0" placeholder of the
    // numerator asks for it to show (# 0/0 shows 3 as 3 0/1, # ?/0 as 3).
    fraction_blank = fraction_zero && !has_zero(fr->numerator_digits);
  }

  // The sign is left to the caller, as for the digit layout: the automatic
  // minus of a one-section format, or the literal text of a negative section.
  std::string out = std::move(prefix);
  if (mixed) {
    std::string g;
    if (huge) {
      g = shown_digits(whole, 0, 0).integer;
    } else {
      append_decimal(g, static_cast<uint64_t>(whole) + static_cast<uint64_t>(carry));
    }
    // The whole number is laid out as the digit layout lays out an integer
    // (blanks for "?", groups of thousands). A whole number of 0 shows only
    // with a fraction of 0: always where the fraction shows nothing (# ?/?
    // shows 0 as "0    "), and beside a fraction of 0 that shows only from a
    // "?" place, not a "#" one (?\:0/# shows 0 as 0:0/1, #\:0/# as 0/1).
    std::vector<DigitPlaceholder> places = fr->integer_digits;
    if (g == "0" && fraction_zero && !places.empty() &&
        (fraction_blank || places.back() != DigitPlaceholder::Hash)) {
      places.back() = DigitPlaceholder::Zero;
    }
    std::vector<std::pair<size_t, std::string_view>> literals;
    for (const auto& [at, text] : fr->integer_literals) literals.emplace_back(at, text);
    out += render_integer_digits(g, places, fr->grouping, literals, locale.thousands_separator);
    if (g == "0" && !has_zero(places)) {
      // A whole number that shows no digit takes the text between it and
      // the fraction with it, though text among its places still shows
      // (|#\:#/#| and |#-#-#\:#/#| show 0.75 as |3/4| and |--3/4|), leaving
      // one blank where question marks keep the places of digits (# ?/?
      // shows " 3/4").
      if (has_question(fr->integer_digits) || has_question(fr->numerator_digits)) out += ' ';
    } else if (!fraction_blank) {
      out += fr->separator;
    }
    if (fraction_blank) {
      // A fraction that shows nothing takes the text between it and the
      // whole number with it: |0\:?=/=0| shows -1 as -|1      |, and
      // |0\:#=/=#| as -|1|.
      out.append(blank_fraction_width(*fr, denominator, d), ' ');
      out += suffix;
      return out;
    }
    // Right-aligned in its field: a "0" placeholder left of the digits
    // shows a 0, every other position a blank.
    const size_t field = fixed ? fr->numerator_digits.size() : d;
    const auto& num_places = fr->numerator_digits;
    for (size_t pos = field; pos > numerator.size(); --pos) {
      // `pos` counts positions from the right end, 1 being the last.
      const bool zero = pos <= num_places.size() && num_places[num_places.size() - pos] == DigitPlaceholder::Zero;
      out += zero ? '0' : ' ';
    }
    out += numerator;
  } else {
    out += pad_digits(numerator, fr->numerator_digits);
  }
  out += fr->before_slash;
  out += '/';
  out += fr->after_slash;
  std::string den;
  append_decimal(den, denominator);
  // Left-aligned in its field, unless "0" placeholders fill it with zeros
  // in front (00/00 shows 3/4 as 03/04).
  if (has_zero(fr->denominator_digits)) den = pad_digits(den, fr->denominator_digits);
  out += den;
  if (!fixed && den.size() < d) out.append(d - den.size(), ' ');
  out += suffix;
  return out;
}

}  // namespace numora
