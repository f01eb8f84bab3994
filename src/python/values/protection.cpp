/*
 * Exposes the three core protection records to Python and turns Python input into them. Each
 * single-record conversion first tries the registered value class and copies the record out, then
 * falls back to reading a dictionary key by key; sheet and workbook input may also be None. The
 * dictionary paths share the helpers key, flag and password_keys, so a missing key and a None
 * value mean the same throughout. The first failure ends a conversion, and no partly filled record
 * is returned.
 */
#include "python/values/protection.h"

#include "core/address.h"
#include "core/password_hash.h"
#include "python/errors.h"

namespace tabvell::py {
namespace {

using core::ProtectedRange;
using core::SheetProtection;
using core::WorkbookProtection;

// The Python name "protected" differs from the member is_protected because protected is a reserved
// word in C++. The other names here match their members, and sheet_protection_from_py reads the
// same names as dictionary keys.
constexpr MethodItem kSheetProtectionItems[] = {
    field<&SheetProtection::is_protected>("protected"),
    field<&SheetProtection::password_hash>("password_hash"),
    field<&SheetProtection::select_locked_cells>("select_locked_cells"),
    field<&SheetProtection::select_unlocked_cells>("select_unlocked_cells"),
    field<&SheetProtection::format_cells>("format_cells"),
    field<&SheetProtection::format_columns>("format_columns"),
    field<&SheetProtection::format_rows>("format_rows"),
    field<&SheetProtection::insert_columns>("insert_columns"),
    field<&SheetProtection::insert_rows>("insert_rows"),
    field<&SheetProtection::insert_hyperlinks>("insert_hyperlinks"),
    field<&SheetProtection::delete_columns>("delete_columns"),
    field<&SheetProtection::delete_rows>("delete_rows"),
    field<&SheetProtection::sort>("sort"),
    field<&SheetProtection::auto_filter>("auto_filter"),
    field<&SheetProtection::pivot_tables>("pivot_tables"),
};

constexpr MethodItem kWorkbookProtectionItems[] = {
    field<&WorkbookProtection::structure>("structure"),
    field<&WorkbookProtection::windows>("windows"),
    field<&WorkbookProtection::password_hash>("password_hash"),
};

constexpr MethodItem kProtectedRangeItems[] = {
    field<&ProtectedRange::name>("name"),
    field<&ProtectedRange::ranges>("ranges"),
    field<&ProtectedRange::password_hash>("password_hash"),
    field<&ProtectedRange::security_descriptor>("security_descriptor"),
};

// Dictionary keys used by the helpers and conversions below. The password hash has two accepted
// spellings; the other keys have one each.
InternedName kProtected("protected"), kPassword("password"), kPasswordHash("password_hash"),
    kPasswordHashCamel("passwordHash"), kStructure("structure"), kWindows("windows"), kName("name"),
    kRanges("ranges"), kSecurityDescriptor("security_descriptor");

// A key of an input dictionary: absent when missing or None; a value of the
// wrong type fails with the binding layer's conversion error.
template <class T>
PyResult<std::optional<T>> key(PyObject* dict, const InternedName& name, PyResult<T> (*convert)(PyObject*)) {
  TABVELL_TRY(item, dict_item(dict, name));
  return to_optional(item.get(), convert);
}

// Reads a yes/no key. Missing and None both give the fallback, so {"structure": None} acts like
// {}, while an explicit False is kept because value_or looks at presence, not at the value.
PyResult<bool> flag(PyObject* dict, const InternedName& name, bool fallback) {
  TABVELL_TRY(value, key(dict, name, &to_bool));
  return value.value_or(fallback);
}

// "password_hash", else "passwordHash".
PyResult<std::optional<std::uint32_t>> hash_key(PyObject* dict) {
  TABVELL_TRY(hash, key(dict, kPasswordHash, &to_u32));
  // This tests whether a hash was given, not whether it is nonzero, so a hash of 0 is returned
  // here. The second spelling is read only when the first is missing or None; a wrong type under
  // the first fails before that.
  if (hash) return hash;
  return key(dict, kPasswordHashCamel, &to_u32);
}

// Turns the "password" and hash keys into the one stored hash. How the two combine is decided by
// core::password_hash_input, and its refusal becomes a bad-input error. The hash is read as 32
// bits although the result has 16, so a number such as 70000 gets past to_u32 and reaches the core
// function.
PyResult<std::optional<std::uint16_t>> password_keys(PyObject* dict) {
  TABVELL_TRY(password, key(dict, kPassword, &to_string));
  TABVELL_TRY(hash, hash_key(dict));
  return or_error(Failure::kBadInput, core::password_hash_input(password, hash));
}

// Gives to_list the one-argument shape that key expects of its convert function.
PyResult<std::vector<std::string>> str_list(PyObject* object) { return to_list(object, &to_string); }

// Parses one range text; on failure the message quotes the text and appends the parser's own
// explanation, so the bad entry of a longer list can be found.
PyResult<core::CellRange> parse_protected_range(const std::string& text) {
  auto range = core::parse_range_address(text);
  if (!range) {
    return Err(py_error(Failure::kBadInput, "Invalid protected range '" + text + "': " + range.error().display()));
  }
  return *range;
}

}  // namespace

// None succeeds with an empty optional, which is distinct from an error. In a dictionary only the
// known names are looked up, and other keys have no effect.
PyResult<std::optional<core::SheetProtection>> sheet_protection_from_py(PyObject* value) {
  using Out = std::optional<core::SheetProtection>;
  if (value == Py_None) return Out();
  TABVELL_TRY(is_value, is_instance_of(value, class_registry<SheetProtection>()));
  if (is_value) {
    TABVELL_TRY(ref, extract_py_ref<SheetProtection>(value));
    // The record is copied out of the Python object, so the result does not depend on that object
    // afterwards.
    return Out(*ref);
  }
  if (!PyDict_Check(value)) {
    return Err(py_error(Failure::kBadInput, "protection must be a dict, SheetProtection, or None"));
  }
  core::SheetProtection p;
  // An empty dictionary still asks for protection: {} gives is_protected true, both select flags
  // true and the other permissions false.
  TABVELL_TRY(is_protected, flag(value, kProtected, true));
  p.is_protected = is_protected;
  TABVELL_TRY(hash, password_keys(value));
  p.password_hash = hash;
  struct Flag {
    InternedName name;
    bool core::SheetProtection::*member;
    bool fallback;
  };
  // Pairs each key with the member it sets and the value used when it is absent. The table is
  // static, so the interned names are built on the first call and reused later. A new permission
  // needs a row here as well as an entry in kSheetProtectionItems.
  static Flag kFlags[] = {
      {InternedName("select_locked_cells"), &core::SheetProtection::select_locked_cells, true},
      {InternedName("select_unlocked_cells"), &core::SheetProtection::select_unlocked_cells, true},
      {InternedName("format_cells"), &core::SheetProtection::format_cells, false},
      {InternedName("format_columns"), &core::SheetProtection::format_columns, false},
      {InternedName("format_rows"), &core::SheetProtection::format_rows, false},
      {InternedName("insert_columns"), &core::SheetProtection::insert_columns, false},
      {InternedName("insert_rows"), &core::SheetProtection::insert_rows, false},
      {InternedName("insert_hyperlinks"), &core::SheetProtection::insert_hyperlinks, false},
      {InternedName("delete_columns"), &core::SheetProtection::delete_columns, false},
      {InternedName("delete_rows"), &core::SheetProtection::delete_rows, false},
      {InternedName("sort"), &core::SheetProtection::sort, false},
      {InternedName("auto_filter"), &core::SheetProtection::auto_filter, false},
      {InternedName("pivot_tables"), &core::SheetProtection::pivot_tables, false},
  };
  for (const Flag& f : kFlags) {
    TABVELL_TRY(v, flag(value, f.name, f.fallback));
    // Member access binds tighter than the .* operator, so f.member is picked first and then
    // applied to p.
    p.*f.member = v;
  }
  return Out(p);
}

// Follows the same steps as sheet_protection_from_py with other defaults: {} protects the
// structure but not the windows, and {"windows": True} protects both.
PyResult<std::optional<core::WorkbookProtection>> workbook_protection_from_py(PyObject* value) {
  using Out = std::optional<core::WorkbookProtection>;
  if (value == Py_None) return Out();
  TABVELL_TRY(is_value, is_instance_of(value, class_registry<WorkbookProtection>()));
  if (is_value) {
    TABVELL_TRY(ref, extract_py_ref<WorkbookProtection>(value));
    return Out(*ref);
  }
  if (!PyDict_Check(value)) {
    return Err(py_error(Failure::kBadInput, "workbook protection must be a dict, WorkbookProtection, or None"));
  }
  core::WorkbookProtection p;
  TABVELL_TRY(structure, flag(value, kStructure, true));
  TABVELL_TRY(windows, flag(value, kWindows, false));
  TABVELL_TRY(hash, password_keys(value));
  p.structure = structure;
  p.windows = windows;
  p.password_hash = hash;
  return Out(p);
}

// Unlike the other two conversions this one refuses None, and a dictionary must carry "name" and
// "ranges". Since key treats None as absent, {"name": None} gives the "requires name" error, not a
// type error. An empty list of ranges counts as present and gives a record without ranges.
PyResult<core::ProtectedRange> protected_range_from_py(PyObject* value) {
  core::ProtectedRange out;
  TABVELL_TRY(is_value, is_instance_of(value, class_registry<ProtectedRange>()));
  if (is_value) {
    TABVELL_TRY(ref, extract_py_ref<ProtectedRange>(value));
    return *ref;
  }
  if (!PyDict_Check(value)) {
    return Err(py_error(Failure::kBadInput, "protected range must be a dict or ProtectedRange"));
  }
  TABVELL_TRY(name, key(value, kName, &to_string));
  if (!name) return Err(py_error(Failure::kBadInput, "protected range requires name"));
  TABVELL_TRY(texts, key(value, kRanges, &str_list));
  if (!texts) return Err(py_error(Failure::kBadInput, "protected range requires ranges"));
  out.name = std::move(*name);
  // Each text is parsed before it is stored, and one bad range rejects the whole record.
  for (const std::string& text : *texts) {
    TABVELL_TRY(range, parse_protected_range(text));
    out.ranges.push_back(range);
  }
  TABVELL_TRY(hash, password_keys(value));
  out.password_hash = hash;
  TABVELL_TRY(descriptor, key(value, kSecurityDescriptor, &to_string));
  out.security_descriptor = std::move(descriptor);
  return out;
}

// Accepts a list only; a tuple or None is refused. Order and duplicates are kept, and an empty
// list gives an empty vector.
PyResult<std::vector<core::ProtectedRange>> protected_ranges_from_py(PyObject* value) {
  if (!PyList_Check(value)) {
    return Err(py_error(Failure::kBadInput, "protected ranges must be a list"));
  }
  std::vector<core::ProtectedRange> out;
  Py_ssize_t size = PyList_Size(value);
  // Converting an item can run Python code that changes the list. The size is therefore read again
  // on each pass, which keeps the index valid if the list shrinks, while the first size keeps
  // items appended meanwhile out of the loop.
  for (Py_ssize_t i = 0; i < size && i < PyList_Size(value); ++i) {
    // PyList_GetItem returns a borrowed reference. Taking an own one keeps the item alive even if
    // the list lets go of it during the conversion.
    OwnedRef item = OwnedRef::new_ref(PyList_GetItem(value, i));
    TABVELL_TRY(range, protected_range_from_py(item.get()));
    out.push_back(std::move(range));
  }
  return out;
}

}  // namespace tabvell::py

// None of the three item tables has a constructor entry, so no call signature is passed here.
TABVELL_PY_VALUE_CLASS(tabvell::core::SheetProtection, "SheetProtection", nullptr, nullptr,
                       tabvell::py::kSheetProtectionItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::WorkbookProtection, "WorkbookProtection", nullptr, nullptr,
                       tabvell::py::kWorkbookProtectionItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::ProtectedRange, "ProtectedRange", nullptr, nullptr,
                       tabvell::py::kProtectedRangeItems)
