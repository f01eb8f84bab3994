// How much of the calling thread's stack is left. Code whose recursion
// follows its input (a formula's nested calls, defined names that use one
// another) asks before each step and stops with an error of its own while
// room remains, whatever stack the thread was given: a Python thread may
// have 128 KiB, the calculation's worker threads have megabytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tabvell {

// Frames of sanitized and unoptimised builds are several times larger than
// those of an optimised build; reserves are scaled by this.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr std::size_t kStackFrameScale = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr std::size_t kStackFrameScale = 4;
#elif !defined(__OPTIMIZE__)
inline constexpr std::size_t kStackFrameScale = 4;
#else
inline constexpr std::size_t kStackFrameScale = 1;
#endif
#elif !defined(__OPTIMIZE__)
inline constexpr std::size_t kStackFrameScale = 4;
#else
inline constexpr std::size_t kStackFrameScale = 1;
#endif

// The usable part of the calling thread's stack, [low, high), or both 0
// when the system does not tell. Asks the system each time: callers keep it.
struct StackBounds {
  std::uintptr_t low = 0;
  std::uintptr_t high = 0;
};
StackBounds current_stack_bounds() noexcept;

// The position of the caller's frame on the stack.
#define TABVELL_STACK_POSITION() reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0))

// Bytes of this thread's stack left below the caller's frame; SIZE_MAX
// when unknown (no bounds, or the caller runs on a stack of its own making
// such as a coroutine's).
std::size_t stack_room() noexcept;

// A per-thread check that at least `reserve` bytes of stack remain below a
// frame: one comparison while there is room. Keep one per thread (in a
// thread_local) and ask it at each step of a recursion.
class StackLimit {
 public:
  explicit constexpr StackLimit(std::size_t reserve) : reserve_(reserve) {}

  // Whether a frame at `position` (TABVELL_STACK_POSITION()) leaves the
  // reserve below it. A frame outside the thread's own stack (a coroutine
  // stack) is let through: only the caller's own limits apply there.
  bool has_room(std::uintptr_t position) noexcept {
    if (position - floor_ <= span_) [[likely]] return true;
    return slow_check(position);
  }

 private:
  bool slow_check(std::uintptr_t position) noexcept;

  std::size_t reserve_;
  bool known_ = false;
  std::uintptr_t low_ = 0;
  std::uintptr_t high_ = 0;
  // Frames in [floor_, floor_ + span_] pass at once; nothing passes until
  // the bounds are known.
  std::uintptr_t floor_ = 0;
  std::uintptr_t span_ = 0;
};

}  // namespace tabvell
