#include "base/stack_room.h"

#include <pthread.h>

#if defined(__linux__) && defined(__GLIBC__)
#include <sys/auxv.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>

extern "C" void* __libc_stack_end;  // glibc's: the initial thread's stack as the program started
#endif

#include <limits>

namespace tabvell {

namespace {

#if defined(__linux__) && defined(__GLIBC__)
// The initial thread's stack as the system library would give it, worked
// out without it: for that thread it reads /proc/self/maps, which the kernel
// writes out line by line for every mapping of the process (a fraction of a
// millisecond once a few hundred libraries are loaded, paid by the first
// calculation of every process). False when the caller's frame is not on
// that stack (another thread's, or the one thread of a child forked from
// another thread, which runs on that thread's stack) or the case is not the
// plain one (an unlimited or very large stack limit, where other mappings
// may lie within the limit's reach).
bool initial_thread_stack(StackBounds& out) noexcept {
  const auto* program = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  rlimit limit{};
  if (program == nullptr || __libc_stack_end == nullptr || getrlimit(RLIMIT_STACK, &limit) != 0) return false;
  // The kernel keeps other mappings at least this far below the stack's top.
  constexpr rlim_t kClearBelowTop = rlim_t{128} << 20;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > kClearBelowTop) return false;
  const long page_size = sysconf(_SC_PAGESIZE);
  if (page_size <= 0) return false;
  const auto page = static_cast<std::uintptr_t>(page_size);
  // The program's file name is the last thing at the top of the stack,
  // followed by one null word.
  const std::uintptr_t top =
      (reinterpret_cast<std::uintptr_t>(program) + std::strlen(program) + 1 + sizeof(void*) + page - 1) & ~(page - 1);
  // As the system library counts it: up to the page above where the
  // program's stack started, down to the limit (less what lies above that
  // page), in whole pages.
  const std::uintptr_t high = (reinterpret_cast<std::uintptr_t>(__libc_stack_end) & ~(page - 1)) + page;
  if (high > top || top - high >= limit.rlim_cur) return false;
  const std::uintptr_t size = (limit.rlim_cur - (top - high)) & ~(page - 1);
  // Other threads' stacks lie far below the limit's reach.
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (here < high - size || here >= high) return false;
  out = {high - size, high};
  return true;
}
#endif

}  // namespace

StackBounds current_stack_bounds() noexcept {
#if defined(__APPLE__)
  pthread_t self = pthread_self();
  const auto high = reinterpret_cast<std::uintptr_t>(pthread_get_stackaddr_np(self));
  const std::size_t size = pthread_get_stacksize_np(self);
  if (high == 0 || size == 0 || size > high) return {};
  return {high - size, high};
#elif defined(__linux__)
#if defined(__GLIBC__)
  if (StackBounds b; initial_thread_stack(b)) return b;
#endif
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
