// How failures of the core model reach Python: a core error raised by a
// change of the workbook becomes a RuntimeError carrying its display text.
#pragma once

#include <type_traits>
#include <utility>

#include "base/result.h"
#include "core/error.h"
#include "python/binding/py_error.h"

namespace tabvell::py {

// RuntimeError whose text is the core error's display text, nothing added.
PyError core_error_to_runtime_error(const core::CoreError& error);
// ValueError with the core error's display text (bad input values).
PyError core_error_to_value_error(const core::CoreError& error);

// A core result passed on as it is, its error becoming the RuntimeError above.
template <class T>
PyResult<T> or_runtime_error(Result<T, core::CoreError>&& result) {
  if (!result) return Err(core_error_to_runtime_error(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace tabvell::py
