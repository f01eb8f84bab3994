// The evaluator: computes one parsed formula against the workbook in an
// evaluation context. It never changes the workbook and keeps no state, so
// any number of threads may evaluate at once (sharing the context's cache).
//
// Failed operations give error values (#VALUE!, #DIV/0!, #REF!, #NAME?, #N/A,
// #NUM!, #NULL!) that flow through the formula like any value; a
// FormulaError, which aborts the whole formula, is left for what no cell
// value can answer (a call of another workbook's function nobody resolves,
// a wrong number of arguments, a worksheet function that fails outright).
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/result.h"
#include "base/stack_room.h"
#include "formula/eval/call_args.h"
#include "formula/eval/eval_context.h"
#include "formula/syntax/expr.h"
#include "formula/eval/value.h"

namespace tabvell::formula {

using EvalResult = Result<FormulaValue, FormulaError>;

// How deeply evaluations may nest (arguments, parentheses, defined names);
// chains of operators are evaluated without nesting. A formula the parser
// accepts stays far below; only names that expand into each other reach it,
// and then the innermost evaluation gives #REF!.
inline constexpr std::size_t kMaxEvalDepth = 512;
// How many defined names may be expanded inside one another.
inline constexpr std::size_t kMaxNameDepth = 32;
// Evaluations nest only while this much of the thread's stack remains below
// them (room for a worksheet function's own work before the next nested
// evaluation asks again); deeper, the innermost evaluation gives #REF!, as
// past kMaxEvalDepth. So a thread with a small stack gets #REF! where one
// with a large stack gets the value, but no thread runs out of stack.
inline constexpr std::size_t kEvalStackReserve = std::size_t{32} * 1024 * kStackFrameScale;
// How many array elements one formula's evaluation may make in all (every
// array it reads, computes or lifts a call over, names and LAMBDA calls
// within it included): as many as one array may hold. Work over a large
// area, once per operator, costs its every cell; past this the evaluation
// stops and the formula's value is #NUM!, so that no formula of a few
// hundred characters runs for long or fills memory.
inline constexpr std::uint64_t kMaxEvaluationArrayCells = std::uint64_t{1} << 24;
// Before a call of another workbook's function (a callable of the caller's,
// Python code perhaps) at least this much must remain, else #REF!.
inline constexpr std::size_t kCallableStackReserve = std::size_t{64} * 1024 * kStackFrameScale;

// The value of a formula tree in a context.
EvalResult evaluate(const Expr& expr, const EvalContext& ctx);

namespace detail {
struct NestingState;
// This thread's nesting state: a caller that starts many evaluations gives
// it in the context (EvalContext::nesting) once found.
NestingState& nesting_state();
}  // namespace detail

// The one value a formula shows where a single value is wanted, as the
// programs before dynamic arrays gave it: a value read from a range is the
// cell of the range in the calculated cell's row (a column), column (a row)
// or both, #VALUE! when there is none; another array gives its top-left
// element.
FormulaValue implicit_intersection(FormulaValue v, const EvalContext& ctx);
// The same for a reference to one area.
FormulaValue implicit_intersection(const core::SheetRange& area, const EvalContext& ctx);

// A1 text of a defined name's reference ("B7", no "$") to a zero-based
// (row, column); failures are InvalidReference with the text shown.
struct ReferencePosition {
  std::uint32_t row = 0;
  std::uint16_t col = 0;
  bool operator==(const ReferencePosition&) const = default;
};
Result<ReferencePosition, FormulaError> parse_reference_address(std::string_view text);

// The value of a defined name as the current sheet sees it: its text is
// parsed as a formula (with or without a leading "=") and evaluated in the
// same context. #NAME? for an unknown name, #REF! for a name that expands
// into itself.
EvalResult resolve_name(const EvalContext& ctx, std::string_view name);

// The areas a formula stands for when it is a reference to cells of the
// workbook (cells, ranges, whole rows and columns, names leading to them,
// unions and the other reference operators over these), read as a formula
// on the worksheet `sheet` reads it; none for anything else: another
// workbook's cells, a sheet or name the workbook lacks, an error, a value.
std::optional<AreaList> reference_areas(const Expr& expr, const core::Workbook& workbook, std::size_t sheet);

// The value of a structured reference (Table1[Col], [@Col], ...).
EvalResult resolve_table_reference(const EvalContext& ctx, const TableRefExpr& ref);

// The order of the comparison operators: Empty as the zero of the other
// side's kind, numbers before texts before booleans, numbers equal when they
// agree to 15 significant digits, texts without regard to case (full
// Unicode lower-casing), NaN equal to every number.
std::weak_ordering compare_operands(const FormulaValue& a, const FormulaValue& b);

// An operator on two values that are not arrays. Errors pass through (the
// left first); arithmetic reads text as typed input is read (VALUE's
// reading; dates in the 1904 system when `date_1904`), and text that is no
// number gives #VALUE!; a zero divisor gives #DIV/0!, a result that is not
// finite #NUM!, and negative zero is 0.
FormulaValue apply_binary_scalar(BinaryOperator op, const FormulaValue& a, const FormulaValue& b,
                                 bool date_1904 = false);

// The operator element by element when either side is an array. A side with
// one row, one column or one element is repeated across the other side;
// positions that neither rule fills give #N/A.
FormulaValue apply_binary_array(BinaryOperator op, const FormulaValue& a, const FormulaValue& b,
                                bool date_1904 = false);

// A result as a cell holds it: a number that is infinite or NaN becomes
// #NUM!, and negative zero becomes 0 (array elements included).
void replace_non_finite_elements(FormulaValue& array);
inline void replace_non_finite(FormulaValue& value) {
  if (value.is_number()) {
    const double x = value.as_number();
    if (x - x != 0) {
      value = FormulaValue::error(CellError::Num);  // infinite or NaN
    } else if (x == 0) {
      value = FormulaValue::number(0.0);
    }
  } else if (value.is_array()) {
    replace_non_finite_elements(value);
  }
}

}  // namespace tabvell::formula
