// Read-only value classes. A value class is a plain C++ record registered
// as a Python class: a core record itself (declared with
// TABVELL_PY_DECLARE_RECORD), or a record of the Python layer (a struct with
// `using IsValueRecord = void;`). Its attributes are a table of
// `field<&Record::member>("name", doc)` entries and, for attributes computed
// from the record, `computed<&function>("name", doc)` entries, one per
// attribute in the class's order. Reading an attribute converts the value
// by its kind and copies it into a new Python object every time:
//
//   text / optional text            -> str / str or None
//   bool / optional bool            -> bool / bool or None
//   integers of any width (opt.)    -> int (or None)
//   double (optional)               -> float (or None)
//   a named enumeration (optional)  -> its name, a str (or None)
//   a cell range                    -> its A1 text, a str
//   a colour                        -> new Color object
//   std::vector<scalar> (optional)  -> new list (or None)
//   a nested value record X         -> new X object owning a deep copy
//   std::optional<X>                -> new X object or None
//   std::vector<X>                  -> new list of new X objects
//   std::map<std::string, X>        -> new dict, keys in ascending byte order
//
// Value objects never change after they are made and never refer back to a
// workbook, so a getter needs no lock but the interpreter's.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/address.h"
#include "core/color.h"
#include "core/enum_names.h"
#include "core/optional_box.h"
#include "python/binding/class_registry.h"
#include "python/binding/convert.h"

