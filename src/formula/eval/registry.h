// How worksheet functions are written and wired into the catalogue.
//
// A worksheet function is one routine plus one catalogue row
// (catalogue/catalogue.h). The row names the function, gives its argument
// limits, the kinds of its arguments and its flags, and names the routine;
// the dispatcher evaluates and converts each argument by its kind before the
// routine runs, so a routine reads plain numbers, texts, booleans and range
// views, and never parses, coerces or walks an argument's expression itself.
//
// Adding a function:
//   1. Write the routine: `FunctionResult my_fn(Args& a)`. Read argument i
//      by its kind: a.number(i), a.integer(i), a.text(i), a.logical(i),
//      a.value(i), a.range(i), a.eval(i) (lazy); a.omitted(i) tells an
//      argument left out; a.ctx() is the evaluation context. Return a value
//      (error values included: #NUM! for a domain error, never a formula
//      error for bad input).
//   2. Add its row to the catalogue file of the routine's family file
//      (catalogue/functions/<family file>.def), which the family's table of
//      routines is expanded from:
//        TABVELL_FUNCTION("MY.FN", kNone, 2, 255, kNone, "", "_xlfn.", Math, 0, "nn[a]", my_fn, nullptr)
// A function that works out from its arguments the reference it reads
// (OFFSET, INDIRECT) carries kComputesReference, has a reference routine,
// `RefResult my_ref(std::span<const Expr> args, const EvalContext& ctx)`,
// in the last column and nullptr as its routine: the dispatcher takes its
// value from that reference, and the engine orders it, by the flag alone,
// after what it may read (the calculation tests stop on a formula that
// reads a cell still waiting for its result).
// A routine that wraps a numeric kernel (kernels/) is a line or two:
//   FunctionResult gammaln_fn(Args& a) { return finite(log_gamma(a.number(0))); }
// A kernel over a list of numbers takes them gathered from a range, array
// or value (the helpers of functions/args.h):
//   FunctionResult kurt_fn(Args& a) {
//     std::vector<double> xs;
//     for (std::size_t i = 0; i < a.size(); ++i)
//       if (auto e = gather_numbers(a.range(i), xs)) return error_value(*e);
//     return finite(kurtosis(xs));  // kurtosis(std::span<const double>)
//   }
// A new family file includes "formula/eval/functions/args.h", keeps its
// routines in an anonymous namespace inside tabvell::formula::functions,
// ends with
//   constexpr FunctionEntry kMyFamilyTable[] = {
//   #include "formula/catalogue/functions/my_family.def"
//   };
//   std::span<const FunctionEntry> my_family_functions() { return kMyFamilyTable; }
// (the table's name is the family's own: unity builds put several family
// files in one unit)
// declares that function below beside the others, and is listed in
// kFamilyTables (registry.cpp); its rows file is listed in catalogue.cpp.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "formula/catalogue/catalogue.h"
#include "formula/eval/call_args.h"

namespace tabvell::formula {

// The reference a call stands for, for the functions that may return one
// (INDEX, OFFSET, INDIRECT): worked out from the argument expressions. A
// function whose value is its reference's (kComputesReference) has no
// routine of its own: the dispatcher reads the reference this one gives.
using ReferenceImpl = RefResult (*)(std::span<const Expr> args, const EvalContext& ctx);

// One row of a family's table: the routine columns of a catalogue row.
struct FunctionEntry {
  std::string_view name;  // as the catalogue registers it (upper case, no prefix)
  FunctionImpl routine = nullptr;
  ReferenceImpl reference = nullptr;  // for functions that may return a reference
};

// A family file expands its catalogue rows into its table with these.
#define TABVELL_FUNCTION(name, number, min, max, bound, classes, prefix, family, flags, signature, routine, \
                         reference)                                                                         \
  {name, routine, reference},
#define TABVELL_UNIMPLEMENTED(...)

// What runs a call of the catalogue entry: its routine, and the one that
// works out the reference it stands for. Names without a routine (the
// macro-sheet names) fail as unsupported; a function computing its
// reference (kComputesReference) has none either, the dispatcher taking
// its value from the reference.
struct Routine {
  FunctionImpl call;
  ReferenceImpl reference = nullptr;
};
const Routine& routine_of(const FunctionDescriptor& function);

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
