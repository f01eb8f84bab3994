// SharedWorkbook: the core workbook behind one reader-writer lock, jointly
// owned (std::shared_ptr) by a Python Workbook and every Worksheet handle
// made from it. Queries take the read side, changes the write side.
//
// Rules that keep the module free of deadlocks:
// - An entry holds the interpreter lock when it asks for the workbook lock.
//   It only tries the lock; on contention it releases the interpreter lock
//   while it waits (the holder may be a calculation running without it).
// - A thread never takes the lock of a workbook it is already using: a
//   calculation callback (or any Python code run while this thread holds
//   the lock) that re-enters the same workbook gets a RuntimeError.
// - A thread that keeps a workbook busy (a calculation callback) and would
//   wait for another workbook whose holder is, directly or through others,
//   waiting for the first gets a RuntimeError instead of waiting forever.
// - A fault (C++ exception) unwinding out of a write section poisons the
//   workbook for good: every later access fails with a RuntimeError.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/workbook.h"
#include "python/binding/py_error.h"
#include "python/workbook_lock.h"

namespace tabvell::py {

inline constexpr const char* kPoisonedLockText = "poisoned lock: another task failed inside";
inline constexpr const char* kReentryText =
    "workbook is in use by this thread: a calculation callback or a conversion cannot call back into "
    "the workbook that is running it";
inline constexpr const char* kEndlessWaitText =
    "workbook is held by another calculation that is waiting for a workbook this thread keeps busy: "
    "waiting for it would never end";
inline constexpr const char* kStaleWorksheetText = "Worksheet no longer exists";

class SharedWorkbook;
// The workbooks one thread is using (see shared_workbook.cpp).
using BusyList = std::vector<const SharedWorkbook*>;
// Takes a workbook off a thread's list: the last entry that names it (a
// lock guard's own entry, most often the last of all).
inline void unmark_busy(BusyList& busy, const SharedWorkbook* workbook) {
  if (!busy.empty() && busy.back() == workbook) {
    busy.pop_back();
    return;
  }
  auto it = std::find(busy.rbegin(), busy.rend(), workbook);
  if (it != busy.rend()) busy.erase(std::next(it).base());
}
class ReadAccess;
class WriteAccess;
using SharedWorkbookPtr = std::shared_ptr<SharedWorkbook>;

class SharedWorkbook {
 public:
  explicit SharedWorkbook(core::Workbook workbook);
  SharedWorkbook(const SharedWorkbook&) = delete;
  SharedWorkbook& operator=(const SharedWorkbook&) = delete;

  static std::shared_ptr<SharedWorkbook> make(core::Workbook workbook) {
    return std::make_shared<SharedWorkbook>(std::move(workbook));
  }

  bool poisoned() const { return poisoned_.load(std::memory_order_acquire); }

 private:
  friend class ReadAccess;
  friend class WriteAccess;
  friend class CallbackScope;
  friend PyResult<ReadAccess> read_access(const SharedWorkbookPtr& owner);
  friend PyResult<WriteAccess> write_access(const SharedWorkbookPtr& owner);
  friend PyResult<ReadAccess> read_access_waiting(SharedWorkbook* workbook, BusyList& busy);
  friend PyResult<WriteAccess> write_access_waiting(SharedWorkbook* workbook, BusyList& busy);
  friend PyError poisoned_write_lock_error(WriteAccess guard, bool fault_in_flight);

  WorkbookLock mutex_;
  std::atomic<bool> poisoned_{false};
  core::Workbook workbook_;
};

// The read side, held for the guard's lifetime.
class ReadAccess {
 public:
  ReadAccess(ReadAccess&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), busy_(other.busy_) {}
  ReadAccess(const ReadAccess&) = delete;
  ReadAccess& operator=(const ReadAccess&) = delete;
  ReadAccess& operator=(ReadAccess&&) = delete;
  ~ReadAccess() { release(); }

  const core::Workbook& workbook() const { return owner_->workbook_; }
  const SharedWorkbook& shared() const { return *owner_; }
  // Gives the lock back early; the guard is empty afterwards.
  void release() {
    if (owner_ == nullptr) return;
    unmark_busy(*busy_, owner_);
    owner_->mutex_.unlock_shared();
    owner_ = nullptr;
  }

