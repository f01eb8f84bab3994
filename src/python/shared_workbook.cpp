#include "python/shared_workbook.h"

#include <Python.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "python/binding/gil.h"

namespace tabvell::py {
namespace {

// The workbooks this thread is using: those whose lock it holds and the one
// whose calculation callback it is running. Short (one or two entries). A
// thread-local of a loaded module costs a call into the loader on each
// access, so a lock holder finds the list once and keeps it.
thread_local BusyList busy_workbooks;

bool busy_in(const BusyList& busy, const SharedWorkbook* workbook) {
  return std::find(busy.begin(), busy.end(), workbook) != busy.end();
}
void unmark_busy(BusyList& busy, const SharedWorkbook* workbook) {
  auto it = std::find(busy.rbegin(), busy.rend(), workbook);
  if (it != busy.rend()) busy.erase(std::next(it).base());
}

// Takes a lock without ever blocking while holding the interpreter lock: a
// try first, then a blocking wait with the interpreter lock released (the
// holder may be a calculation whose callbacks need the interpreter lock).
template <class TryLock, class Lock>
void lock_releasing_gil(TryLock try_lock, Lock lock) {
  if (try_lock()) return;
  ReleasedGil released;
  lock();
}

}  // namespace

SharedWorkbook::SharedWorkbook(core::Workbook workbook) : workbook_(std::move(workbook)) {}

// --- read side ----------------------------------------------------------------

ReadAccess::ReadAccess(ReadAccess&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), busy_(other.busy_) {}
ReadAccess::~ReadAccess() { release(); }

void ReadAccess::release() {
  if (owner_ == nullptr) return;
  unmark_busy(*busy_, owner_);
  owner_->mutex_.unlock_shared();
  owner_ = nullptr;
}

PyResult<ReadAccess> read_access(const SharedWorkbookPtr& owner) {
  SharedWorkbook* w = owner.get();
  BusyList& busy = busy_workbooks;
  if (busy_in(busy, w)) return Err(PyError::constant(ErrorKind::kRuntimeError, kReentryText));
  lock_releasing_gil([w] { return w->mutex_.try_lock_shared(); }, [w] { w->mutex_.lock_shared(); });
  busy.push_back(w);
  ReadAccess access(w, &busy);
  if (w->poisoned()) return Err(poisoned_read_lock_error(std::move(access)));
  return access;
}

PyError poisoned_read_lock_error(ReadAccess guard) {
  guard.release();
  return PyError::constant(ErrorKind::kRuntimeError, kPoisonedLockText);
}

// --- write side ---------------------------------------------------------------

WriteAccess::WriteAccess(SharedWorkbook* owner, BusyList* busy)
    : owner_(owner), busy_(busy), uncaught_at_entry_(std::uncaught_exceptions()) {}

WriteAccess::WriteAccess(WriteAccess&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), busy_(other.busy_), uncaught_at_entry_(other.uncaught_at_entry_) {}

WriteAccess::~WriteAccess() {
  if (owner_ != nullptr && std::uncaught_exceptions() > uncaught_at_entry_) {
    // A fault is unwinding out of the change: what it left is unknown.
    owner_->poisoned_.store(true, std::memory_order_release);
  }
  release();
}

void WriteAccess::release() {
  if (owner_ == nullptr) return;
  unmark_busy(*busy_, owner_);
  owner_->mutex_.unlock();
  owner_ = nullptr;
}

PyResult<WriteAccess> write_access(const SharedWorkbookPtr& owner) {
  SharedWorkbook* w = owner.get();
  BusyList& busy = busy_workbooks;
  if (busy_in(busy, w)) return Err(PyError::constant(ErrorKind::kRuntimeError, kReentryText));
  lock_releasing_gil([w] { return w->mutex_.try_lock(); }, [w] { w->mutex_.lock(); });
  busy.push_back(w);
  WriteAccess access(w, &busy);
  if (w->poisoned()) return Err(poisoned_write_lock_error(std::move(access), false));
  return access;
}

PyError poisoned_write_lock_error(WriteAccess guard, bool fault_in_flight) {
  if (fault_in_flight) guard.shared().poisoned_.store(true, std::memory_order_release);
  guard.release();
  return PyError::constant(ErrorKind::kRuntimeError, kPoisonedLockText);
}

// --- callbacks ----------------------------------------------------------------

CallbackScope::CallbackScope(const SharedWorkbook* workbook) : workbook_(workbook) {
  busy_workbooks.push_back(workbook_);
}
CallbackScope::~CallbackScope() { unmark_busy(busy_workbooks, workbook_); }

}  // namespace tabvell::py
