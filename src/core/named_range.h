// Defined names: NamedRange (a name with its scope and what it refers to)
// and the NamedRangeMap of a workbook, which lists names in the order they
// were first stored and finds them without regard to case, a sheet's own
// names before the workbook's.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "core/error.h"

namespace tabvell::core {

struct NamedRange {
  std::optional<std::size_t> sheet_index;  // the sheet that scopes the name; none: the workbook
  std::string name;                        // as written, case kept
  std::string refers_to;                   // as written, with or without a leading "="
  std::optional<std::string> comment;
  bool hidden = false;
  // The name of a procedure a macro defines rather than of a value: a
  // function formulas call (else a command), in the workbook's VBA code or
  // (`xlm`) on a macro sheet. A VBA procedure's definition is its code:
  // its `refers_to` is empty.
  bool function = false;
  bool vb_procedure = false;
  bool xlm = false;
  // The category a function procedure is listed under among the
  // worksheet functions (14 the user's own); none when the file gives none.
  std::optional<std::uint16_t> function_group{};
  // Read from a file of the legacy grid (65,536 rows by 256 columns): the
  // relative offsets of `refers_to` wrap around that grid from the cell
  // using the name, as the program that wrote them computes (see
  // formula::with_references_moved).
  bool legacy_grid = false;

  bool is_procedure() const { return function || vb_procedure || xlm; }

  bool is_workbook_scope() const { return !sheet_index.has_value(); }
  // "workbook" or "sheet".
  std::string_view scope_name() const { return sheet_index ? "sheet" : "workbook"; }

  friend bool operator==(const NamedRange&, const NamedRange&) = default;
};

// The key a name is filed under: the name lower-cased (full Unicode mapping),
// followed for a sheet-scoped name by ":sheet:" and the sheet index.
std::string named_range_key(std::string_view name, std::optional<std::size_t> sheet_index);

class NamedRangeMap {
 public:
  bool empty() const { return keys_.empty(); }
  std::size_t size() const { return keys_.size(); }
  // Keys in the order each was first stored; every listing follows it.
  const std::vector<std::string>& keys() const { return keys_; }
  const NamedRange* at_key(const std::string& key) const;
  NamedRange* at_key(const std::string& key);
  // f(const NamedRange&) for every name, in listing order.
  template <class F>
  void for_each(F&& f) const {
    for (const std::string& k : keys_) f(*at_key(k));
  }

  // Stores the name, replacing an entry of the same key in its place.
  void add(NamedRange range);
  // Stores the name unless its key is taken: then the name is dropped and
  // the text "Named range '{name}' already exists in this scope" returned.
  Result<void, std::string> insert_checked(NamedRange range);
  // The name scoped to the sheet, else the workbook-level name, else null.
  const NamedRange* lookup(std::string_view name, std::size_t sheet_index) const;
  // The entry of exactly that scope, for change; null when there is none.
  NamedRange* find_exact(std::string_view name, std::optional<std::size_t> sheet_index);
  // After a worksheet was removed: its names go, the scopes of the sheets
  // after it move down by one, the order of the others stays.
  void remove_sheet(std::size_t sheet_index);

 private:
  std::vector<std::string> keys_;
  std::unordered_map<std::string, NamedRange> entries_;
};

// The operations by the names the readers and the evaluator know them.
inline void add_named_range(NamedRangeMap& map, NamedRange range) { map.add(std::move(range)); }
inline const NamedRange* lookup_named_range(const NamedRangeMap& map, std::string_view name,
                                            std::size_t sheet_index) {
  return map.lookup(name, sheet_index);
}
inline NamedRange* find_named_range_exact(NamedRangeMap& map, std::string_view name,
                                          std::optional<std::size_t> sheet_index) {
  return map.find_exact(name, sheet_index);
}

// The spreadsheet rules for a name a caller defines: not empty, at most 255
// UTF-16 units, starting with a letter, "_" or "\", without white space, and
// not a cell reference in A1 or R1C1 form. InvalidName with the reason.
Result<void, CoreError> validate_defined_name(std::string_view name);

}  // namespace tabvell::core
