// Read-only views of the workbook for planning: sheet names resolved the way
// the evaluator resolves them, defined names parsed once, and structured
// references turned into rectangles.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "calc/cell_key.h"
#include "core/workbook.h"
#include "formula/syntax/expr.h"

namespace tabvell::calc {

// How many defined names the planner expands inside one another, as the
// evaluator does.
inline constexpr std::size_t kMaxNameExpansion = 32;

class WorkbookView {
 public:
  explicit WorkbookView(const core::Workbook& workbook);

  const core::Workbook& workbook() const { return workbook_; }

  // The sheet a reference names: the current one without a name; by exact
  // name, else without regard to ASCII case (the first such sheet); none
  // when no sheet has the name (the evaluator reads #REF! there).
  std::optional<std::size_t> resolve_sheet(const std::optional<std::string>& name, std::size_t current) const;
  std::optional<std::size_t> resolve_sheet(std::string_view name) const;

  // The parsed formula of the defined name a formula of `sheet` sees, or null
  // (unknown name, or a definition that does not parse). `legacy_grid`, when
  // given, is set to whether its offsets wrap around the legacy grid
  // (core::NamedRange::legacy_grid).
  const formula::Expr* name_tree(std::string_view name, std::size_t sheet, bool* legacy_grid = nullptr) const;

  // The rectangle a structured reference reads from the cell `cell`, or none.
  // "This Row" stands for the whole data body.
  std::optional<core::SheetRange> table_rect(const formula::TableRefExpr& ref, const CellKey& cell) const;

 private:
  const core::Workbook& workbook_;
  std::unordered_map<std::string, std::size_t> exact_;
  std::unordered_map<std::string, std::size_t> folded_;  // ASCII lower case
  std::unordered_map<const core::NamedRange*, std::unique_ptr<formula::Expr>> names_;
};

// A fingerprint of every defined name (scope, name, definition), so that a
// kept plan is not used after a name was changed in place.
std::uint64_t names_fingerprint(const core::Workbook& workbook);

}  // namespace tabvell::calc
