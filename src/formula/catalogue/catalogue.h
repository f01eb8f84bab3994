// The function catalogue: every worksheet function the formula language knows,
// with what the evaluator needs to check and dispatch a call (argument limits,
// signature, flags), what the binary workbook formats need to write and read
// one (BIFF number, token form, operand classes), and the prefix files write
// before the names of functions newer than the binary format. It is built
// while the program compiles and only read afterwards, from any thread.
//
// The catalogue is one row per function, in the files of functions/ beside
// this header: one file per family file of eval/functions, whose table of
// routines is expanded from the same rows, and one for the macro-sheet names.
// A row is
//   TABVELL_FUNCTION(name, number, min, max, bound, classes, prefix, family,
//                    flags, signature, routine, reference)
// and a name without a routine (a call fails as unsupported) is
//   TABVELL_UNIMPLEMENTED(name, number, min, max, bound, classes, prefix,
//                         family, flags)
// with the columns
//   name       upper case, as registered and looked up
//   number     the BIFF function number, or kNone
//   min, max   the least and the most arguments in the binary formats
//   bound      the most arguments in evaluation, or kNone for no limit
//   classes    the operand classes of the leading arguments, one letter
//              each: "R" reference, "V" value
//   prefix     what files write before the name: "_xlfn." for the functions
//              newer than the binary format that the XML file format did not
//              name from the start, "_xlfn._xlws." for those also marked as
//              worksheet-only, else ""
//   family     the catalogue group (CatalogueFamily without its k)
//   flags      FunctionFlag bits, or 0
//   signature  the kinds of the arguments (signature.h)
//   routine    the routine, an expression of the family file (in
//              parentheses when it holds a comma)
//   reference  the routine working out the reference a call stands for, or
//              nullptr; a function whose value is the reference's
//              (kComputesReference) has this routine alone and nullptr as
//              its routine
// Rows register in the order of the files (catalogue.cpp) and of the rows in
// them; a later row with the same name or number takes the name's or the
// number's slot.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "formula/catalogue/signature.h"

namespace tabvell::formula {

// The class in which an argument is compiled into binary formula tokens: its
// number times 32 plus the reference-class token code gives the token code.
enum class OperandClass : std::uint8_t { Reference = 0, Value = 1 };

// The groups of the catalogue. The group an entry is registered in is not
// always the family file that implements it (N is registered with the text
// functions but implemented with the information functions).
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

// Flags of a catalogue row.
enum FunctionFlag : std::uint16_t {
  kNoFlags = 0,
  // Written in the fixed token form (tFunc) in the binary formats.
  kFixedForm = 1u << 0,
  // Volatile: recalculated whenever anything is.
  kVolatile = 1u << 1,
  // A call may stand for a reference (IF, INDEX, CHOOSE, INDIRECT, OFFSET).
  kReturnsReference = 1u << 2,
  // Arguments past the leading classes are compiled in the reference class.
  kReferenceClass = 1u << 3,
  // Picks cells of its first argument by position (INDEX): the engine's
  // planner may narrow what the call reads when the position is known.
  kPicksByPosition = 1u << 4,
  // Finds a position in a range (MATCH, XMATCH): the planner may work it
  // out ahead of time to narrow an enclosing kPicksByPosition call.
  kFindsPosition = 1u << 5,
  // Binds names for its last argument (LET).
  kBindsNames = 1u << 6,
  // Hands its work to a callable the caller of the calculation supplied
  // (WEBSERVICE, RTD), which may wait long on the world outside: the engine
  // gives such calls threads of their own.
  kCallsOut = 1u << 7,
  // Takes its range arguments as arrays even in a legacy formula (the
  // array-class parameters of the older file formats: SUMPRODUCT, LOOKUP,
  // MMULT, ...): no implicit intersection happens inside them.
  kArrayArguments = 1u << 8,
  // Works out while it runs the reference it reads (INDIRECT, OFFSET): what
  // a call reads is not known from the formula's text, so the engine orders
  // it after every formula it could read and checks what it met when it
  // runs. Such a function has a reference routine, from which the
  // dispatcher takes its value as well.
  kComputesReference = 1u << 9,
  // Known by the form files store its calls in alone: a function newer
  // than the binary formats that no routine here evaluates. Its calls are
  // read, calculated and written as those of a name the catalogue does not
  // know (a calculation keeps the value the cell holds), except that files
  // store them with the row's prefix, as other programs read them.
  kStoredFormOnly = 1u << 10,
};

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
  std::string_view prefix;                 // written before the name in files
  CatalogueFamily family = CatalogueFamily::kMath;
  // How the dispatcher hands the routine its arguments; names without a
  // routine take any arguments lazily.
  Signature kinds;
  std::uint16_t flags = kNoFlags;          // FunctionFlag bits
  std::uint16_t id = 0;                    // index in the registry's entries

  bool has(FunctionFlag f) const { return (flags & f) != 0; }
};

