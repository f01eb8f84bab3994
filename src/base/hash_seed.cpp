#include "base/hash_seed.h"

#include <chrono>
#include <random>

namespace tabvell {

std::uint64_t process_hash_seed() noexcept {
  static const std::uint64_t seed = []() noexcept -> std::uint64_t {
    try {
      std::random_device rd;
      return (std::uint64_t{rd()} << 32) ^ rd();
    } catch (...) {
      // No source of entropy: the clock still differs from run to run.
      return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) *
             0x9E3779B97F4A7C15ull;
    }
  }();
  return seed;
}

}  // namespace tabvell
