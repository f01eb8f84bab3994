// The catalogue's rows and its name and number indexes.
#include "formula/catalogue/catalogue.h"

#include <stdexcept>

#include "base/unicode.h"
#include "formula/kernels/text_case.h"

namespace tabvell::formula {
namespace {

// An absent number or argument bound in a row.
constexpr int kNone = -1;

// A row as the catalogue reads it: the routine columns belong to the
// evaluator, which expands the same rows into its family tables.
struct Row {
  // Both row macros fill these fields by position, so their order must match the order of the
  // braces in the macros.
  std::string_view name;
  int number;
  std::uint16_t min_args;
  std::uint16_t max_args;
  int bound;
  std::string_view classes;
  std::string_view prefix;
  CatalogueFamily family;
  std::uint16_t flags;
  Signature kinds;
};

// A name without a routine takes any arguments, lazily: its call fails as
// unsupported whatever they are.
constexpr Signature kUnsupportedKinds = sig("[z]");

// The routine and reference columns are dropped unexpanded, so the evaluator's routines need no
// declaration here. Because sig is consteval, a misspelled signature stops the build.
#define TABVELL_FUNCTION(name, number, min, max, bound, classes, prefix, family, flags, signature, routine, \
                         reference)                                                                         \
  {name, number, min, max, bound, classes, prefix, CatalogueFamily::k##family, flags, sig(signature)},
#define TABVELL_UNIMPLEMENTED(name, number, min, max, bound, classes, prefix, family, flags) \
  {name, number, min, max, bound, classes, prefix, CatalogueFamily::k##family, flags, kUnsupportedKinds},

// Registration order: file after file (the order of the evaluator's family
// tables, then the macro-sheet names), row after row.
constexpr Row kRows[] = {
#include "formula/catalogue/functions/math.def"
#include "formula/catalogue/functions/rounding.def"
#include "formula/catalogue/functions/aggregation.def"
#include "formula/catalogue/functions/subtotal.def"
#include "formula/catalogue/functions/matrices.def"
#include "formula/catalogue/functions/combinatorics.def"
#include "formula/catalogue/functions/random.def"
#include "formula/catalogue/functions/constants.def"
#include "formula/catalogue/functions/logical.def"
#include "formula/catalogue/functions/info.def"
#include "formula/catalogue/functions/reference.def"
#include "formula/catalogue/functions/lookup.def"
#include "formula/catalogue/functions/dynamic_arrays.def"
#include "formula/catalogue/functions/external_data.def"
#include "formula/catalogue/functions/date_time.def"
#include "formula/catalogue/functions/financial.def"
#include "formula/catalogue/functions/distributions.def"
#include "formula/catalogue/functions/hypothesis.def"
#include "formula/catalogue/functions/forecast_ets.def"
#include "formula/catalogue/functions/special_routines.def"
#include "formula/catalogue/functions/conditional.def"
#include "formula/catalogue/functions/statistical.def"
#include "formula/catalogue/functions/text.def"
#include "formula/catalogue/functions/engineering_functions.def"
#include "formula/catalogue/functions/database.def"
#include "formula/catalogue/functions/macro_sheet.def"
};

#undef TABVELL_FUNCTION
#undef TABVELL_UNIMPLEMENTED

constexpr OperandClass R = OperandClass::Reference;
constexpr OperandClass V = OperandClass::Value;
constexpr OperandClass kClassesR[] = {R};
constexpr OperandClass kClassesV[] = {V};
constexpr OperandClass kClassesVR[] = {V, R};
constexpr OperandClass kClassesVRR[] = {V, R, R};

// The spans point at the static arrays above, so descriptors can keep them for good. A spelling
// without a branch here gives the same empty span as "", so a new combination of classes needs its
// own array and branch.
constexpr std::span<const OperandClass> classes_of(std::string_view spelled) {
  if (spelled == "R") return kClassesR;
  if (spelled == "V") return kClassesV;
  if (spelled == "VR") return kClassesVR;
  if (spelled == "VRR") return kClassesVRR;
  return {};
}

// Each row becomes a descriptor, and register_function gives it its position as id and fills both
// indexes. A throw in there, such as for a lower-case name or a full list, ends constant
// evaluation and so the build.
constexpr FunctionRegistry build_registry() {
  FunctionRegistry registry;
  for (const Row& row : kRows) {
    FunctionDescriptor d;
    d.name = row.name;
    // The test must come before the cast: -1 would become 65535, far past the room of by_number.
    if (row.number != kNone) d.biff_number = static_cast<std::uint16_t>(row.number);
    d.min_args = row.min_args;
    // Left unset for kNone, which means no limit.
    if (row.bound != kNone) d.fixed_arg_count = static_cast<std::size_t>(row.bound);
    d.max_args = row.max_args;
    // These booleans repeat bits of row.flags, which is also stored whole below, so has() and the
    // fields agree.
    d.fixed_token_form = (row.flags & kFixedForm) != 0;
    d.is_volatile = (row.flags & kVolatile) != 0;
    d.returns_reference = (row.flags & kReturnsReference) != 0;
    d.default_operand_class =
        (row.flags & kReferenceClass) != 0 ? OperandClass::Reference : OperandClass::Value;
    d.arg_classes = classes_of(row.classes);
    d.prefix = row.prefix;
    d.family = row.family;
    d.kinds = row.kinds;
    d.flags = row.flags;
    register_function(registry, d);
  }
  return registry;
}

// Built by the compiler: a process's first formula finds it ready.
constexpr FunctionRegistry kRegistry = build_registry();
// Too many rows already fail in push_back; this catches a constant larger than the row count.
static_assert(kRegistry.functions.size() == kCatalogueEntries, "kCatalogueEntries counts the rows");
// register_function grows the list to number + 1, so a highest number of 484 gives a size of 485.
static_assert(kRegistry.by_number.size() == kBiffNumberSlots, "kBiffNumberSlots is the highest number + 1");

}  // namespace

std::size_t FunctionNames::at(std::string_view name) const {
  if (const auto i = find(name)) return *i;
  throw std::out_of_range("no function of that name");
}

// Runs the build again and returns it by value, so changes to the result leave kRegistry alone.
FunctionRegistry build_function_registry() { return build_registry(); }

const FunctionRegistry& function_registry() { return kRegistry; }

namespace {

// Finds stored-form-only entries too; callers that must not see them pass the result through
// callable. The pointer leads into kRegistry and stays valid for the life of the process.
const FunctionDescriptor* any_entry(std::string_view name) {
  const FunctionRegistry& registry = function_registry();
  // The index compares names exactly, hence the upper-casing first. The hit is an index, so
  // nothing refers to the temporary string afterwards.
  const auto i = registry.by_name.find(upper_case_full(name));
  return i ? &registry.functions[*i] : nullptr;
}

const FunctionDescriptor* callable(const FunctionDescriptor* d) {
  return d && !d->has(kStoredFormOnly) ? d : nullptr;
}

}  // namespace

const FunctionDescriptor* lookup_function(std::string_view name) { return callable(any_entry(name)); }

// Returns a view into the caller's characters. The order matters: "_xlfn._xlws.SORT" loses
// "_xlfn." first, then "_xlws.", leaving "SORT".
std::string_view strip_function_prefixes(std::string_view name) {
  auto strip = [&](std::string_view prefix) {
    // The strict comparison keeps a name that is nothing but a prefix, so a nonempty name never
    // becomes empty.
    if (name.size() > prefix.size() && ascii_equal_ignore_case(name.substr(0, prefix.size()), prefix)) {
      name.remove_prefix(prefix.size());
    }
  };
  strip("_xlfn.");
  strip("_xlws.");
  return name;
}

const FunctionDescriptor* function_for_stored_call(std::string_view name) {
  const FunctionRegistry& registry = function_registry();
  name = strip_function_prefixes(name);
  // The parser upper-cases names, so the exact probe nearly always answers.
  if (const auto i = registry.by_name.find(name)) return &registry.functions[*i];
  // Reached for lower or mixed case and for unknown names; the prefixes are already gone.
  return any_entry(name);
}

const FunctionDescriptor* function_for_call(std::string_view name) {
  return callable(function_for_stored_call(name));
}

const FunctionDescriptor* lookup_function_number(std::uint16_t number) {
  const FunctionRegistry& registry = function_registry();
  // The bound is tested first because operator[] does not check it. Numbers inside the table that
  // no row carries hold an empty slot and also give null.
  if (number >= registry.by_number.size() || !registry.by_number[number]) return nullptr;
  return &registry.functions[*registry.by_number[number]];
}

}  // namespace tabvell::formula