// A list of at most N elements in room of its own: what a registry built
// while the program compiles holds its entries and numbers in.
template <class T, std::size_t N>
class FixedList {
 public:
  constexpr std::size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr const T& operator[](std::size_t i) const { return items_[i]; }
  constexpr T& operator[](std::size_t i) { return items_[i]; }
  constexpr const T* begin() const { return items_.data(); }
  constexpr const T* end() const { return items_.data() + size_; }
  constexpr const T* data() const { return items_.data(); }
  // Past the room the build fails (a registry built while compiling does
  // not compile).
  constexpr void push_back(const T& item) {
    if (size_ == N) throw "a catalogue list outgrew its room";
    items_[size_++] = item;
  }
  constexpr void resize(std::size_t n) {
    if (n > N) throw "a catalogue list outgrew its room";
    for (std::size_t i = size_; i < n; ++i) items_[i] = T{};
    size_ = n;
  }

 private:
  std::array<T, N> items_{};
  std::size_t size_ = 0;
};

// The hash map from upper-cased names to indexes of the registry's entries:
// open addressing over a table built with the registry.
class FunctionNames {
 public:
  static constexpr std::size_t kSlots = 1024;  // a power of two, at most two thirds full

  // The index of the entry registered under `name` (exactly as written).
  constexpr std::optional<std::size_t> find(std::string_view name) const {
    for (std::size_t i = hash(name) & (kSlots - 1);; i = (i + 1) & (kSlots - 1)) {
      const Slot& s = slots_[i];
      if (s.name.empty()) return std::nullopt;
      if (s.name == name) return s.index;
    }
  }
  std::size_t at(std::string_view name) const;  // throws std::out_of_range when absent
  constexpr std::size_t size() const { return count_; }
  // A later index under a name takes the name's slot.
  constexpr void insert_or_assign(std::string_view name, std::size_t index) {
    if (3 * (count_ + 1) > 2 * kSlots) throw "the function names outgrew their table";
    if (name.empty()) throw "a catalogue name is empty";
    for (std::size_t i = hash(name) & (kSlots - 1);; i = (i + 1) & (kSlots - 1)) {
      Slot& s = slots_[i];
      if (s.name.empty()) {
        s = Slot{name, static_cast<std::uint16_t>(index)};
        ++count_;
        return;
      }
      if (s.name == name) {
        s.index = static_cast<std::uint16_t>(index);
        return;
      }
    }
  }

 private:
  struct Slot {
    std::string_view name;  // empty: a free slot (no name is empty)
    std::uint16_t index = 0;
  };
  // FNV-1a: the same at compile time and at run time.
  static constexpr std::uint64_t hash(std::string_view name) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    return h ^ (h >> 32);
  }
  std::array<Slot, kSlots> slots_{};
  std::size_t count_ = 0;
};

// How many entries the catalogue's rows register, and one more than the
// highest BIFF number they carry (the build checks both).
inline constexpr std::size_t kCatalogueEntries = 651;
inline constexpr std::size_t kBiffNumberSlots = 485;

struct FunctionRegistry {
  FixedList<FunctionDescriptor, kCatalogueEntries> functions;  // in registration order
  FunctionNames by_name;
  FixedList<std::optional<std::size_t>, kBiffNumberSlots> by_number;  // indexed by BIFF number
};

// A new registry holding every catalogue entry, in registration order. The
// process's own is built by the compiler: nothing is left to do when a
// program first looks a function up.
FunctionRegistry build_function_registry();

// Adds one entry; a later entry with the same name or number takes the name's
// or number's slot from the earlier one. The name is upper-cased (the rows'
// names are ASCII, whose full upper case is their ASCII upper case).
constexpr void register_function(FunctionRegistry& registry, FunctionDescriptor descriptor) {
  const std::size_t index = registry.functions.size();
  descriptor.id = static_cast<std::uint16_t>(index);
  if (descriptor.biff_number) {
    const std::size_t n = *descriptor.biff_number;
    if (registry.by_number.size() <= n) registry.by_number.resize(n + 1);
    registry.by_number[n] = index;
  }
  for (const char c : descriptor.name) {
    if (static_cast<unsigned char>(c) >= 0x80 || (c >= 'a' && c <= 'z')) throw "a catalogue name not in upper case";
  }
  registry.by_name.insert_or_assign(descriptor.name, index);
  registry.functions.push_back(descriptor);
}

// The process-wide catalogue.
const FunctionRegistry& function_registry();

// The entry registered under `name` (any letter case), or null. No prefix
// such as "_xlfn." is removed. Entries known by their stored form alone
// (kStoredFormOnly) are not found here, nor by function_for_call.
const FunctionDescriptor* lookup_function(std::string_view name);

// A function name as files write newer functions, without its "_xlfn." and
// then "_xlws." prefix (either in any letter case).
std::string_view strip_function_prefixes(std::string_view name);
// The entry a call names, prefixes looked through; null for an unknown name.
const FunctionDescriptor* function_for_call(std::string_view name);
// The same, entries known by their stored form alone included: what
// decides how files store a call.
const FunctionDescriptor* function_for_stored_call(std::string_view name);

// The entry carrying BIFF number `number`, or null.
const FunctionDescriptor* lookup_function_number(std::uint16_t number);

}  // namespace tabvell::formula
