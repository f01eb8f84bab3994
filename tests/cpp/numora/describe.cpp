/*
 * Turns a parsed format code into one line of text, so that a test can compare a whole parse as a
 * single string. The three overloads nest: a format joins its sections with " ; ", a section
 * writes a header and a colon and then its parts, and a part becomes one short token. Names come
 * from tables indexed by the numeric value of an enum, so a table's order has to follow the
 * declaration of that enum.
 */
#include "describe.h"

#include <charconv>

namespace numora_test {
using namespace numora;

namespace {

// One character per placeholder, in order, so an empty list gives an empty string. What is neither
// Zero nor Hash shows as '?'.
std::string placeholders(const std::vector<DigitPlaceholder>& v) {
  std::string s;
  for (auto p : v) s += p == DigitPlaceholder::Zero ? '0' : p == DigitPlaceholder::Hash ? '#' : '?';
  return s;
}

std::string number(double v) {
  char buf[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same double,
  // whatever the C locale: -1.5e3 gives -1500. It adds no terminating null, so the string's length
  // comes from r.ptr.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace

std::string describe(const FormatPart& p) {
  static const char* const kDate[] = {
      "YearShort", "YearThree", "YearLong", "Month", "Month2", "MonthAbbrev", "MonthName", "MonthLetter",
      "Day", "Day2", "DayAbbrev", "DayName", "Hour", "Hour2", "Minute", "Minute2", "Second", "Second2",
      "SubSecond", "BuddhistYearShort", "BuddhistYearLong", "HijriYearLong", "HijriYearShort"};
  static const char* const kAmPm[] = {"AmPmUpper", "AmPmLower", "APUpper", "APLower", "AmPUpper", "AmPLower"};
  static const char* const kElapsed[] = {"Hours", "Hours2", "Minutes", "Minutes2", "Seconds", "Seconds2"};
  switch (p.kind) {
    case FormatPartKind::Literal: return "'" + p.text + "'";
    case FormatPartKind::EscapedLiteral: return "\\" + p.text;
    case FormatPartKind::Digit: return placeholders({p.digit});
    case FormatPartKind::DecimalPoint: return ".";
    case FormatPartKind::ThousandsSeparator: return ",";
    case FormatPartKind::Percent: return "%";
    case FormatPartKind::Exponent: return std::string(p.uppercase ? "E" : "e") + (p.show_plus ? "+" : "-");
    case FormatPartKind::Fraction: {
      // The pointer is read without a test, so a part of this kind must carry its fraction.
      const Fraction& f = *p.fraction;
      // The text between the whole number and the numerator, when it is not the one space.
      const std::string between = f.integer_digits.empty() || f.separator == " " ? "" : "'" + f.separator + "'";
      // The whole number's placeholders with the text among them.
      std::string whole;
      size_t lit = 0;
      // The index runs one past the last placeholder, so that text standing after it is written
      // too: "0 x?/?" has one whole-number digit and writes ' x' at i = 1.
      for (size_t i = 0; i <= f.integer_digits.size(); ++i) {
        // The first of each pair counts the digits to the right of the text. In "0-0\:0" the '-'
        // has 2 of 3 digits after it and goes in at i = 1, the ':' has 1 and goes in at i = 2. lit
        // only moves forward, so the pairs must run from left to right.
        for (; lit < f.integer_literals.size() && f.integer_digits.size() - f.integer_literals[lit].first == i; ++lit) {
          whole += "'" + f.integer_literals[lit].second + "'";
        }
        if (i < f.integer_digits.size()) whole += placeholders({f.integer_digits[i]});
      }
      std::string s = "Frac(" + whole + (f.grouping ? "," : "") + between + "|" +
                      placeholders(f.numerator_digits) + "|'" +
                      f.before_slash + "'/'" + f.after_slash + "'|";
      if (f.denominator.kind == FractionDenominator::Kind::Digits) {
        s += "D" + std::to_string(f.denominator.count);
      } else {
        s += "F" + std::to_string(f.denominator.value);
      }
      return s + ")";
    }
    case FormatPartKind::DatePart: {
      std::string s = kDate[static_cast<int>(p.date_code)];
      if (p.date_code == DateCode::SubSecond) s += std::to_string(p.sub_second_digits);
      return s;
    }
    case FormatPartKind::AmPm: return kAmPm[static_cast<int>(p.am_pm)];
    case FormatPartKind::Elapsed: return std::string("[") + kElapsed[static_cast<int>(p.elapsed)] + "]";
    case FormatPartKind::TextPlaceholder: return "@";
    case FormatPartKind::Fill: return "*" + p.text;
    case FormatPartKind::Skip: return "_" + p.text;
    case FormatPartKind::Locale:
      // A part that is absent shows as "-". The locale number is printed in decimal, so the
      // hexadecimal 407 of a code shows as 1031.
      return "Locale(" + (p.has_currency_symbol ? p.text : std::string("-")) + "," +
             (p.lcid ? std::to_string(*p.lcid) : std::string("-")) + ")";
    case FormatPartKind::General: return "General";
  }
  return "?";
}

std::string describe(const FormatSection& s) {
  static const char* const kKind[] = {"Literal", "DateTime", "Number", "Fraction", "Text"};
  static const char* const kOp[] = {">", "<", "=", ">=", "<=", "<>"};
  static const char* const kColor[] = {"black", "blue", "cyan", "green", "magenta", "red", "white", "yellow"};
  std::string out = kKind[static_cast<int>(s.kind)];
  if (s.condition) out += std::string(" if") + kOp[static_cast<int>(s.condition->op)] + number(s.condition->value);
  if (s.color) {
    out += " color=";
    out += s.color->kind == SectionColor::Kind::Named ? kColor[static_cast<int>(s.color->named)]
                                                      : std::to_string(s.color->index);
  }
  if (s.general) out += " general";
  out += ":";
  // The space goes before each part, so a section without parts ends at its colon, as in
  // "Literal:".
  for (const auto& p : s.parts) out += " " + describe(p);
  return out;
}

std::string describe(const ParsedFormat& f) {
  std::string out;
  for (size_t i = 0; i < f.sections.size(); ++i) {
    if (i) out += " ; ";
    out += describe(f.sections[i]);
  }
  return out;
}

}  // namespace numora_test
