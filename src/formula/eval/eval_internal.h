// Pieces shared by the expression evaluator and the function-call path:
// references resolved to rectangles of sheets (areas, core::SheetRange), and
// how an area is read as a value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "formula/eval/call_args.h"
#include "formula/eval/eval_context.h"
#include "formula/eval/evaluator.h"
#include "formula/syntax/expr.h"

namespace tabvell::formula::detail {

// The areas an expression stands for: cell, range, whole-column, whole-row
// and 3-D references, names whose formula is a reference, unions,
// intersections and range operators over them, and INDEX and OFFSET calls
// over references. Arguments of INDEX and OFFSET are evaluated; a formula
// error among them is the outcome.
RefResult reference_of(const Expr& expr, const EvalContext& ctx);

// The area a structured reference names (Table1[Col], [@Col],
// Table1[#All]), or the value standing for it when it names none (an
// error, or an empty array for a table without data rows). `cell`: one
// cell of a single column, read as that cell's value rather than an array.
struct TableArea {
  std::optional<core::SheetRange> area;
  bool cell = false;
  FormulaValue value;

  static TableArea of(const core::SheetRange& a, bool cell) { return {a, cell, {}}; }
  static TableArea of(FormulaValue v) { return {std::nullopt, false, std::move(v)}; }
};
TableArea table_reference_area(const EvalContext& ctx, const TableRefExpr& ref);

// INDEX(reference, row, [column], [area]) as the area it picks; not a
// reference when the first argument is none.
RefResult index_reference(std::span<const Expr> args, const EvalContext& ctx);
// The picks of INDEX and OFFSET from their argument values (one
// implementation for INDEX's routine and reference routine, and for
// OFFSET's reference routine).
// INDEX: row, optional column and area; OFFSET: rows, columns, and an
// optional height and width (null: the base's). Text in them reads as
// arithmetic reads it, in the date system `date_1904` picks.
RefOutcome index_pick(const AreaList& areas, const FormulaValue& row, const FormulaValue* col,
                      const FormulaValue* area, bool date_1904);
RefOutcome offset_pick(const core::SheetRange& base, std::span<const FormulaValue* const> sizes, bool date_1904);
// The area of a cell or range reference naming no sheet, as reference_of
// reads it (the formula's own sheet, at its row shift); none for any other
// expression, or without a workbook.
std::optional<core::SheetRange> own_sheet_area(const Expr& e, const EvalContext& ctx);

// The element of a value at a position of a broadcast shape: a value that
// is no array is the same everywhere; a single row, column or element
// repeats; a position outside the array reads #N/A.
FormulaValue broadcast_element(const FormulaValue& v, std::size_t row, std::size_t col);
// Whether any of the values (null: an argument left out) is an array.
inline bool any_array(std::span<const FormulaValue* const> values) {
  for (const FormulaValue* v : values) {
    if (v && v->is_array()) return true;
  }
  return false;
}
// OFFSET and INDIRECT given arrays where one offset or text is expected:
// one reference per position of the shape the arrays broadcast to, `pick`
// handed the values' elements there (a null value stays null). An element
// picked as no single reference is the error that stands for it; a shape
// past kMaxReferenceGrid positions is #NUM!, as a lifted call past its
// bound is.
RefOutcome reference_grid(std::span<const FormulaValue* const> values,
                          FunctionRef<RefOutcome(std::span<const FormulaValue* const>)> pick);
// Each position of a grid holds an area list of its own: a million of them
// is a whole column of offsets, and a bound on what one call may hold.
inline constexpr std::size_t kMaxReferenceGrid = std::size_t{1} << 20;

// A name bound by LET: the reference its expression stands for (a cell or
// range is bound as a reference, as a defined name would be) or its value.
// Bindings chain outward to the enclosing ones.
struct LetBinding {
  const LetBinding* outer = nullptr;
  std::string_view name;  // as written; the formula tree outlives the binding
  bool is_reference = false;
  AreaList areas;           // when is_reference
  FormulaValue value;       // otherwise
};

// The innermost binding of `name` (without regard to case, a leading
// "_xlpm." looked through) visible in the context, or null.
const LetBinding* find_let_binding(const EvalContext& ctx, std::string_view name);

// Whether LET may bind the name written: a valid defined name.
bool is_let_name(std::string_view name);
// Whether LET's arguments bind names: an odd count of at least three, every
// argument before a value a name LET may bind.
bool binds_names(std::span<const Expr> args);

// LET(name1, value1, [name2, value2, ...], calculation): each value is
// evaluated in turn, seeing the names bound before it, and the calculation
// sees them all. #VALUE! for an even argument count or a name that is not
// valid. An error value bound to a name is the result only where it is used.
EvalResult evaluate_let(std::span<const Expr> args, const EvalContext& ctx);

// An area cut down to the sheet's used rows when it covers every row, and to
// the used columns when it covers every column, so that A:A costs the used
// rows and not a million; none when no used cell is left in it.
std::optional<core::SheetRange> clip_to_used(const EvalContext& ctx, core::SheetRange area);

// An area as a value: an Array carrying its source (after clipping).
FormulaValue area_value(const EvalContext& ctx, const core::SheetRange& area);
// Areas as a value: one area as above; several (a union or a run of sheets)
// as one column of their values, area after area, row by row.
FormulaValue areas_value(const EvalContext& ctx, const AreaList& areas);

// A reference used where a value is wanted: one cell reads as its value,
// anything larger as an array; an error value stands as it is.
FormulaValue reference_value(const EvalContext& ctx, RefOutcome ref);

// The parsed formula of a defined name (parsed once per calculation with a
// cache), or the error value that stands for it (#NAME? unknown or
// unparsable), with the name's entry as the current sheet resolves it.
struct NameFormula {
  std::shared_ptr<const Expr> tree;
  FormulaValue error;  // meaningful when tree is null
  const void* identity = nullptr;
};
NameFormula name_formula(const EvalContext& ctx, std::string_view name);

// The reference a defined name stands for (INDIRECT of a name's text): its
// areas, not a reference when its formula is none, or the error value that
// stands for it (#NAME? for an unknown name).
RefResult defined_name_reference(const EvalContext& ctx, std::string_view name);


}  // namespace tabvell::formula::detail
