// The catalogue's rows and its name and number indexes.
#include "formula/catalogue/catalogue.h"

#include "base/unicode.h"
#include "formula/kernels/text_case.h"

namespace tabvell::formula {
namespace {

// An absent number or argument bound in a row.
constexpr int kNone = -1;

// A row as the catalogue reads it: the routine columns belong to the
// evaluator, which expands the same rows into its family tables.
struct Row {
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

std::span<const OperandClass> classes_of(std::string_view spelled) {
  if (spelled == "R") return kClassesR;
  if (spelled == "V") return kClassesV;
  if (spelled == "VR") return kClassesVR;
  if (spelled == "VRR") return kClassesVRR;
  return {};
}

}  // namespace

void register_function(FunctionRegistry& registry, FunctionDescriptor descriptor) {
  const std::size_t index = registry.functions.size();
  descriptor.id = static_cast<std::uint16_t>(index);
  if (descriptor.biff_number) {
    const std::size_t n = *descriptor.biff_number;
    if (registry.by_number.size() <= n) registry.by_number.resize(n + 1);
    registry.by_number[n] = index;
  }
  registry.by_name.insert_or_assign(upper_case_full(descriptor.name), index);
  registry.functions.push_back(descriptor);
}

FunctionRegistry build_function_registry() {
  FunctionRegistry registry;
  registry.functions.reserve(std::size(kRows));
  registry.by_name.reserve(std::size(kRows));
  for (const Row& row : kRows) {
    FunctionDescriptor d;
    d.name = row.name;
    if (row.number != kNone) d.biff_number = static_cast<std::uint16_t>(row.number);
    d.min_args = row.min_args;
    if (row.bound != kNone) d.fixed_arg_count = static_cast<std::size_t>(row.bound);
    d.max_args = row.max_args;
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

const FunctionRegistry& function_registry() {
  // Built on first use by whichever thread gets here first; the others wait.
  static const FunctionRegistry registry = build_function_registry();
  return registry;
}

namespace {

const FunctionDescriptor* any_entry(std::string_view name) {
  const FunctionRegistry& registry = function_registry();
  auto it = registry.by_name.find(upper_case_full(name));
  return it == registry.by_name.end() ? nullptr : &registry.functions[it->second];
}

const FunctionDescriptor* callable(const FunctionDescriptor* d) {
  return d && !d->has(kStoredFormOnly) ? d : nullptr;
}

}  // namespace

const FunctionDescriptor* lookup_function(std::string_view name) { return callable(any_entry(name)); }

std::string_view strip_function_prefixes(std::string_view name) {
  auto strip = [&](std::string_view prefix) {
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
  if (auto it = registry.by_name.find(name); it != registry.by_name.end()) {
    return &registry.functions[it->second];
  }
  return any_entry(name);
}

const FunctionDescriptor* function_for_call(std::string_view name) {
  return callable(function_for_stored_call(name));
}

const FunctionDescriptor* lookup_function_number(std::uint16_t number) {
  const FunctionRegistry& registry = function_registry();
  if (number >= registry.by_number.size() || !registry.by_number[number]) return nullptr;
  return &registry.functions[*registry.by_number[number]];
}

}  // namespace tabvell::formula
