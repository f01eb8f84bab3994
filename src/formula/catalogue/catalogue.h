// The function catalogue: every worksheet function the formula language knows,
// with what the evaluator needs to check and dispatch a call (argument limits,
// the implementation routine) and what the binary workbook formats need to
// write and read one (BIFF number, token form, operand classes). It is built
// once per process on first use and only read afterwards, from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "formula/eval/registry.h"

namespace tabvell::formula {

// The class in which an argument is compiled into binary formula tokens: its
// number times 32 plus the reference-class token code gives the token code.
enum class OperandClass : std::uint8_t { Reference = 0, Value = 1 };

struct FunctionDescriptor {
  std::string_view name;                  // upper case, as registered
  std::optional<std::uint16_t> biff_number;
  std::size_t min_args = 0;
  std::optional<std::size_t> fixed_arg_count;  // most arguments in evaluation
  std::uint16_t max_args = 255;           // most arguments in the binary formats
  bool fixed_token_form = false;
  bool is_volatile = false;
  OperandClass default_operand_class = OperandClass::Value;
  bool returns_reference = false;
  std::span<const OperandClass> arg_classes;  // classes of the leading arguments
  // The routine and how the dispatcher hands it the arguments (registry.h);
  // names no family implements yet have a routine that fails with
  // "function not implemented".
  FunctionImpl implementation = nullptr;
  Signature kinds;
  std::uint16_t flags = kNoFlags;          // FunctionFlag bits
  ReferenceImpl reference = nullptr;       // the reference a call stands for, when it may be one
  std::uint16_t id = 0;                    // index in the registry's entries

  // References are known only when the call runs (INDIRECT, OFFSET).
  bool dynamic_reference() const { return is_volatile && returns_reference; }
  bool has(FunctionFlag f) const { return (flags & f) != 0; }
};

// Transparent string hashing so that lookups can probe with a string_view.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    return std::hash<std::string_view>{}(s);
  }
};

struct FunctionRegistry {
  std::vector<FunctionDescriptor> functions;  // in registration order
  std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> by_name;
  std::vector<std::optional<std::size_t>> by_number;  // indexed by BIFF number
};

// A new registry holding every catalogue entry, in registration order.
FunctionRegistry build_function_registry();

// Adds one entry; a later entry with the same name or number takes the name's
// or number's slot from the earlier one.
void register_function(FunctionRegistry& registry, FunctionDescriptor descriptor);

// The process-wide catalogue, built on first use.
const FunctionRegistry& function_registry();

// The entry registered under `name` (any letter case), or null. No prefix
// such as "_xlfn." is removed.
const FunctionDescriptor* lookup_function(std::string_view name);

// A function name as files write newer functions, without its "_xlfn." and
// then "_xlws." prefix (either in any letter case).
std::string_view strip_function_prefixes(std::string_view name);
// The entry a call names, prefixes looked through; null for an unknown name.
const FunctionDescriptor* function_for_call(std::string_view name);

// The entry carrying BIFF number `number`, or null.
const FunctionDescriptor* lookup_function_number(std::uint16_t number);

}  // namespace tabvell::formula
