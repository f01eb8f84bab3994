// Table-driven argument binding. Each method with arguments has one constant
// ArgumentDescription; bind_arguments fills one slot per parameter from the
// positional tuple and the keyword dict, without building dictionaries, and
// words its TypeErrors as CPython does for Python functions.
#pragma once

#include <Python.h>

#include <cstddef>
#include <span>

#include "python/binding/py_error.h"

namespace tabvell::py {

struct KeywordOnlyParameter {
  const char* name;
  bool required;
};

struct ArgumentDescription {
  const char* method_name;                              // "open", "__new__"
  std::span<const char* const> positional;              // in signature order
  std::span<const KeywordOnlyParameter> keyword_only;
  const char* class_name;                               // "Workbook"
  std::size_t positional_only;                          // leading positional-only parameters
  std::size_t required_positional;                      // leading parameters without default

  std::size_t slot_count() const { return positional.size() + keyword_only.size(); }
};

// Fills `slots` (at least slot_count() entries): positional parameters first,
// then keyword-only ones. Slots hold borrowed references into args/kwargs;
// absent parameters stay null. Fails with a TypeError.
PyResult<void> bind_arguments(const ArgumentDescription& description, PyObject* args,
                              PyObject* kwargs, std::span<PyObject*> slots);

}  // namespace tabvell::py
