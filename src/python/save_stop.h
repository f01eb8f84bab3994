// Stopping a long save from Python. A save runs with the interpreter lock
// released, so a signal (Ctrl-C) only sets a flag the interpreter looks at
// once the save returns: a CSV text of gigabytes would be written to its
// end first. While a SaveStop lives, the writer asks between pieces (at most
// every few milliseconds) whether to go on: the interpreter lock is taken
// for a moment and the signal handlers run; when one raises (KeyboardInterrupt,
// or a SystemExit of the program's own handler), the write stops, its
// temporary file goes, and the save raises that exception.
#pragma once

#include <optional>

#include "python/binding/py_error.h"

namespace tabvell::py {

class SaveStop {
 public:
  // On the thread that saves, with the interpreter lock held.
  SaveStop();
  ~SaveStop();
  SaveStop(const SaveStop&) = delete;
  SaveStop& operator=(const SaveStop&) = delete;

  // After the save, with the interpreter lock held: the exception a signal
  // handler raised during it, if one did.
  PyResult<void> raised();

 private:
  static bool check();

  SaveStop* outer_;
  std::optional<PyError> raised_;
};

}  // namespace tabvell::py
