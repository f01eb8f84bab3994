/*
 * Keeps computed images in a map keyed by packed cell position, guarded by a reader-writer lock.
 * Copies and moves draw the other object's map out under its lock through snapshot or take, then
 * install it under this object's lock. The two locks are never held together, so two objects
 * assigned to each other at once cannot deadlock.
 */
#include "core/calculation_image.h"

#include <mutex>

namespace tabvell::core {
namespace {

// Row 2, column 3 gives 131075; a column above 0xFFFF would spill into the row bits, so at()
// rejects it first.
std::uint64_t key(std::uint64_t row, std::uint64_t col) { return (row << 16) | col; }

}  // namespace

CalculationImages::CalculationImages(const CalculationImages& o) : images_(o.snapshot()) {}
CalculationImages::CalculationImages(CalculationImages&& o) noexcept : images_(o.take()) {}

CalculationImages& CalculationImages::operator=(const CalculationImages& o) {
  if (this != &o) {
    Map copy = o.snapshot();
    std::unique_lock lock(mutex_);
    images_ = std::move(copy);
  }
  return *this;
}

CalculationImages& CalculationImages::operator=(CalculationImages&& o) noexcept {
  if (this != &o) {
    Map taken = o.take();
    std::unique_lock lock(mutex_);
    images_ = std::move(taken);
  }
  return *this;
}

void CalculationImages::store(std::uint32_t row, std::uint16_t col, CalculationImage image) {
  std::unique_lock lock(mutex_);
  images_.insert_or_assign(key(row, col), std::move(image));
}

std::optional<CalculationImage> CalculationImages::at(std::uint64_t row, std::uint64_t col) const {
  if (row > 0xFFFFFFFFu || col > 0xFFFFu) return std::nullopt;
  std::shared_lock lock(mutex_);
  auto it = images_.find(key(row, col));
  if (it == images_.end()) return std::nullopt;
  return it->second;
}

bool CalculationImages::empty() const {
  std::shared_lock lock(mutex_);
  return images_.empty();
}

void CalculationImages::clear() {
  std::unique_lock lock(mutex_);
  images_.clear();
}

CalculationImages::Map CalculationImages::snapshot() const {
  std::shared_lock lock(mutex_);
  return images_;
}

// Swapping leaves the source empty but usable.
CalculationImages::Map CalculationImages::take() {
  std::unique_lock lock(mutex_);
  Map out;
  out.swap(images_);
  return out;
}

}  // namespace tabvell::core
