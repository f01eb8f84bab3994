// Protection value classes (SheetProtection, WorkbookProtection,
// ProtectedRange) and the conversions of protection inputs: None, a value
// object or a dictionary with the same keys. Passwords become the legacy
// 16-bit hash at once; no clear text is kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/sheet_protection.h"
#include "python/values/value_class.h"

namespace tabvell::py {

PyResult<std::optional<core::SheetProtection>> sheet_protection_from_py(PyObject* value);
PyResult<std::optional<core::WorkbookProtection>> workbook_protection_from_py(PyObject* value);
PyResult<std::vector<core::ProtectedRange>> protected_ranges_from_py(PyObject* value);
PyResult<core::ProtectedRange> protected_range_from_py(PyObject* value);

}  // namespace tabvell::py

// The core records themselves, registered as Python classes.
TABVELL_PY_DECLARE_RECORD(tabvell::core::SheetProtection)
TABVELL_PY_DECLARE_RECORD(tabvell::core::WorkbookProtection)
TABVELL_PY_DECLARE_RECORD(tabvell::core::ProtectedRange)
