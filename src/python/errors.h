// How failures of the core model reach Python: a core error raised by a
// change of the workbook becomes a RuntimeError carrying its display text.
#pragma once

#include "core/error.h"
#include "python/binding/py_error.h"

namespace tabvell::py {

// RuntimeError whose text is the core error's display text, nothing added.
PyError core_error_to_runtime_error(const core::CoreError& error);
// ValueError with the core error's display text (bad input values).
PyError core_error_to_value_error(const core::CoreError& error);

}  // namespace tabvell::py
