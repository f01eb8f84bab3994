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
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/log.h"
#include "python/binding/convert.h"
#include "python/binding/gil.h"
#include "python/calculation_engine.h"
#include "python/errors.h"
#include "python/values/calculation.h"
#include "python/workbook.h"

namespace tabvell::py {
namespace {

// The UTF-8 text of a str, or none (error cleared) for anything else.
std::optional<std::string> text_of(PyObject* object) {
  if (!PyUnicode_Check(object)) return std::nullopt;
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(object, &size);
  if (utf8 == nullptr) {
    PyErr_Clear();
    return std::nullopt;
  }
  return std::string(utf8, static_cast<std::size_t>(size));
}

// "module.QualName: message" of the exception the interpreter has set, as
// Python's traceback shows it (no module for built-in ones), and clears it.
std::string describe_raised() {
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  if (type != nullptr) PyErr_NormalizeException(&type, &value, &traceback);
  OwnedRef type_ref = OwnedRef::steal(type), value_ref = OwnedRef::steal(value),
           traceback_ref = OwnedRef::steal(traceback);
  std::string out = "an unknown exception";
  if (type_ref && PyType_Check(type_ref.get())) {
    auto* t = reinterpret_cast<PyTypeObject*>(type_ref.get());
    OwnedRef qualname = OwnedRef::steal(PyType_GetQualName(t));
    OwnedRef module = OwnedRef::steal(PyObject_GetAttrString(type_ref.get(), "__module__"));
    PyErr_Clear();
    std::optional<std::string> module_text = module ? text_of(module.get()) : std::nullopt;
    std::optional<std::string> name_text = qualname ? text_of(qualname.get()) : std::nullopt;
    if (name_text) {
      out = (module_text && *module_text != "builtins" && *module_text != "__main__")
                ? *module_text + "." + *name_text
                : *name_text;
    }
  }
  if (value_ref) {
    OwnedRef message = OwnedRef::steal(PyObject_Str(value_ref.get()));
    std::optional<std::string> text = message ? text_of(message.get()) : std::nullopt;
    PyErr_Clear();
    if (!text) {
      out += ": <exception str() failed>";
    } else if (!text->empty()) {
      out += ": " + *text;
    }
  }
  PyErr_Clear();
  return out;
}

// One Python callable shared by every copy of its callback. Its reference
// is released with the interpreter lock taken, on whichever thread drops the
// last copy.
//
// Exceptions a call raises are discarded (the call gives no value), but a
// silent failure is hard to find, so the first one of the calculation is
// kept with the number of calls that raised, for one warning at the end.
class PythonCallable {
 public:
  PythonCallable(OwnedRef callable, const SharedWorkbook* workbook, const char* parameter)
      : callable_(std::move(callable)), workbook_(workbook), parameter_(parameter) {}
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
      note_raised();
      return {};
    }
    auto converted = convert(result.get());
    if (PyErr_Occurred() != nullptr) PyErr_Clear();
    return converted;
  }

  // The warning for the calls that raised, if any did.
  void log_raised() const {
    std::lock_guard lock(mutex_);
    if (raised_ == 0) return;
    std::string message = std::string(parameter_) + " raised " + first_raised_;
    message += raised_ == 1 ? std::string("; the call gave no value")
                            : "; " + std::to_string(raised_) + " calls raised in this calculation and gave no value";
    TABVELL_LOG(LogLevel::kWarn, "tabvell", message);
  }

 private:
  // Interpreter lock held, exception set.
  void note_raised() const {
    std::unique_lock lock(mutex_);
    if (raised_++ != 0) {
      lock.unlock();
      PyErr_Clear();
      return;
    }
    lock.unlock();  // describing runs Python code (str of the exception)
    std::string description = describe_raised();
    lock.lock();
    first_raised_ = std::move(description);
  }

