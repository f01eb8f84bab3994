// A worksheet's geometry in EMU (the core's SheetMetrics): row heights and
// column widths from the sheet's defaults, custom sizes and hidden flags,
// and the running starts of rows and columns. Starts cost a binary search
// over the customised rows or columns, never a walk over the sheet.
#pragma once

#include <cstdint>
#include <vector>

#include "core/drawing/emu.h"

namespace tabvell::core {

class Worksheet;
class CellStorage;

class WorksheetMetrics final : public SheetMetrics {
 public:
  // The metrics read the sheet's sizes when made; a sheet resized later
  // needs new metrics.
  explicit WorksheetMetrics(const Worksheet& sheet);
  explicit WorksheetMetrics(const CellStorage& cells);

  std::int64_t column_width_emu(std::uint16_t col) const override;
  std::int64_t row_height_emu(std::uint32_t row) const override;
  Emu128 column_start_emu(std::uint16_t col) const override;
  Emu128 row_start_emu(std::uint32_t row) const override;

 private:
  // Indices whose size differs from the default, with the running sum of
  // (size − default) up to and including each.
  struct Axis {
    std::int64_t default_size = 0;
    std::vector<std::uint32_t> index;
    std::vector<std::int64_t> size;
    std::vector<Emu128> running;
    std::int64_t size_of(std::uint32_t i) const;
    Emu128 start_of(std::uint32_t i) const;
  };
  Axis rows_;
  Axis cols_;
};

}  // namespace tabvell::core