namespace tabvell::py {

// True for the records registered as value classes.
template <class T>
inline constexpr bool kIsValueRecord = requires { typename T::IsValueRecord; };

template <class T>
concept ValueRecord = kIsValueRecord<T>;

PyResult<OwnedRef> field_to_py(const std::string& value);
PyResult<OwnedRef> field_to_py(bool value);
PyResult<OwnedRef> field_to_py(std::uint8_t value);
PyResult<OwnedRef> field_to_py(std::uint16_t value);
PyResult<OwnedRef> field_to_py(std::uint32_t value);
PyResult<OwnedRef> field_to_py(std::uint64_t value);
PyResult<OwnedRef> field_to_py(std::int16_t value);
PyResult<OwnedRef> field_to_py(std::int32_t value);
PyResult<OwnedRef> field_to_py(std::int64_t value);
PyResult<OwnedRef> field_to_py(double value);
PyResult<OwnedRef> field_to_py(const core::CellRange& range);
PyResult<OwnedRef> field_to_py(const core::Color& color);  // values/color.cpp

template <core::NamedEnum E>
PyResult<OwnedRef> field_to_py(E value) {
  return py_str(core::enum_name(value));
}

template <class T>
PyResult<OwnedRef> field_to_py(const std::optional<T>& value);
template <class T>
PyResult<OwnedRef> field_to_py(const core::OptionalBox<T>& value);
template <class T>
PyResult<OwnedRef> field_to_py(const std::vector<T>& values);
template <ValueRecord T>
PyResult<OwnedRef> field_to_py(const T& value);
template <ValueRecord T>
PyResult<OwnedRef> field_to_py(const std::map<std::string, T>& values);

template <ValueRecord T>
PyResult<OwnedRef> field_to_py(const T& value) {
  return emplace_py_object<T>(value);  // copied straight into the object
}

template <class T>
PyResult<OwnedRef> field_to_py(const std::optional<T>& value) {
  if (!value) return py_none();
  return field_to_py(*value);
}

template <class T>
PyResult<OwnedRef> field_to_py(const core::OptionalBox<T>& value) {
  if (!value) return py_none();
  return field_to_py(*value);
}

template <class T>
PyResult<OwnedRef> field_to_py(const std::vector<T>& values) {
  PyResult<OwnedRef> list = py_list(values.size());
  if (!list) return list;
  for (std::size_t i = 0; i < values.size(); ++i) {
    PyResult<OwnedRef> item = field_to_py(values[i]);
    if (!item) return item;
    list_set(list->get(), i, std::move(item).value());
  }
  return list;
}

PyResult<OwnedRef> py_dict();
PyResult<void> dict_set(PyObject* dict, const std::string& key, OwnedRef value);

template <ValueRecord T>
PyResult<OwnedRef> field_to_py(const std::map<std::string, T>& values) {
  PyResult<OwnedRef> dict = py_dict();
  if (!dict) return dict;
  for (const auto& [key, value] : values) {  // std::map: ascending byte order
    PyResult<OwnedRef> item = field_to_py(value);
    if (!item) return item;
    PyResult<void> set = dict_set(dict->get(), key, std::move(item).value());
    if (!set) return ::tabvell::Err(std::move(set).error());
  }
  return dict;
}

namespace value_detail {
template <class M>
struct MemberOf;
template <class C, class F>
struct MemberOf<F C::*> {
  using Class = C;
};

template <class Record, auto Member>
PyResult<OwnedRef> read_member(PyObject* self) {
  PyResult<Ref<Record>> ref = extract_py_ref<Record>(self);
  if (!ref) return ::tabvell::Err(std::move(ref).error());
  return field_to_py((**ref).*Member);
}

template <class F>
struct ArgumentOf;
template <class R, class A>
struct ArgumentOf<R (*)(const A&)> {
  using type = A;
};

template <auto Outer, auto Inner>
PyResult<OwnedRef> read_nested(PyObject* self) {
  using Record = typename MemberOf<decltype(Outer)>::Class;
  PyResult<Ref<Record>> ref = extract_py_ref<Record>(self);
  if (!ref) return ::tabvell::Err(std::move(ref).error());
  return field_to_py(((**ref).*Outer).*Inner);
}

template <auto Function>
PyResult<OwnedRef> read_computed(PyObject* self) {
  using Record = typename ArgumentOf<decltype(Function)>::type;
  PyResult<Ref<Record>> ref = extract_py_ref<Record>(self);
  if (!ref) return ::tabvell::Err(std::move(ref).error());
  return field_to_py(Function(**ref));
}
}  // namespace value_detail

// One read-only attribute reflecting a member of the value record. A value
// record that derives from a core record names itself as `Record`, since the
// members it inherits belong to the base.
template <auto Member, class Record = typename value_detail::MemberOf<decltype(Member)>::Class>
constexpr MethodItem field(const char* name, const char* doc = nullptr) {
  return attribute(name, &value_detail::read_member<Record, Member>, doc);
}

// One read-only attribute reflecting a member of the core record a value
// record holds: `nested_field<&ShapeValue::shape, &core::Shape::rotation>`.
template <auto Outer, auto Inner>
constexpr MethodItem nested_field(const char* name, const char* doc = nullptr) {
  return attribute(name, &value_detail::read_nested<Outer, Inner>, doc);
}

// One read-only attribute computed from the record: `Function` is a plain
// function of `const Record&` whose result converts as a member would.
template <auto Function>
constexpr MethodItem computed(const char* name, const char* doc = nullptr) {
  return attribute(name, &value_detail::read_computed<Function>, doc);
}

// A new Python object of the record's class.
template <ValueRecord T>
PyResult<OwnedRef> to_py_value(T value) {
  return create_py_object<T>(std::move(value));
}

}  // namespace tabvell::py

// In a header: a core record registered as a value class, known to every
// source that converts it.
#define TABVELL_PY_DECLARE_RECORD(T) \
  TABVELL_PY_DECLARE_CLASS(T)        \
  template <>                        \
  inline constexpr bool ::tabvell::py::kIsValueRecord<T> = true;

// Defines a value class and enters its attribute table in one go:
//   TABVELL_PY_VALUE_CLASS(CalculationStatsValue, "CalculationStats", nullptr,
//                          "Statistics from calculating a workbook.", kStatsItems)
#define TABVELL_PY_VALUE_CLASS(T, name, text_signature, doc, items)            \
  TABVELL_PY_DEFINE_CLASS(T, name, text_signature, doc)                        \
  static const ::tabvell::py::MethodBlockRegistration TABVELL_CONCAT(          \
      tabvell_py_value_block_, __COUNTER__)(::tabvell::py::class_registry<T>(), items);
