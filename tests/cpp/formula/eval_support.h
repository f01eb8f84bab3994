// Helpers of the evaluator tests: a small workbook built in code and one-line
// evaluation of formula text at a chosen cell.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/number_text.h"

#include "core/address.h"
#include "core/workbook.h"
#include "formula/catalogue/catalogue.h"
#include "formula/eval/eval_context.h"
#include "formula/eval/function_call.h"
#include "formula/eval/evaluator.h"
#include "formula/syntax/parser.h"
#include "formula/eval/registry.h"
#include "golden_table.h"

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

using golden_table::split;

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

// A formula and its outcome as show() writes it.
struct ShownCase {
  const char* formula;
  const char* expected;
};

// Evaluates every case as if its formula stood in (sheet 0, `at`) of `wb`.
inline void expect_cases(const core::Workbook* wb, std::initializer_list<ShownCase> cases,
                         std::string_view at = "Z1") {
  for (const ShownCase& c : cases) EXPECT_EQ(show(eval_at(wb, c.formula, 0, at)), c.expected) << c.formula;
}
inline void expect_cases(const core::Workbook& wb, std::initializer_list<ShownCase> cases,
                         std::string_view at = "Z1") {
  expect_cases(&wb, cases, at);
}

// A function called with values standing for its arguments (an Empty value
// stands for an argument written as nothing).
inline FunctionResult call_routine(std::string_view name, std::vector<FormulaValue> args,
                                   const EvalContext& ctx = {}) {
  const FunctionDescriptor* d = lookup_function(name);
  if (!d) return Err(FormulaError::unknown_function(std::string(name)));
  return call_with_values(*d, args, ctx);
}

// Calls every function of `tables` `trials` times with each count of
// arguments from its least to `most_args` (or its fixed count, if fewer),
// each argument text drawn from `args` by a generator seeded with `seed`, as
// if the formula stood in Sheet1!Z1 of `wb`: every call must give a value,
// and every number it gives (an array's included) must be finite.
inline void expect_values_for_any_arguments(const core::Workbook* wb,
                                            std::initializer_list<std::span<const FunctionEntry>> tables,
                                            std::span<const char* const> args, unsigned seed,
                                            std::size_t most_args, int trials) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::size_t> pick(0, args.size() - 1);
  for (auto table : tables) {
    for (const FunctionEntry& e : table) {
      const FunctionDescriptor* fn = lookup_function(e.name);
      ASSERT_NE(fn, nullptr) << e.name;
      const std::size_t most = std::min<std::size_t>(fn->fixed_arg_count.value_or(most_args), most_args);
      for (std::size_t count = fn->min_args; count <= most; ++count) {
        for (int trial = 0; trial < trials; ++trial) {
          std::string f = "=";
          f.append(e.name);
          f.push_back('(');
          for (std::size_t i = 0; i < count; ++i) {
            if (i) f.push_back(',');
            const char* arg = args[pick(rng)];
            f.append(count == 1 && !*arg ? "0" : arg);  // F() would be no argument at all
          }
          f.push_back(')');
          const EvalResult r = eval_at(wb, f);
          ASSERT_TRUE(r.has_value()) << f << ": " << show(r);
          auto check = [&](const FormulaValue& v) {
            if (v.is_number()) {
              EXPECT_TRUE(std::isfinite(v.as_number())) << f;
            }
          };
          if (r->is_array()) {
            for (const FormulaValue& v : r->as_array().values()) check(v);
          } else {
            check(*r);
          }
        }
      }
    }
  }
}

}  // namespace tabvell::formula::testing
