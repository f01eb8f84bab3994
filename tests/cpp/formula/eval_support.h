// Helpers of the evaluator tests: a small workbook built in code and one-line
// evaluation of formula text at a chosen cell.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/number_text.h"

#include "core/address.h"
#include "core/workbook.h"
#include "formula/catalogue.h"
#include "formula/eval_context.h"
#include "formula/function_call.h"
#include "formula/evaluator.h"
#include "formula/parser.h"

namespace tabvell::formula::testing {

inline core::CellValue num(double x) { return core::CellValue::number(x); }
inline core::CellValue text(std::string_view s) { return core::CellValue::text(core::text_from_string(std::string(s))); }
inline core::CellValue boolean(bool b) { return core::CellValue::boolean(b); }
inline core::CellValue error(CellError e) { return core::CellValue::error(e); }

// Sets a cell given as A1 text on a sheet.
inline void put(core::Workbook& wb, std::size_t sheet, std::string_view a1, core::CellValue v) {
  auto addr = core::parse_cell_address(a1);
  (void)wb.worksheet(sheet)->set_cell_value(addr->row, addr->col, std::move(v));
}

// The fields of a line between separators (an empty line is one empty field;
// a trailing separator gives an empty last field).
inline std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

// A cell value from its code in the golden tables: "_" Empty, "n:<number>",
// "s:<text>", "b:TRUE" or "b:FALSE", "e:<error literal>".
inline core::CellValue decode_cell(const std::string& code) {
  if (code == "_") return core::CellValue();
  const std::string body = code.substr(2);
  switch (code[0]) {
    case 'n': return num(*parse_double(body));
    case 'b': return boolean(body == "TRUE");
    case 'e': return error(*parse_error_literal(body));
    default: return text(body);
  }
}

// Evaluates formula text as if it stood in (sheet, a1).
inline EvalResult eval_at(const core::Workbook* wb, std::string_view formula, std::size_t sheet = 0,
                          std::string_view a1 = "Z1", EvalCache* cache = nullptr) {
  auto tree = parse_formula(formula);
  if (!tree) return Err(tree.error());
  auto addr = core::parse_cell_address(a1);
  EvalContext ctx;
  ctx.workbook = wb;
  ctx.sheet = sheet;
  ctx.eval_cache = cache;
  ctx.row = addr->row;
  ctx.col = addr->col;
  return evaluate(*tree, ctx);
}

// A compact text of an outcome: numbers in their shortest exact form, texts quoted,
// arrays as {a,b;c,d}, Empty as _, a formula error as "ERR <message>".
inline std::string show(const FormulaValue& v) {
  if (v.is_array()) {
    std::string s = "{";
    const FormulaArray& a = v.as_array();
    for (std::size_t i = 0; i < a.rows(); ++i) {
      if (i) s += ";";
      for (std::size_t k = 0; k < a.cols(); ++k) {
        if (k) s += ",";
        s += show(*a.at(i, k));
      }
    }
    return s + "}";
  }
  if (v.is_string()) {
    std::string s(1, '"');  // built in steps: g++ 12 warns falsely on "\"" + ...
    s += v.as_string();
    s += '"';
    return s;
  }
  if (v.is_empty()) return "_";
  // Numbers exactly: the shortest text that reads back to them.
  if (v.is_number()) return format_double(v.as_number() == 0 ? 0.0 : v.as_number());
  return value_to_text(v);
}
inline std::string show(const EvalResult& r) { return r ? show(*r) : "ERR " + r.error().message(); }

// A function called with values standing for its arguments (an Empty value
// stands for an argument written as nothing).
inline FunctionResult call_routine(std::string_view name, std::vector<FormulaValue> args,
                                   const EvalContext& ctx = {}) {
  const FunctionDescriptor* d = lookup_function(name);
  if (!d) return Err(FormulaError::unknown_function(std::string(name)));
  return call_with_values(*d, args, ctx);
}

}  // namespace tabvell::formula::testing
