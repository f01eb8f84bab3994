#include "python/binding/guarded_call.h"

#include <exception>

#include "python/binding/gil.h"

namespace tabvell::py {
namespace {

// Raises the fault exception with the fault's text; never throws.
void raise_fault(const char* text) noexcept {
  PyObject* type = fault_exception_type();
  if (type == nullptr) return;  // its creation error is set instead
  PyErr_SetString(type, text != nullptr && *text != '\0' ? text : kGenericFaultText);
}

PyObject* finish(PyResult<OwnedRef>&& result) {
  if (result) return std::move(result).value().release();
  std::move(result).error().raise();
  return nullptr;
}

AfterCallHook after_call_hook = nullptr;

template <class Call>
PyObject* run_guarded(Call&& call) noexcept {
  GilScope gil;
  PyObject* result = nullptr;
  try {
    result = finish(call());
  } catch (const std::exception& fault) {
    raise_fault(fault.what());
  } catch (...) {
    raise_fault(nullptr);
  }
  if (after_call_hook != nullptr) after_call_hook();
  return result;
}

}  // namespace

void set_after_call_hook(AfterCallHook hook) noexcept { after_call_hook = hook; }

PyObject* guarded_call(MethodBody body, PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return run_guarded([&] { return body(self, args, kwargs); });
}

PyObject* guarded_slot_call(SlotBody body, PyObject* self) noexcept {
  return run_guarded([&] { return body(self); });
}

}  // namespace tabvell::py
