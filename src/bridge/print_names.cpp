/*
 * Turns the texts of print-area and print-title names into ranges and copies those ranges into the
 * page setups of the worksheets the names are scoped to. Both kinds of text take the same path:
 * outer blanks and leading equals signs go first, then the sheet prefix, then the dollar signs,
 * and what is left is parsed. The parsing functions keep no state and answer an unreadable text
 * with an empty result, which the copying step skips.
 */
#include "bridge/print_names.h"

#include <optional>
#include <utility>

#include "base/unicode.h"
#include "core/address.h"

namespace tabvell::bridge {
namespace {

// The refers-to text without the blanks around it and its leading "="s.
std::string_view formula_body(std::string_view text) {
  text = trim_white_space(text);
  while (!text.empty() && text.front() == '=') text.remove_prefix(1);
  return text;
}

// What follows the last "!" (a sheet prefix may itself hold "!" or ",",
// quoted, so the reference is what comes after the last one).
std::string_view after_sheet_prefix(std::string_view text) {
  // For "Data!$A$1:$B$2,Data!$D$4:$E$5" only "$D$4:$E$5" is left, while "Data!$A$1:$B$2,$D$4:$E$5"
  // keeps both areas and print_area_of takes the first.
  const std::size_t bang = text.rfind('!');
  return bang == std::string_view::npos ? text : text.substr(bang + 1);
}

bool all_of(std::string_view s, bool (*pred)(char)) {
  for (const char c : s) {
    if (!pred(c)) return false;
  }
  // An empty side is no match, so "$1:" sets nothing and parse_row_number is not handed an empty
  // text.
  return !s.empty();
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::optional<std::uint32_t> parse_row_number(std::string_view s) {
  std::uint64_t v = 0;
  for (const char c : s) {
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so v cannot overflow 64 bits however many digits follow.
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

}  // namespace

std::optional<core::CellRange> print_area_of(std::string_view text) {
  std::string_view ref = trim_white_space(after_sheet_prefix(formula_body(text)));
  ref = trim_white_space(ref.substr(0, ref.find(',')));
  // The dollar signs go only after the prefix is cut, since a sheet name may hold one.
  auto range = core::parse_range_address(strip_dollar_signs(ref));
  if (!range) return std::nullopt;
  return *range;
}

// Cutting at each comma also cuts a quoted sheet name: "'a,b'!$1:$2" gives "'a", which has no
// colon and is passed over, then "b'!$1:$2", which still yields rows 0 to 1. Of several row pairs
// the last one read stays, and likewise for columns.
PrintTitles print_titles_of(std::string_view text) {
  PrintTitles out;
  std::string_view rest = formula_body(text);
  for (;;) {
    const std::size_t comma = rest.find(',');
    const std::string_view piece = rest.substr(0, comma);
    const std::string ref = strip_dollar_signs(trim_white_space(after_sheet_prefix(piece)));
    const std::size_t colon = ref.find(':');
    if (colon != std::string::npos) {
      // Both sides are views into ref, so ref has to stay unchanged while they are read.
      const std::string_view left = trim_white_space(std::string_view(ref).substr(0, colon));
      const std::string_view right = trim_white_space(std::string_view(ref).substr(colon + 1));
      if (all_of(left, is_digit) && all_of(right, is_digit)) {
        const auto first = parse_row_number(left);
        const auto last = parse_row_number(right);
        // The text counts rows from 1, the model from 0.
        if (first && last) out.rows.emplace(*first ? *first - 1 : 0, *last ? *last - 1 : 0);
      } else if (all_of(left, is_letter) && all_of(right, is_letter)) {
        const auto first = core::parse_column_letters(left);
        const auto last = core::parse_column_letters(right);
        if (first && last) out.cols.emplace(*first, *last);
      }
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

std::string strip_dollar_signs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c != '$') out.push_back(c);
  }
  return out;
}

void apply_print_defined_names(core::Workbook& workbook) {
  const core::NamedRangeMap& names = workbook.named_ranges();
  for (std::size_t i = 0; i < workbook.worksheet_count(); ++i) {
    core::Worksheet& sheet = *workbook.worksheet(i);
    if (const core::NamedRange* area = names.at_key(core::named_range_key("_xlnm.Print_Area", i))) {
      if (auto range = print_area_of(area->refers_to)) sheet.set_print_area(*range);
    }
    if (const core::NamedRange* titles = names.at_key(core::named_range_key("_xlnm.Print_Titles", i))) {
      const PrintTitles t = print_titles_of(titles->refers_to);
      if (t.rows) sheet.set_repeat_rows(t.rows->first, t.rows->second);
      if (t.cols) sheet.set_repeat_cols(t.cols->first, t.cols->second);
    }
  }
}

}  // namespace tabvell::bridge
