#include "calc/references.h"

#include <algorithm>
#include <functional>

#include "base/unicode.h"
#include "core/table.h"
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

std::optional<std::size_t> column_index(const core::Table& t, std::string_view name) {
  for (std::size_t i = 0; i < t.columns.size(); ++i) {
    if (ascii_equal_ignore_case(t.columns[i].name, name)) return i;
  }
  return std::nullopt;
}

bool has(const formula::TableRefExpr& ref, formula::TableSpecifier s) {
  return std::find(ref.specifiers.begin(), ref.specifiers.end(), s) != ref.specifiers.end();
}

}  // namespace

WorkbookView::WorkbookView(const core::Workbook& workbook) : workbook_(workbook) {
  const auto& sheets = workbook.worksheets();
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    exact_.emplace(sheets[i].name, i);
    folded_.emplace(ascii_lower(sheets[i].name), i);
  }
  workbook.named_ranges().for_each([&](const core::NamedRange& nr) {
    std::string_view t = nr.refers_to;
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    if (t.empty()) return;
    std::string text;
    if (t.front() != '=') text.push_back('=');
    text.append(t);
    auto parsed = formula::parse_formula(text);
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

const formula::Expr* WorkbookView::name_tree(std::string_view name, std::size_t sheet) const {
  const core::NamedRange* nr = core::find_named_range(workbook_, name, sheet);
  if (!nr) return nullptr;
  auto it = names_.find(nr);
  return it == names_.end() ? nullptr : it->second.get();
}

std::optional<core::SheetRange> WorkbookView::table_rect(const formula::TableRefExpr& ref, const CellKey& cell) const {
  const core::Table* table = nullptr;
  std::size_t table_sheet = 0;
  const auto& sheets = workbook_.worksheets();
  if (ref.table) {
    for (std::size_t i = 0; i < sheets.size() && !table; ++i) {
      if (const core::Table* t = sheets[i].find_table_by_name(*ref.table)) {
        table = t;
        table_sheet = i;
      }
    }
  } else if (cell.sheet < sheets.size()) {
    for (const core::Table& t : sheets[cell.sheet].tables()) {
      const auto& r = t.reference;
      if (cell.row >= r.start.row && cell.row <= r.end.row && cell.col >= r.start.col && cell.col <= r.end.col) {
        table = &t;
        table_sheet = cell.sheet;
        break;
      }
    }
  }
  if (!table) return std::nullopt;
  const auto& rect = table->reference;
  std::uint32_t c1 = rect.start.col, c2 = rect.end.col;
  if (ref.column) {
    auto first = column_index(*table, *ref.column);
    if (!first) return std::nullopt;
    std::size_t last = *first;
    if (ref.last_column) {
      auto l = column_index(*table, *ref.last_column);
      if (!l) return std::nullopt;
      last = *l;
    }
    if (last < *first) std::swap(last, *first);
    if (rect.start.col + last > core::kMaxColumn) return std::nullopt;
    c1 = static_cast<std::uint32_t>(rect.start.col + *first);
    c2 = static_cast<std::uint32_t>(rect.start.col + last);
  }
  const std::int64_t top = rect.start.row, bottom = rect.end.row;
  const std::int64_t h = table->header_row_count, t = table->totals_row_count;
  const std::int64_t data_top = top + h;
  std::int64_t r1 = 0, r2 = 0;
  using S = formula::TableSpecifier;
  if (has(ref, S::All)) {
    r1 = top;
    r2 = bottom;
  } else if (has(ref, S::ThisRow)) {
    r1 = data_top;
    r2 = bottom - t;
  } else {
    const std::int64_t last = has(ref, S::Totals) ? bottom : bottom - t;
    const bool headers = has(ref, S::Headers), data = has(ref, S::Data), totals = has(ref, S::Totals);
    if (headers && !data) {
      r1 = top;
      r2 = h == 0 ? top : top + h - 1;
    } else if (headers && data) {
      r1 = top;
      r2 = last;
    } else if (!headers && !data && totals && t > 0) {
      r1 = bottom - t + 1;
      r2 = bottom;
    } else {
      r1 = data_top;
      r2 = last;
    }
  }
  r1 = std::max<std::int64_t>(r1, 0);
  r2 = std::min<std::int64_t>(r2, core::kMaxRow);
  if (r2 < r1) return std::nullopt;
  return core::sheet_range(table_sheet, static_cast<std::uint32_t>(r1), static_cast<std::uint16_t>(c1),
                           static_cast<std::uint32_t>(r2), static_cast<std::uint16_t>(c2));
}

std::uint64_t names_fingerprint(const core::Workbook& workbook) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull;
  auto add = [&](std::string_view s) {
    h ^= std::hash<std::string_view>{}(s) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  };
  workbook.named_ranges().for_each([&](const core::NamedRange& nr) {
    add(nr.sheet_index ? std::to_string(*nr.sheet_index) : std::string("*"));
    add(nr.name);
    add(nr.refers_to);
  });
  return h;
}

}  // namespace tabvell::calc
