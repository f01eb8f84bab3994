// ParsedFormat: a number-format code taken apart into up to four sections,
// each with an optional condition and colour, its parts in code order and a
// summary that tells the renderers which path to take. Built once by
// parse_format_code and shared read-only afterwards.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "numora/format_error.h"

namespace numora {

enum class DigitPlaceholder : uint8_t { Zero = 0, Hash = 1, Question = 2 };

enum class ConditionOp : uint8_t { Greater, Less, Equal, GreaterEqual, LessEqual, NotEqual };

struct FormatCondition {
  ConditionOp op = ConditionOp::Greater;
  double value = 0;
  friend bool operator==(const FormatCondition&, const FormatCondition&) = default;
};

enum class NamedColor : uint8_t { Black, Blue, Cyan, Green, Magenta, Red, White, Yellow };

// Either a named colour or an index (1..56) into the 56-colour palette.
struct SectionColor {
  enum class Kind : uint8_t { Named, Indexed };
  Kind kind = Kind::Named;
  NamedColor named = NamedColor::Black;
  uint8_t index = 0;
  friend bool operator==(const SectionColor&, const SectionColor&) = default;
};

enum class SectionKind : uint8_t { Literal = 0, DateTime = 1, Number = 2, Fraction = 3, Text = 4 };

enum class DateCode : uint8_t {
  YearShort, YearThree, YearLong, Month, Month2, MonthAbbrev, MonthName, MonthLetter,
  Day, Day2, DayAbbrev, DayName, Hour, Hour2, Minute, Minute2, Second, Second2,
  SubSecond, BuddhistYearShort, BuddhistYearLong, HijriYearLong, HijriYearShort,
};

enum class AmPmStyle : uint8_t { AmPmUpper, AmPmLower, APUpper, APLower, AmPUpper, AmPLower };

enum class ElapsedUnit : uint8_t { Hours, Hours2, Minutes, Minutes2, Seconds, Seconds2 };

struct FractionDenominator {
  enum class Kind : uint8_t { Digits, Fixed };
  Kind kind = Kind::Digits;
  uint8_t count = 0;   // Digits: number of placeholders
  uint32_t value = 0;  // Fixed: the denominator (never 0)
  friend bool operator==(const FractionDenominator&, const FractionDenominator&) = default;
};

struct Fraction {
  std::vector<DigitPlaceholder> integer_digits;  // empty: no whole-number part
  std::string separator = " ";                   // written between the whole number and the fraction
  bool grouping = false;                         // the whole number is grouped in thousands ("#,### ?/?")
  // Text among the whole number's placeholders ("#-# ?/?"): the number of
  // placeholders to its right, and the text.
  std::vector<std::pair<size_t, std::string>> integer_literals;
  std::vector<DigitPlaceholder> numerator_digits;
  // The placeholders of a Digits denominator: "0" among them pad it with
  // zeros in front. (A "0" among the numerator's shows a fraction of 0 as
  // 0/1 rather than blanks.)
  std::vector<DigitPlaceholder> denominator_digits;
  std::string before_slash;
  std::string after_slash;
  FractionDenominator denominator;
};

enum class FormatPartKind : uint8_t {
  Literal, EscapedLiteral, Digit, DecimalPoint, ThousandsSeparator, Percent, Exponent,
  Fraction, DatePart, AmPm, Elapsed, TextPlaceholder, Fill, Skip, Locale, General,
};

// One part of a section. Only the fields of its kind are meaningful.
struct FormatPart {
  FormatPartKind kind = FormatPartKind::Literal;
  DigitPlaceholder digit = DigitPlaceholder::Zero;  // Digit
  bool uppercase = false;                            // Exponent: "E" rather than "e"
  bool show_plus = false;                            // Exponent: "+" rather than "-"
  DateCode date_code = DateCode::YearShort;          // DatePart
  uint8_t sub_second_digits = 0;                     // DatePart SubSecond
  AmPmStyle am_pm = AmPmStyle::AmPmUpper;            // AmPm
  ElapsedUnit elapsed = ElapsedUnit::Hours;          // Elapsed
  // Literal, EscapedLiteral: the text; Fill, Skip: the character; Locale: the
  // currency symbol when has_currency_symbol.
  std::string text;
  bool has_currency_symbol = false;       // Locale
  std::optional<uint32_t> lcid;           // Locale
  std::shared_ptr<const Fraction> fraction;  // Fraction (immutable, so shared)
};

struct NumberLayout;

// The digit renderer's view of a section's parts (NumberLayout), worked out
// at the section's first number and kept with it: a format shows many
// numbers, and its view is the same for all. The view points into the
// section's own parts, so a copy (or a move) starts without one. Threads
// rendering through one shared section may both work it out; one is kept.
class NumberLayoutSlot {
 public:
  NumberLayoutSlot() = default;
  NumberLayoutSlot(const NumberLayoutSlot&) noexcept {}
  NumberLayoutSlot& operator=(const NumberLayoutSlot&) noexcept {
    reset();
    return *this;
  }
  ~NumberLayoutSlot() { reset(); }
  const NumberLayout* get() const noexcept { return layout_.load(std::memory_order_acquire); }
  // Keeps `made` unless another thread kept one first; the one kept.
  const NumberLayout* keep(std::unique_ptr<NumberLayout> made) const noexcept;

 private:
  void reset() noexcept;
  mutable std::atomic<const NumberLayout*> layout_{nullptr};
};

struct FormatSection {
  std::optional<FormatCondition> condition;
  std::vector<FormatPart> parts;
  std::optional<SectionColor> color;
  bool has_am_pm = false;
  bool hijri = false;
  std::optional<uint8_t> sub_second_digits;
  bool has_elapsed = false;
  uint8_t time_precision = 0;  // 0 none, 1 hours, 2 minutes, 3 seconds, 4 sub-seconds
  SectionKind kind = SectionKind::Literal;
  // The section is the keyword General alone (which leaves no part). Without
  // it, a section with no parts is empty: in a format of several sections it
  // shows nothing, as ";;;" hides every value.
  bool general = false;
  NumberLayoutSlot number_layout;  // see NumberLayoutSlot
};

struct ParsedFormat {
  std::vector<FormatSection> sections;  // one to four
};

// Parses a code; pure and deterministic.
tabvell::Result<ParsedFormat, FormatParseError> parse_format_code(std::string_view code);

}  // namespace numora
