#include "formula/kernels/numerals.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "base/unicode.h"

namespace tabvell::formula::functions {
namespace {

struct RomanPair {
  int value;
  std::string_view letters;
};

// Each further form adds subtractive pairs and so allows shorter numerals.
// The half-steps come in with the pairs of their form as spreadsheets write
// them: 95 VC beside 45 VL from form 1 on, 99 IC beside 49 IL from form 2 on.
constexpr RomanPair kForm0[] = {{1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"},
                                {90, "XC"},  {50, "L"},   {40, "XL"}, {10, "X"},   {9, "IX"},
                                {5, "V"},    {4, "IV"},   {1, "I"}};
constexpr RomanPair kForm1[] = {{1000, "M"}, {950, "LM"}, {900, "CM"}, {500, "D"}, {450, "LD"},
                                {400, "CD"}, {100, "C"},  {95, "VC"},  {90, "XC"}, {50, "L"},
                                {45, "VL"},  {40, "XL"},  {10, "X"},   {9, "IX"},  {5, "V"},
                                {4, "IV"},   {1, "I"}};
constexpr RomanPair kForm2[] = {{1000, "M"}, {990, "XM"}, {950, "LM"}, {900, "CM"}, {500, "D"},
                                {490, "XD"}, {450, "LD"}, {400, "CD"}, {100, "C"},  {99, "IC"},
                                {95, "VC"},  {90, "XC"},  {50, "L"},   {49, "IL"},  {45, "VL"},
                                {40, "XL"},  {10, "X"},   {9, "IX"},   {5, "V"},    {4, "IV"},
                                {1, "I"}};
constexpr RomanPair kForm3[] = {{1000, "M"}, {995, "VM"}, {990, "XM"}, {950, "LM"}, {900, "CM"},
                                {500, "D"},  {495, "VD"}, {490, "XD"}, {450, "LD"}, {400, "CD"},
                                {100, "C"},  {99, "IC"},  {95, "VC"},  {90, "XC"},  {50, "L"},
                                {49, "IL"},  {45, "VL"},  {40, "XL"},  {10, "X"},   {9, "IX"},
                                {5, "V"},    {4, "IV"},   {1, "I"}};
constexpr RomanPair kForm4[] = {{1000, "M"}, {999, "IM"}, {995, "VM"}, {990, "XM"}, {950, "LM"},
                                {900, "CM"}, {500, "D"},  {499, "ID"}, {495, "VD"}, {490, "XD"},
                                {450, "LD"}, {400, "CD"}, {100, "C"},  {99, "IC"},  {95, "VC"},
                                {90, "XC"},  {50, "L"},   {49, "IL"},  {45, "VL"},  {40, "XL"},
                                {10, "X"},   {9, "IX"},   {5, "V"},    {4, "IV"},   {1, "I"}};

constexpr std::array<std::span<const RomanPair>, 5> kForms = {kForm0, kForm1, kForm2, kForm3,
                                                              kForm4};

int roman_letter_value(char c) {
  switch (c) {
    case 'I': return 1;
    case 'V': return 5;
    case 'X': return 10;
    case 'L': return 50;
    case 'C': return 100;
    case 'D': return 500;
    case 'M': return 1000;
    default: return 0;
  }
}

// Trimmed of Unicode white space and upper-cased with the full mapping
// (so a dotless "ı" reads as "I").
std::string normalized(std::string_view text) { return to_upper(trim_white_space(text)); }

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

}  // namespace

Result<std::string, CellError> roman(std::int64_t number, std::int64_t form) {
  // A number the numerals cannot write is a wrong kind of value; a form
  // beyond the five is a number out of range.
  if (number < 0 || number > 3999) return Err(CellError::Value);
  if (form < 0 || form > 4) return Err(CellError::Num);
  std::string out;
  std::int64_t rest = number;
  for (const RomanPair& pair : kForms[static_cast<std::size_t>(form)]) {
    while (rest >= pair.value) {
      out += pair.letters;
      rest -= pair.value;
    }
  }
  return out;
}

Result<double, CellError> arabic(std::string_view text) {
  std::string s = normalized(text);
  // The empty text is 0, as documented.
  if (s.empty()) return 0.0;
  // A leading minus makes the numeral negative.
  const bool negative = s[0] == '-';
  if (negative) s.erase(0, 1);
  if (s.empty()) return Err(CellError::Value);
  // A letter before a larger one subtracts, any other adds: MXMVII is 1997
  // (the documentation's own example), and every form ROMAN writes (IM, LD,
  // VL ...) reads back. Repetition is not limited, so a long text of
  // letters keeps adding; the running total is held within a bound far
  // past the largest accepted value so that it cannot overflow whatever
  // the length.
  std::int64_t total = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const int value = roman_letter_value(s[i]);
    if (value == 0) return Err(CellError::Value);
    const int next = i + 1 < s.size() ? roman_letter_value(s[i + 1]) : 0;
    total += value < next ? -value : value;
    total = std::min<std::int64_t>(total, 1000000);
  }
  if (total < 1 || total > 3999) return Err(CellError::Num);
  return static_cast<double>(negative ? -total : total);
}

Result<void, CellError> base_check(std::int64_t number, std::int64_t radix) {
  if (radix < 2 || radix > 36 || number < 0) return Err(CellError::Num);
  return {};
}

Result<std::string, CellError> base(std::int64_t number, std::int64_t radix,
                                    std::optional<std::int64_t> min_length) {
  if (auto ok = base_check(number, radix); !ok) return Err(ok.error());
  const std::int64_t width = min_length.value_or(0);
  if (width < 0 || width > kBaseMaxLength) return Err(CellError::Num);
  char digits[64];
  std::size_t count = 0;
  auto rest = static_cast<std::uint64_t>(number);
  const auto r = static_cast<std::uint64_t>(radix);
  do {
    const auto d = static_cast<int>(rest % r);
    digits[count++] = static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10);
    rest /= r;
  } while (rest > 0);
  std::string out;
  if (static_cast<std::size_t>(width) > count) out.assign(static_cast<std::size_t>(width) - count, '0');
  while (count > 0) out += digits[--count];
  return out;
}

Result<double, CellError> decimal(std::string_view text, std::int64_t radix) {
  if (radix < 2 || radix > 36) return Err(CellError::Num);
  const std::string s = normalized(text);
  if (s.empty()) return Err(CellError::Num);
  double value = 0.0;
  for (char c : s) {
    const int d = digit_value(c);
    if (d >= radix) return Err(CellError::Num);
    value = value * static_cast<double>(radix) + d;
  }
  if (!std::isfinite(value)) return Err(CellError::Num);
  return value;
}

}  // namespace tabvell::formula::functions
