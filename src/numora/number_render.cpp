#include "numora/number_render.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

#include "base/utf.h"
#include "numora/date_render.h"
#include "numora/fraction_render.h"
#include "numora/general.h"
#include "numora/text_util.h"

namespace numora {
namespace {

using PK = FormatPartKind;

constexpr double kTolerance = 2.220446049250313e-16;
constexpr double kTwo52 = 4503599627370496.0;
constexpr double kTwo53 = 9007199254740992.0;

bool condition_holds(const FormatCondition& c, double v) {
  switch (c.op) {
    case ConditionOp::Greater: return v > c.value;
    case ConditionOp::Less: return v < c.value;
    case ConditionOp::GreaterEqual: return v >= c.value;
    case ConditionOp::LessEqual: return v <= c.value;
    case ConditionOp::Equal: return std::fabs(v - c.value) < kTolerance;
    case ConditionOp::NotEqual: return std::fabs(v - c.value) >= kTolerance;
  }
  return false;
}

bool is_time_part(const FormatPart& p) {
  return p.kind == PK::DatePart || p.kind == PK::AmPm || p.kind == PK::Elapsed;
}

// 10^n for n <= 22 exactly, by repeated squaring.
double pow10(unsigned n) {
  double result = 1, base = 10;
  while (n > 0) {
    if (n & 1) result *= base;
    base *= base;
    n >>= 1;
  }
  return result;
}

void append_part_text(std::string& out, const FormatPart& p) {
  switch (p.kind) {
    case PK::Literal:
    case PK::EscapedLiteral: out += p.text; break;
    case PK::Percent: out += '%'; break;
    case PK::Skip: out += ' '; break;
    case PK::Locale:
      if (p.has_currency_symbol) out += p.text;
      break;
    default: break;
  }
}

std::string render_literal_only(const FormatSection& section, double value) {
  std::string out;
  bool has_general = false;
  for (const FormatPart& p : section.parts) has_general = has_general || p.kind == PK::General;
  if (has_general) out = render_general(value);
  for (const FormatPart& p : section.parts) append_part_text(out, p);
  return out;
}

// `digits` with literal texts placed by position counted from the right end
// (0 = after the last digit), in code order; literals beyond the digits go in
// front.
void place_from_right(std::string& out, std::string_view digits,
                      const std::vector<std::pair<size_t, std::string_view>>& literals) {
  const size_t width = digits.size();
  size_t lit = 0;
  while (lit < literals.size() && literals[lit].first >= width) out += literals[lit++].second;
  for (size_t j = width; j-- > 0;) {
    out += digits[width - 1 - j];
    while (lit < literals.size() && literals[lit].first == j) out += literals[lit++].second;
  }
  for (; lit < literals.size(); ++lit) out += literals[lit].second;
}

// `digits` with literal texts placed by the number of digits before them.
void place_from_left(std::string& out, std::string_view digits,
                     const std::vector<std::pair<size_t, std::string_view>>& literals) {
  size_t lit = 0;
  for (size_t k = 0; k < digits.size(); ++k) {
    while (lit < literals.size() && literals[lit].first == k) out += literals[lit++].second;
    out += digits[k];
  }
  for (; lit < literals.size(); ++lit) out += literals[lit].second;
}

// Scientific notation. The sign is left to the caller, as for the digit
// layout: the automatic minus of a one-section format, or the literal text of
// a negative section. Literal text keeps its place among the mantissa digits,
// the exponent digits, before and after the number.
std::string render_scientific(const FormatSection& section, double value) {
  size_t i = 0, d = 0, x = 0;
  bool seen_point = false, seen_exponent = false, in_number = false, uppercase = false, show_plus = false;
  std::vector<std::string_view> prefix;
  std::vector<std::pair<size_t, std::string_view>> int_lits, dec_lits, exp_lits;
  for (const FormatPart& p : section.parts) {
    std::string_view text;
    if (p.kind == PK::Digit) {
      in_number = true;
      if (seen_exponent) {
        ++x;
      } else if (seen_point) {
        ++d;
      } else {
        ++i;
      }
    } else if (p.kind == PK::DecimalPoint && !seen_exponent) {
      in_number = seen_point = true;
    } else if (p.kind == PK::Exponent && !seen_exponent) {
      in_number = seen_exponent = true;
      uppercase = p.uppercase;
      show_plus = p.show_plus;
    } else if (literal_part_text(p, text)) {
      if (!in_number) {
        prefix.push_back(text);
      } else if (seen_exponent) {
        exp_lits.emplace_back(x, text);
      } else if (seen_point) {
        dec_lits.emplace_back(d, text);
      } else {
        int_lits.emplace_back(i, text);
      }
    }
  }
  for (auto& lit : int_lits) lit.first = i - lit.first;
  for (auto& lit : exp_lits) lit.first = x - lit.first;
  if (d > 65535) d = 65535;
  const char letter = uppercase ? 'E' : 'e';

  std::string int_text, dec_text, exp_text;
  char exp_sign = 0;
  if (value == 0) {
    int_text = "0";
    dec_text.assign(d, '0');
    if (show_plus) exp_sign = '+';
    exp_text = "00";
  } else {
    const double a = std::fabs(value);
    const long step = i > 1 ? static_cast<long>(i) : 1;

    // The exact decimal exponent of a.
    long exact_exp;
    {
      char buf[64];
      auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 16);
      std::string_view t(buf, static_cast<size_t>(res.ptr - buf));
      const size_t e = t.find('e');
      long ex = 0;
      std::from_chars(t.data() + e + (t[e + 1] == '+' ? 2 : 1), t.data() + t.size(), ex);
      exact_exp = ex;
      if (t.substr(0, e) == "1.0000000000000000") {
        // Seventeen digits may have rounded up to a power of ten.
        const ExactDecimal exact = exact_decimal(a);
        exact_exp = static_cast<long>(exact.digits.size()) - 1 + exact.exponent;
      }
    }
    auto floor_div = [](long a_, long b) { return a_ >= 0 ? a_ / b : -((-a_ + b - 1) / b); };
    long e = floor_div(exact_exp, step) * step;
    const size_t sig = static_cast<size_t>(exact_exp - e + 1) + d;
    // At most the 15 significant digits a spreadsheet computes; zeros after
    // them.
    const size_t computed = std::min<size_t>(sig, 15);

    std::string buf(computed + 40, '\0');
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), a, std::chars_format::scientific,
                             static_cast<int>(computed - 1));
    std::string_view t(buf.data(), static_cast<size_t>(res.ptr - buf.data()));
    const size_t epos = t.find('e');
    long rounded_exp = 0;
    std::from_chars(t.data() + epos + (t[epos + 1] == '+' ? 2 : 1), t.data() + t.size(), rounded_exp);
    std::string digits;
    digits.reserve(sig + 1);
    size_t int_digits = static_cast<size_t>(exact_exp - e + 1);
    if (rounded_exp == exact_exp) {
      for (size_t k = 0; k < epos; ++k) {
        if (t[k] != '.') digits += t[k];
      }
      digits.resize(sig, '0');
    } else {
      // The mantissa rounded up to the next power of ten: renormalise.
      if (rounded_exp - e < step) {
        int_digits += 1;
        digits.assign(sig + 1, '0');
        digits[0] = '1';
      } else {
        e += step;
        int_digits = 1;
        digits.assign(d + 1, '0');
        digits[0] = '1';
      }
    }
    int_text.assign(digits, 0, int_digits);
    dec_text.assign(digits, int_digits, d);
    if (e < 0) {
      exp_sign = '-';
    } else if (show_plus) {
      exp_sign = '+';
    }
    append_decimal(exp_text, static_cast<uint64_t>(e < 0 ? -e : e), x >= 2 ? 2 : 0);
  }

  std::string out;
  for (std::string_view t : prefix) out += t;
  place_from_right(out, int_text, int_lits);
  if (d > 0) out += '.';
  place_from_left(out, dec_text, dec_lits);
  out += letter;
  if (exp_sign) out += exp_sign;
  place_from_right(out, exp_text, exp_lits);
  return out;
}

