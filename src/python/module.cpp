// The extension module tabvell._native: its definition, its one-time
// initialisation and the fixed order in which its classes are added.
#include <Python.h>

#include <exception>
#include <iterator>
#include <span>

#include "python/binding/class_registry.h"
#include "python/binding/gil.h"
#include "python/binding/object_ref.h"
#include "python/binding/py_error.h"
#include "python/class_order.h"
#include "python/log_forwarding.h"

namespace tabvell::py {
namespace {

constexpr const char* kModuleDoc =
    "tabvell - High-performance Excel file library for Python\n"
    "\n"
    "This module provides fast, memory-efficient access to Excel files (.xlsx)\n"
    "and CSV files, with full formula calculation support.\n"
    "\n"
    "Example:\n"
    "    >>> import tabvell\n"
    "    >>> wb = tabvell.Workbook()\n"
    "    >>> sheet = wb.get_sheet(0)\n"
    "    >>> sheet.set_cell(\"A1\", 10)\n"
    "    >>> sheet.set_formula(\"A2\", \"=A1*2\")\n"
    "    >>> wb.calculate()\n"
    "    >>> print(sheet.get_calculated_value(\"A2\").as_number())\n"
    "    20.0";

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "_native",
    kModuleDoc,
    0,        // no per-module state
    nullptr,  // no module-level functions
    nullptr,  // no slots
    nullptr,
    nullptr,
    nullptr,
};

// The module made by the first initialisation; kept for the whole process.
PyObject* native_module = nullptr;

}  // namespace

PyResult<void> init_native_module(PyObject* module) {
  return add_classes_in_order(module, native_class_order());
}

namespace {

PyObject* create_native_module() {
  if (native_module != nullptr) {
    // Type objects and registries are process-wide; a second module would
    // share them with the first, so a second initialisation is refused.
    PyErr_SetString(PyExc_ImportError,
                    "tabvell._native may only be initialized once per interpreter process");
    return nullptr;
  }
  OwnedRef module = OwnedRef::steal(PyModule_Create(&module_definition));
  if (!module) return nullptr;
  PyResult<void> classes = init_native_module(module.get());
  if (!classes) {
    std::move(classes).error().raise();
    return nullptr;  // the module is dropped
  }
  install_log_forwarding();
  native_module = module.clone().release();
  return module.release();
}

}  // namespace
}  // namespace tabvell::py

PyMODINIT_FUNC PyInit__native(void) {
  tabvell::py::GilScope gil;
  try {
    return tabvell::py::create_native_module();
  } catch (const std::exception& fault) {
    PyErr_SetString(PyExc_ImportError, fault.what());
  } catch (...) {
    PyErr_SetString(PyExc_ImportError, tabvell::py::kGenericFaultText);
  }
  return nullptr;
}
