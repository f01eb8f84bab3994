// WorkbookLock: the reader-writer lock of one shared workbook. Every call
// from Python takes it once, most often without anyone else wanting it, so
// taking and giving it back uncontended is one atomic operation each, inline
// (a library reader-writer lock costs two calls and several atomic operations
// per call, which a loop of a million set_cell calls pays in full). Waiting
// sleeps on the lock word. Readers are preferred, as with the platform's
// default reader-writer lock.
#pragma once

#include <atomic>
#include <cstdint>

namespace tabvell::py {

class WorkbookLock {
 public:
  WorkbookLock() = default;
  WorkbookLock(const WorkbookLock&) = delete;
  WorkbookLock& operator=(const WorkbookLock&) = delete;

  bool try_lock() noexcept {
    std::uint32_t expected = 0;
    return state_.compare_exchange_strong(expected, kWriter, std::memory_order_acquire, std::memory_order_relaxed);
  }
  bool try_lock_shared() noexcept {
    std::uint32_t s = state_.load(std::memory_order_relaxed);
    while ((s & kWriter) == 0) {
      if (state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed)) return true;
    }
    return false;
  }
  void lock() noexcept {
    while (!try_lock()) wait_while([](std::uint32_t s) { return s != 0; });
  }
  void lock_shared() noexcept {
    while (!try_lock_shared()) wait_while([](std::uint32_t s) { return (s & kWriter) != 0; });
  }
  void unlock() noexcept {
    state_.store(0, std::memory_order_seq_cst);
    wake_waiters();
  }
  void unlock_shared() noexcept {
    if (state_.fetch_sub(1, std::memory_order_seq_cst) == 1) wake_waiters();
  }

 private:
  static constexpr std::uint32_t kWriter = 0x80000000u;

  // Sleeps until the state may have changed, unless it already allows the
  // caller in. The waiter count is raised before the state is read again,
  // and an unlock stores the state before it reads the count (both
  // sequentially consistent): either the waiter sees the new state, or the
  // unlock sees the waiter and wakes it.
  template <class Busy>
  void wait_while(Busy busy) noexcept {
    waiters_.fetch_add(1, std::memory_order_seq_cst);
    const std::uint32_t s = state_.load(std::memory_order_seq_cst);
    if (busy(s)) state_.wait(s, std::memory_order_seq_cst);
    waiters_.fetch_sub(1, std::memory_order_seq_cst);
  }
  void wake_waiters() noexcept {
    if (waiters_.load(std::memory_order_seq_cst) != 0) state_.notify_all();
  }

  std::atomic<std::uint32_t> state_{0};  // kWriter, or the number of readers
  std::atomic<std::uint32_t> waiters_{0};
};

}  // namespace tabvell::py
