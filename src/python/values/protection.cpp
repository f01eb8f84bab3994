#include "python/values/protection.h"

#include "core/address.h"
#include "core/password_hash.h"

namespace tabvell::py {
namespace {

template <auto Member>
constexpr MethodItem sheet_field(const char* name) {
  return field<Member, SheetProtectionValue>(name);
}

template <auto Member>
constexpr MethodItem workbook_field(const char* name) {
  return field<Member, WorkbookProtectionValue>(name);
}

constexpr MethodItem kSheetProtectionItems[] = {
    sheet_field<&SheetProtectionValue::is_protected>("protected"),
    sheet_field<&SheetProtectionValue::password_hash>("password_hash"),
    sheet_field<&SheetProtectionValue::select_locked_cells>("select_locked_cells"),
    sheet_field<&SheetProtectionValue::select_unlocked_cells>("select_unlocked_cells"),
    sheet_field<&SheetProtectionValue::format_cells>("format_cells"),
    sheet_field<&SheetProtectionValue::format_columns>("format_columns"),
    sheet_field<&SheetProtectionValue::format_rows>("format_rows"),
    sheet_field<&SheetProtectionValue::insert_columns>("insert_columns"),
    sheet_field<&SheetProtectionValue::insert_rows>("insert_rows"),
    sheet_field<&SheetProtectionValue::insert_hyperlinks>("insert_hyperlinks"),
    sheet_field<&SheetProtectionValue::delete_columns>("delete_columns"),
    sheet_field<&SheetProtectionValue::delete_rows>("delete_rows"),
    sheet_field<&SheetProtectionValue::sort>("sort"),
    sheet_field<&SheetProtectionValue::auto_filter>("auto_filter"),
    sheet_field<&SheetProtectionValue::pivot_tables>("pivot_tables"),
};

constexpr MethodItem kWorkbookProtectionItems[] = {
    workbook_field<&WorkbookProtectionValue::structure>("structure"),
    workbook_field<&WorkbookProtectionValue::windows>("windows"),
    workbook_field<&WorkbookProtectionValue::password_hash>("password_hash"),
};

constexpr MethodItem kProtectedRangeItems[] = {
    field<&ProtectedRangeValue::name>("name"),
    field<&ProtectedRangeValue::ranges>("ranges"),
    field<&ProtectedRangeValue::password_hash>("password_hash"),
    field<&ProtectedRangeValue::security_descriptor>("security_descriptor"),
};

// A key of an input dictionary: absent when missing or None; a value of the
// wrong type fails with the binding layer's conversion error.
template <class T>
PyResult<std::optional<T>> key(PyObject* dict, const char* name, PyResult<T> (*convert)(PyObject*)) {
  return to_optional(PyDict_GetItemString(dict, name), convert);
}

PyResult<bool> flag(PyObject* dict, const char* name, bool fallback) {
  TABVELL_TRY(value, key(dict, name, &to_bool));
  return value.value_or(fallback);
}

// "password_hash", else "passwordHash".
PyResult<std::optional<std::uint32_t>> hash_key(PyObject* dict) {
  TABVELL_TRY(hash, key(dict, "password_hash", &to_u32));
  if (hash) return hash;
  return key(dict, "passwordHash", &to_u32);
}

PyResult<std::optional<std::uint16_t>> password_keys(PyObject* dict) {
  TABVELL_TRY(password, key(dict, "password", &to_string));
  TABVELL_TRY(hash, hash_key(dict));
  return password_hash_input(password, hash);
}

PyResult<std::vector<std::string>> str_list(PyObject* object) { return to_list(object, &to_string); }

PyResult<core::CellRange> parse_protected_range(const std::string& text) {
  auto range = core::parse_range_address(text);
  if (!range) {
    return Err(lazy_value_error("Invalid protected range '" + text + "': " + range.error().display()));
  }
  return *range;
}

}  // namespace

PyResult<std::optional<std::uint16_t>> password_hash_input(const std::optional<std::string>& password,
                                                           const std::optional<std::uint32_t>& password_hash) {
  if (password && password_hash) {
    return Err(PyError::constant(ErrorKind::kValueError, "Specify either password or password_hash, not both"));
  }
  if (password) return std::optional<std::uint16_t>(core::legacy_password_hash(*password));
  if (password_hash) {
    if (*password_hash > 65535) {
      return Err(PyError::constant(ErrorKind::kValueError, "password_hash must be between 0 and 65535"));
    }
    return std::optional<std::uint16_t>(static_cast<std::uint16_t>(*password_hash));
  }
  return std::optional<std::uint16_t>();
}

PyResult<std::optional<core::SheetProtection>> sheet_protection_from_py(PyObject* value) {
  using Out = std::optional<core::SheetProtection>;
  if (value == Py_None) return Out();
  TABVELL_TRY(is_value, is_instance_of(value, class_registry<SheetProtectionValue>()));
  if (is_value) {
    TABVELL_TRY(ref, extract_py_ref<SheetProtectionValue>(value));
    return Out(static_cast<const core::SheetProtection&>(*ref));
  }
  if (!PyDict_Check(value)) {
    return Err(PyError::constant(ErrorKind::kValueError, "protection must be a dict, SheetProtection, or None"));
  }
  core::SheetProtection p;
  TABVELL_TRY(is_protected, flag(value, "protected", true));
  p.is_protected = is_protected;
  TABVELL_TRY(hash, password_keys(value));
  p.password_hash = hash;
  struct Flag {
    const char* name;
    bool core::SheetProtection::*member;
    bool fallback;
  };
  static constexpr Flag kFlags[] = {
      {"select_locked_cells", &core::SheetProtection::select_locked_cells, true},
      {"select_unlocked_cells", &core::SheetProtection::select_unlocked_cells, true},
      {"format_cells", &core::SheetProtection::format_cells, false},
      {"format_columns", &core::SheetProtection::format_columns, false},
      {"format_rows", &core::SheetProtection::format_rows, false},
      {"insert_columns", &core::SheetProtection::insert_columns, false},
      {"insert_rows", &core::SheetProtection::insert_rows, false},
      {"insert_hyperlinks", &core::SheetProtection::insert_hyperlinks, false},
      {"delete_columns", &core::SheetProtection::delete_columns, false},
      {"delete_rows", &core::SheetProtection::delete_rows, false},
      {"sort", &core::SheetProtection::sort, false},
      {"auto_filter", &core::SheetProtection::auto_filter, false},
      {"pivot_tables", &core::SheetProtection::pivot_tables, false},
  };
  for (const Flag& f : kFlags) {
    TABVELL_TRY(v, flag(value, f.name, f.fallback));
    p.*f.member = v;
  }
  return Out(p);
}

PyResult<std::optional<core::WorkbookProtection>> workbook_protection_from_py(PyObject* value) {
  using Out = std::optional<core::WorkbookProtection>;
  if (value == Py_None) return Out();
  TABVELL_TRY(is_value, is_instance_of(value, class_registry<WorkbookProtectionValue>()));
  if (is_value) {
    TABVELL_TRY(ref, extract_py_ref<WorkbookProtectionValue>(value));
    return Out(static_cast<const core::WorkbookProtection&>(*ref));
  }
  if (!PyDict_Check(value)) {
    return Err(PyError::constant(ErrorKind::kValueError,
                                 "workbook protection must be a dict, WorkbookProtection, or None"));
  }
  core::WorkbookProtection p;
  TABVELL_TRY(structure, flag(value, "structure", true));
  TABVELL_TRY(windows, flag(value, "windows", false));
  TABVELL_TRY(hash, password_keys(value));
  p.structure = structure;
  p.windows = windows;
  p.password_hash = hash;
  return Out(p);
}

PyResult<core::ProtectedRange> protected_range_from_py(PyObject* value) {
  core::ProtectedRange out;
  TABVELL_TRY(is_value, is_instance_of(value, class_registry<ProtectedRangeValue>()));
  if (is_value) {
    TABVELL_TRY(ref, extract_py_ref<ProtectedRangeValue>(value));
    out.name = ref->name;
    out.security_descriptor = ref->security_descriptor;
    out.password_hash = ref->password_hash;
    for (const std::string& text : ref->ranges) {
      TABVELL_TRY(range, parse_protected_range(text));
      out.ranges.push_back(range);
    }
    return out;
  }
  if (!PyDict_Check(value)) {
    return Err(PyError::constant(ErrorKind::kValueError, "protected range must be a dict or ProtectedRange"));
  }
  TABVELL_TRY(name, key(value, "name", &to_string));
  if (!name) return Err(PyError::constant(ErrorKind::kValueError, "protected range requires name"));
  TABVELL_TRY(texts, key(value, "ranges", &str_list));
  if (!texts) return Err(PyError::constant(ErrorKind::kValueError, "protected range requires ranges"));
  out.name = std::move(*name);
  for (const std::string& text : *texts) {
    TABVELL_TRY(range, parse_protected_range(text));
    out.ranges.push_back(range);
  }
  TABVELL_TRY(hash, password_keys(value));
  out.password_hash = hash;
  TABVELL_TRY(descriptor, key(value, "security_descriptor", &to_string));
  out.security_descriptor = std::move(descriptor);
  return out;
}

PyResult<std::vector<core::ProtectedRange>> protected_ranges_from_py(PyObject* value) {
  if (!PyList_Check(value)) {
    return Err(PyError::constant(ErrorKind::kValueError, "protected ranges must be a list"));
  }
  std::vector<core::ProtectedRange> out;
  Py_ssize_t size = PyList_Size(value);
  for (Py_ssize_t i = 0; i < size && i < PyList_Size(value); ++i) {
    OwnedRef item = OwnedRef::new_ref(PyList_GetItem(value, i));
    TABVELL_TRY(range, protected_range_from_py(item.get()));
    out.push_back(std::move(range));
  }
  return out;
}

ProtectedRangeValue protected_ranges_to_py(const core::ProtectedRange& range) {
  ProtectedRangeValue v;
  v.name = range.name;
  for (const core::CellRange& r : range.ranges) v.ranges.push_back(core::range_to_a1(r));
  v.password_hash = range.password_hash;
  v.security_descriptor = range.security_descriptor;
  return v;
}

SheetProtectionValue sheet_protection_to_py(const core::SheetProtection& p) { return {p}; }

WorkbookProtectionValue workbook_protection_to_py(const core::WorkbookProtection& p) { return {p}; }

}  // namespace tabvell::py

TABVELL_PY_VALUE_CLASS(tabvell::py::SheetProtectionValue, "SheetProtection", nullptr, nullptr,
                       tabvell::py::kSheetProtectionItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::WorkbookProtectionValue, "WorkbookProtection", nullptr, nullptr,
                       tabvell::py::kWorkbookProtectionItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::ProtectedRangeValue, "ProtectedRange", nullptr, nullptr,
                       tabvell::py::kProtectedRangeItems)
