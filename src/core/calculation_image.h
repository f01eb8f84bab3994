// CalculationImage: what one IMAGE() call computed for a cell during the last
// workbook calculation, and the per-sheet store the engine's worker threads
// write them into under the store's own reader-writer lock.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "core/enum_names.h"

namespace tabvell::core {

enum class ImageSizing : std::uint8_t { FitCell = 0, FillCell = 1, OriginalSize = 2, Custom = 3 };
template <>
inline constexpr std::string_view kEnumNames<ImageSizing>[] = {"fit_cell", "fill_cell", "original_size", "custom"};

struct CalculationImage {
  std::optional<double> width;
  std::optional<double> height;
  std::string source;
  std::string alt_text;
  ImageSizing sizing = ImageSizing::FitCell;
};

class CalculationImages {
 public:
  CalculationImages() = default;
  CalculationImages(const CalculationImages& o);
  CalculationImages(CalculationImages&& o) noexcept;
  CalculationImages& operator=(const CalculationImages& o);
  CalculationImages& operator=(CalculationImages&& o) noexcept;

  // Replaces any image stored for the cell (write side of the lock).
  void store(std::uint32_t row, std::uint16_t col, CalculationImage image);
  // A copy of the cell's image (read side of the lock).
  std::optional<CalculationImage> at(std::uint64_t row, std::uint64_t col) const;
  void clear();
  bool empty() const;

 private:
  using Map = std::map<std::uint64_t, CalculationImage>;
  Map snapshot() const;
  Map take();

  mutable std::shared_mutex mutex_;
  Map images_;
};

}  // namespace tabvell::core