// Whether x lies within a few units of its 15th significant digit of a
// half: where the rounding of the binary value may differ from that of the
// decimal shown.
bool near_half(double x) {
  const double f = x - std::floor(x);
  return std::fabs(f - 0.5) <= 1e-9 * std::max(1.0, x);
}

// The section's layout, worked out once per section.
const NumberLayout& layout_of(const FormatSection& section) {
  if (const NumberLayout* kept = section.number_layout.get()) return *kept;
  return *section.number_layout.keep(std::make_unique<NumberLayout>(analyze_number_layout(section.parts)));
}

std::string render_digits(const FormatSection& section, const FormatLocale& locale, double value) {
  const NumberLayout& layout = layout_of(section);
  const double a = std::fabs(value);
  const long shift = 2 * static_cast<long>(layout.percent_count) - 3 * static_cast<long>(layout.scale_count);
  const size_t dcount = layout.decimal_placeholders.size();

  if (a < kTwo53 && a == std::trunc(a) && dcount == 0) {
    // Exact integers: percent and scaling in decimal digits, rounding half
    // away from zero like the floating path.
    std::string digits;
    append_decimal(digits, static_cast<uint64_t>(a));
    if (shift != 0) digits = scale_and_round(ExactDecimal{std::move(digits), 0}, shift, 0).integer;
    const std::string text = render_integer_digits(digits, layout.integer_placeholders, layout.grouping,
                                                   layout.integer_literals, locale.thousands_separator);
    return assemble_number_text(layout, text);
  }

  // Up to ten places come from double arithmetic; more places, and numbers
  // that would show more than 15 significant digits (or overflow when
  // scaled), show the 15 significant digits spreadsheets compute and zeros
  // after them.
  const size_t q = dcount;
  std::string whole;
  std::string fraction;  // q digits
  double m = a;
  for (size_t k = 0; k < layout.percent_count && std::isfinite(m); ++k) m *= 100.0;
  for (size_t k = 0; k < layout.scale_count && m != 0; ++k) m /= 1000.0;
  if (dcount > 10 || beyond_shown_precision(m, q)) {
    ScaledDigits sd = shown_digits(a, shift, q);
    whole = std::move(sd.integer);
    fraction = std::move(sd.fraction);
  } else if (m < kTwo52 && near_half(m * pow10(static_cast<unsigned>(dcount)))) {
    // Halfway, or nearly, between two shown values: the number rounds as
    // the decimal it shows (its 15 significant digits), not as its binary
    // value, so 1.005 shows 1.01 as ROUND(1.005, 2) gives.
    ScaledDigits sd = scale_and_round(significant_decimal(a, 15), shift, q);
    whole = std::move(sd.integer);
    fraction = std::move(sd.fraction);
  } else {
    const unsigned p = static_cast<unsigned>(dcount);
    double r = m;
    if (m < kTwo52 && m != std::trunc(m)) {
      const double pw = pow10(p);
      r = round_half_away(m * pw) / pw;
    }
    double w = std::trunc(r);
    if (q > 0) {
      const double pq = pow10(static_cast<unsigned>(q));
      double fr = round_half_away((r - w) * pq);
      if (fr >= pq) {
        fr -= pq;
        w += 1;
      }
      append_decimal(fraction, static_cast<uint64_t>(fr), q);
    }
    whole = integer_digits(w);
  }
  std::string text = render_integer_digits(whole, layout.integer_placeholders, layout.grouping,
                                           layout.integer_literals, locale.thousands_separator);
  if (dcount > 0) {
    const auto& ph = layout.decimal_placeholders;
    size_t k = 0;
    bool all_zero = true;
    for (char c : fraction) all_zero = all_zero && c == '0';
    if (!all_zero) {
      size_t run_start = q;
      while (run_start > 0 && fraction[run_start - 1] == '0' && ph[run_start - 1] != DigitPlaceholder::Zero) {
        --run_start;
      }
      k = run_start == q ? dcount : run_start;
    }
    tabvell::append_utf8(text, locale.decimal_separator);
    size_t lit = 0;
    const auto& lits = layout.decimal_literals;
    for (size_t i = 0; i < dcount; ++i) {
      while (lit < lits.size() && lits[lit].first == i) text += lits[lit++].second;
      if (i < q && i < fraction.size() && (i < k || fraction[i] != '0')) {
        text += fraction[i];
      } else if (ph[i] == DigitPlaceholder::Zero) {
        text += '0';
      } else if (ph[i] == DigitPlaceholder::Question) {
        text += ' ';
      }
    }
    for (; lit < lits.size(); ++lit) text += lits[lit].second;
  }
  return assemble_number_text(layout, text);
}

}  // namespace

