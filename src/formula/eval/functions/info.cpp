// Information functions: the IS tests, TYPE, ERROR.TYPE, CELL and
// ISOMITTED. (ISREF and ISFORMULA read references: reference.cpp.)
#include <cmath>

#include "core/address.h"
#include "formula/eval/eval_context.h"
#include "formula/eval/functions/args.h"

namespace tabvell::formula::functions {
namespace {

template <bool (*Test)(const FormulaValue&)>
FunctionResult is_test(Args& a) {
  return FormulaValue::boolean(Test(a.value(0)));
}

bool t_blank(const FormulaValue& v) { return v.is_empty(); }
bool t_error(const FormulaValue& v) { return v.is_error(); }
bool t_err(const FormulaValue& v) { return v.is_error() && v.as_error() != CellError::Na; }
bool t_na(const FormulaValue& v) { return v.is_error() && v.as_error() == CellError::Na; }
bool t_number(const FormulaValue& v) { return v.is_number(); }
bool t_text(const FormulaValue& v) { return v.is_string(); }
bool t_nontext(const FormulaValue& v) { return !v.is_string(); }
bool t_logical(const FormulaValue& v) { return v.is_boolean(); }
bool t_never(const FormulaValue&) { return false; }

// Only a number has a parity; an error value passes through.
template <bool kOdd>
FunctionResult parity_fn(Args& a) {
  if (a.value(0).is_error()) return a.value(0);
  if (!a.value(0).is_number()) return error_value(CellError::Value);
  // Beyond 2^53 every double is even; the remainder of the truncated
  // value says so where a conversion to a 64-bit integer would not.
  const bool odd = std::fmod(std::trunc(a.value(0).as_number()), 2.0) != 0;
  return FormulaValue::boolean(odd == kOdd);
}

FunctionResult type_fn(Args& a) {
  const RangeArg& r = a.range(0);
  // A reference to one cell is that cell's value; any larger range is an
  // array.
  if (r.is_reference() && (r.areas().size() > 1 || !r.areas()[0].single_cell())) return FormulaValue::number(64);
  const FormulaValue v = r.is_reference() ? r.at(0, 0) : r.value();
  switch (v.kind()) {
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

FunctionResult error_type_fn(Args& a) {
  if (!a.value(0).is_error()) return error_value(CellError::Na);
  switch (a.value(0).as_error()) {
    case CellError::Null: return FormulaValue::number(1);
    case CellError::Div0: return FormulaValue::number(2);
    case CellError::Value: return FormulaValue::number(3);
    case CellError::Ref: return FormulaValue::number(4);
    case CellError::Name: return FormulaValue::number(5);
    case CellError::Num: return FormulaValue::number(6);
    case CellError::Na: return FormulaValue::number(7);
    case CellError::GettingData: return FormulaValue::number(8);
    default: return error_value(CellError::Na);
  }
}

// CELL(info_type, [reference]). A reference describes the referenced cell
// (its first cell for a larger range); any other value describes the
// formula's own cell.
FunctionResult cell_fn(Args& a) {
  const FormulaValue& info = a.value(0);
  if (info.is_error()) return info;
  if (!info.is_string()) return error_value(CellError::Value);
  std::uint32_t row = a.ctx().row;
  std::uint16_t col = a.ctx().col;
  FormulaValue contents;
  if (a.size() > 1) {
    const RangeArg& r = a.range(1);
    if (const auto src = r.source(); src && r.from_reference()) {
      row = src->range.start.row;
      col = src->range.start.col;
      contents = r.is_reference() ? read_cell_at(a.ctx(), src->sheet, row, col)
                                  : (r.rows() > 0 && r.cols() > 0 ? r.at(0, 0) : FormulaValue::empty());
    } else {
      TABVELL_TRY(v, a.eval(1));
      if (v.is_error()) return v;
      contents = std::move(v);
    }
  }
  std::string type(info.as_string());
  for (char& c : type) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;

  if (type == "address") {
    std::string address(1, '$');
    address += core::column_letters(col);
    address += '$';
    address += std::to_string(std::uint64_t{row} + 1);
    return FormulaValue::string(std::move(address));
  }
  if (type == "col") return FormulaValue::number(col + 1.0);
  if (type == "row") return FormulaValue::number(row + 1.0);
  if (type == "color" || type == "parentheses") return FormulaValue::number(0);
  if (type == "contents") return contents.is_empty() ? FormulaValue::number(0) : contents;
  if (type == "filename" || type == "prefix") return FormulaValue::string("");
  if (type == "format") return FormulaValue::string("G");
  if (type == "protect") return FormulaValue::number(1);
  if (type == "type") {
    if (contents.is_empty() || (contents.is_string() && contents.as_string().empty())) {
      return FormulaValue::string("b");
    }
    return FormulaValue::string(contents.is_string() ? "l" : "v");
  }
  if (type == "width") return FormulaValue::number(8);
  return error_value(CellError::Value);
}

constexpr FunctionEntry kInfoTable[] = {
#include "formula/catalogue/functions/info.def"
};

}  // namespace

std::span<const FunctionEntry> info_functions() { return kInfoTable; }

}  // namespace tabvell::formula::functions
