// How worksheet functions are written and wired into the catalogue.
//
// A worksheet function is one routine plus one row in its family's table.
// The row names the function (as the catalogue spells it), the routine, the
// kinds of its arguments and its flags; the dispatcher evaluates and
// converts each argument by its kind before the routine runs, so a routine
// reads plain numbers, texts, booleans and range views, and never parses,
// coerces or walks an argument's expression itself.
//
// Adding a function:
//   1. Write the routine: `FunctionResult my_fn(Args& a)`. Read argument i
//      by its kind: a.number(i), a.integer(i), a.text(i), a.logical(i),
//      a.value(i), a.range(i), a.eval(i) (lazy); a.omitted(i) tells an
//      argument left out; a.ctx() is the evaluation context. Return a value
//      (error values included: #NUM! for a domain error, never a formula
//      error for bad input).
//   2. Add one row to the family's table (a `constexpr FunctionEntry[]` in
//      the family's file, handed out by the family's `*_functions()`):
//        {"MY.FN", my_fn, sig("nn[a]")},
//      A family file of its own gets one line in kFamilyTables
//      (registry.cpp). The catalogue (catalogue.cpp) already holds every
//      name with its argument limits and binary-format data; the row only
//      routes the name to its routine.
// A routine that wraps a numeric kernel is a line or two:
//   FunctionResult gammaln_fn(Args& a) { return finite(log_gamma(a.number(0))); }
//   {"GAMMALN", gammaln_fn, sig("n")},
// A kernel over a list of numbers takes them gathered from a range, array
// or value (the helpers of functions/args.h):
//   FunctionResult kurt_fn(Args& a) {
//     std::vector<double> xs;
//     for (std::size_t i = 0; i < a.size(); ++i)
//       if (auto e = gather_numbers(a.range(i), xs)) return error_value(*e);
//     return finite(kurtosis(xs));  // kurtosis(std::span<const double>)
//   }
//   {"KURT", kurt_fn, sig("[a]")},
// A new family file includes "formula/eval/functions/args.h", keeps its routines
// in an anonymous namespace inside tabvell::formula::functions, ends with
//   constexpr FunctionEntry kTable[] = {...};
//   std::span<const FunctionEntry> my_family_functions() { return kTable; }
// declares that function below beside the others, and lists it in
// kFamilyTables.
//
// Argument kinds (one letter each in the signature):
//   n  number: a number; TRUE/FALSE as 1/0; numeric text as its number;
//      Empty as 0; other text #VALUE!
//   i  integer: a number truncated toward zero; not finite or beyond 2^63
//      gives #NUM!
//   t  text: a text; numbers as their text; TRUE/FALSE; Empty as ""
//   b  logical: numbers (not 0 is TRUE), booleans, the texts TRUE/FALSE,
//      Empty as FALSE; other text #VALUE!
//   v  any single value as it is (error values included)
//   r  the reference written (its rectangles), or the value when the
//      argument is no reference (evaluated when asked for)
//   a  a range (read in place), an array or a single value, taken whole
//   z  lazy: evaluated only when the routine asks (a.eval(i))
// For n, i, t and b an error value, and for n, i, b a value of the wrong
// kind, decides the call's result without running the routine; arguments
// are checked left to right. When an argument of kind n, i, t, b or v is an
// array (or a range of several cells), the call is lifted: the routine runs
// once per element, arrays of different shapes broadcast (a single row,
// column or element repeats; positions outside an array read #N/A), and
// the results form an array. Arguments of kinds r and a stay whole, and
// lazy ones are evaluated and take part element by element.
//
// The signature lists the kinds in argument order; a group in brackets
// repeats for the rest of the arguments: "n" one number, "nn[a]" two
// numbers then any number of ranges, "[zz]" pairs of lazy arguments.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "formula/eval/call_args.h"

namespace tabvell::formula {

// The kinds of a routine's arguments: a fixed prefix, then a group that
// repeats for any further arguments.
struct Signature {
  static constexpr std::size_t kMaxKinds = 12;
  std::array<ArgKind, kMaxKinds> kinds{};
  std::uint8_t fixed = 0;  // kinds[0, fixed)
  std::uint8_t group = 0;  // kinds[fixed, fixed + group) repeating

