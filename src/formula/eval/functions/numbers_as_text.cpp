#include "formula/eval/functions/numbers_as_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "base/number_text.h"
#include "base/unicode.h"
#include "core/cell_error_text.h"
#include "formula/kernels/calendar.h"
#include "numora/date_render.h"
#include "numora/format.h"
#include "numora/general.h"
#include "numora/text_util.h"

namespace tabvell::formula::functions {
namespace {

using core::CellError;

// A negative zero as the plain zero a cell stores.
double unsigned_zero(double x) { return x == 0 ? 0.0 : x; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A cursor over ASCII text for the hand-written readers below.
struct Cursor {
  std::string_view s;
  std::size_t pos = 0;

  bool at_end() const { return pos >= s.size(); }
  char peek() const { return at_end() ? '\0' : s[pos]; }
  bool take(char c) {
    if (peek() != c) return false;
    ++pos;
    return true;
  }
  void skip_blanks() {
    while (!at_end() && is_blank(s[pos])) ++pos;
  }
  // A run of digits; its text (empty when there is none).
  std::string_view digits() {
    const std::size_t from = pos;
    while (!at_end() && is_digit(s[pos])) ++pos;
    return s.substr(from, pos - from);
  }
};

// The number part of typed input: digits with optional "," separators in
// groups of three before the point, an optional fraction and, when
// `exponent_allowed`, an exponent. Appends the plain literal (separators
// dropped) to `literal`.
bool read_grouped_number(Cursor& c, bool exponent_allowed, std::string& literal) {
  std::string_view head = c.digits();
  bool any_digit = !head.empty();
  literal.append(head);
  if (c.peek() == ',') {
    // "1,000": a first group of one to three digits, then groups of three.
    if (head.empty() || head.size() > 3) return false;
    while (c.peek() == ',') {
      ++c.pos;
      const std::string_view group = c.digits();
      if (group.size() != 3) return false;
      literal.append(group);
    }
  }
  if (c.take('.')) {
    literal += '.';
    const std::string_view fraction = c.digits();
    any_digit = any_digit || !fraction.empty();
    literal.append(fraction);
  }
  if (!any_digit) return false;
  if (exponent_allowed && (c.peek() == 'e' || c.peek() == 'E')) {
    const std::size_t mark = c.pos;
    ++c.pos;
    std::string exponent = "e";
    if (c.peek() == '+' || c.peek() == '-') exponent += c.s[c.pos++];
    const std::string_view digits = c.digits();
    if (digits.empty()) {
      c.pos = mark;
      return false;
    }
    exponent.append(digits);
    literal += exponent;
  }
  return true;
}

// Typed numbers: [$] [sign] [$] number [%], or [$] ( [$] number [%] ) for a
// negative value, blanks allowed between the parts. A currency sign and a
// percent sign do not go together, and neither goes with an exponent.
std::optional<double> read_typed_number(std::string_view text) {
  Cursor c{text};
  bool currency = false, negative = false, signed_ = false, parenthesised = false;
  if (c.take('$')) {
    currency = true;
    c.skip_blanks();
  }
  if (c.peek() == '+' || c.peek() == '-') {
    negative = c.peek() == '-';
    signed_ = true;
    ++c.pos;
    c.skip_blanks();
  }
  if (!currency && c.take('$')) {
    currency = true;
    c.skip_blanks();
  }
  if (!signed_ && c.take('(')) {
    parenthesised = true;
    negative = true;
    c.skip_blanks();
    if (!currency && c.take('$')) {
      currency = true;
      c.skip_blanks();
    }
  }
  std::string literal;
  const std::size_t number_start = c.pos;
  if (!read_grouped_number(c, !currency, literal)) return std::nullopt;
  const bool has_exponent = c.s.substr(number_start, c.pos - number_start).find_first_of("eE") !=
                            std::string_view::npos;
  c.skip_blanks();
  bool percent = false;
  if (c.take('%')) {
    if (currency || has_exponent) return std::nullopt;
    percent = true;
    c.skip_blanks();
  }
  if (parenthesised) {
    if (!c.take(')')) return std::nullopt;
    c.skip_blanks();
  }
  if (!c.at_end()) return std::nullopt;
  const std::optional<double> x = parse_double(literal);
  if (!x || !std::isfinite(*x)) return std::nullopt;
  double v = percent ? *x / 100 : *x;
  if (negative) v = -v;
  return unsigned_zero(v);
}

// A whole number and a fraction as users type them: [sign] digits, blanks,
// digits "/" digits ("1 1/2" is 1.5, "-0 3/4" is -0.75). A fraction alone
// ("1/2") is a date.
std::optional<double> read_mixed_fraction(std::string_view text) {
  Cursor c{text};
  const bool negative = c.peek() == '-';
  if (c.peek() == '+' || c.peek() == '-') ++c.pos;
  const std::string_view whole = c.digits();
  const std::size_t before_blanks = c.pos;
  c.skip_blanks();
  if (whole.empty() || c.pos == before_blanks) return std::nullopt;
  const std::string_view numerator = c.digits();
  if (numerator.empty() || !c.take('/')) return std::nullopt;
  const std::string_view denominator = c.digits();
  if (denominator.empty() || !c.at_end()) return std::nullopt;
  const auto w = parse_double(whole), n = parse_double(numerator), d = parse_double(denominator);
  if (!w || !n || !d || *d == 0) return std::nullopt;
  const double v = *w + *n / *d;
  if (!std::isfinite(v)) return std::nullopt;
  return unsigned_zero(negative ? -v : v);
}

// "AM" or "PM" in any case at the cursor: 1 for PM, 0 for AM.
std::optional<int> read_am_pm(Cursor& c) {
  if (c.s.size() - c.pos < 2) return std::nullopt;
  const char a = c.s[c.pos], m = c.s[c.pos + 1];
  if (m != 'm' && m != 'M') return std::nullopt;
  int pm;
  if (a == 'a' || a == 'A') {
    pm = 0;
  } else if (a == 'p' || a == 'P') {
    pm = 1;
  } else {
    return std::nullopt;
  }
  c.pos += 2;
  return pm;
}

// A field of one or two digits holding 0..59.
std::optional<int> sexagesimal(std::string_view digits) {
  if (digits.empty() || digits.size() > 2) return std::nullopt;
  const int v = digits.size() == 1 ? digits[0] - '0' : (digits[0] - '0') * 10 + (digits[1] - '0');
  if (v > 59) return std::nullopt;
  return v;
}

// Hours, or minutes before seconds: at most nine digits, so that the serial
// stays an exact count of seconds.
std::optional<double> leading_field(std::string_view digits) {
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  return static_cast<double>(std::strtoll(std::string(digits).c_str(), nullptr, 10));
}

// A time of day as a fraction of a day (beyond 1 for elapsed hours).
std::optional<double> read_time(std::string_view text) {
  Cursor c{text};
  const std::optional<double> first = leading_field(c.digits());
  if (!first) return std::nullopt;
  // Hours alone (only before AM/PM), hours and minutes (and seconds), or
  // minutes and seconds with a fraction.
  enum class Form { kHours, kClock, kMinutesSeconds } form = Form::kHours;
  double hours = *first, minutes = 0, seconds = 0;
  if (c.take(':')) {
    const std::string_view second_field = c.digits();
    if (c.take('.')) {
      const std::optional<int> s = sexagesimal(second_field);
      if (!s) return std::nullopt;
      minutes = hours;
      hours = 0;
      seconds = *s + *parse_double("0." + std::string(c.digits()));
      form = Form::kMinutesSeconds;
    } else {
      const std::optional<int> m = sexagesimal(second_field);
      if (!m) return std::nullopt;
      minutes = *m;
      if (c.take(':')) {
        const std::optional<int> s = sexagesimal(c.digits());
        if (!s) return std::nullopt;
        seconds = *s;
        if (c.take('.')) seconds += *parse_double("0." + std::string(c.digits()));
      }
      form = Form::kClock;
    }
  }
  c.skip_blanks();
  if (const std::optional<int> pm = read_am_pm(c)) {
    // A 12-hour clock: 12 AM is midnight, 12 PM noon.
    if (form == Form::kMinutesSeconds || hours > 12) return std::nullopt;
    if (hours == 12) hours = 0;
    if (*pm == 1) hours += 12;
  } else if (form == Form::kHours) {
    return std::nullopt;  // a bare number is no time
  }
  c.skip_blanks();
  if (!c.at_end()) return std::nullopt;
  return (hours * 3600 + minutes * 60 + seconds) / 86400;
}

// Whether the value falls outside the dates and times a cell can show and
// the section its sign picks shows a date or time (a cell shows "#####"
// there, which TEXT reports as #VALUE!). Formats with conditions are not
// judged: their section choice is left to the renderer alone.
bool shows_date_out_of_range(std::string_view code, double value) {
  if (value >= 0 && value <= numora::kMaxDateSerial) return false;
  const auto parsed = numora::parsed_format_cache_get(code);
  if (!parsed) return false;
  const auto& sections = (*parsed)->sections;
  for (const auto& s : sections) {
    if (s.condition) return false;
  }
  if (sections.empty()) return false;
  const numora::FormatSection& chosen = value < 0 && sections.size() > 1 ? sections[1] : sections[0];
  for (const numora::FormatPart& p : chosen.parts) {
    using K = numora::FormatPartKind;
    if (p.kind == K::DatePart || p.kind == K::AmPm || p.kind == K::Elapsed) return true;
  }
  return false;
}

// Whether the code is one section without a condition showing an elapsed
// time ([h], [mm], [ss]), the form in which TEXT shows a negative span.
bool shows_lone_elapsed_time(std::string_view code) {
  const auto parsed = numora::parsed_format_cache_get(code);
  if (!parsed || (*parsed)->sections.size() != 1 || (*parsed)->sections[0].condition) return false;
  for (const numora::FormatPart& p : (*parsed)->sections[0].parts) {
    if (p.kind == numora::FormatPartKind::Elapsed) return true;
  }
  return false;
}

// Inserts "," between groups of three digits of the integer part of a
// plain decimal text ("-1234.5" gives "-1,234.5").
std::string group_thousands(const std::string& plain) {
  std::size_t start = plain.empty() || plain[0] != '-' ? 0 : 1;
  std::size_t point = plain.find('.');
  if (point == std::string::npos) point = plain.size();
  std::string out = plain.substr(0, start);
  const std::size_t digits = point - start;
  for (std::size_t i = 0; i < digits; ++i) {
    if (i > 0 && (digits - i) % 3 == 0) out += ',';
    out += plain[start + i];
  }
  out.append(plain, point, std::string::npos);
  return out;
}

}  // namespace

// --- the shared conversions ------------------------------------------------------

std::optional<double> text_to_number_like_value(std::string_view text, bool date_1904) {
  const std::string_view t = trim_white_space(text);
  if (t.empty()) return std::nullopt;
  if (auto x = read_typed_number(t)) return x;
  if (auto x = read_mixed_fraction(t)) return x;
  return date_time_text_to_serial(t, date_1904);
}

namespace {

// A date's serial and the time of day after it: a date alone (time 0), or
// a date, blanks and a time of day. The date forms are short (a month's
// name has at most nine letters, a year at most seven digits), so only the
// first blanks of a text can end the date.
std::optional<std::pair<double, double>> date_then_time(std::string_view t, bool date_1904) {
  if (auto d = date_value(t, date_1904)) return std::pair{*d, 0.0};
  constexpr std::size_t kLongestDate = 32;
  for (std::size_t i = 1; i < t.size() && i <= kLongestDate; ++i) {
    if (t[i] != ' ' || t[i - 1] == ' ') continue;
    const auto d = date_value(t.substr(0, i), date_1904);
    if (!d) continue;
    if (auto x = read_time(trim_white_space(t.substr(i)))) return std::pair{*d, *x};
  }
  return std::nullopt;
}

}  // namespace

std::optional<double> date_time_text_to_serial(std::string_view text, bool date_1904) {
  const std::string_view t = trim_white_space(text);
  if (auto x = read_time(t)) return x;
  if (auto dt = date_then_time(t, date_1904)) return dt->first + dt->second;
  return std::nullopt;
}

std::optional<double> date_text_to_serial(std::string_view text, bool date_1904) {
  if (auto dt = date_then_time(trim_white_space(text), date_1904)) return dt->first;
  return std::nullopt;
}

std::string format_fixed(double x, std::int64_t decimals, bool grouping) {
  // No double has a digit beyond the 1074th place.
  const int places = static_cast<int>(std::clamp<std::int64_t>(decimals, 0, kMaxFixedPlaces));
  std::string plain;
  if (numora::beyond_shown_precision(std::fabs(x), static_cast<std::size_t>(places))) {
    // More digits than the 15 a spreadsheet computes: the digits past the
    // 15th show as zeros (-1E+20 with three places is
    // -100000000000000000000.000, not the binary value's digits).
    const numora::ScaledDigits sd =
        numora::shown_digits(x, std::min<std::int64_t>(decimals, 0), static_cast<std::size_t>(places));
    if (x < 0) plain += '-';
    plain += sd.integer;
    if (decimals < 0 && sd.integer != "0") plain.append(static_cast<std::size_t>(-decimals), '0');
    if (places > 0) {
      plain += '.';
      plain += sd.fraction;
    }
    return grouping ? group_thousands(plain) : plain;
  }
  double r;
  if (decimals >= 0) {
    const double scale = std::pow(10.0, static_cast<double>(decimals));
    const double t = x * scale;
    // A whole number has nothing to round; a product beyond the double
    // range has no digits left to round.
    r = x == std::trunc(x) || !std::isfinite(t) ? x : std::round(t) / scale;
    if (!std::isfinite(r)) r = x;
  } else {
    const double scale = std::pow(10.0, -static_cast<double>(decimals));
    // Rounding at a place beyond the double range leaves zero.
    r = std::isfinite(scale) ? std::round(x / scale) * scale : std::copysign(0.0, x);
    if (!std::isfinite(r)) r = x;
  }
  // A value rounded to zero from below keeps its sign.
  if (r == 0) r = std::copysign(0.0, x);
  plain = format_double_fixed(r, places);
  return grouping ? group_thousands(plain) : plain;
}

// --- the worksheet functions ------------------------------------------------------

TextResult text_of_number(double value, std::string_view format_text, bool date_1904) {
  if (!std::isfinite(value)) return Err(CellError::Num);
  // A code with nothing in it shows nothing.
  if (format_text.empty()) return std::string();
  const numora::FormatLocale& locale = numora::builtin_english_locale(date_1904);
  auto shown = numora::format_number(format_text, locale, value);
  if (!shown) return numora::render_general(value);
  if (shown->empty() && shows_date_out_of_range(format_text, value)) {
    if (value < 0 && shows_lone_elapsed_time(format_text)) {
      // A negative span of time, as TEXT writes it: its size with a minus.
      auto size = numora::format_number(format_text, locale, -value);
      if (size && !size->empty()) return "-" + std::move(size).value();
    }
    return Err(CellError::Value);
  }
  return std::move(shown).value();
}

std::string text_of_text(std::string_view value, std::string_view format_text) {
  auto shown = numora::format_text(format_text, value);
  if (!shown) return std::string(value);
  return std::move(shown).value();
}

TextResult fixed(double number, std::int64_t decimals, bool no_commas) {
  if (decimals > kMaxFixedDecimals) return Err(CellError::Value);
  if (!std::isfinite(number)) return Err(CellError::Num);
  return format_fixed(number, decimals, !no_commas);
}

TextResult dollar(double number, std::int64_t decimals) {
  if (decimals > kMaxFixedDecimals) return Err(CellError::Value);
  if (!std::isfinite(number)) return Err(CellError::Num);
  std::string out = number < 0 ? "-$" : "$";
  out += format_fixed(std::fabs(number), decimals, true);
  return out;
}

NumberResult value(std::string_view text, bool date_1904) {
  if (auto x = text_to_number_like_value(text, date_1904)) return *x;
  return Err(CellError::Value);
}

NumberResult numbervalue(std::string_view text, std::string_view decimal_separator,
                         std::string_view group_separator) {
  if (decimal_separator.empty() || decimal_separator == group_separator) {
    return Err(CellError::Value);
  }
  std::string t;
  for (char b : trim_white_space(text)) {
    if (b != ' ') t += b;
  }
  if (!group_separator.empty()) {
    std::string kept;
    std::size_t pos = 0;
    for (std::size_t at; (at = t.find(group_separator, pos)) != std::string::npos;
         pos = at + group_separator.size()) {
      kept.append(t, pos, at - pos);
    }
    kept.append(t, pos, std::string::npos);
    t = std::move(kept);
  }
  const std::size_t first = t.find(decimal_separator);
  if (first != std::string::npos) {
    if (t.find(decimal_separator, first + decimal_separator.size()) != std::string::npos) {
      return Err(CellError::Value);
    }
    t.replace(first, decimal_separator.size(), ".");
  }
  // Trailing percent signs scale the number, one hundredth each.
  std::size_t percent = 0;
  while (!t.empty() && t.back() == '%') {
    t.pop_back();
    ++percent;
  }
  const std::optional<double> x = parse_double(t);
  if (!x || !std::isfinite(*x)) return Err(CellError::Value);
  double v = *x;
  for (std::size_t i = 0; i < percent && v != 0; ++i) v /= 100;
  return unsigned_zero(v);
}

}  // namespace tabvell::formula::functions
