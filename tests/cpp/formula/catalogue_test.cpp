/*
 * Checks the function catalogue as data and as a way into the routines. One group of tests walks
 * the registry and pins its counts, flags and spelling; another drives the lookups by name, by
 * number and by stored form, and a third compares the family tables with what routine_of gives.
 * The helper call() runs a routine directly on ready values, with no formula parsed, to check the
 * answers of the shared routines. The last test compares the catalogue with a tab-separated table
 * read from the source tree. Exact totals appear throughout, so adding or removing an entry means
 * updating them.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "formula/syntax/biff.h"
#include "formula/catalogue/catalogue.h"
#include "formula/eval/eval_context.h"
#include "formula/eval/registry.h"
#include "formula/eval/value.h"

namespace tabvell::formula {
namespace {

// A routine called directly with values, whatever its argument limits.
FunctionResult call(std::string_view name, std::vector<FormulaValue> args) {
  // The name must be one the catalogue knows, since the descriptor is dereferenced below.
  const FunctionDescriptor* d = lookup_function(name);
  EXPECT_NE(d, nullptr) << name;
  // Sized in full before the loop: current points into its own slot, and a vector that grew while
  // being filled would leave earlier pointers dangling.
  std::vector<Args::Slot> slots(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    // The kind comes from the argument's position, as the descriptor declares it, and not from the
    // value passed.
    slots[i].kind = d->kinds.kind(i);
    slots[i].whole = args[i];
    slots[i].current = &slots[i].whole;
    slots[i].ready = true;
    slots[i].range = RangeArg::of_value(args[i]);
  }
  static const EvalContext ctx;
  Args a(*d, ctx, slots);
  return routine_of(*d).call(a);
}

TEST(Catalogue, HoldsEveryEntryWithConsistentFields) {
  const FunctionRegistry& r = function_registry();
  ASSERT_EQ(r.functions.size(), 651u);
  // One fewer than the entries, because NORM.INV is entered twice and a name maps to a single
  // index.
  EXPECT_EQ(r.by_name.size(), 650u);
  // Slots run from 0 to 484 and are indexed by the number itself. Only 477 entries carry a number,
  // so at least eight slots stay empty.
  EXPECT_EQ(r.by_number.size(), 485u);
  std::size_t numbered = 0, unbounded = 0, fixed_form = 0, with_classes = 0;
  std::set<std::string_view> volatile_names, reference_names, computing_names;
  for (const FunctionDescriptor& d : r.functions) {
    numbered += d.biff_number.has_value();
    unbounded += !d.fixed_arg_count.has_value();
    fixed_form += d.fixed_token_form;
    with_classes += !d.arg_classes.empty();
    if (d.is_volatile) volatile_names.insert(d.name);
    if (d.returns_reference) reference_names.insert(d.name);
    // The implication runs one way: computing a reference requires returns_reference, while IF,
    // INDEX and CHOOSE return one without this flag.
    if (d.has(kComputesReference)) {
      computing_names.insert(d.name);
      EXPECT_TRUE(d.returns_reference) << d.name;
      EXPECT_NE(routine_of(d).reference, nullptr) << d.name;
    }
    EXPECT_LE(d.min_args, d.max_args) << d.name;
    if (d.fixed_arg_count) {
      EXPECT_LE(d.min_args, *d.fixed_arg_count) << d.name;
    }
    if (!d.biff_number) {
      EXPECT_EQ(d.max_args, 255) << d.name;
    }
    // Holds for names without a table row and for INDIRECT and OFFSET too, whose rows leave the
    // routine null, so call can be invoked without a null check.
    EXPECT_NE(routine_of(d).call, nullptr) << d.name;
    // Lookup upper-cases what it is given, so an entry spelled with a lower-case letter could not
    // be found.
    for (char c : d.name) {
      EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.') << d.name;
    }
  }
  EXPECT_EQ(numbered, 477u);
  EXPECT_EQ(unbounded, 216u);
  EXPECT_EQ(fixed_form, 55u);
  EXPECT_EQ(with_classes, 12u);
  EXPECT_EQ(volatile_names, (std::set<std::string_view>{"RAND", "RANDBETWEEN", "RANDARRAY", "NOW",
                                                        "TODAY", "INFO", "INDIRECT", "OFFSET"}));
  EXPECT_EQ(reference_names,
            (std::set<std::string_view>{"IF", "INDEX", "CHOOSE", "INDIRECT", "OFFSET"}));
  // Only these read areas their formula's text does not name: INDEX,
  // CHOOSE and IF pick among what is written in them.
  EXPECT_EQ(computing_names, (std::set<std::string_view>{"INDIRECT", "OFFSET"}));
  // The analysis add-in numbers are each carried exactly once.
  for (unsigned n = 384; n <= 484; ++n) EXPECT_TRUE(r.by_number[n].has_value()) << n;
}

TEST(Catalogue, LooksUpByNameWithoutRegardToCase) {
  const FunctionDescriptor* sum = lookup_function("SUM");
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(lookup_function("sum"), sum);
  EXPECT_EQ(lookup_function("Sum"), sum);
  EXPECT_EQ(sum->biff_number, 4);
  // Lookup by name does not strip the storage prefix; function_for_stored_call accepts it.
  EXPECT_EQ(lookup_function("_xlfn.XLOOKUP"), nullptr);
  ASSERT_NE(lookup_function("xlookup"), nullptr);
  EXPECT_EQ(lookup_function("xlookup")->name, "XLOOKUP");
  EXPECT_EQ(lookup_function("norm.s.dist")->name, "NORM.S.DIST");
  EXPECT_EQ(lookup_function("NOSUCHFUNCTION"), nullptr);
  EXPECT_EQ(lookup_function(""), nullptr);
  // Full upper-casing: a sharp s becomes SS, so no catalogue name matches it
  // by accident and nothing breaks on non-ASCII text.
  EXPECT_EQ(lookup_function("stra\xc3\x9f" "e"), nullptr);
}

// Names known by the form files store their calls in alone are bound to no
// call: a formula calls them as it calls a name the catalogue does not know.
TEST(Catalogue, NamesKnownByTheirStoredFormAloneAreNoCalls) {
  std::size_t stored_only = 0;
  for (const FunctionDescriptor& d : function_registry().functions) {
    // These entries sit in the registry like the others, so code walking it has to test this flag
    // itself.
    if (!d.has(kStoredFormOnly)) continue;
    ++stored_only;
    EXPECT_EQ(lookup_function(d.name), nullptr) << d.name;
    EXPECT_EQ(function_for_call(d.name), nullptr) << d.name;
    // Compares addresses, which works because the loop variable is a reference to the registry's
    // own entry and not a copy.
    EXPECT_EQ(function_for_stored_call("_xlfn." + std::string(d.name)), &d) << d.name;
    EXPECT_FALSE(d.biff_number) << d.name;
    EXPECT_EQ(d.prefix, "_xlfn.") << d.name;
  }
  EXPECT_EQ(stored_only, 14u);
  // The prefix is optional here and case is ignored, as in lookup by name.
  EXPECT_EQ(function_for_stored_call("regexTest")->name, "REGEXTEST");
  EXPECT_EQ(function_for_stored_call("SUM"), function_for_call("sum"));
  EXPECT_EQ(function_for_stored_call("NOSUCHFUNCTION"), nullptr);
}

TEST(Catalogue, LooksUpByNumber) {
  // Zero is a real function number, so it cannot serve to mean that an entry has none.
  EXPECT_EQ(lookup_function_number(0)->name, "COUNT");
  EXPECT_EQ(lookup_function_number(484)->name, "AVERAGEIFS");
  // 255 lies inside the table's range but has no function, while 485 is the first number past its
  // end. Both have to give null.
  EXPECT_EQ(lookup_function_number(255), nullptr);
  EXPECT_EQ(lookup_function_number(485), nullptr);
  EXPECT_EQ(lookup_function_number(65535), nullptr);
}

TEST(Catalogue, NormInvNameReachesTheLaterRegistration) {
  const FunctionRegistry& r = function_registry();
  std::vector<std::size_t> indexes;
  for (std::size_t i = 0; i < r.functions.size(); ++i) {
    if (r.functions[i].name == "NORM.INV") indexes.push_back(i);
  }
  ASSERT_EQ(indexes.size(), 2u);
  // The map keeps the index of the later entry. The earlier one has no number either, so neither
  // by_name nor its number leads to it.
  EXPECT_EQ(r.by_name.at("NORM.INV"), indexes[1]);
  EXPECT_FALSE(r.functions[indexes[0]].biff_number.has_value());
}

// Each row of the family tables routes one catalogue name to its routine.
TEST(Catalogue, EveryTableRowNamesOneCatalogueEntry) {
  std::set<std::string_view> routed;
  for (std::span<const FunctionEntry> table : function_tables()) {
    for (const FunctionEntry& e : table) {
      const FunctionDescriptor* d = lookup_function(e.name);
      ASSERT_NE(d, nullptr) << e.name << " is in a table but not in the catalogue";
      EXPECT_EQ(d->name, e.name) << "rows name entries as the catalogue spells them";
      // The set is shared by all the tables, so a name repeated in another family's table fails as
      // well as one repeated in its own.
      EXPECT_TRUE(routed.insert(e.name).second) << e.name << " is routed to two routines";
      // A function computing its reference has that routine alone, the
      // dispatcher taking its value from the reference.
      EXPECT_EQ(e.routine == nullptr, d->has(kComputesReference)) << e.name;
      // A null routine is skipped because routine_of still gives a non-null call for such a name,
      // and the two would not match.
      if (e.routine) {
        EXPECT_EQ(routine_of(*d).call, e.routine) << e.name;
      }
      EXPECT_EQ(routine_of(*d).reference, e.reference) << e.name;
    }
  }
  // Names without a row fail as unsupported; a call binds its entry once.
  EXPECT_TRUE(routed.contains("SUM"));
  EXPECT_FALSE(routed.contains("GET.CELL"));
}

TEST(Catalogue, IndexAcceptsItsFourArgumentForm) {
  const FunctionDescriptor* index = lookup_function("INDEX");
  EXPECT_EQ(index->min_args, 2u);
  EXPECT_EQ(index->fixed_arg_count, 4u);
  EXPECT_EQ(index->max_args, 4);
}

TEST(Catalogue, SharedRoutinesAnswerAsUnsupportedOrNotAvailable) {
  // Macro-sheet names, whatever their arguments.
  for (const char* name : {"GET.CELL", "GET.NOTE", "EVALUATE", "REGISTER"}) {
    auto r = call(name, {FormulaValue::number(1), FormulaValue::string("x")});
    // An unsupported function makes the result itself fail. The names below instead succeed and
    // return an error value, which a caller must tell apart.
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().message(), "Evaluation error: function not implemented");
  }
  for (const char* name : {"NA", "MAP", "SHEETS", "INFO"}) {
    auto r = call(name, {FormulaValue::error(CellError::Div0)});
    ASSERT_TRUE(r) << name;
    // The #DIV/0! passed in is not handed on; the answer is #N/A regardless.
    EXPECT_EQ(*r, FormulaValue::error(CellError::Na)) << name;
  }
  auto cube = call("CUBEVALUE", {FormulaValue::string("c"), FormulaValue::error(CellError::Ref),
                                 FormulaValue::error(CellError::Div0)});
  ASSERT_TRUE(cube);
  // The first error in argument order wins: the text is passed over, then #REF! is met before
  // #DIV/0!.
  EXPECT_EQ(*cube, FormulaValue::error(CellError::Ref));
  // With no error among the arguments, the answer falls back to #N/A.
  auto cube_na = call("CUBESET", {FormulaValue::string("c")});
  ASSERT_TRUE(cube_na);
  EXPECT_EQ(*cube_na, FormulaValue::error(CellError::Na));
}

TEST(Catalogue, FamiliesWithoutRoutinesFailAsUnsupported) {
  // Names no family implements (the macro-sheet functions) fail as
  // unsupported functions do.
  auto r = call("FOPEN", {FormulaValue::number(1)});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Evaluation error: function not implemented");
}

// xlrd's table of BIFF functions, generated by make_xlrd_function_table.py.
TEST(Catalogue, AgreesWithXlrdOnNumbersAndLeastArgumentCounts) {
  std::ifstream in(TABVELL_SOURCE_DIR "/tests/cpp/formula/xlrd_functions.tsv");
  ASSERT_TRUE(in) << "xlrd_functions.tsv missing";
  std::string line;
  std::size_t checked = 0, noted = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    // Declared inside the loop so that a row without a fifth field leaves note empty instead of
    // keeping the previous row's.
    std::string name, number, min_args, max_args, note;
    std::getline(fields, name, '\t');
    std::getline(fields, number, '\t');
    std::getline(fields, min_args, '\t');
    // Read only to step past the column; the maximum is not compared.
    std::getline(fields, max_args, '\t');
    std::getline(fields, note);
    const FunctionDescriptor* d = lookup_function(name);
    ASSERT_NE(d, nullptr) << name << " is in xlrd's table but not in the catalogue";
    // An entry without a number compares unequal to any integer, so it counts as differing.
    const bool same = d->biff_number == std::stoi(number) &&
                      d->min_args == static_cast<std::size_t>(std::stoi(min_args));
    if (note.empty()) {
      EXPECT_TRUE(same) << name << ": catalogue " << (d->biff_number ? *d->biff_number : -1)
                        << "/" << d->min_args << ", xlrd " << number << "/" << min_args;
      ++checked;
    } else {
      // A noted row has to differ, so a note left behind after the catalogue comes to agree fails
      // here.
      EXPECT_FALSE(same) << name << " is noted as differing but agrees: " << note;
      ++noted;
    }
  }
  // Ties the rows read to a fixed total, so a truncated table cannot pass.
  EXPECT_EQ(checked + noted, 260u);
}

}  // namespace
}  // namespace tabvell::formula