bool literal_part_text(const FormatPart& p, std::string_view& text) {
  switch (p.kind) {
    case PK::Literal:
    case PK::EscapedLiteral: text = p.text; return true;
    case PK::Skip: text = " "; return true;
    case PK::Locale:
      if (!p.has_currency_symbol) return false;
      text = p.text;
      return true;
    default: return false;
  }
}

const NumberLayout* NumberLayoutSlot::keep(std::unique_ptr<NumberLayout> made) const noexcept {
  const NumberLayout* expected = nullptr;
  if (layout_.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel)) return made.release();
  return expected;
}

void NumberLayoutSlot::reset() noexcept {
  delete layout_.exchange(nullptr, std::memory_order_acq_rel);
}

NumberLayout analyze_number_layout(const std::vector<FormatPart>& parts) {
  NumberLayout l;
  // A comma before the first digit placeholder is shown as it stands: only
  // commas among or after the placeholders group or scale.
  size_t first_placeholder = parts.size();
  for (size_t k = 0; k < parts.size() && first_placeholder == parts.size(); ++k) {
    if (parts[k].kind == PK::Digit || parts[k].kind == PK::DecimalPoint) first_placeholder = k;
  }
  // Scaling commas: those after the last digit placeholder or decimal
  // point, and a run of commas directly before the decimal point ("0,.0" and
  // "#,.#," both divide by a thousand for each comma). The other commas
  // among the placeholders group.
  // (Two spans of the parts, found without a list per part: this runs for
  // every number a format shows.)
  size_t tail = parts.size();  // the commas from here on come after the number
  while (tail > 0 && parts[tail - 1].kind != PK::Digit && parts[tail - 1].kind != PK::DecimalPoint) --tail;
  size_t point = first_placeholder;  // the first decimal point, and the commas just before it
  while (point < parts.size() && parts[point].kind != PK::DecimalPoint) ++point;
  size_t run = point;
  if (point < parts.size()) {
    while (run > first_placeholder && parts[run - 1].kind == PK::ThousandsSeparator) --run;
  }
  const auto scaling = [&](size_t k) { return k >= tail || (k >= run && k < point); };
  for (size_t k = 0; k < parts.size(); ++k) {
    l.scale_count += parts[k].kind == PK::ThousandsSeparator && scaling(k);
  }
  bool in_number = false, closed = false, seen_point = false;
  for (size_t k = 0; k < parts.size(); ++k) {
    const FormatPart& p = parts[k];
    switch (p.kind) {
      case PK::Digit:
        (seen_point ? l.decimal_placeholders : l.integer_placeholders).push_back(p.digit);
        in_number = true;
        closed = false;
        break;
      case PK::DecimalPoint:
        in_number = closed = seen_point = true;
        break;
      case PK::ThousandsSeparator:
        if (k < first_placeholder && first_placeholder < parts.size()) {
          static const FormatPart kComma = [] {
            FormatPart c;
            c.kind = PK::Literal;
            c.text = ",";
            return c;
          }();
          l.prefix_parts.push_back(&kComma);
          break;
        }
        if (!scaling(k)) l.grouping = true;
        break;
      case PK::Percent:
        ++l.percent_count;
        if (!in_number) {
          l.prefix_parts.push_back(&p);
        } else {
          l.suffix_parts.push_back(&p);
          closed = true;
        }
        break;
      case PK::Literal:
      case PK::EscapedLiteral:
      case PK::Locale:
        if (p.kind == PK::Locale && !p.has_currency_symbol) {
          if (!in_number) l.prefix_parts.push_back(&p);
          else if (closed) l.suffix_parts.push_back(&p);
          break;
        }
        if (!in_number) {
          l.prefix_parts.push_back(&p);
        } else if (closed) {
          l.suffix_parts.push_back(&p);
        } else if (seen_point) {
          l.decimal_literals.emplace_back(l.decimal_placeholders.size(), p.text);
        } else {
          l.integer_literals.emplace_back(l.integer_placeholders.size(), p.text);
        }
        break;
      case PK::Skip:
        (in_number ? l.suffix_parts : l.prefix_parts).push_back(&p);
        break;
      default:
        if (!in_number) l.prefix_parts.push_back(&p);
        else if (closed) l.suffix_parts.push_back(&p);
        break;
    }
  }
  if (l.integer_placeholders.empty() && !seen_point) l.integer_placeholders.push_back(DigitPlaceholder::Hash);
  const size_t count = l.integer_placeholders.size();
  for (auto& lit : l.integer_literals) lit.first = count - lit.first;
  return l;
}