 private:
  friend PyResult<ReadAccess> read_access(const SharedWorkbookPtr& owner);
  friend PyResult<ReadAccess> read_access_waiting(SharedWorkbook* workbook, BusyList& busy);
  ReadAccess(SharedWorkbook* owner, BusyList* busy) : owner_(owner), busy_(busy) {}
  SharedWorkbook* owner_;
  BusyList* busy_;  // this thread's list, found once
};

// The write side, held for the guard's lifetime.
class WriteAccess {
 public:
  WriteAccess(WriteAccess&& other) noexcept
      : owner_(std::exchange(other.owner_, nullptr)),
        busy_(other.busy_),
        uncaught_at_entry_(other.uncaught_at_entry_) {}
  WriteAccess(const WriteAccess&) = delete;
  WriteAccess& operator=(const WriteAccess&) = delete;
  WriteAccess& operator=(WriteAccess&&) = delete;
  ~WriteAccess() {
    if (owner_ == nullptr) return;
    // A fault is unwinding out of the change: what it left is unknown.
    if (std::uncaught_exceptions() > uncaught_at_entry_) owner_->poisoned_.store(true, std::memory_order_release);
    release();
  }

  core::Workbook& workbook() const { return owner_->workbook_; }
  SharedWorkbook& shared() const { return *owner_; }
  void release() {
    if (owner_ == nullptr) return;
    unmark_busy(*busy_, owner_);
    owner_->mutex_.unlock();
    owner_ = nullptr;
  }

 private:
  friend PyResult<WriteAccess> write_access(const SharedWorkbookPtr& owner);
  friend PyResult<WriteAccess> write_access_waiting(SharedWorkbook* workbook, BusyList& busy);
  WriteAccess(SharedWorkbook* owner, BusyList* busy)
      : owner_(owner), busy_(busy), uncaught_at_entry_(std::uncaught_exceptions()) {}
  SharedWorkbook* owner_;
  BusyList* busy_;  // this thread's list, found once
  int uncaught_at_entry_;
};

// The poisoned-lock RuntimeError; the guard that came with the poisoned
// lock is released (the write variant marks the lock poisoned again when a
// fault is in flight).
PyError poisoned_read_lock_error(ReadAccess guard);
PyError poisoned_write_lock_error(WriteAccess guard, bool fault_in_flight);

// The calling thread's list of the workbooks it is using.
BusyList& this_thread_busy_list() noexcept;
// The general paths of read_access and write_access below: the re-entry
// check, and a wait when the lock is held.
PyResult<ReadAccess> read_access_waiting(SharedWorkbook* workbook, BusyList& busy);
PyResult<WriteAccess> write_access_waiting(SharedWorkbook* workbook, BusyList& busy);

// Take one side of the lock (interpreter lock held by the caller). Fails
// with the re-entry RuntimeError, the endless-wait RuntimeError or the
// poisoned-lock RuntimeError. Every call from Python takes the lock once,
// most often on a thread using no other workbook and with nobody else
// holding it: that case is taken in line.
inline PyResult<ReadAccess> read_access(const SharedWorkbookPtr& owner) {
  SharedWorkbook* w = owner.get();
  BusyList& busy = this_thread_busy_list();
  if (busy.capacity() == 0) busy.reserve(4);  // so that no allocation can fail while the lock is held
  if (!busy.empty() || !w->mutex_.try_lock_shared()) return read_access_waiting(w, busy);
  busy.push_back(w);
  ReadAccess access(w, &busy);
  if (w->poisoned()) [[unlikely]] return ::tabvell::Err(poisoned_read_lock_error(std::move(access)));
  return access;
}
inline PyResult<WriteAccess> write_access(const SharedWorkbookPtr& owner) {
  SharedWorkbook* w = owner.get();
  BusyList& busy = this_thread_busy_list();
  if (busy.capacity() == 0) busy.reserve(4);  // so that no allocation can fail while the lock is held
  if (!busy.empty() || !w->mutex_.try_lock()) return write_access_waiting(w, busy);
  busy.push_back(w);
  WriteAccess access(w, &busy);
  if (w->poisoned()) [[unlikely]] return ::tabvell::Err(poisoned_write_lock_error(std::move(access), false));
  return access;
}

// Marks the workbook as in use by this thread while a calculation callback
// runs Python code on it, so that the code cannot re-enter the workbook.
class CallbackScope {
 public:
  explicit CallbackScope(const SharedWorkbook* workbook);
  ~CallbackScope();
  CallbackScope(const CallbackScope&) = delete;
  CallbackScope& operator=(const CallbackScope&) = delete;

 private:
  const SharedWorkbook* workbook_;
};

}  // namespace tabvell::py
