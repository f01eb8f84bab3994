// WorkbookLock: the reader-writer lock of one shared workbook. Every call
// from Python takes it once, most often without anyone else wanting it, so
// taking and giving it back uncontended is one atomic operation each, inline
// (a library reader-writer lock costs two calls and several atomic operations
// per call, which a loop of a million set_cell calls pays in full). Waiting
// sleeps on the lock word.
//
// Writers are preferred: once a writer waits, readers that come after it
// wait behind it, so that a stream of overlapping readers (saves, queries on
// other threads) cannot keep a change out for as long as it lasts. A thread
// never asks for a workbook it already holds (the shared workbook refuses
// such a re-entry), so a reader never waits for a writer that waits for it.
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
    std::uint64_t expected = 0;
    return state_.compare_exchange_strong(expected, kWriter, std::memory_order_acquire, std::memory_order_relaxed);
  }
  // Fails while a writer holds the lock or waits for it.
  bool try_lock_shared() noexcept {
    std::uint64_t s = state_.load(std::memory_order_relaxed);
    while ((s & (kWriter | kWaitingMask)) == 0) {
      if (state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed)) return true;
    }
    return false;
  }
  void lock() noexcept {
    if (try_lock()) return;
    // Counted in the lock word before the first look at it: from here on
    // no new reader comes in, so the readers inside leave.
    std::uint64_t s = state_.fetch_add(kWaitingWriter, std::memory_order_seq_cst) + kWaitingWriter;
    for (;;) {
      if ((s & (kWriter | kReaderMask)) == 0) {
        if (state_.compare_exchange_weak(s, s - kWaitingWriter + kWriter, std::memory_order_acquire,
                                         std::memory_order_relaxed)) {
          return;
        }
        continue;
      }
      wait_while([](std::uint64_t v) { return (v & (kWriter | kReaderMask)) != 0; });
      s = state_.load(std::memory_order_relaxed);
    }
  }
  void lock_shared() noexcept {
    while (!try_lock_shared()) wait_while([](std::uint64_t v) { return (v & (kWriter | kWaitingMask)) != 0; });
  }
  void unlock() noexcept {
    state_.fetch_sub(kWriter, std::memory_order_seq_cst);
    wake_waiters();
  }
  void unlock_shared() noexcept {
    if ((state_.fetch_sub(1, std::memory_order_seq_cst) & kReaderMask) == 1) wake_waiters();
  }

 private:
  // The lock word: a writer inside (the top bit), the writers waiting (the
  // 31 bits below it) and the readers inside (the low 32 bits). Waiting
  // writers are counted in the word itself, so that every change that can
  // let a waiter in changes the word it sleeps on: a writer that gets in
  // changes it, and its unlock, which changes it again, wakes the waiters.
  static constexpr std::uint64_t kWriter = std::uint64_t{1} << 63;
  static constexpr std::uint64_t kWaitingWriter = std::uint64_t{1} << 32;
  static constexpr std::uint64_t kWaitingMask = kWriter - kWaitingWriter;
  static constexpr std::uint64_t kReaderMask = kWaitingWriter - 1;

  // Sleeps until the word may have changed, unless it already allows the
  // caller in. The waiter count is raised before the word is read again,
  // and an unlock changes the word before it reads the count (both
  // sequentially consistent): either the waiter sees the new word, or the
  // unlock sees the waiter and wakes it. Should the word come back to the
  // value a waiter read (a writer in and out, and another waiting) before
  // it sleeps, the waiting writer's own unlock wakes it later.
  template <class Busy>
  void wait_while(Busy busy) noexcept {
    waiters_.fetch_add(1, std::memory_order_seq_cst);
    const std::uint64_t s = state_.load(std::memory_order_seq_cst);
    if (busy(s)) state_.wait(s, std::memory_order_seq_cst);
    waiters_.fetch_sub(1, std::memory_order_seq_cst);
  }
  void wake_waiters() noexcept {
    if (waiters_.load(std::memory_order_seq_cst) != 0) state_.notify_all();
  }

  std::atomic<std::uint64_t> state_{0};
  std::atomic<std::uint32_t> waiters_{0};
};

}  // namespace tabvell::py
