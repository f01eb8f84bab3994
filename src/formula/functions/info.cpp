// Information functions: the IS tests, TYPE, ERROR.TYPE, CELL, and the
// catalogue's ISREF, ISFORMULA and ISOMITTED (the evaluator answers ISREF
// and ISFORMULA from the written reference where it can).
#include <cmath>

#include "core/address.h"
#include "formula/eval_context.h"
#include "formula/functions/args.h"
#include "formula/functions/routines.h"

namespace tabvell::formula::functions {
namespace {

// Makes one routine per IS test from a predicate fixed at compile time. An array is refused with
// #VALUE! before Test runs, so no predicate ever sees one. Errors are classified like other values
// and do not become the result.
template <bool (*Test)(const FormulaValue&)>
FunctionResult is_test(std::span<FormulaValue> args, const EvalContext&) {
  if (args[0].is_array()) return error_value(CellError::Value);
  return FormulaValue::boolean(Test(args[0]));
}

bool t_blank(const FormulaValue& v) { return v.is_empty(); }
bool t_error(const FormulaValue& v) { return v.is_error(); }
// Not the complement of t_na: both are false for a value that is no error, and each error
// satisfies exactly one of them.
bool t_err(const FormulaValue& v) { return v.is_error() && v.as_error() != CellError::Na; }
bool t_na(const FormulaValue& v) { return v.is_error() && v.as_error() == CellError::Na; }
bool t_number(const FormulaValue& v) { return v.is_number(); }
bool t_text(const FormulaValue& v) { return v.is_string(); }
// True for empty cells and errors as well, since only the String kind is excluded.
bool t_nontext(const FormulaValue& v) { return !v.is_string(); }
bool t_logical(const FormulaValue& v) { return v.is_boolean(); }
bool t_never(const FormulaValue&) { return false; }

template <bool kOdd>
FunctionResult parity_fn(std::span<FormulaValue> args, const EvalContext&) {
  if (!args[0].is_number()) return error_value(CellError::Value);
  // The fraction is dropped before the lowest bit is read: 2.9 becomes 2 and is even, while -3.7
  // becomes -3, whose low bit is set in two's complement, and is odd.
  const bool odd = (saturating_int64(args[0].as_number()) & 1) != 0;
  return FormulaValue::boolean(odd == kOdd);
}

// An error argument is answered with its type number, 16, and is not passed on as the result.
FunctionResult type_fn(std::span<FormulaValue> args, const EvalContext&) {
  switch (args[0].kind()) {
    case FormulaValue::Kind::Number: return FormulaValue::number(1);
    case FormulaValue::Kind::String: return FormulaValue::number(2);
    case FormulaValue::Kind::Boolean: return FormulaValue::number(4);
    case FormulaValue::Kind::Error: return FormulaValue::number(16);
    case FormulaValue::Kind::Array: return FormulaValue::number(64);
    // An empty cell is a number to TYPE, as spreadsheets answer (128 is
    // the type of a lambda there).
    case FormulaValue::Kind::Empty: return FormulaValue::number(1);
  }
  return FormulaValue::number(1);
}

FunctionResult error_type_fn(std::span<FormulaValue> args, const EvalContext&) {
  if (!args[0].is_error()) return error_value(CellError::Na);
  switch (args[0].as_error()) {
    case CellError::Null: return FormulaValue::number(1);
    case CellError::Div0: return FormulaValue::number(2);
    case CellError::Value: return FormulaValue::number(3);
    case CellError::Ref: return FormulaValue::number(4);
    case CellError::Name: return FormulaValue::number(5);
    case CellError::Num: return FormulaValue::number(6);
    case CellError::Na: return FormulaValue::number(7);
    case CellError::GettingData: return FormulaValue::number(8);
    // Codes without a number of their own get the same #N/A as an argument that is no error.
    default: return error_value(CellError::Na);
  }
}

// CELL(info_type, [reference]). A reference argument that arrives as an
// array carrying its source describes the referenced cell (its first cell
// for a larger range); any other value describes the formula's own cell.
FunctionResult cell_fn(std::span<FormulaValue> args, const EvalContext& ctx) {
  if (args.empty()) return error_value(CellError::Value);
  const FormulaValue& info = args[0];
  if (info.is_error()) return info;
  if (!info.is_string()) return error_value(CellError::Value);
  FormulaValue ref = args.size() > 1 ? args[1] : FormulaValue::empty();
  // The info argument was tested first, so its error wins when both arguments hold one.
  if (ref.is_error()) return ref;

  // Row and column count from zero here; the answers below add 1.
  std::uint32_t row = ctx.row;
  std::uint16_t col = ctx.col;
  FormulaValue contents = ref;
  if (from_reference(ref)) {
    const FormulaArray& a = ref.as_array();
    row = a.source->start_row;
    col = a.source->start_col;
    // Only the top-left element is read. Both emptiness tests must come before the indexing, since
    // there may be no rows or a first row without elements.
    contents = a.data.empty() || a.data[0].empty() ? FormulaValue::empty() : a.data[0][0];
  }
  std::string type = info.as_string();
  // Folds ASCII letters only, so "Address" and "ADDRESS" both match the lower-case names below.
  for (char& c : type) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;

  if (type == "address") {
    std::string address(1, '$');
    address += core::column_letters(col);
    address += '$';
    // Widened to 64 bits before the addition, so the largest 32-bit row cannot wrap to 0. A stored
    // row of 4 is written as 5.
    address += std::to_string(std::uint64_t{row} + 1);
    return FormulaValue::string(std::move(address));
  }
  if (type == "col") return FormulaValue::number(col + 1.0);
  if (type == "row") return FormulaValue::number(row + 1.0);
  if (type == "color" || type == "parentheses") return FormulaValue::number(0);
  // Without a second argument contents is still Empty, so the answer is 0 then too.
  if (type == "contents") return contents.is_empty() ? FormulaValue::number(0) : contents;
  if (type == "filename" || type == "prefix") return FormulaValue::string("");
  if (type == "format") return FormulaValue::string("G");
  if (type == "protect") return FormulaValue::number(1);
  if (type == "type") {
    // A string of length zero counts as blank, so this test has to come before the one for text.
    if (contents.is_empty() || (contents.is_string() && contents.as_string().empty())) {
      return FormulaValue::string("b");
    }
    return FormulaValue::string(contents.is_string() ? "l" : "v");
  }
  if (type == "width") return FormulaValue::number(8);
  return error_value(CellError::Value);
}

// ISREF, ISFORMULA and ISOMITTED still pass through is_test, so they give FALSE for a plain value
// but #VALUE! for an array.
constexpr RoutineEntry kTable[] = {
    {"ISBLANK", is_test<t_blank>},
    {"ISERROR", is_test<t_error>},
    {"ISERR", is_test<t_err>},
    {"ISNA", is_test<t_na>},
    {"ISNUMBER", is_test<t_number>},
    {"ISTEXT", is_test<t_text>},
    {"ISNONTEXT", is_test<t_nontext>},
    {"ISLOGICAL", is_test<t_logical>},
    {"ISODD", parity_fn<true>},
    {"ISEVEN", parity_fn<false>},
    {"TYPE", type_fn},
    {"ERROR.TYPE", error_type_fn},
    {"CELL", cell_fn},
    {"ISREF", is_test<t_never>},
    {"ISFORMULA", is_test<t_never>},
    {"ISOMITTED", is_test<t_never>},
};

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const RoutineEntry> info_routines() { return kTable; }

}  // namespace tabvell::formula::functions
