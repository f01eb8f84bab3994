#include "base/vector_state.h"

namespace tabvell {

#if defined(__x86_64__) || defined(__i386__)

namespace {

// Whether the processor and the system both support AVX (the builtin checks
// that the system saves the upper register state too). Asked once.
bool has_avx() noexcept {
  static const bool avx = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
  }();
  return avx;
}

}  // namespace

void clear_upper_vector_state() noexcept {
  // The instruction alone, so that nothing else in the library is compiled
  // for AVX: it only zeroes the upper halves, which SSE code never reads.
  if (has_avx()) __asm__ volatile("vzeroupper" ::: "memory");
}

#else

void clear_upper_vector_state() noexcept {}

#endif

}  // namespace tabvell
