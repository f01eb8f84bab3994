// ReadIndex: what the formulas of a kept plan read, arranged so that the
// formulas an edit reaches are found from the edited rectangles instead of
// by testing every formula: single cells read, sorted by sheet, column and
// row; and the larger rectangles read, tested one by one.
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
  bool built_ = false;
  std::vector<CellRead> cells_;  // sorted by (sheet, col, row)
  std::vector<RectRead> rects_;
  std::vector<WideRead> wide_;
};

}  // namespace tabvell::calc
