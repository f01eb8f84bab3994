// The Python FormControl class (a form control as a drawing payload, built
// by its checked static constructors or read from a sheet) and
// FormControlInteractionResult (what a check-state change did).
#pragma once

#include <cstdint>

#include "core/drawing/form_control.h"
#include "python/values/value_class.h"

namespace tabvell::py {

struct FormControlValue {
  using IsValueRecord = void;
  core::FormControl control;
};

struct FormControlInteractionResultValue {
  using IsValueRecord = void;
  std::uint64_t controls_changed = 0;
  std::uint64_t linked_cells_changed = 0;
};

// A check state named "unchecked", "checked" or "mixed"; ValueError otherwise.
PyResult<core::CheckState> check_state_argument(PyObject* object);

}  // namespace tabvell::py

TABVELL_PY_DECLARE_CLASS(tabvell::py::FormControlValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::FormControlInteractionResultValue)
