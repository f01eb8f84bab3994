// Parsing formula cells through a cache keyed by position-independent text.
// A formula filled down a column differs from cell to cell only in its
// relative row numbers; rewriting those relative to a row base gives every
// cell of the run the same key, so the run is parsed once and every cell
// shares the one tree, reading its relative rows at its own row shift
// (formula::EvalContext::row_shift).
//
// Formulas that differ in a constant as well (=VLOOKUP(1234,...) beside
// =VLOOKUP(1235,...), typed in each cell) share one key too: the key holds
// a mark in place of each number and text literal whose value cannot change
// how the text parses. The tree parsed for the first of them is shared by
// all of them, its literals numbered (formula::NumberExpr::slot): each
// other cell keeps only the values of its own constants, which the
// evaluator takes for those slots (formula::EvalContext::constants).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "formula/syntax/expr.h"
#include "formula/eval/value.h"

namespace tabvell::calc {

struct ParseKey {
  std::string text;
  std::uint32_t base = 0;
  friend bool operator==(const ParseKey&, const ParseKey&) = default;
};

// The key of a formula written in zero-based row `row`: every A1 reference
// whose row is relative gets a row counted from the base instead of from the
// cell. Only real cell references are rewritten (one to three column letters
// up to XFD, a row from 1 to 1,048,576, a whole word not followed by "!",
// "(" or "["); text in string literals, quoted sheet names and brackets is
// copied as it stands.
ParseKey build_parse_key(std::string_view text, std::uint32_t row);
// The same into `key`, reusing its room (a key per formula cell allocates
// nothing once the room has grown).
void build_parse_key_into(std::string_view text, std::uint32_t row, ParseKey& key);

// Moves every relative row of the tree by `delta` as a cell at that row
// shift reads it (formula::row_at_shift; a range whose rows cross is put
// back in order), and the rows of the texts marked to follow the cell
// (formula::StringExpr::rows_follow_cell). Columns, sheets, names and
// tables are left alone.
void shift_relative_rows(formula::Expr& tree, std::int64_t delta);

// Whether the tree calls a volatile catalogue function or another workbook.
bool is_volatile_expr(const formula::Expr& tree);

struct ParsedFormula {
  // The tree, shared by every cell of the shape and owned by the cache that
  // answered (ParseCache::trees); null when the text does not parse. The
  // cell reads the tree's relative rows `row_shift` rows further down.
  const formula::Expr* tree = nullptr;
  std::int32_t row_shift = 0;
  // The values the cell gives the slots of the tree's literals
  // (formula::EvalContext::constants), held by the memo until it parses its
  // next text; empty when they are those the tree holds.
  std::span<const formula::FormulaValue> constants;
  std::optional<formula::FormulaError> error;  // why the text does not parse
  bool is_volatile = false;           // volatile, when calculate_volatile is set
  bool tree_volatile = false;         // the tree calls a volatile function or another book
};

struct ParseMemo;

// The parsed shapes of one calculation, shared by all parsing threads, and
// kept with the plan for the next calculation, which copies the shapes it
// meets again from it (so the cache holds the shapes in use and no more).
class ParseCache {
 public:
  // `previous`: the cache of the calculation before (may be null).
  explicit ParseCache(std::shared_ptr<const ParseCache> previous = nullptr);
  ~ParseCache();
  ParseCache(const ParseCache&) = delete;
  ParseCache& operator=(const ParseCache&) = delete;

  // How many distinct keys are held (for tests).
  std::size_t size() const;
  // Appends every tree this cache handed out, so that a formula table can
  // keep them alive without the cache.
  void trees(std::vector<std::shared_ptr<const formula::Expr>>& out) const;
  // Lets go of the previous calculation's cache.
  void forget_previous() { previous_.reset(); }

  struct Impl;

 private:
  friend struct ParseMemo;
  friend ParsedFormula parse_formula_cached(std::string_view, std::uint32_t, bool, ParseCache&, ParseMemo*,
                                            std::uint16_t);
  std::unique_ptr<Impl> impl_;
  std::shared_ptr<const ParseCache> previous_;
};

// The last keys one parsing task looked up, one per column: a run of
// formulas filled down shares one key, and the task answers the run from
// here without touching the shared cache (where every thread would meet on
// one entry).
struct ParseMemo {
  ParseMemo();
  ~ParseMemo();
  struct State;
  std::unique_ptr<State> state;
};

// Parses the formula text of a cell in `row` and `col` through the cache
// (and the task's memo when given, which keeps a view of the text: the
// texts given with one memo must outlive it). Without a memo, a cell whose
// constants differ from those of the tree it would share gets a tree of
// its own.
ParsedFormula parse_formula_cached(std::string_view text, std::uint32_t row, bool calculate_volatile,
                                   ParseCache& cache, ParseMemo* memo = nullptr, std::uint16_t col = 0);

// A cell of a column typed cell by cell (cells that differ from the one
// above in the values of their literals alone), answered from `memo` as
// parse_formula_cached answers it: true with `out` set, false with nothing
// handed out when the cell needs parse_formula_cached. The cell's constants
// are held by the memo until it parses its next text in that column; with
// `constants_out` they are appended there instead (`out.constants` views
// them there), the memo keeping none.
bool parse_typed_in_memo(std::string_view text, std::uint32_t row, bool calculate_volatile, ParseMemo& memo,
                         std::uint16_t col, ParsedFormula& out,
                         std::vector<formula::FormulaValue>* constants_out = nullptr);

// The text the parser reads for a stored formula: an array formula's braces
// ("{=...}") are taken off.
inline std::string_view formula_body(std::string_view stored) {
  if (stored.size() >= 3 && stored[0] == '{' && stored[1] == '=' && stored.back() == '}') {
    return stored.substr(1, stored.size() - 2);
  }
  return stored;
}

}  // namespace tabvell::calc