  OwnedRef callable_;
  const SharedWorkbook* workbook_;
  const char* parameter_;  // the keyword it was given as
  mutable std::mutex mutex_;
  mutable std::uint64_t raised_ = 0;
  mutable std::string first_raised_;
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
std::optional<std::string> text_result(PyObject* result) { return text_of(result); }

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

// Formulas that do not parse are told once per calculation as a
// UserWarning, as a save tells what it leaves out, naming the cells and why
// ("2 formulas do not parse and show #NAME?: Sheet1!A1 (Unexpected end of
// formula ...), ..."): a log record alone goes unseen where no logging is
// set up. Fails only when a warnings filter makes the warning an error.
PyResult<void> warn_unparsed(const calc::CalculationStats& stats) {
  if (stats.unparsed_count == 0) return {};
  std::string text = std::to_string(stats.unparsed_count);
  text += stats.unparsed_count == 1 ? " formula does not parse and shows #NAME?: "
                                    : " formulas do not parse and show #NAME?: ";
  for (std::size_t i = 0; i < stats.unparsed.size(); ++i) {
    if (i != 0) text += ", ";
    text += stats.unparsed[i].cell + " (" + stats.unparsed[i].reason + ")";
  }
  if (stats.unparsed_count > stats.unparsed.size()) {
    text += " and " + std::to_string(stats.unparsed_count - stats.unparsed.size()) + " more";
  }
  // Level 1: the warning points at the caller's line that calculated.
  if (PyErr_WarnEx(PyExc_UserWarning, text.c_str(), 1) != 0) return Err(PyError::fetch());
  return {};
}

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
  if (max_threads && *max_threads == 0) return Err(py_error(Failure::kBadInput, "max_threads must be at least 1"));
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
    // A sheet that is not there is refused as get_sheet refuses it, rather
    // than calculated as nothing.
    const std::size_t sheet_count = access.workbook().worksheet_count();
    for (const std::uint64_t index : sheets) {
      if (index >= sheet_count) return Err(sheet_index_error(index, sheet_count));
    }
    const SharedWorkbook* target = &access.shared();
    std::shared_ptr<const PythonCallable> wrapped[3];
    static constexpr const char* kParameters[3] = {"web_service_fn", "rtd_fn", "external_fn"};
    for (int i = 0; i < 3; ++i) {
      if (callables[i]) {
        wrapped[i] = std::make_shared<const PythonCallable>(std::move(callables[i]), target, kParameters[i]);
      }
    }
    if (wrapped[0]) request.web_service_fn = web_service_callback(wrapped[0]);
    if (wrapped[1]) request.rtd_fn = rtd_callback(wrapped[1]);
    if (wrapped[2]) request.external_fn = external_callback(wrapped[2]);
    {
      ReleasedGil released;
      outcome.emplace(run_calculation(access.workbook(), request));
    }
    request = calc::CalculationOptions();  // the engine is done with the callbacks
    for (const auto& callable : wrapped) {
      if (callable) callable->log_raised();
    }
  }
  if (!*outcome) {
    const calc::CalcError& error = outcome->error();
    return Err(py_error(Failure::kCalculation, error.message, static_cast<int>(error.code())));
  }
  calc::CalculationStats& stats = **outcome;
  TABVELL_TRY_VOID(warn_unparsed(stats));
  stats.unparsed.clear();
  return to_py_value(std::move(stats));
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
        "    iterative: Accepted and not acted on: circular references are not iterated (default: False)\n"
        "    max_iterations: Accepted and not acted on, as iterative (default: 100)\n"
        "    max_change: Accepted and not acted on, as iterative (default: 0.001)\n"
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
        "    CalculationStats with information about the calculation\n"
        "\n"
        "Note:\n"
        "    iterative, max_iterations and max_change are accepted and not acted\n"
        "    on yet: every calculation evaluates each formula once, and a formula\n"
        "    on a circular reference gets what its formula gives from the values\n"
        "    the other cells of the loop hold then (CalculationStats.circular\n"
        "    counts them). force_full_calculation=False lets a calculation\n"
        "    evaluate only the formulas that the changes since the previous one\n"
        "    reach, and the volatile ones; calculate_volatile=False then treats\n"
        "    no formula as volatile. With sheets given, the sheets their\n"
        "    formulas read are calculated too; an index past the last sheet\n"
        "    raises IndexError. A formula whose text does not parse shows\n"
        "    #NAME? and counts once among the formulas and the errors; a\n"
        "    UserWarning names such formulas with the parser's reason."),
};
const MethodBlockRegistration kCalculateBlock(class_registry<WorkbookObject>(), kCalculateItems);

}  // namespace
}  // namespace tabvell::py
