// Workbook.calculate: argument handling, the adapters that let the
// calculation engine call Python callables from any thread, and the call
// into the engine with the interpreter lock released.
//
// The write side of the workbook lock is held for the whole calculation.
// The interpreter lock is not: worker threads take it for each call of a
// Python callable, and other Python threads keep running (those that use
// this workbook wait for it without holding the interpreter lock). A
// callable that calls back into the workbook being calculated gets a
// RuntimeError instead of waiting for a lock its own calculation holds.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "python/binding/convert.h"
#include "python/binding/gil.h"
#include "python/calculation_engine.h"
#include "python/errors.h"
#include "python/values/calculation.h"
#include "python/workbook.h"

namespace tabvell::py {
namespace {

// One Python callable shared by every copy of its callback. Its reference
// is released with the interpreter lock taken, on whichever thread drops the
// last copy.
class PythonCallable {
 public:
  PythonCallable(OwnedRef callable, const SharedWorkbook* workbook)
      : callable_(std::move(callable)), workbook_(workbook) {}
  PythonCallable(const PythonCallable&) = delete;
  PythonCallable& operator=(const PythonCallable&) = delete;
  ~PythonCallable() {
    AcquiredGil gil;
    callable_.reset();
  }

  // Calls the callable with `args` built under the interpreter lock; a
  // raised exception is discarded and gives no result.
  template <class BuildArgs, class Convert>
  auto call(BuildArgs&& build_args, Convert&& convert) const -> decltype(convert(nullptr)) {
    AcquiredGil gil;
    CallbackScope in_callback(workbook_);
    OwnedRef args = build_args();
    if (!args) {
      PyErr_Clear();
      return {};
    }
    OwnedRef result = OwnedRef::steal(PyObject_CallObject(callable_.get(), args.get()));
    if (!result) {
      PyErr_Clear();
      return {};
    }
    auto converted = convert(result.get());
    if (PyErr_Occurred() != nullptr) PyErr_Clear();
    return converted;
  }

