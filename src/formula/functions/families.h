// How catalogue entries find their implementation routines. Each family of
// worksheet functions answers, for a catalogue name, the routine it implements
// it with, or null while it has none; the catalogue falls back to
// `unsupported_function` for a null answer. The three routines shared by the
// names that have no worksheet behaviour of their own live here too.
#pragma once

#include <cstdint>
#include <string_view>

#include "formula/catalogue.h"

namespace tabvell::formula {

// The groups in which the catalogue registers its entries. The group an entry
// is registered in is not always the family that implements it (N is
// registered with the text functions but implemented with the information
// functions), so resolvers receive both the name and the group.
enum class CatalogueFamily : std::uint8_t {
  kMath,
  kLogical,
  kText,
  kInformation,
  kDateTime,
  kLookup,
  kStatistical,
  kFinancial,
  kDatabase,
  kEngineering,
  kCompatibility,
  kWeb,
  kMacro,
};

// Family resolvers: the routine for `name` as registered in `family`, or null.
// Math, engineering, logical, information and database functions.
FunctionImpl resolve_math_info_routine(std::string_view name, CatalogueFamily family);
// Statistical functions and their compatibility names (NORM.INV is registered
// in both groups with different routines).
FunctionImpl resolve_statistical_routine(std::string_view name, CatalogueFamily family);
// Lookup, reference, dynamic-array and web functions.
FunctionImpl resolve_lookup_routine(std::string_view name, CatalogueFamily family);
// Text and date-time functions.
FunctionImpl resolve_text_date_routine(std::string_view name, CatalogueFamily family);
// Financial functions.
FunctionImpl resolve_financial_routine(std::string_view name, CatalogueFamily family);

// Fails with the evaluation error "function not implemented", whatever the
// arguments: the macro-sheet names, and any name whose family has no routine.
FunctionResult unsupported_function(std::span<FormulaValue> args, const EvalContext& ctx);
// The error value #N/A, whatever the arguments.
FunctionResult not_available_function(std::span<FormulaValue> args, const EvalContext& ctx);
// The first argument that is an error value, else #N/A.
FunctionResult first_error_or_not_available(std::span<FormulaValue> args,
                                            const EvalContext& ctx);

}  // namespace tabvell::formula
