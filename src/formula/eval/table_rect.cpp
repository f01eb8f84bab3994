/*
 * Resolves a structured reference to a sheet rectangle in steps: find the table, turn the column
 * words into positions, then pick rows from the header and totals counts. table_reference_rect
 * drives the steps and gives up when the table or a named column is not found or the rows come out
 * empty. No column words is no failure there: the table's full width stays. Words keep their
 * escapes until table_column_index looks them up. The intermediate results are views into the
 * reference and pointers into the workbook, so both must outlive them.
 */
#include "formula/eval/table_rect.h"

#include <algorithm>

#include "base/unicode.h"
#include "core/table.h"
#include "formula/syntax/token.h"

namespace tabvell::formula {
namespace {

// A column name as written inside brackets, its escapes undone.
std::string unescape_column(std::string_view written) {
  std::string out;
  out.reserve(written.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    // The escaped character is appended without being examined again, so two apostrophes give one.
    // An apostrophe at the very end has nothing to escape and is kept.
    if (written[i] == '\'' && i + 1 < written.size()) ++i;
    out += written[i];
  }
  return out;
}

bool has(const TableRefExpr& ref, TableSpecifier s) {
  return std::find(ref.specifiers.begin(), ref.specifiers.end(), s) != ref.specifiers.end();
}

}  // namespace

std::optional<std::size_t> table_column_index(const core::Table& t, std::string_view written) {
  const std::string name = unescape_column(written);
  // This pass has to come first: with columns "Amount" and "Amount ", the written name "Amount "
  // finds the second here, while the trimmed comparison below would stop at the first. Among equal
  // names the lowest position wins.
  for (std::size_t i = 0; i < t.columns.size(); ++i) {
    if (ascii_equal_ignore_case(t.columns[i].name, name)) return i;
  }
  // Blanks around a column's name are kept in the table but not in the
  // reference as it is read ("Amount " is referred to as [Amount ]).
  const std::string_view bare = trim_whitespace(name);
  for (std::size_t i = 0; i < t.columns.size(); ++i) {
    if (ascii_equal_ignore_case(trim_whitespace(t.columns[i].name), bare)) return i;
  }
  return std::nullopt;
}

std::optional<TableColumnWords> table_column_words(const TableRefExpr& ref) {
  if (!ref.column || ref.column->empty()) return std::nullopt;
  std::string_view first = *ref.column;
  std::string_view last = ref.last_column ? std::string_view(*ref.last_column) : first;
  if (!ref.last_column && first.size() >= 2 && first.front() == '[' && first.back() == ']') {
    first = first.substr(1, first.size() - 2);
    last = first;
    // For [@[A]:[B]] the column text is "[A]:[B]"; without its outer brackets it is "A]:[B", the
    // separator is found at 1, and the parts are "B" from 4 on and "A" before 1. last is cut
    // before first is overwritten, as both come from the same view.
    if (const std::size_t span = first.find("]:["); span != std::string_view::npos) {
      last = trim_whitespace(first.substr(span + 3));
      first = trim_whitespace(first.substr(0, span));
    }
  }
  return TableColumnWords{first, last};
}

std::optional<ReferencedTable> referenced_table(const core::Workbook& workbook, const TableRefExpr& ref,
                                                std::size_t sheet, std::uint32_t row, std::uint16_t col) {
  const auto& sheets = workbook.worksheets();
  // A named table is looked for on every sheet in order, and the cell position plays no part.
  if (ref.table) {
    for (std::size_t i = 0; i < sheets.size(); ++i) {
      if (const core::Table* t = sheets[i].find_table_by_name(*ref.table)) return ReferencedTable{t, i};
    }
  } else if (sheet < sheets.size()) {
    for (const core::Table& t : sheets[sheet].tables()) {
      const auto& r = t.reference;
      // Both ends count, so a cell in the header or totals row is inside the table too.
      if (row >= r.start.row && row <= r.end.row && col >= r.start.col && col <= r.end.col) {
        return ReferencedTable{&t, sheet};
      }
    }
  }
  return std::nullopt;
}

std::optional<core::SheetRange> table_reference_rect(const core::Workbook& workbook, const TableRefExpr& ref,
                                                     std::size_t sheet, std::uint32_t row, std::uint16_t col) {
  const std::optional<ReferencedTable> found = referenced_table(workbook, ref, sheet, row, col);
  if (!found) return std::nullopt;
  const core::Table* table = found->table;
  const std::size_t table_sheet = found->sheet;
  const auto& rect = table->reference;
  std::uint32_t c1 = rect.start.col, c2 = rect.end.col;
  if (const std::optional<TableColumnWords> words = table_column_words(ref)) {
    auto first = table_column_index(*table, words->first);
    if (!first) return std::nullopt;
    auto l = table_column_index(*table, words->last);
    if (!l) return std::nullopt;
    std::size_t last = *l;
    // A span written backwards, [C]:[A], covers the same columns as [A]:[C].
    if (last < *first) std::swap(last, *first);
    // Checked before the narrowing casts, which would otherwise wrap a column past the sheet's
    // edge to a wrong one.
    if (rect.start.col + last > core::kMaxColumn) return std::nullopt;
    c1 = static_cast<std::uint32_t>(rect.start.col + *first);
    c2 = static_cast<std::uint32_t>(rect.start.col + last);
  }
  // Signed 64-bit, so that taking the totals count from a small bottom row goes negative instead
  // of wrapping.
  const std::int64_t top = rect.start.row, bottom = rect.end.row;
  const std::int64_t h = table->header_row_count, t = table->totals_row_count;
  const std::int64_t data_top = top + h;
  std::int64_t r1 = 0, r2 = 0;
  using S = TableSpecifier;
  // With rows 4 to 10, one header and one totals row, data_top is 5: All gives 4 to 10, Data or no
  // specifier 5 to 9, Headers 4 to 4, Headers with Data 4 to 9, Totals 10 to 10, and Data with
  // Totals 5 to 10.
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
  // A table of only a header and a totals row, say 4 and 5, has data from 5 to 4, hence no
  // rectangle.
  if (r2 < r1) return std::nullopt;
  return core::sheet_range(table_sheet, static_cast<std::uint32_t>(r1), static_cast<std::uint16_t>(c1),
                           static_cast<std::uint32_t>(r2), static_cast<std::uint16_t>(c2));
}

}  // namespace tabvell::formula
