// The worker threads of the library's parallel passes (loading, saving,
// calculating), started only where the process has room for them.
//
// A thread costs address space: a stack, and an arena of the C library's
// allocator. Under an address-space limit (RLIMIT_AS) a thread the system
// cannot start ends the process inside the thread library, and a thread that
// meets its first C++ exception when memory has run out is ended by the
// system's loader (the runtime's per-thread exception state is allocated on
// the first throw). So threads are only asked for while the limit leaves room
// for them, and every thread that runs the library's work is readied first:
// running out of memory on any of them is then an exception the caller sees.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace tabvell {

// Bytes of address space the process may still map under its soft
// RLIMIT_AS; SIZE_MAX when it has no limit (or the system does not tell).
std::size_t address_space_room() noexcept;

// How many threads a pass may run on, the caller's among them: `wanted`, or
// fewer (at least 1) when the address-space limit leaves no room for more.
std::size_t affordable_threads(std::size_t wanted) noexcept;

// Allocates what the calling thread needs to raise an exception, so that
// raising std::bad_alloc when memory has run out does not end the process.
// Cheap once done on a thread; call it where a thread starts work.
void ready_thread_for_failures() noexcept;

// A pool of worker threads for one call: its parallel passes run in it and
// use at most the threads the process has room for (the machine's, or
// `max_threads` when given; fewer under an address-space limit). Each worker
// is readied as it joins. Without an address-space limit a pool of the
// machine's threads is the process's own, and costs nothing.
class WorkerPool {
 public:
  explicit WorkerPool(std::size_t max_threads = 0);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  std::size_t threads() const noexcept { return threads_; }

  // Runs `work` on the calling thread inside the pool (its parallel passes
  // spread over the pool's threads) and returns what it returns; an
  // exception it throws reaches the caller.
  template <class Work>
  decltype(auto) run(Work&& work) {
    using Out = decltype(std::forward<Work>(work)());
    if constexpr (std::is_void_v<Out>) {
      run_erased([&] { std::forward<Work>(work)(); });
    } else {
      std::optional<Out> out;
      run_erased([&] { out.emplace(std::forward<Work>(work)()); });
      return Out(std::move(*out));
    }
  }

 private:
  // The work, type-erased: the pool's machinery stays out of this header.
  struct Erased {
    void* target;
    void (*call)(void*);
  };
  template <class F>
  void run_erased(F&& f) {
    run_erased(Erased{&f, [](void* p) { (*static_cast<std::remove_reference_t<F>*>(p))(); }});
  }
  void run_erased(Erased work);

  struct State;
  std::unique_ptr<State> state_;
  std::size_t threads_ = 1;
};

}  // namespace tabvell
