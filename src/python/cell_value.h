// The Python CellValue class: an immutable copy of one core cell value with
// kind tests, typed accessors, a conversion to a plain Python value and the
// text forms of str() and repr().
#pragma once

#include "core/cell_value.h"
#include "python/binding/class_registry.h"

namespace tabvell::py {

struct CellValueObject {
  core::CellValue value;
};

PyResult<OwnedRef> cell_value_to_py(core::CellValue value);

}  // namespace tabvell::py

TABVELL_PY_DECLARE_CLASS(tabvell::py::CellValueObject)
