#include "base/fresh_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace tabvell {
namespace {

#if defined(__linux__) && !defined(MADV_POPULATE_WRITE)
// Linux 5.14's request, for headers older than the kernel that runs us.
constexpr int MADV_POPULATE_WRITE = 23;
#endif

constexpr std::size_t kMinBytes = std::size_t{64} << 10;

}  // namespace

void populate_for_write([[maybe_unused]] void* p, std::size_t bytes) noexcept {
  if (bytes < kMinBytes) return;
#if defined(__linux__)
  static const auto kPage = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto first = (reinterpret_cast<std::uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
  const auto last = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kPage - 1);
  if (last <= first) return;
  // A kernel without the request says so (EINVAL) and the pages are mapped
  // as they are written, as without the call.
  (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#endif
}

}  // namespace tabvell