  constexpr ArgKind kind(std::size_t i) const {
    if (i < fixed) return kinds[i];
    if (group == 0) return ArgKind::kLazy;  // beyond the signature: left alone
    return kinds[fixed + (i - fixed) % group];
  }
  constexpr bool any(ArgKind k) const {
    for (std::size_t i = 0; i < std::size_t{fixed} + group; ++i) {
      if (kinds[i] == k) return true;
    }
    return false;
  }
};

// The signature spelled as in the table rows; a bad spelling does not
// compile.
consteval Signature sig(std::string_view pattern) {
  Signature s;
  std::size_t n = 0;
  bool in_group = false, had_group = false;
  for (char c : pattern) {
    if (c == '[') {
      if (in_group || had_group) throw "one bracketed group, at the end";
      in_group = true;
      s.fixed = static_cast<std::uint8_t>(n);
      continue;
    }
    if (c == ']') {
      if (!in_group || n == s.fixed) throw "an empty or unopened group";
      in_group = false;
      had_group = true;
      s.group = static_cast<std::uint8_t>(n - s.fixed);
      continue;
    }
    if (had_group) throw "nothing may follow the group";
    if (n == Signature::kMaxKinds) throw "too many kinds";
    ArgKind k{};
    switch (c) {
      case 'n': k = ArgKind::kNumber; break;
      case 'i': k = ArgKind::kInteger; break;
      case 't': k = ArgKind::kText; break;
      case 'b': k = ArgKind::kLogical; break;
      case 'v': k = ArgKind::kScalar; break;
      case 'r': k = ArgKind::kReference; break;
      case 'a': k = ArgKind::kRange; break;
      case 'z': k = ArgKind::kLazy; break;
      default: throw "unknown kind letter";
    }
    s.kinds[n++] = k;
  }
  if (in_group) throw "unclosed group";
  if (!had_group) s.fixed = static_cast<std::uint8_t>(n);
  return s;
}

// Flags of a routine that the evaluator and the calculation engine act on.
// (Volatility and whether a function may return a reference are catalogue
// data; see FunctionDescriptor.)
enum FunctionFlag : std::uint16_t {
  kNoFlags = 0,
  // Picks cells of its first argument by position (INDEX): the engine's
  // planner may narrow what the call reads when the position is known.
  kPicksByPosition = 1u << 0,
  // Finds a position in a range (MATCH, XMATCH): the planner may work it
  // out ahead of time to narrow an enclosing kPicksByPosition call.
  kFindsPosition = 1u << 1,
  // Binds names for its last argument (LET).
  kBindsNames = 1u << 2,
  // Hands its work to a callable the caller of the calculation supplied
  // (WEBSERVICE, RTD), which may wait long on the world outside: the engine
  // gives such calls threads of their own.
  kCallsOut = 1u << 3,
  // Takes its range arguments as arrays even in a legacy formula (the
  // array-class parameters of the older file formats: SUMPRODUCT, LOOKUP,
  // MMULT, ...): no implicit intersection happens inside them.
  kArrayArguments = 1u << 4,
};

// The reference a call stands for, for the functions that may return one
// (INDEX, OFFSET): worked out from the argument expressions.
using ReferenceImpl = RefResult (*)(std::span<const Expr> args, const EvalContext& ctx);

// One row of a family's table.
struct FunctionEntry {
  std::string_view name;  // as the catalogue registers it (upper case, no prefix)
  FunctionImpl routine = nullptr;
  Signature kinds;
  std::uint16_t flags = kNoFlags;
  ReferenceImpl reference = nullptr;  // for functions that may return a reference
};

// The tables of the families, gathered in registry.cpp.
std::span<const std::span<const FunctionEntry>> function_tables();

namespace functions {
// One table per family file.
std::span<const FunctionEntry> math_functions();         // elementary and trigonometric
std::span<const FunctionEntry> rounding_functions();
std::span<const FunctionEntry> aggregation_functions();  // SUM to SUMPRODUCT
std::span<const FunctionEntry> subtotal_functions();
std::span<const FunctionEntry> matrix_functions();
std::span<const FunctionEntry> combinatorics_functions();
std::span<const FunctionEntry> random_functions();
std::span<const FunctionEntry> constant_functions();     // TRUE, FALSE, N, ...
std::span<const FunctionEntry> logical_functions();
std::span<const FunctionEntry> info_functions();
std::span<const FunctionEntry> reference_functions();    // ROW, COLUMN, AREAS, OFFSET, ...
std::span<const FunctionEntry> lookup_functions();       // INDEX, MATCH, XLOOKUP, VLOOKUP, ...
std::span<const FunctionEntry> dynamic_array_functions();  // SORT, FILTER, UNIQUE, TAKE, HSTACK, ...
std::span<const FunctionEntry> external_data_functions();  // WEBSERVICE, RTD, FILTERXML, IMAGE, ...
std::span<const FunctionEntry> date_time_functions();    // dates, times, calendar arithmetic, working days
std::span<const FunctionEntry> financial_functions();
std::span<const FunctionEntry> distribution_functions();     // distributions, GAMMA, PERMUT, ERF
std::span<const FunctionEntry> hypothesis_test_functions();  // T.TEST, CHITEST, ZTEST, ...
std::span<const FunctionEntry> forecast_ets_functions();     // FORECAST.ETS and its companions
std::span<const FunctionEntry> placeholder_functions();  // macro-sheet, unsupported and not-available names
std::span<const FunctionEntry> conditional_functions();  // COUNTIF to MINIFS, COUNTA, COUNTBLANK
std::span<const FunctionEntry> statistical_functions();  // descriptive statistics, paired samples, regression
std::span<const FunctionEntry> text_functions();         // text, numbers as text, splitting, code points
std::span<const FunctionEntry> engineering_functions();  // complex numbers, bases, bits, Bessel, CONVERT, numerals
std::span<const FunctionEntry> database_functions();     // DSUM to DVARP
}  // namespace functions

}  // namespace tabvell::formula
