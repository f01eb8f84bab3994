/*
 * Counts, per thread, the nested scopes holding the interpreter lock; releasing it zeroes the
 * count until the lock is retaken.
 */
#include "python/binding/gil.h"

namespace tabvell::py {
namespace {
thread_local int gil_depth = 0;
}

int& GilScope::this_thread_gil_depth() noexcept { return gil_depth; }
bool gil_held_by_this_thread() noexcept { return gil_depth > 0; }

ReleasedGil::ReleasedGil() noexcept : saved_depth_(gil_depth) {
  gil_depth = 0;
  state_ = PyEval_SaveThread();
}

ReleasedGil::~ReleasedGil() {
  PyEval_RestoreThread(state_);
  // Only once the lock is back may the count claim it.
  gil_depth = saved_depth_;
}

}  // namespace tabvell::py
