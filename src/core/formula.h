// Formula and SpillRange: an entry of a sheet's formula map (the formula text
// and the array its last result spilled) and the area a spill source covers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cell_value.h"
#include "core/shared_text.h"

namespace tabvell::core {

// An array result: rows of values; rows may differ in length.
using ArrayRows = std::vector<std::vector<CellValue>>;

// A formula's text, immutable and shared: the cells of one data table (a
// million of them in a full sheet) hold one text between them, and the
// scans of a save that meet the same text cell after cell see it is the one
// they looked at last.
class FormulaText {
 public:
  FormulaText() = default;
  FormulaText(std::string_view text) : text_(shared_text_from_bytes(text)) {}  // NOLINT: a text of its own
  FormulaText(const std::string& text) : FormulaText(std::string_view(text)) {}  // NOLINT
  FormulaText(const char* text) : FormulaText(std::string_view(text)) {}  // NOLINT
  // A text made elsewhere: a reader gives the formulas of a sheet texts
  // carved from one pool rather than an allocation each.
  explicit FormulaText(SharedText text) noexcept : text_(std::move(text)) {}

  std::string_view view() const noexcept { return text_.view(); }
  operator std::string_view() const noexcept { return text_.view(); }  // NOLINT: read as a text
  std::string str() const { return std::string(text_.view()); }
  std::size_t size() const noexcept { return text_.size(); }
  bool empty() const noexcept { return text_.empty(); }
  bool starts_with(std::string_view prefix) const noexcept { return view().starts_with(prefix); }
  // True when both hold one text (not merely equal ones).
  bool same_storage(const FormulaText& o) const noexcept { return text_.same_storage(o.text_); }

  friend bool operator==(const FormulaText& a, std::string_view b) noexcept { return a.view() == b; }

 private:
  SharedText text_;
};

struct Formula {
  FormulaText text;                         // starts with "=" or "{=", or is empty
  std::optional<ArrayRows> array_result;    // the last result, when it spilled
  // Read from a file that does not mark it as a dynamic array: it is
  // evaluated as the programs before dynamic arrays did (a range where one
  // value is wanted is intersected with the formula's row or column, and an
  // array formula "{=...}" fills the range its array_result covers instead
  // of spilling). Formulas set through the API are never legacy.
  bool legacy = false;
};

// A segment of a column's formula cells, first_row to last_row. When
// `shared`, each cell holds the first one's text with its relative rows
// moved down by the cell's distance from it (a formula filled down, as a
// file's shared formula writes it); otherwise each cell holds a text of its
// own.
struct FormulaRun {
  std::uint32_t first_row = 0;
  std::uint32_t last_row = 0;
  std::uint16_t col = 0;
  bool shared = false;

  std::uint32_t length() const { return last_row - first_row + 1; }
  friend bool operator==(const FormulaRun&, const FormulaRun&) = default;
};

struct SpillRange {
  std::uint32_t rows = 0;
  std::uint16_t cols = 0;  // taken from the array's first row

  friend bool operator==(const SpillRange&, const SpillRange&) = default;
};

// The most cells one array result may spill over; larger results are refused
// as blocked rather than allocated.
inline constexpr std::uint64_t kMaxSpillCells = 16777216;

}  // namespace tabvell::core
