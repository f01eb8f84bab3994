#include "python/shared_workbook.h"

#include <Python.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <utility>

#include "python/binding/gil.h"
#include "python/errors.h"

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

// Waits between workbooks. A thread that keeps workbooks busy (holds their
// lock, or runs a callback of the calculation that holds it) and must wait
// for another workbook records, for the length of the wait, an edge from
// each workbook it keeps busy to the one it waits for. Those are the only
// waits that can close a circle: a thread that keeps nothing busy blocks
// nobody. A wait whose target already leads back, edge by edge, to a
// workbook the waiting thread keeps busy would never end (two calculations
// whose callbacks each read the other's workbook): it is refused instead.
// Checking and recording happen under one mutex, so of two waits that would
// close a circle the later one sees the earlier.
class WaitGraph {
 public:
  // Records the wait, or returns false when it would never end.
  bool begin_wait(const BusyList& busy, const SharedWorkbook* target) {
    std::lock_guard lock(mutex_);
    if (leads_back(target, busy)) return false;
    for (const SharedWorkbook* from : busy) edges_.push_back({from, target});
    return true;
  }

  void end_wait(const BusyList& busy, const SharedWorkbook* target) {
    std::lock_guard lock(mutex_);
    for (const SharedWorkbook* from : busy) {
      auto it = std::find(edges_.begin(), edges_.end(), Edge{from, target});
      if (it != edges_.end()) edges_.erase(it);
    }
  }

 private:
  using Edge = std::pair<const SharedWorkbook*, const SharedWorkbook*>;

  // Whether some workbook of `busy` is reachable from `start`. The graph holds
  // a few edges per waiting thread, so a plain search is enough.
  bool leads_back(const SharedWorkbook* start, const BusyList& busy) const {
    std::vector<const SharedWorkbook*> seen{start};
    for (std::size_t next = 0; next < seen.size(); ++next) {
      const SharedWorkbook* at = seen[next];
      if (busy_in(busy, at)) return true;
      for (const Edge& edge : edges_) {
        if (edge.first == at && std::find(seen.begin(), seen.end(), edge.second) == seen.end()) {
          seen.push_back(edge.second);
        }
      }
    }
    return false;
  }

  std::mutex mutex_;
  std::vector<Edge> edges_;
};

WaitGraph& wait_graph() {
  static WaitGraph graph;
  return graph;
}

// Takes a lock without ever blocking while holding the interpreter lock: a
// try first, then a blocking wait with the interpreter lock released (the
// holder may be a calculation whose callbacks need the interpreter lock).
// Returns false, without the lock, when the wait would never end.
template <class TryLock, class Lock>
bool lock_releasing_gil(const BusyList& busy, const SharedWorkbook* target, TryLock try_lock, Lock lock) {
  if (try_lock()) return true;
  if (busy.empty()) {
    ReleasedGil released;
    lock();
    return true;
  }
  if (!wait_graph().begin_wait(busy, target)) return false;
  {
    ReleasedGil released;
    lock();
  }
  wait_graph().end_wait(busy, target);
  return true;
}

PyError endless_wait_error() { return py_error(Failure::kLock, kEndlessWaitText); }

}  // namespace

SharedWorkbook::SharedWorkbook(core::Workbook workbook) : workbook_(std::move(workbook)) {}

// --- read side ----------------------------------------------------------------

BusyList& this_thread_busy_list() noexcept { return busy_workbooks; }

PyResult<ReadAccess> read_access_waiting(SharedWorkbook* w, BusyList& busy) {
  if (busy_in(busy, w)) return Err(py_error(Failure::kLock, kReentryText));
  if (!lock_releasing_gil(busy, w, [w] { return w->mutex_.try_lock_shared(); }, [w] { w->mutex_.lock_shared(); })) {
    return Err(endless_wait_error());
  }
  busy.push_back(w);
  ReadAccess access(w, &busy);
  if (w->poisoned()) return Err(poisoned_read_lock_error(std::move(access)));
  return access;
}

PyError poisoned_read_lock_error(ReadAccess guard) {
  guard.release();
  return py_error(Failure::kLock, kPoisonedLockText);
}

// --- write side ---------------------------------------------------------------

PyResult<WriteAccess> write_access_waiting(SharedWorkbook* w, BusyList& busy) {
  if (busy_in(busy, w)) return Err(py_error(Failure::kLock, kReentryText));
  if (!lock_releasing_gil(busy, w, [w] { return w->mutex_.try_lock(); }, [w] { w->mutex_.lock(); })) {
    return Err(endless_wait_error());
  }
  busy.push_back(w);
  WriteAccess access(w, &busy);
  if (w->poisoned()) return Err(poisoned_write_lock_error(std::move(access), false));
  return access;
}

PyError poisoned_write_lock_error(WriteAccess guard, bool fault_in_flight) {
  if (fault_in_flight) guard.shared().poisoned_.store(true, std::memory_order_release);
  guard.release();
  return py_error(Failure::kLock, kPoisonedLockText);
}

// --- callbacks ----------------------------------------------------------------

CallbackScope::CallbackScope(const SharedWorkbook* workbook) : workbook_(workbook) {
  busy_workbooks.push_back(workbook_);
}
CallbackScope::~CallbackScope() { unmark_busy(busy_workbooks, workbook_); }

}  // namespace tabvell::py
