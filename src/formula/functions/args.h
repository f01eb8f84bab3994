// How the worksheet functions read their arguments: one number, one whole
// number, the numbers of a list of values, and how a reading that decides
// the result (an error value) leaves the routine. Shared by the math,
// logical and information families.
//
// Texts and booleans inside arrays (ranges read from a sheet, array
// constants, array results) are passed over by the list readers. A value
// that is no array was written directly in the formula or computed there,
// and numeric text and booleans given that way count as the numbers they
// spell, as spreadsheets read them. (A one-cell reference where a function
// reads a reference should arrive as a one-element array carrying its
// RangeSource, see reference_args.h.)
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "formula/catalogue.h"
#include "formula/value.h"

namespace tabvell::formula::functions {

// A reading that either gives a value or decides the routine's result.
template <class T>
using Read = Result<T, CellError>;

inline Unexpected<CellError> fail(CellError e) { return Unexpected<CellError>(e); }
inline FormulaValue error_value(CellError e) { return FormulaValue::error(e); }

// Leaves the routine with the error value when the reading failed.
#define TABVELL_FN_READ(var, expr) TABVELL_FN_READ_IMPL(var, expr, TABVELL_CONCAT(fn_read_, __LINE__))
#define TABVELL_FN_READ_IMPL(var, expr, tmp)                                    \
  auto tmp = (expr);                                                           \
  if (!tmp) return ::tabvell::formula::FormulaValue::error(tmp.error());       \
  auto var = std::move(tmp).value()

// A finite number as a Number; infinities and NaN as #NUM!.
FormulaValue number_result(double x);

// Text that is wholly a finite decimal literal ("1e3", ".5", "-2"); the
// words inf and nan, blanks and separators are not numbers.
std::optional<double> text_to_number(std::string_view text);

// A number parameter: a Number is itself, Empty is `empty_value`, an Error
// decides the result, numeric text and booleans count as their numbers,
// other text and arrays give #VALUE!.
Read<double> number_argument(const FormulaValue& v, double empty_value = 0.0);

// A whole-number parameter: a number parameter truncated toward zero;
// non-finite values and magnitudes above 2^63 give #NUM!; 2^63 itself
// reads as the largest signed 64-bit integer.
Read<std::int64_t> integer_argument(const FormulaValue& v, double empty_value = 0.0);

// A finite double truncated to a signed 64-bit integer, saturating at the
// ends of the range; NaN gives 0.
std::int64_t saturating_int64(double x);

// Whether the array was read from a reference (texts and booleans inside
// it are passed over).
inline bool from_reference(const FormulaValue& v) {
  return v.is_array() && v.as_array().source.has_value();
}

// Calls f(const FormulaValue&) on every element of an array row by row, or
// on the value itself when it is no array.
template <class F>
void for_each_element(const FormulaValue& v, F&& f) {
  if (!v.is_array()) {
    f(v);
    return;
  }
  for (const auto& row : v.as_array().data) {
    for (const auto& x : row) f(x);
  }
}

// Appends the numbers of one argument: numbers are taken; the first error
// ends the gathering; inside arrays texts, booleans and empty cells are
// passed over; a direct boolean or numeric text counts as its number, other
// direct text gives #VALUE!, a direct Empty is passed over.
std::optional<CellError> gather_numbers(const FormulaValue& v, std::vector<double>& out);

// Calls f(double) on the numbers gather_numbers would append, without
// collecting them; gives the error that ends the walk.
template <class F>
std::optional<CellError> for_each_number(std::span<const FormulaValue> args, F&& f) {
  for (const FormulaValue& v : args) {
    if (v.is_number()) {
      f(v.as_number());
    } else if (v.is_array()) {
      for (const auto& row : v.as_array().data) {
        for (const auto& x : row) {
          if (x.is_number()) {
            f(x.as_number());
          } else if (x.is_error()) {
            return x.as_error();
          }
        }
      }
    } else {
      std::vector<double> one;
      if (auto e = gather_numbers(v, one)) return e;
      for (double x : one) f(x);
    }
  }
  return std::nullopt;
}

// The same over every argument, in order.
std::optional<CellError> gather_all_numbers(std::span<const FormulaValue> args,
                                            std::vector<double>& out);

// Every element must be a number: an error element decides the result,
// any other non-number (an empty cell included) gives #VALUE!. A direct
// value counts as a list of one under the number-parameter rule.
Read<std::vector<double>> gather_numbers_exact(const FormulaValue& v);

// Finite results stay numbers; everything else becomes #NUM!.
inline FunctionResult finite(double x) { return number_result(x); }

}  // namespace tabvell::formula::functions
