// Functions of references rather than of their values: ROW, COLUMN, ROWS,
// COLUMNS, AREAS, ISREF, ISFORMULA, FORMULATEXT and OFFSET.
#include "core/workbook.h"
#include "formula/eval_internal.h"
#include "formula/functions/args.h"

namespace tabvell::formula::functions {
namespace {

// Numbers first..last (plus one), down a column or along a row.
FormulaValue positions(std::uint64_t first, std::uint64_t last, bool down) {
  // Both ends are zero-based and included, and last must not be below first or the unsigned
  // difference wraps. Rows 2 to 4 give n = 3 and the numbers 3, 4, 5.
  const std::size_t n = static_cast<std::size_t>(last - first + 1);
  ArrayBuilder out(down ? n : 1, down ? 1 : n);
  for (std::size_t i = 0; i < n; ++i) {
    out.at(down ? i : 0, down ? 0 : i) = FormulaValue::number(static_cast<double>(first + i + 1));
  }
  return std::move(out).build();
}

template <bool kRow>
FunctionResult row_column_fn(Args& a) {
  // Without an argument the answer is the position of the cell in the evaluation context, which is
  // stored zero-based.
  if (a.size() == 0) return FormulaValue::number(kRow ? a.ctx().row + 1.0 : a.ctx().col + 1.0);
  const RangeArg& r = a.range(0);
  core::CellRange area;
  if (r.is_reference()) {
    // Just the first area of a reference with several areas counts.
    area = r.areas()[0].range;
  } else if (const auto* c = a.expr(0) ? a.expr(0)->get<CellRefExpr>() : nullptr) {
    area = core::CellRange{c->address, c->address};  // no workbook to resolve the sheet
  } else if (const auto* rr = a.expr(0) ? a.expr(0)->get<RangeRefExpr>() : nullptr) {
    area = core::CellRange{rr->start, rr->end};
  } else {
    if (r.value().is_error()) return r.value();
    return error_value(CellError::Value);
  }
  const std::uint64_t first = kRow ? area.start.row : area.start.col;
  const std::uint64_t last = kRow ? area.end.row : area.end.col;
  // One row or column gives a plain number, not a 1 by 1 array: COLUMN(B1:B9) has first = last = 1
  // and returns 2.
  if (last <= first) return FormulaValue::number(first + 1.0);
  return positions(first, last, kRow);
}

// ROWS and COLUMNS of one reference count what it names: a whole column is
// 1,048,576 rows, although it is read as its used part.
template <bool kRows>
FunctionResult rows_columns_fn(Args& a) {
  const RangeArg& r = a.range(0);
  if (r.is_reference() && r.areas().size() == 1) {
    const core::SheetRange& area = r.areas()[0];
    return FormulaValue::number(static_cast<double>(kRows ? area.rows() : area.cols()));
  }
  // Arrays, computed values and references with several areas are counted by their evaluated
  // value; a single value counts as 1 by 1.
  TABVELL_TRY(v, a.eval(0));
  if (v.is_error()) return v;
  if (!v.is_array()) return FormulaValue::number(1);
  const FormulaArray& arr = v.as_array();
  if (kRows) return FormulaValue::number(static_cast<double>(arr.rows()));
  // An array without rows has no columns to measure, so it counts as 0 wide.
  return FormulaValue::number(arr.rows() == 0 ? 0.0 : static_cast<double>(arr.cols()));
}

FunctionResult areas_fn(Args& a) {
  const RangeArg& r = a.range(0);
  if (r.is_reference()) return FormulaValue::number(static_cast<double>(r.areas().size()));
  if (r.value().is_error()) return r.value();
  // Evaluated just to let an error value through; other values, arrays included, count as one
  // area.
  auto v = a.eval(0);
  if (v && v->is_error()) return std::move(*v);
  return FormulaValue::number(1);
}

// Errors are not passed on: an argument that is not a reference gives FALSE, even when its value
// is an error.
FunctionResult isref_fn(Args& a) { return FormulaValue::boolean(a.range(0).is_reference()); }

FunctionResult isformula_fn(Args& a) {
  const RangeArg& r = a.range(0);
  if (!r.is_reference()) return FormulaValue::boolean(false);
  // The top left cell of the first area decides for the whole reference.
  const core::SheetRange& area = r.areas()[0];
  const core::Worksheet* ws = a.ctx().workbook->worksheet(area.sheet);
  if (!ws) return FormulaValue::boolean(false);
  return FormulaValue::boolean(ws->formula_text_at(area.range.start.row, area.range.start.col).has_value());
}

FunctionResult formulatext_fn(Args& a) {
  const RangeArg& r = a.range(0);
  if (r.is_reference()) {
    const core::SheetRange& area = r.areas()[0];
    const core::Worksheet* ws = a.ctx().workbook->worksheet(area.sheet);
    if (!ws) return error_value(CellError::Na);
    auto text = ws->formula_text_at(area.range.start.row, area.range.start.col);
    // A cell without a formula gives #N/A here, where isformula_fn answers FALSE.
    if (!text) return error_value(CellError::Na);
    // The text is copied into a string of its own, so the result does not depend on the
    // worksheet's storage.
    return FormulaValue::string(std::string(*text));
  }
  TABVELL_TRY(v, a.eval(0));
  if (v.is_error()) return v;
  return error_value(CellError::Na);
}

// OFFSET(reference, rows, columns, [height], [width]): the cells of the
// moved rectangle (one cell as its value).
FunctionResult offset_fn(Args& a) {
  const RangeArg& base = a.range(0);
  if (!base.is_reference()) {
    if (base.value().is_error()) return base.value();
    TABVELL_TRY(v, a.eval(0));
    return v.is_error() ? v : error_value(CellError::Value);
  }
  // The move is defined for one rectangle, so a reference with several areas is refused.
  if (base.areas().size() != 1) return error_value(CellError::Value);
  // Slots 0 to 3 stand for rows, columns, height and width, and a null slot means not given. The
  // pointers refer to values reached through a, so they are for use within this call.
  const FormulaValue* sizes[4] = {};
  for (std::size_t i = 1; i < a.size(); ++i) {
    // Just height and width may become null when left empty; an empty rows or columns argument is
    // still read as a value. OFFSET(A1,2,1,,3) fills the slots with 2, 1, null and 3.
    if (i >= 3 && a.omitted(i)) continue;
    sizes[i - 1] = &a.value(i);
  }
  // offset_pick settles the target rectangle or the error, and reference_value then turns that
  // outcome into the function's result.
  RefOutcome picked = detail::offset_pick(base.areas()[0], sizes);
  return detail::reference_value(a.ctx(), std::move(picked));
}

// The template flag picks the axis: true answers for rows, false for columns. OFFSET also
// registers detail::offset_reference beside its value routine, so a change to its argument rules
// has to consider both.
constexpr FunctionEntry kTable[] = {
    {"ROW", row_column_fn<true>, sig("r")},
    {"COLUMN", row_column_fn<false>, sig("r")},
    {"ROWS", rows_columns_fn<true>, sig("r")},
    {"COLUMNS", rows_columns_fn<false>, sig("r")},
    {"AREAS", areas_fn, sig("r")},
    {"ISREF", isref_fn, sig("r")},
    {"ISFORMULA", isformula_fn, sig("r")},
    {"FORMULATEXT", formulatext_fn, sig("r")},
    {"OFFSET", offset_fn, sig("rvvvv"), kNoFlags, detail::offset_reference},
};

}  // namespace

std::span<const FunctionEntry> reference_functions() { return kTable; }

}  // namespace tabvell::formula::functions
