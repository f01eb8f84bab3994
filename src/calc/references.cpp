/*
 * Reads a workbook once to index its sheets by name and parse its defined names, then answers
 * lookups for formulas from those tables. Parsed names are keyed by the address of the workbook's
 * own NamedRange objects, so a view holds good while the workbook lives and its sheets and names
 * stay as they were. The fingerprint is computed apart from the view, straight from the names.
 */
#include "calc/references.h"

#include <algorithm>
#include <functional>

#include "base/unicode.h"
#include "formula/eval/eval_context.h"
#include "formula/eval/table_rect.h"
#include "formula/syntax/parser.h"

namespace tabvell::calc {
namespace {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

WorkbookView::WorkbookView(const core::Workbook& workbook) : workbook_(workbook) {
  const auto& sheets = workbook.worksheets();
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    exact_.emplace(sheets[i].name, i);
    // emplace keeps the entry already there, so with "Data" at 0 and "DATA" at 2 the folded key
    // "data" stays 0, while the exact map still tells the two apart.
    folded_.emplace(ascii_lower(sheets[i].name), i);
  }
  workbook.named_ranges().for_each([&](const core::NamedRange& nr) {
    std::string_view t = nr.refers_to;
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    if (t.empty()) return;
    std::string text;
    if (t.front() != '=') text.push_back('=');
    text.append(t);
    auto parsed = formula::parse_formula(text, formula::kWorkbookParseOptions);
    if (parsed) names_.emplace(&nr, std::make_unique<formula::Expr>(std::move(parsed).value()));
  });
}

std::optional<std::size_t> WorkbookView::resolve_sheet(std::string_view name) const {
  if (auto it = exact_.find(std::string(name)); it != exact_.end()) return it->second;
  if (auto it = folded_.find(ascii_lower(name)); it != folded_.end()) return it->second;
  return std::nullopt;
}

std::optional<std::size_t> WorkbookView::resolve_sheet(const std::optional<std::string>& name,
                                                       std::size_t current) const {
  if (!name) return current;
  return resolve_sheet(*name);
}

const formula::Expr* WorkbookView::name_tree(std::string_view name, std::size_t sheet, bool* legacy_grid) const {
  const core::NamedRange* nr = formula::find_written_name(workbook_, name, sheet);
  if (!nr) return nullptr;
  // Set before the parsed tree is looked up, so the flag is filled in even for a definition that
  // did not parse; for an unknown name it is left untouched.
  if (legacy_grid) *legacy_grid = nr->legacy_grid;
  auto it = names_.find(nr);
  return it == names_.end() ? nullptr : it->second.get();
}

std::optional<core::SheetRange> WorkbookView::table_rect(const formula::TableRefExpr& ref, const CellKey& cell) const {
  return formula::table_reference_rect(workbook_, ref, cell.sheet, cell.row, cell.col);
}

std::uint64_t names_fingerprint(const core::Workbook& workbook) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull;
  auto add = [&](std::string_view s) {
    h ^= std::hash<std::string_view>{}(s) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  };
  workbook.named_ranges().for_each([&](const core::NamedRange& nr) {
    // "*" cannot equal a decimal index, so moving a name from workbook scope to sheet 0 changes
    // the strings hashed.
    add(nr.sheet_index ? std::to_string(*nr.sheet_index) : std::string("*"));
    add(nr.name);
    add(nr.refers_to);
  });
  return h;
}

}  // namespace tabvell::calc
