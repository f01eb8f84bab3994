#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <thread>

#include "base/stack_room.h"

namespace tabvell {
namespace {

constexpr std::size_t kReserve = 32 * 1024 * kStackFrameScale;

struct Probe {
  StackLimit limit{kReserve};
  std::size_t depth = 0;
  std::size_t room_at_stop = 0;
  std::size_t room_at_start = 0;
};

// Recurses with frames of about 1 KiB until the limit says no.
[[gnu::noinline]] std::size_t descend(Probe& p, std::size_t depth) {
  volatile char frame[1024];
  std::memset(const_cast<char*>(frame), static_cast<int>(depth), sizeof frame);
  if (!p.limit.has_room(TABVELL_STACK_POSITION())) {
    p.room_at_stop = stack_room();
    return depth;
  }
  return descend(p, depth + 1) + (frame[depth % sizeof frame] & 0);
}

void* run_probe(void* arg) {
  auto* p = static_cast<Probe*>(arg);
  p->room_at_start = stack_room();
  p->depth = descend(*p, 0);
  return nullptr;
}

// A recursion that asks before each step stops with the reserve still free,
// on whatever stack the thread has.
TEST(StackRoom, RecursionStopsWithTheReserveLeft) {
  for (std::size_t kib : {128, 512}) {
    const std::size_t size = kib * 1024 * kStackFrameScale;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, size);
    Probe p;
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, run_probe, &p), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_LE(p.room_at_start, size) << kib;
    EXPECT_GT(p.room_at_start, size / 2) << kib;
    EXPECT_GE(p.room_at_stop, kReserve - 4096) << kib;
    EXPECT_LT(p.room_at_stop, kReserve + 8192 * kStackFrameScale) << kib;
    // Most of the stack was used before stopping.
    EXPECT_GT(p.depth * 1024, (size - kReserve) / 2) << kib;
  }
}

// A frame outside the thread's own stack (a coroutine's stack, say) is not
// judged by the thread's bounds.
TEST(StackRoom, FramesOutsideTheThreadsStackPass) {
  StackLimit limit(kReserve);
  static char elsewhere[64];
  EXPECT_TRUE(limit.has_room(TABVELL_STACK_POSITION()));
  EXPECT_TRUE(limit.has_room(reinterpret_cast<std::uintptr_t>(elsewhere)));
  const StackBounds b = current_stack_bounds();
  ASSERT_NE(b.high, 0u);
  EXPECT_FALSE(limit.has_room(b.low + kReserve / 2));
}

#if defined(__linux__) && defined(__GLIBC__)
// On the process's first thread (the one tests run on) the bounds are worked
// out without the system library, which reads /proc/self/maps for that
// thread: they must be the ones it gives, under each stack limit.
TEST(StackRoom, FirstThreadsBoundsAreTheSystemLibrarys) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_STACK, &saved), 0);
  for (const rlim_t mib : {rlim_t{0}, rlim_t{4}, rlim_t{64}, rlim_t{1024}}) {
    rlimit limit = saved;
    if (mib != 0) limit.rlim_cur = mib << 20;
    if (limit.rlim_cur > saved.rlim_max || setrlimit(RLIMIT_STACK, &limit) != 0) continue;
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    void* addr = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(pthread_attr_getstack(&attr, &addr, &size), 0);
    pthread_attr_destroy(&attr);
    const StackBounds b = current_stack_bounds();
    EXPECT_EQ(b.low, reinterpret_cast<std::uintptr_t>(addr)) << mib;
    EXPECT_EQ(b.high, reinterpret_cast<std::uintptr_t>(addr) + size) << mib;
  }
  ASSERT_EQ(setrlimit(RLIMIT_STACK, &saved), 0);
}

// A child forked from another thread is a process whose only thread runs on
// that thread's stack: its bounds are that stack's, not the program's.
TEST(StackRoom, ChildForkedFromAThreadHasThatThreadsBounds) {
  int status = -1;
  std::thread parent([&] {
    const pid_t child = fork();
    if (child == 0) {
      pthread_attr_t attr;
      void* addr = nullptr;
      std::size_t size = 0;
      if (pthread_getattr_np(pthread_self(), &attr) != 0 || pthread_attr_getstack(&attr, &addr, &size) != 0) _exit(2);
      const StackBounds b = current_stack_bounds();
      const auto here = reinterpret_cast<std::uintptr_t>(&attr);
      _exit(b.low == reinterpret_cast<std::uintptr_t>(addr) && b.high == b.low + size && here > b.low && here < b.high
                ? 0
                : 1);
    }
    if (child > 0) waitpid(child, &status, 0);
  });
  parent.join();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

}  // namespace
}  // namespace tabvell
