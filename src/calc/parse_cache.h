// Parsing formula cells through a cache keyed by position-independent text.
// A formula filled down a column differs from cell to cell only in its
// relative row numbers; rewriting those relative to a row base gives every
// cell of the run the same key, so the run is parsed once and each cell gets
// a copy of the tree moved to its own row.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "formula/expr.h"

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

// Moves every relative row of the tree by `delta` (rows below 0 become 0,
// rows past the sheet the last row); a range whose rows cross is put back in
// order. Columns, sheets, names and tables are left alone.
void shift_relative_rows(formula::Expr& tree, std::int64_t delta);

// Whether the tree calls a volatile catalogue function or another workbook.
bool is_volatile_expr(const formula::Expr& tree);

struct ParsedFormula {
  std::optional<formula::Expr> tree;  // none: the text does not parse
  bool is_volatile = false;
};

// The per-plan cache shared by all parsing threads.
class ParseCache {
 public:
  ParseCache();
  ~ParseCache();
  ParseCache(const ParseCache&) = delete;
  ParseCache& operator=(const ParseCache&) = delete;

  // How many distinct keys were parsed (for tests).
  std::size_t size() const;

  struct Impl;

 private:
  friend ParsedFormula parse_formula_cached(std::string_view, std::uint32_t, bool, ParseCache&);
  std::unique_ptr<Impl> impl_;
};

// Parses the formula text of a cell in `row` through the cache.
ParsedFormula parse_formula_cached(std::string_view text, std::uint32_t row, bool calculate_volatile,
                                   ParseCache& cache);

// The text the parser reads for a stored formula: an array formula's braces
// ("{=...}") are taken off.
std::string_view formula_body(std::string_view stored);

}  // namespace tabvell::calc
