#include "formula/kernels/text_split.h"

#include <algorithm>

#include "base/unicode.h"
#include "base/utf.h"

namespace tabvell::formula::functions {
namespace {

using core::CellError;

// Calls f(offset) for each occurrence of the delimiter in the text, from the
// left, without overlap, until f returns false; the delimiter is not empty.
// Under ignore_case both are searched in ASCII-lowered copies, which keep
// every byte position.
template <class F>
void for_each_occurrence(std::string_view text, std::string_view delimiter, bool ignore_case,
                         F&& f) {
  std::string lowered_text, lowered_delimiter;
  if (ignore_case) {
    lowered_text = ascii_to_lower(text);
    lowered_delimiter = ascii_to_lower(delimiter);
    text = lowered_text;
    delimiter = lowered_delimiter;
  }
  for (std::size_t at = text.find(delimiter); at != std::string_view::npos;
       at = text.find(delimiter, at + delimiter.size())) {
    if (!f(at)) return;
  }
}

// Calls f(piece) for each piece of a text split at a delimiter: the
// characters one by one for an empty delimiter, else the stretches between
// the occurrences (empty ones dropped under ignore_empty).
template <class F>
void for_each_piece(std::string_view text, std::string_view delimiter, bool ignore_empty,
                    bool ignore_case, F&& f) {
  if (delimiter.empty()) {
    for (auto it = CodePoints(text).begin(), end = CodePoints(text).end(); it != end; ++it) {
      f(text.substr(it.offset(), it.length()));
    }
    return;
  }
  std::size_t from = 0;
  auto add = [&](std::string_view piece) {
    if (!ignore_empty || !piece.empty()) f(piece);
  };
  for_each_occurrence(text, delimiter, ignore_case, [&](std::size_t at) {
    add(text.substr(from, at - from));
    from = at + delimiter.size();
    return true;
  });
  add(text.substr(from));
}

enum class Side { kBefore, kAfter };

TextPieceResult cut(Side side, std::string_view text, std::string_view delimiter,
                    std::int64_t instance_num, bool ignore_case, bool match_end) {
  if (instance_num == 0) return Err(CellError::Value);
  const bool from_end = instance_num < 0;
  if (delimiter.empty()) {
    const bool whole = (side == Side::kBefore) == from_end;
    return std::optional<std::string>(whole ? std::string(text) : std::string());
  }
  const std::uint64_t k = from_end ? 0 - static_cast<std::uint64_t>(instance_num)
                                   : static_cast<std::uint64_t>(instance_num);
  // From the left only the first k occurrences matter; from the end all of
  // them, since occurrences are counted from the left without overlap.
  std::vector<std::size_t> positions;
  for_each_occurrence(text, delimiter, ignore_case, [&](std::size_t at) {
    positions.push_back(at);
    return from_end || positions.size() < k;
  });
  // match_end: the end of the text counts as one more occurrence.
  if (match_end) positions.push_back(text.size());
  if (k > positions.size()) return std::optional<std::string>();
  const std::size_t at = positions[from_end ? positions.size() - k : k - 1];
  if (side == Side::kBefore) return std::optional<std::string>(std::string(text.substr(0, at)));
  if (at == text.size()) return std::optional<std::string>(std::string());
  return std::optional<std::string>(std::string(text.substr(at + delimiter.size())));
}

}  // namespace

TextPieceResult text_before(std::string_view text, std::string_view delimiter,
                            std::int64_t instance_num, bool ignore_case, bool match_end) {
  return cut(Side::kBefore, text, delimiter, instance_num, ignore_case, match_end);
}

TextPieceResult text_after(std::string_view text, std::string_view delimiter,
                           std::int64_t instance_num, bool ignore_case, bool match_end) {
  return cut(Side::kAfter, text, delimiter, instance_num, ignore_case, match_end);
}

Result<TextSplit, CellError> text_split(std::string_view text, std::string_view col_delimiter,
                                        std::optional<std::string_view> row_delimiter,
                                        bool ignore_empty, bool ignore_case) {
  auto for_each_row = [&](auto&& f) {
    if (row_delimiter) {
      for_each_piece(text, *row_delimiter, ignore_empty, ignore_case, f);
    } else {
      f(text);
    }
  };
  // Count first, so that a result beyond the limits is refused before any
  // piece is stored.
  std::uint64_t rows = 0, width = 0;
  for_each_row([&](std::string_view row) {
    ++rows;
    std::uint64_t pieces = 0;
    for_each_piece(row, col_delimiter, ignore_empty, ignore_case, [&](std::string_view) { ++pieces; });
    width = std::max(width, pieces);
  });
  if (rows > kMaxArrayRows || width > kMaxArrayColumns || rows * width > kMaxArrayCells) {
    return Err(CellError::Value);
  }
  TextSplit out;
  out.width = static_cast<std::size_t>(width);
  out.rows.reserve(static_cast<std::size_t>(rows));
  for_each_row([&](std::string_view row) {
    auto& cells = out.rows.emplace_back();
    for_each_piece(row, col_delimiter, ignore_empty, ignore_case,
                   [&](std::string_view piece) { cells.emplace_back(piece); });
  });
  return out;
}

}  // namespace tabvell::formula::functions
