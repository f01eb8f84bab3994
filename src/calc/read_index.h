// ReadIndex: what the formulas of a kept plan read, arranged so that the
// formulas an edit reaches are found from the edited rectangles instead of
// by testing every formula: single cells read, sorted by sheet, column and
// row; and the larger rectangles read, sorted by sheet and row and boxed
// in groups, so that an edit tests only the rectangles near it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "calc/cell_key.h"

namespace tabvell::calc {

struct DependencyGraph;

class ReadIndex {
 public:
  // Arranges the rectangles the graph records for each formula; `parallel`
  // sorts on the threads of the arena the call runs in.
  void build(const DependencyGraph& graph, bool parallel);
  bool built() const { return built_; }
  // Sets marks[f] for every formula f that reads a cell of a change.
  void mark_readers(std::span<const core::SheetRange> changes, std::vector<std::uint8_t>& marks, bool parallel) const;

 private:
  struct CellRead {
    std::uint32_t sheet;
    std::uint16_t col;
    std::uint32_t row;
    std::uint32_t formula;
  };
  // Packed small: a change of every input reads them all, and the time
  // that takes is the time to stream them from memory.
  struct RectRead {
    std::uint32_t sheet;
    std::uint32_t row1, row2;
    std::uint16_t col1, col2;
    std::uint32_t formula;
  };
  struct WideRead {  // on a sheet index too large for RectRead
    core::SheetRange rect;
    std::uint32_t formula;
  };
  // Consecutive rectangles taken together, with the box around them: a
  // change passes over a group it misses without testing its rectangles,
  // and marks a group it covers whole without testing them one by one.
  struct Group {
    std::uint32_t sheet;  // of every rectangle, when `one_sheet`
    std::uint32_t row1, row2;
    std::uint16_t col1, col2;
    bool one_sheet;  // all on one sheet
    bool proper;     // no rectangle with its corners inverted
  };
  static constexpr std::size_t kGroup = 64;
  bool built_ = false;
  std::vector<CellRead> cells_;  // sorted by (sheet, col, row)
  std::vector<RectRead> rects_;  // sorted by (sheet, first row)
  std::vector<Group> groups_;    // rects_[kGroup * g, kGroup * (g + 1))
  // The formulas of rects_, alone: a covered group marks its formulas
  // reading a fifth of what its rectangles take.
  std::vector<std::uint32_t> rect_formulas_;
  std::vector<WideRead> wide_;
};

}  // namespace tabvell::calc
