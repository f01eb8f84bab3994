// What a save leaves out of its file, told to the caller as Python warnings.
// A writer that cannot put something into its format (rows or columns past
// the format's grid, drawings or controls it cannot hold, tables XLS has no
// form for) says so with a log record of warning level; those records reach
// Python's `logging`, which a script that set up no logging never shows. So
// a saver keeps what the save logs (a ThreadLogCapture around it: the
// writers log what their workers meet on the saving thread) and, once the
// file is written, hands the records on to the log as before and raises
// each kind of warning among them once as a UserWarning with its text.
#pragma once

#include <span>

#include "base/log.h"
#include "python/binding/py_error.h"

namespace tabvell::py {

// With the interpreter lock held, after the save and its capture: logs
// `records`, and when the save succeeded (`saved`) warns once per kind of
// warning among them. Fails only when a warning is made an error (a
// warnings filter of "error"), with that exception.
PyResult<void> tell_save_warnings(std::span<const MemoryLogSink::Entry> records, bool saved);

}  // namespace tabvell::py
