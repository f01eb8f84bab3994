#include "base/stack_room.h"

#include <pthread.h>

#include <limits>

namespace tabvell {

StackBounds current_stack_bounds() noexcept {
#if defined(__APPLE__)
  pthread_t self = pthread_self();
  const auto high = reinterpret_cast<std::uintptr_t>(pthread_get_stackaddr_np(self));
  const std::size_t size = pthread_get_stacksize_np(self);
  if (high == 0 || size == 0 || size > high) return {};
  return {high - size, high};
#elif defined(__linux__)
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return {};
  void* addr = nullptr;
  std::size_t size = 0;
  const int rc = pthread_attr_getstack(&attr, &addr, &size);
  pthread_attr_destroy(&attr);
  if (rc != 0 || addr == nullptr || size == 0) return {};
  // For threads the system made, the area excludes the guard page; the
  // main thread's is the most it may grow to under its resource limit.
  const auto low = reinterpret_cast<std::uintptr_t>(addr);
  return {low, low + size};
#else
  return {};
#endif
}

std::size_t stack_room() noexcept {
  thread_local StackBounds bounds = current_stack_bounds();
  const std::uintptr_t here = TABVELL_STACK_POSITION();
  if (bounds.high == 0 || here < bounds.low || here > bounds.high) return std::numeric_limits<std::size_t>::max();
  return here - bounds.low;
}

bool StackLimit::slow_check(std::uintptr_t position) noexcept {
  if (!known_) {
    known_ = true;
    const StackBounds b = current_stack_bounds();
    low_ = b.low;
    high_ = b.high;
    if (high_ == 0) {
      // Nothing known: every frame passes.
      floor_ = 0;
      span_ = std::numeric_limits<std::uintptr_t>::max();
    } else {
      // A stack smaller than twice the reserve still gets half of itself
      // for the recursion.
      const std::size_t size = high_ - low_;
      const std::size_t reserve = reserve_ < size / 2 ? reserve_ : size / 2;
      floor_ = low_ + reserve;
      span_ = high_ - floor_;
    }
    if (position - floor_ <= span_) return true;
  }
  // Below the floor on this thread's own stack: no room. Anywhere else the
  // thread runs on a stack whose bounds are unknown here.
  return position < low_ || position > high_;
}

}  // namespace tabvell
