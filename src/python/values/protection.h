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

// The core records themselves, registered as Python classes.
struct SheetProtectionValue : core::SheetProtection {
  using IsValueRecord = void;
};

struct WorkbookProtectionValue : core::WorkbookProtection {
  using IsValueRecord = void;
};

struct ProtectedRangeValue {
  using IsValueRecord = void;
  std::string name;
  std::vector<std::string> ranges;  // A1 texts
  std::optional<std::uint16_t> password_hash;
  std::optional<std::string> security_descriptor;
};

PyResult<std::optional<core::SheetProtection>> sheet_protection_from_py(PyObject* value);
PyResult<std::optional<core::WorkbookProtection>> workbook_protection_from_py(PyObject* value);
PyResult<std::vector<core::ProtectedRange>> protected_ranges_from_py(PyObject* value);
PyResult<core::ProtectedRange> protected_range_from_py(PyObject* value);
// The password step of the dictionary inputs: either a password (hashed)
// or a hash of at most 65535, not both.
PyResult<std::optional<std::uint16_t>> password_hash_input(const std::optional<std::string>& password,
                                                           const std::optional<std::uint32_t>& password_hash);

ProtectedRangeValue protected_ranges_to_py(const core::ProtectedRange& range);
SheetProtectionValue sheet_protection_to_py(const core::SheetProtection& protection);
WorkbookProtectionValue workbook_protection_to_py(const core::WorkbookProtection& protection);

}  // namespace tabvell::py

TABVELL_PY_DECLARE_CLASS(tabvell::py::SheetProtectionValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::WorkbookProtectionValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::ProtectedRangeValue)
