#include "python/save_stop.h"

#include <Python.h>

#include "io/file_io.h"
#include "python/binding/gil.h"

namespace tabvell::py {
namespace {

thread_local SaveStop* current_save = nullptr;

}  // namespace

SaveStop::SaveStop() : outer_(current_save) {
  current_save = this;
  io::set_stop_check(&SaveStop::check);
}

SaveStop::~SaveStop() { current_save = outer_; }

bool SaveStop::check() {
  SaveStop* save = current_save;
  if (save == nullptr) return false;
  if (save->raised_) return true;  // stopped already
  AcquiredGil gil;
  // Handlers run on the main thread only; on any other this is a no-op.
  if (PyErr_CheckSignals() == 0) return false;
  save->raised_ = PyError::fetch();
  return true;
}

PyResult<void> SaveStop::raised() {
  if (raised_) return Err(std::move(*raised_));
  return {};
}

}  // namespace tabvell::py