std::string render_integer_digits(std::string_view s, const std::vector<DigitPlaceholder>& placeholders,
                                  bool grouping,
                                  const std::vector<std::pair<size_t, std::string_view>>& literals,
                                  char32_t separator) {
  std::string out;
  size_t z = 0;
  for (DigitPlaceholder p : placeholders) z += p == DigitPlaceholder::Zero;
  const size_t count = placeholders.size();
  // A whole part of 0 shows no digit without a 0 placeholder; "?" still
  // keeps its place as a blank.
  if (s == "0" && z == 0) s = {};
  // The positions up to the leftmost 0 or ? placeholder show something;
  // "#" before them shows nothing, nor a separator beside it.
  size_t shown = 0;
  for (size_t i = 0; i < count; ++i) {
    if (placeholders[i] != DigitPlaceholder::Hash) {
      shown = count - i;
      break;
    }
  }
  const size_t width = std::max(s.size(), grouping ? shown : count);
  std::string sep;
  tabvell::append_utf8(sep, separator);
  out.reserve(width + width / 3 * sep.size() + 8);
  // Literals arrive in code order, which is highest position first.
  size_t lit = 0;
  while (lit < literals.size() && literals[lit].first >= width) out += literals[lit++].second;
  for (size_t j = width; j-- > 0;) {
    if (j < s.size()) {
      out += s[s.size() - 1 - j];
    } else if (j < count) {
      const DigitPlaceholder p = placeholders[count - 1 - j];
      if (p == DigitPlaceholder::Zero) out += '0';
      else if (p == DigitPlaceholder::Question) out += ' ';
    }
    while (lit < literals.size() && literals[lit].first == j) out += literals[lit++].second;
    if (grouping && j > 0 && j % 3 == 0) {
      // A separator after a blank "?" position is a blank too.
      const bool blank = j >= s.size() && j < count && placeholders[count - 1 - j] == DigitPlaceholder::Question;
      if (blank) {
        out += ' ';
      } else if (j < s.size() || (j < count && placeholders[count - 1 - j] == DigitPlaceholder::Zero)) {
        out += sep;
      }
    }
  }
  return out;
}

