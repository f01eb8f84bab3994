// Interpreter-lock bookkeeping. Every entry from Python marks the calling
// thread as holding the interpreter lock for the length of the call; code
// that may run on other threads (calculation callbacks) takes the lock with
// AcquiredGil. Lock order is always: interpreter lock, then workbook lock.
#pragma once

#include <Python.h>

namespace tabvell::py {

// Marks the interpreter lock as held by this thread while the scope lasts;
// the caller must already hold it (an entry called by the interpreter).
class GilScope {
 public:
  GilScope() noexcept : depth_(this_thread_gil_depth()) { ++depth_; }
  ~GilScope() { --depth_; }
  GilScope(const GilScope&) = delete;
  GilScope& operator=(const GilScope&) = delete;

 private:
  // The thread's count, found once per scope (a thread-local of a loaded
  // module costs a call into the loader on each access).
  static int& this_thread_gil_depth() noexcept;
  int& depth_;
};

// Takes the interpreter lock on any thread and marks it held.
class AcquiredGil {
 public:
  AcquiredGil() noexcept : state_(PyGILState_Ensure()) {}
  ~AcquiredGil() { PyGILState_Release(state_); }
  AcquiredGil(const AcquiredGil&) = delete;
  AcquiredGil& operator=(const AcquiredGil&) = delete;

 private:
  PyGILState_STATE state_;
  GilScope scope_;
};

// Releases the interpreter lock this thread holds for the scope (long C++
// work, or a wait that must not block other Python threads) and takes it
// back at the end, also when a fault unwinds through the scope.
class ReleasedGil {
 public:
  ReleasedGil() noexcept;
  ~ReleasedGil();
  ReleasedGil(const ReleasedGil&) = delete;
  ReleasedGil& operator=(const ReleasedGil&) = delete;

 private:
  PyThreadState* state_;
  int saved_depth_;
};

// True while this thread is inside an entry from Python or holds AcquiredGil
// (and not inside a ReleasedGil scope).
bool gil_held_by_this_thread() noexcept;

}  // namespace tabvell::py