 private:
  OwnedRef callable_;
  const SharedWorkbook* workbook_;
};

OwnedRef new_str(std::string_view text) {
  return OwnedRef::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

OwnedRef new_str_list(std::span<const std::string> texts) {
  OwnedRef list = OwnedRef::steal(PyList_New(static_cast<Py_ssize_t>(texts.size())));
  if (!list) return list;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    OwnedRef item = new_str(texts[i]);
    if (!item) return OwnedRef();
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}

// A tuple of the given new references; empty when one of them is missing.
OwnedRef pack(std::initializer_list<OwnedRef*> items) {
  for (OwnedRef* item : items) {
    if (!*item) return OwnedRef();
  }
  OwnedRef tuple = OwnedRef::steal(PyTuple_New(static_cast<Py_ssize_t>(items.size())));
  if (!tuple) return tuple;
  Py_ssize_t i = 0;
  for (OwnedRef* item : items) PyTuple_SetItem(tuple.get(), i++, item->release());
  return tuple;
}

// None or anything but a str gives no text.
std::optional<std::string> text_result(PyObject* result) {
  if (!PyUnicode_Check(result)) return std::nullopt;
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(result, &size);
  if (utf8 == nullptr) return std::nullopt;
  return std::string(utf8, static_cast<std::size_t>(size));
}

// None: nothing; True/False: a boolean; float(), without parsing text: a
// number; str: a string; anything else: nothing.
std::optional<formula::FormulaValue> external_result(PyObject* result) {
  if (result == Py_None) return std::nullopt;
  if (result == Py_True || result == Py_False) return formula::FormulaValue::boolean(result == Py_True);
  if (!PyUnicode_Check(result)) {
    double x = PyFloat_AsDouble(result);
    if (!(x == -1.0 && PyErr_Occurred() != nullptr)) return formula::FormulaValue::number(x);
    PyErr_Clear();
    return std::nullopt;
  }
  std::optional<std::string> text = text_result(result);
  if (!text) return std::nullopt;
  return formula::FormulaValue::string(std::move(*text));
}

formula::WebServiceFn web_service_callback(std::shared_ptr<const PythonCallable> fn) {
  return [fn](std::string_view url) -> std::optional<std::string> {
    return fn->call([&] {
      OwnedRef a = new_str(url);
      return pack({&a});
    }, [](PyObject* r) { return text_result(r); });
  };
}

formula::RtdFn rtd_callback(std::shared_ptr<const PythonCallable> fn) {
  return [fn](std::string_view prog_id, std::string_view server,
              std::span<const std::string> topics) -> std::optional<std::string> {
    return fn->call([&] {
      OwnedRef a = new_str(prog_id), b = new_str(server), c = new_str_list(topics);
      return pack({&a, &b, &c});
    }, [](PyObject* r) { return text_result(r); });
  };
}

formula::ExternalFn external_callback(std::shared_ptr<const PythonCallable> fn) {
  return [fn](std::string_view book, std::string_view name,
              std::span<const std::string> args) -> std::optional<formula::FormulaValue> {
    return fn->call([&] {
      OwnedRef a = new_str(book), b = new_str(name), c = new_str_list(args);
      return pack({&a, &b, &c});
    }, [](PyObject* r) { return external_result(r); });
  };
}

PyResult<std::vector<std::uint64_t>> sheet_indices(PyObject* object) { return to_list(object, &to_u64); }

PyResult<OwnedRef> calculate(PyObject* self, const Args& a) {
  TABVELL_TRY(wb, extract_py_ref<WorkbookObject>(self));

  calc::CalculationOptions request;
  TABVELL_TRY(iterative, a.get_or(0, &to_bool, false));
  TABVELL_TRY(max_iterations, a.get_or<std::uint32_t>(1, &to_u32, 100));
  TABVELL_TRY(max_change, a.get_or(2, &to_f64, 0.001));
  TABVELL_TRY(force_full, a.get_or(3, &to_bool, true));
  TABVELL_TRY(volatile_cells, a.get_or(4, &to_bool, true));
  TABVELL_TRY(sheets, a.get_or(5, &sheet_indices, std::vector<std::uint64_t>()));
  TABVELL_TRY(max_threads, a.optional(6, &to_u64));
  // A pool of no threads could never evaluate anything: a bad value, refused
  // before the workbook is touched.
  if (max_threads && *max_threads == 0) return Err(lazy_value_error("max_threads must be at least 1"));
  request.iterative = iterative;
  request.max_iterations = max_iterations;
  request.max_change = max_change;
  request.force_full_calculation = force_full;
  request.calculate_volatile = volatile_cells;
  request.sheets.assign(sheets.begin(), sheets.end());
  if (max_threads) request.max_threads = static_cast<std::size_t>(*max_threads);
  OwnedRef callables[3];
  for (int i = 0; i < 3; ++i) {
    if (!a.absent(7 + i)) callables[i] = OwnedRef::new_ref(a[7 + i]);
  }

  std::optional<Result<calc::CalculationStats, calc::CalcError>> outcome;
  {
    TABVELL_TRY(access, write_access(wb->shared));
    const SharedWorkbook* target = &access.shared();
    auto wrap = [&](OwnedRef& callable) {
      return std::make_shared<const PythonCallable>(std::move(callable), target);
    };
    if (callables[0]) request.web_service_fn = web_service_callback(wrap(callables[0]));
    if (callables[1]) request.rtd_fn = rtd_callback(wrap(callables[1]));
    if (callables[2]) request.external_fn = external_callback(wrap(callables[2]));
    {
      ReleasedGil released;
      outcome.emplace(run_calculation(access.workbook(), request));
    }
    request = calc::CalculationOptions();  // the engine is done with the callbacks
  }
  if (!*outcome) return Err(lazy_runtime_error(std::move(*outcome).error().message));
  return to_py_value(std::move(**outcome));
}

constexpr MethodItem kCalculateItems[] = {
    method<&calculate>(
        "calculate",
        "calculate($self, *, iterative=False, max_iterations=100, max_change=0.001, force_full_calculation=True, "
        "calculate_volatile=True, sheets=..., max_threads=None, web_service_fn=None, rtd_fn=None, "
        "external_fn=None)\n--\n\n"
        "Calculate all formulas in the workbook.\n"
        "\n"
        "Args:\n"
        "    iterative: Enable iterative calculation for circular references (default: False)\n"
        "    max_iterations: Maximum number of iterations (default: 100)\n"
        "    max_change: Convergence threshold (default: 0.001)\n"
        "    force_full_calculation: Force recalculation of all cells (default: True)\n"
        "    calculate_volatile: Include volatile functions like NOW(), RAND() (default: True)\n"
        "    sheets: Only calculate these sheet indices. Empty list means all sheets (default: [])\n"
        "    max_threads: Maximum threads for parallel evaluation. None means all cores (default: None)\n"
        "    web_service_fn: Optional callable(url: str) -> Optional[str] for WEBSERVICE evaluation\n"
        "    rtd_fn: Optional callable(prog_id: str, server: str, topics: list[str]) -> Optional[str] for RTD "
        "evaluation\n"
        "    external_fn: Optional callable(book: str, name: str, args: list[str]) -> Optional[str|float|bool]\n"
        "\n"
        "Returns:\n"
        "    CalculationStats with information about the calculation"),
};
const MethodBlockRegistration kCalculateBlock(class_registry<WorkbookObject>(), kCalculateItems);

}  // namespace
}  // namespace tabvell::py
