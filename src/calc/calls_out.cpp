#include "calc/calls_out.h"

#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tabvell::calc {
namespace {

// The watch kept on a level's calls out before the pool's other threads
// join them: they join when the calls made during one watch are fewer than
// kCallsPerWatch for each thread making them (calls of 20 us and more).
constexpr auto kCallWatch = std::chrono::milliseconds(1);
constexpr std::size_t kCallsPerWatch = 50;

}  // namespace

void LevelBlocks::cut(std::span<const std::uint32_t> level, std::size_t run,
                      const std::vector<std::uint8_t>* calls_out) {
  ends.clear();
  calls.clear();
  plain.clear();
  const std::size_t n = level.size();
  std::size_t begin = 0;  // where the current run began
  auto close = [&](std::size_t end, std::vector<std::size_t>& kind) {
    kind.push_back(ends.size());
    ends.push_back(end);
    begin = end;
  };
  if (!calls_out) {
    for (std::size_t end = run; end < n; end += run) close(end, plain);
    if (begin < n) close(n, plain);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t f = level[i];
    if (f < calls_out->size() && (*calls_out)[f]) {
      if (i > begin) close(i, plain);
      close(i + 1, calls);
    } else if (i + 1 - begin == run) {
      close(i + 1, plain);
    }
  }
  if (begin < n) close(n, plain);
}

void make_calls(std::size_t count, const std::function<void(std::size_t)>& call) {
  if (count == 0) return;
  const auto pool = static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
  const std::size_t helpers = std::min(pool, count) - 1;
  std::atomic<std::size_t> next{0}, done{0}, callers{1};
  std::mutex mutex;
  std::condition_variable finish;
  bool finished = false;  // under `mutex`: the calling thread found no call left
  auto call_all = [&] {
    try {
      for (std::size_t i; (i = next.fetch_add(1)) < count;) {
        call(i);
        done.fetch_add(1);
      }
    } catch (...) {
      // No call is started after one failed this way (out of memory, say):
      // the others end theirs and the failure goes up.
      next.store(count);
      throw;
    }
  };
  auto join = [&] {
    callers.fetch_add(1);
    call_all();
  };
  tbb::task_group group;
  if (helpers > 0) {
    group.run([&] {
      {
        std::unique_lock lock(mutex);
        std::size_t seen = done.load();
        for (;;) {
          if (finish.wait_for(lock, kCallWatch, [&] { return finished; })) return;
          const std::size_t now = done.load();
          if (now - seen < callers.load() * kCallsPerWatch) break;
          seen = now;
        }
      }
      for (std::size_t h = 1; h < helpers; ++h) group.run(join);
      join();
    });
  }
  auto finish_calls = [&] {
    {
      std::lock_guard lock(mutex);
      finished = true;
    }
    finish.notify_all();
  };
  try {
    call_all();
  } catch (...) {
    finish_calls();
    group.wait();
    throw;
  }
  finish_calls();
  group.wait();
}

}  // namespace tabvell::calc
