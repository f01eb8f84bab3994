// _pyapi_probe: the Python layer of tabvell._native (same classes, same
// code) over the stand-in engine, plus static helpers that reach the input
// conversions and the poison path directly.
#include <Python.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "python/binding/class_registry.h"
#include "python/binding/convert.h"
#include "python/binding/gil.h"
#include "base/log.h"
#include "python/calculation_engine.h"
#include "python/class_order.h"
#include "python/log_forwarding.h"
#include "python/values/color.h"
#include "python/values/value_class.h"
#include "python/values/protection.h"
#include "python/workbook.h"

namespace tabvell::py {
extern calc::CalculationOptions last_request;
extern bool last_had_callback[3];
}  // namespace tabvell::py

namespace pyapi_probe {

struct Helpers {};

}  // namespace pyapi_probe

TABVELL_PY_DECLARE_CLASS(pyapi_probe::Helpers)
TABVELL_PY_DEFINE_CLASS(pyapi_probe::Helpers, "Helpers", nullptr, "Test helpers.")

namespace pyapi_probe {
namespace {

using tabvell::Err;
using namespace tabvell::py;

// The core colour of any colour input, as a Color value.
PyResult<OwnedRef> color(PyObject*, const Args& a) {
  TABVELL_TRY(c, color_from_py(a[0]));
  return field_to_py(c);
}

PyResult<OwnedRef> sheet_protection(PyObject*, const Args& a) {
  TABVELL_TRY(p, sheet_protection_from_py(a[0]));
  return field_to_py(p);
}

PyResult<OwnedRef> protected_ranges(PyObject*, const Args& a) {
  TABVELL_TRY(ranges, protected_ranges_from_py(a[0]));
  return field_to_py(ranges);
}

// A fault inside a change: poisons the workbook for good.
PyResult<OwnedRef> poison(PyObject*, const Args& a) {
  TABVELL_TRY(wb, extract_py_ref<WorkbookObject>(a[0]));
  TABVELL_TRY(access, write_access(wb->shared));
  throw std::runtime_error("fault inside a change");
}

// Logs `count` warnings under `target` from `threads` worker threads (and
// one info record from the calling thread), as readers do.
PyResult<OwnedRef> log(PyObject*, const Args& a) {
  TABVELL_TRY(target, a.get(0, &to_string));
  TABVELL_TRY(message, a.get(1, &to_string));
  TABVELL_TRY(threads, a.get(2, &to_u32));
  TABVELL_TRY(count, a.get(3, &to_u32));
  tabvell::log(tabvell::LogLevel::kInfo, target, message + " (calling thread)");
  std::vector<std::thread> workers;
  for (std::uint32_t t = 0; t < threads && t < 64; ++t) {
    workers.emplace_back([&, t] {
      for (std::uint32_t i = 0; i < count; ++i) {
        tabvell::log(tabvell::LogLevel::kWarn, target, message + " " + std::to_string(t) + "/" + std::to_string(i));
      }
    });
  }
  {
    ReleasedGil released;  // the workers never need the interpreter lock to log
    for (std::thread& w : workers) w.join();
  }
  tabvell::log(tabvell::LogLevel::kDebug, target, "below the forwarded level");
  return py_none();
}

// The options the stand-in engine received last, as a tuple in the order
// of the request record.
PyResult<OwnedRef> last_request(PyObject*, const Args&) {
  const tabvell::calc::CalculationOptions& r = tabvell::py::last_request;
  std::vector<std::uint64_t> sheets(r.sheets.begin(), r.sheets.end());
  std::optional<std::uint64_t> threads;
  if (r.max_threads) threads = *r.max_threads;
  TABVELL_TRY(a, field_to_py(threads));
  TABVELL_TRY(b, field_to_py(sheets));
  TABVELL_TRY(c, py_float(r.max_change));
  TABVELL_TRY(d, py_uint(r.max_iterations));
  OwnedRef e = py_bool(r.iterative), f = py_bool(r.force_full_calculation), g = py_bool(r.calculate_volatile);
  OwnedRef h = py_bool(last_had_callback[0]), i = py_bool(last_had_callback[1]), j = py_bool(last_had_callback[2]);
  PyObject* tuple = PyTuple_Pack(10, a.get(), b.get(), c.get(), d.get(), e.get(), f.get(), g.get(), h.get(),
                                 i.get(), j.get());
  if (tuple == nullptr) return Err(PyError::fetch());
  return OwnedRef::steal(tuple);
}

constexpr MethodItem kHelperItems[] = {
    static_method<&last_request>("last_request", "last_request()\n--\n\n"),
    static_method<&log>("log", "log(target, message, threads, count)\n--\n\n"),
    static_method<&color>("color", "color(value)\n--\n\n"),
    static_method<&sheet_protection>("sheet_protection", "sheet_protection(value)\n--\n\n"),
    static_method<&protected_ranges>("protected_ranges", "protected_ranges(value)\n--\n\n"),
    static_method<&poison>("poison", "poison(workbook)\n--\n\n"),
};
const MethodBlockRegistration kHelperBlock(class_registry<Helpers>(), kHelperItems);

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT, "_pyapi_probe", "Test-only: the Python layer over a stand-in engine.", 0,
    nullptr, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace pyapi_probe

PyMODINIT_FUNC PyInit__pyapi_probe(void) {
  using namespace tabvell::py;
  GilScope gil;
  try {
    OwnedRef module = OwnedRef::steal(PyModule_Create(&pyapi_probe::definition));
    if (!module) return nullptr;
    std::vector<const char*> order(native_class_order().begin(), native_class_order().end());
    order.push_back("Helpers");
    PyResult<void> added = add_classes_in_order(module.get(), order);
    install_log_forwarding();
    if (!added) {
      std::move(added).error().raise();
      return nullptr;
    }
    return module.release();
  } catch (...) {
    PyErr_SetString(PyExc_ImportError, "fault while creating _pyapi_probe");
  }
  return nullptr;
}