std::string assemble_number_text(const NumberLayout& layout, std::string_view number_text) {
  std::string out;
  for (const FormatPart* p : layout.prefix_parts) append_part_text(out, *p);
  out += number_text;
  for (const FormatPart* p : layout.suffix_parts) append_part_text(out, *p);
  return out;
}

tabvell::Result<std::string, FormatRenderError> render_number_section(const FormatSection& section,
                                                                      const FormatLocale& locale, double value) {
  bool has_digit = false;
  for (const FormatPart& p : section.parts) {
    if (p.kind == PK::Exponent) return render_scientific(section, value);
    has_digit = has_digit || p.kind == PK::Digit || p.kind == PK::DecimalPoint;
  }
  switch (section.kind) {
    case SectionKind::Fraction: return render_fraction(section, locale, value);
    case SectionKind::Text: return render_general(value);
    case SectionKind::Number: return render_digits(section, locale, value);
    default: break;
  }
  if (!has_digit) return render_literal_only(section, value);
  return render_digits(section, locale, value);
}

tabvell::Result<std::string, FormatRenderError> render_parsed_format(const ParsedFormat& format,
                                                                     const FormatLocale& locale, double v) {
  if (std::isnan(v)) return std::string("NaN");
  if (std::isinf(v)) return std::string(v > 0 ? "Infinity" : "-Infinity");
  const auto& sections = format.sections;
  if (sections.empty()) {
    return tabvell::Err(FormatRenderError{FormatRenderError::Kind::InvalidFormat, "number format", "no section"});
  }
  bool any_condition = false;
  for (const auto& s : sections) any_condition = any_condition || s.condition.has_value();

  const FormatSection* chosen = nullptr;
  bool condition_held = false;
  if (any_condition) {
    for (const auto& s : sections) {
      if (!s.condition) {
        chosen = &s;
        break;
      }
      if (condition_holds(*s.condition, v)) {
        chosen = &s;
        condition_held = true;
        break;
      }
    }
    if (chosen == nullptr) {
      // No condition holds. Past two sections the last is the one left for
      // every other value; with fewer, the section that would take them is
      // absent and the value shows as General ([<10]0 shows 11 as 11).
      if (sections.size() < 3) return render_general(v);
      chosen = &sections.back();
    }
  } else if (sections.size() == 1) {
    chosen = &sections[0];
  } else if (sections.size() == 2) {
    chosen = v < 0 ? &sections[1] : &sections[0];
  } else if (v > 0) {
    chosen = &sections[0];
  } else if (v < 0) {
    chosen = &sections[1];
  } else {
    chosen = &sections[2];
    bool has_text = false, only_text_like = true;
    for (const FormatPart& p : chosen->parts) {
      has_text = has_text || p.kind == PK::TextPlaceholder;
      const auto code = static_cast<unsigned>(p.kind);
      only_text_like = only_text_like && code >= 8 && code <= 15;
    }
    if (has_text && only_text_like) chosen = &sections[0];
  }
  const FormatSection& sec = *chosen;
  const double x = condition_held ? std::fabs(v) : v;

  if (sec.parts.empty()) {
    // An empty section among several shows nothing: ";;;" hides every number,
    // "0;-0;;@" hides zero. A lone section with nothing to show (a bare
    // condition or colour) and the keyword General alone show General.
    if (!sec.general && sections.size() > 1) return std::string();
    return render_general(condition_held ? std::trunc(x) : x);
  }
  bool time = false, exponent = false, fraction = false, numeric = false, digit = false, general = false;
  for (const FormatPart& p : sec.parts) {
    time = time || is_time_part(p);
    exponent = exponent || p.kind == PK::Exponent;
    fraction = fraction || p.kind == PK::Fraction;
    digit = digit || p.kind == PK::Digit || p.kind == PK::DecimalPoint;
    general = general || p.kind == PK::General;
    numeric = numeric || digit || p.kind == PK::ThousandsSeparator || p.kind == PK::Percent;
  }
  if (time) return render_date_time(sec, locale, x);

  auto text = render_number_section(sec, locale, x);
  if (!text) return text;
  // The automatic minus of single-section formats, in front of any literal
  // text. A text section, and a literal section shown around the General
  // keyword, already show the sign through General, so they get none.
  const bool one_byte_literal =
      sec.parts.size() == 1 && sec.parts[0].kind == PK::Literal && sec.parts[0].text.size() == 1;
  const bool signed_by_general = sec.kind == SectionKind::Text || (general && !digit);
  if (!condition_held && x < 0 && sections.size() == 1 && !signed_by_general &&
      (numeric || exponent || fraction || one_byte_literal)) {
    text.value().insert(0, 1, '-');
  }
  return text;
}

std::string render_parsed_text(const ParsedFormat& format, std::string_view text) {
  const auto& sections = format.sections;
  if (sections.empty()) return std::string(text);
  const FormatSection& last = sections.back();
  bool has_placeholder = false;
  for (const FormatPart& p : last.parts) has_placeholder = has_placeholder || p.kind == PK::TextPlaceholder;
  if (sections.size() < 4 && !has_placeholder) return std::string(text);
  if (last.parts.empty()) return last.general ? std::string(text) : std::string();
  std::string out;
  for (const FormatPart& p : last.parts) {
    std::string_view t;
    if (p.kind == PK::TextPlaceholder || p.kind == PK::General) {
      out += text;
    } else if (literal_part_text(p, t)) {
      out += t;
    }
  }
  return out;
}

}  // namespace numora
