#include "base/workers.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <tbb/info.h>
#include <tbb/task_arena.h>
#include <tbb/task_scheduler_observer.h>

#include <cxxabi.h>

#include <algorithm>
#include <cstdint>

namespace tabvell {
namespace {

// The address space one more thread is given room for. An arena of the C
// library's allocator reserves 64 MiB (and maps twice that while it is
// made), a full one takes another, and the stack and the thread's share of
// the work come on top: with less left per thread, the work runs out of
// memory for the arenas' sake where fewer threads would finish it.
constexpr std::size_t kRoomPerThread = std::size_t{256} << 20;

// The process's mapped size in bytes (the first field of /proc/self/statm, in
// pages), read without allocating; 0 when it cannot be read.
std::size_t mapped_bytes() noexcept {
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[64];
  const ssize_t got = ::read(fd, text, sizeof text);
  ::close(fd);
  if (got <= 0) return 0;
  std::size_t pages = 0;
  for (ssize_t i = 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i) {
    pages = pages * 10 + static_cast<std::size_t>(text[i] - '0');
  }
  const long page = ::sysconf(_SC_PAGESIZE);
  return pages * static_cast<std::size_t>(page > 0 ? page : 4096);
}

// Per-thread state of this library: touching one of them allocates them all
// for the thread (in a module loaded at run time they are allocated on first
// use).
thread_local bool thread_ready = false;

// Readies each thread as it joins the pool's arena, before it runs any of
// the pool's work.
class Readier final : public tbb::task_scheduler_observer {
 public:
  explicit Readier(tbb::task_arena& arena) : tbb::task_scheduler_observer(arena) { observe(true); }
  ~Readier() override { observe(false); }
  void on_scheduler_entry(bool) override { ready_thread_for_failures(); }
};

}  // namespace

std::size_t address_space_room() noexcept {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  const std::size_t used = mapped_bytes();
  const auto cap = static_cast<std::size_t>(limit.rlim_cur);
  return used >= cap ? 0 : cap - used;
}

std::size_t affordable_threads(std::size_t wanted) noexcept {
  wanted = std::max<std::size_t>(wanted, 1);
  const std::size_t room = address_space_room();
  if (room == SIZE_MAX) return wanted;
  return std::min(wanted, 1 + room / kRoomPerThread);
}

void ready_thread_for_failures() noexcept {
  if (thread_ready) return;
  // The runtime's exception state of this thread. The call is declared free
  // of side effects, so its result is handed to an empty statement the
  // compiler must keep, or the call would be dropped.
  void* globals = abi::__cxa_get_globals();
  asm volatile("" : : "r"(globals));
  thread_ready = true;
}

struct WorkerPool::State {
  explicit State(int threads) : arena(threads), readier(arena) {}
  tbb::task_arena arena;
  Readier readier;
};

WorkerPool::WorkerPool(std::size_t max_threads) {
  const auto machine = static_cast<std::size_t>(std::max(1, tbb::info::default_concurrency()));
  threads_ = affordable_threads(max_threads ? max_threads : machine);
  // Without a limit on the address space, a pool of the machine's threads
  // is the one the process has anyway: the work runs where it is called,
  // at no cost (a calculation with nothing to do stays almost free).
  if (max_threads == 0 && address_space_room() == SIZE_MAX) return;
  state_ = std::make_unique<State>(static_cast<int>(threads_));
}

WorkerPool::~WorkerPool() = default;

void WorkerPool::run_erased(Erased work) {
  ready_thread_for_failures();
  if (!state_) {
    work.call(work.target);
    return;
  }
  state_->arena.execute([&] { work.call(work.target); });
}

}  // namespace tabvell
