// How the worksheet functions read values the dispatcher leaves to them:
// one number or whole number from a value (for arguments of kind v whose
// empty or error cases a routine decides itself), the numbers of a range
// argument, and how a reading that decides the result leaves the routine.
//
// Texts and booleans inside ranges and arrays are passed over by the list
// readers. A value that is no array and no reference was written directly
// in the formula or computed there, and text and booleans given that way
// count as the numbers arithmetic reads in them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "formula/eval/registry.h"
#include "formula/eval/value.h"

namespace tabvell::formula::functions {

// A reading that either gives a value or decides the routine's result.
template <class T>
using Read = Result<T, CellError>;

inline Unexpected<CellError> fail(CellError e) { return Unexpected<CellError>(e); }
inline FormulaValue error_value(CellError e) { return FormulaValue::error(e); }

// Whether an optional argument was written at all (one written as nothing
// was, and reads as Empty).
inline bool given(const Args& a, std::size_t i) { return i < a.size(); }
// Whether an optional argument was left off or is Empty.
inline bool absent(const Args& a, std::size_t i) { return i >= a.size() || a.value(i).is_empty(); }

// Whether the workbook counts days from 1904; without a workbook the 1900
// system applies.
bool date_1904(const Args& a);

// Leaves the routine with the error value when the reading failed.
#define TABVELL_FN_READ(var, expr) TABVELL_FN_READ_IMPL(var, expr, TABVELL_CONCAT(fn_read_, __LINE__))
#define TABVELL_FN_READ_IMPL(var, expr, tmp)                                    \
  auto tmp = (expr);                                                           \
  if (!tmp) return ::tabvell::formula::FormulaValue::error(tmp.error());       \
  auto var = std::move(tmp).value()

// A finite number as a Number; infinities and NaN as #NUM!.
FormulaValue number_result(double x);
inline FunctionResult finite(double x) { return number_result(x); }
// A kernel's outcome as a routine's result: its number (as number_result
// gives it) or its error value.
inline FormulaValue kernel_result(const Result<double, CellError>& r) {
  return r ? number_result(*r) : FormulaValue::error(r.error());
}

// A number parameter: a Number is itself, Empty is `empty_value`, an Error
// decides the result, booleans count as 1 and 0, and text as the number
// arithmetic reads in it (text_to_number_like_value: "1,000", "$5", "50%",
// "(5)", times and dates in the workbook's date system, `date_1904`); other
// text and arrays give #VALUE!. (Arguments of kind n are read so.)
Read<double> number_argument(const FormulaValue& v, double empty_value = 0.0, bool date_1904 = false);
// Argument i of a call read so, in the call's workbook's date system.
Read<double> number_argument(const Args& a, std::size_t i, double empty_value = 0.0);

// A whole-number parameter: a number parameter truncated toward zero;
// non-finite values and magnitudes above 2^63 give #NUM!; 2^63 itself
// reads as the largest signed 64-bit integer. (Arguments of kind i.)
Read<std::int64_t> integer_argument(const FormulaValue& v, double empty_value = 0.0, bool date_1904 = false);
Read<std::int64_t> integer_argument(const Args& a, std::size_t i, double empty_value = 0.0);

// A finite double truncated to a signed 64-bit integer, saturating at the
// ends of the range; NaN gives 0.
std::int64_t saturating_int64(double x);

// The one value an argument given whole stands for: the value written or
// computed in the formula, or the value of a reference to one cell; none
// for a range of several cells or an array.
std::optional<FormulaValue> single_value(const RangeArg& r);

// The reading of the older (undotted) statistical names: a range or array
// stands for its first element (first row, first column; an element that
// is itself an array likewise), and one without elements gives #VALUE!;
// the value is then read as a number parameter.
Read<double> first_element_number(const FormulaValue& v, bool date_1904 = false);
Read<double> first_element_number(const RangeArg& r);

// A cumulative flag: an error decides the result; a number is TRUE when
// not 0, a boolean itself, the texts TRUE and FALSE in any letter case, an
// empty argument FALSE; anything else gives #VALUE!.
Read<bool> flag_argument(const FormulaValue& v);
// The flag of the older names: as flag_argument, except that a range or
// array (not read by its first element) is #VALUE!.
Read<bool> first_element_flag(const RangeArg& r);

// Calls f(double) on the numbers of one range argument, in reading order:
// numbers are taken; the first error ends the walk and is returned; inside
// ranges and arrays texts, booleans and empty cells are passed over; a
// single value given directly counts as a list of one (booleans and numeric
// text as their numbers, other text #VALUE!, Empty nothing).
template <class F>
std::optional<CellError> for_each_number(const RangeArg& r, F&& f) {
  if (r.is_single()) {
    const FormulaValue& v = r.value();
    if (v.is_empty()) return std::nullopt;
    auto n = number_argument(v, 0.0, r.date_1904());
    if (!n) return n.error();
    f(*n);
    return std::nullopt;
  }
  auto chunk = [&](std::span<const double> xs) {
    for (double x : xs) f(x);
  };
  return r.numbers(chunk);
}

// The same over arguments first..end of a call, in order; an argument
// written as nothing is the number 0 (AVERAGE(1,) is 0.5).
template <class F>
std::optional<CellError> for_each_number(const Args& a, std::size_t first, F&& f) {
  for (std::size_t i = first; i < a.size(); ++i) {
    if (a.omitted(i)) {
      f(0.0);
      continue;
    }
    if (auto e = for_each_number(a.range(i), f)) return e;
  }
  return std::nullopt;
}

// Appends the numbers for_each_number visits.
std::optional<CellError> gather_numbers(const RangeArg& r, std::vector<double>& out);

// How a list of numbers reads what is no number in its ranges and arrays
// (gather_list_values).
struct ListRules {
  // An empty position counts as 0 in its place (cash flows keep their
  // periods), or is passed over (holidays).
  bool empty_is_zero;
  // An array inside an array is walked in its place, or gives #VALUE!.
  bool nested_walked;
  // Texts and truth values inside references and arrays are passed over,
  // as the aggregates pass them over (a value given directly still reads
  // as a number).
  bool texts_passed_over = false;
};
// Cash flows, the y values of the regression functions, the samples of
// T.TEST and F.TEST and the series of the smoothing forecasts: every
// position is a number in its place.
inline constexpr ListRules kCashFlowList{true, true};
// The flows of NPV, IRR and MIRR: only the numbers of references and arrays
// count, so empty cells, texts and truth values there are passed over (a
// blank in a column of flows is no period: MIRR's number of periods, and
// NPV's discounting of every later flow, would change with it).
inline constexpr ListRules kNumericCashFlowList{false, true, true};
inline constexpr ListRules kHolidayList{false, false};

// Appends every value of one list argument as a number, in reading order
// (area after area, row by row): numbers as they are, TRUE and FALSE as 1
// and 0, numeric text as its number (texts and truth values passed over
// where the rules say so), empty positions by the rules; the
// first error value ends the walk and is returned, and text that is no
// number gives #VALUE!. A single value (a reference to one cell included)
// counts as a list of one, Empty as 0. #NUM! for a list of more positions
// than an array may hold.
std::optional<CellError> gather_list_values(const RangeArg& r, std::vector<double>& out, ListRules rules);

// Every element must be a number: an error element decides the result, any
// other non-number (an empty cell included) gives #VALUE!. A single value
// counts as a list of one under the number-parameter rule; an empty
// single value is #VALUE!.
Read<std::vector<double>> gather_numbers_exact(const RangeArg& r);

// The texts of a list of values (CONCAT, TEXTJOIN), gathered within
// bounds: past `max_bytes` bytes or `max_pieces` texts nothing more is kept
// and `too_long` is set, so that a huge range costs no memory while its
// error values are still looked for.
struct TextList {
  std::vector<std::string> texts;
  std::size_t bytes = 0;
  std::size_t max_bytes = 0;
  std::size_t max_pieces = 0;
  bool too_long = false;
};

// Appends the text form (value_to_text) of every value of one argument, in
// reading order (area after area, rows top to bottom, left to right): the
// first error value ends the walk and is returned, an array nested in an
// array gives #VALUE!. Empty positions give an empty text when
// `with_empty` (a reference counts at its full size) and are passed over
// otherwise.
std::optional<CellError> gather_texts(const RangeArg& r, bool with_empty, TextList& out);

// --- Collections of the statistical functions ---------------------------------
// Each reads one argument in reading order (area after area, rows top to
// bottom, left to right) and appends to `out`; the first error value that
// ends a collection is returned.

// The numbers of the statistical functions are gathered as SUM's are
// (gather_numbers): inside ranges and arrays only numbers count, while a
// value given directly reads as arithmetic reads it (TRUE 1, "2.5" 2.5,
// other text #VALUE!).

// A-values: inside references and arrays a number is itself, text (numeric
// text too) 0, TRUE 1 and FALSE 0; empty values are passed over; an error
// value ends the collection. A value given directly reads as arithmetic
// reads it (numeric text its number, other text #VALUE!).
std::optional<CellError> gather_a_values(const RangeArg& r, std::vector<double>& out);

// A rectangular table of numbers, row by row.
struct NumberTable {
  std::vector<double> values;
  std::size_t rows = 0;
  std::size_t cols = 0;
};
// An argument as a table: an error value is the result; a single value is a
// 1 by 1 table; a range or array keeps its rows and columns (a whole row or
// column cut to its used part). Elements convert as in the strict
// collection, except that an error element, a nested array or an empty
// table gives #VALUE!.
Read<NumberTable> read_number_table(const RangeArg& r);

// Two arguments paired position by position over their values in reading
// order, whatever their shapes: arguments holding different numbers of
// values (empty cells counted, a whole row or column at its full size) give
// #N/A; the first error value by position (the first argument's before the
// second's at one position) is the result; a position holding two numbers
// is a pair, every other position is dropped.
struct NumberPairs {
  std::vector<double> first;
  std::vector<double> second;
};
Read<NumberPairs> gather_number_pairs(const RangeArg& a, const RangeArg& b);

}  // namespace tabvell::formula::functions
