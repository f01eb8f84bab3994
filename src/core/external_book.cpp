/*
 * Looks up linked workbooks, their sheets, cached cells and DDE items by the text or position
 * formulas use. Cached cells are found by binary search, so normalize must run after cells are
 * added and before find. The other lookups scan in list order and return the first match.
 */
#include "core/external_book.h"

#include <algorithm>
#include <charconv>

#include "base/unicode.h"

namespace tabvell::core {

// Returns null, not an empty value, for a position without a cached cell. The pointer refers into
// cells, so changing that vector can invalidate it.
const CellValue* ExternalSheetCache::find(std::uint32_t row, std::uint16_t col) const {
  auto at = std::lower_bound(cells.begin(), cells.end(), std::pair{row, col}, [](const ExternalCell& c, auto key) {
    return c.row != key.first ? c.row < key.first : c.col < key.second;
  });
  return at != cells.end() && at->row == row && at->col == col ? &at->value : nullptr;
}

void ExternalSheetCache::normalize() {
  // The sort must be stable: equal positions keep their listed order, so overwriting out.back()
  // below leaves the last one.
  std::stable_sort(cells.begin(), cells.end(), [](const ExternalCell& a, const ExternalCell& b) {
    return a.row != b.row ? a.row < b.row : a.col < b.col;
  });
  // Of equal positions the one listed last stays.
  std::vector<ExternalCell> out;
  out.reserve(cells.size());
  for (ExternalCell& c : cells) {
    if (!out.empty() && out.back().row == c.row && out.back().col == c.col) {
      out.back() = std::move(c);
    } else {
      out.push_back(std::move(c));
    }
  }
  cells = std::move(out);
}

namespace {

// The file name of a path: what follows its last separator.
std::string_view file_name(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\/");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace

const ExternalBook* find_external_book(const std::vector<ExternalBook>& books, std::string_view book) {
  if (book.empty()) return nullptr;
  std::size_t number = 0;
  const auto [end, ec] = std::from_chars(book.data(), book.data() + book.size(), number);
  // Only text that is a number throughout counts as a position, from 1: "2" gives books[1] and "0"
  // gives null, without trying paths. "2024.xlsx" stops parsing at the dot and goes on to the path
  // comparison.
  if (ec == std::errc() && end == book.data() + book.size()) {
    return number >= 1 && number <= books.size() ? &books[number - 1] : nullptr;
  }
  for (const ExternalBook& b : books) {
    if (!b.path.empty() && ascii_equal_ignore_case(b.path, book)) return &b;
  }
  // Formulas written by hand often give the file name alone.
  if (file_name(book) == book) {
    // Runs after all full paths have failed, so an exact path wins over an earlier book that
    // merely shares the file name.
    for (const ExternalBook& b : books) {
      if (!b.path.empty() && ascii_equal_ignore_case(file_name(b.path), book)) return &b;
    }
  }
  return nullptr;
}

std::string dde_link_text(std::string_view service, std::string_view topic) {
  std::string out(service);
  out.push_back('|');
  out.append(topic);
  return out;
}

ExternalBook dde_link(std::string service, std::string topic) {
  ExternalBook link;
  link.kind = ExternalLinkKind::Dde;
  // Must come before the moves below, which may leave service and topic empty.
  link.path = dde_link_text(service, topic);
  link.dde_service = std::move(service);
  link.dde_topic = std::move(topic);
  return link;
}

const DdeItem* find_dde_item(const ExternalBook& link, std::string_view name) {
  for (const DdeItem& item : link.dde_items) {
    if (ascii_equal_ignore_case(item.name, name)) return &item;
  }
  return nullptr;
}

// The result also indexes cached_sheets, but that list may be shorter, so check its size first.
std::optional<std::size_t> external_sheet_index(const ExternalBook& book, std::string_view sheet) {
  for (std::size_t i = 0; i < book.sheets.size(); ++i) {
    if (ascii_equal_ignore_case(book.sheets[i], sheet)) return i;
  }
  return std::nullopt;
}

}  // namespace tabvell::core
