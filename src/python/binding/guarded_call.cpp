#include "python/binding/guarded_call.h"

#include <exception>
#include <new>
#include <stdexcept>

#include "base/workers.h"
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
  // A thread whose first exception is std::bad_alloc must live to raise it.
  ready_thread_for_failures();
  try {
    result = finish(call());
  } catch (const std::bad_alloc&) {
    // Running out of memory is no fault of the program: the caller gets
    // the interpreter's own MemoryError, which `except Exception` catches.
    PyErr_NoMemory();
  } catch (const std::length_error&) {
    // A container asked to grow past what it can hold: out of memory too.
    PyErr_NoMemory();
  } catch (const std::exception& fault) {
    raise_fault(fault.what());
  } catch (...) {
    raise_fault(nullptr);
  }
  if (after_call_hook != nullptr) after_call_hook();
  return result;
}

// A body whose signature was never filled has no class behind it: a fault
// of the program, not of the caller.
PyResult<OwnedRef> unbound() {
  return Err(PyError::constant(ErrorKind::kFault, "method called before its class was made"));
}

}  // namespace

void set_after_call_hook(AfterCallHook hook) noexcept { after_call_hook = hook; }

PyObject* guarded_fast_call(MethodBody body, const Signature& signature, PyObject* self, PyObject* const* args,
                            Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return run_guarded([&]() -> PyResult<OwnedRef> {
    if (!signature.parsed()) return unbound();
    PyObject* slots[kMaxParameters];
    TABVELL_TRY_VOID(signature.bind(args, static_cast<std::size_t>(nargs), kwnames, slots));
    return body(self, Args(signature, slots));
  });
}

PyObject* guarded_tuple_call(MethodBody body, const Signature& signature, PyObject* self, PyObject* args,
                             PyObject* kwargs) noexcept {
  return run_guarded([&]() -> PyResult<OwnedRef> {
    if (!signature.parsed()) return unbound();
    PyObject* slots[kMaxParameters];
    TABVELL_TRY_VOID(signature.bind(args, kwargs, slots));
    return body(self, Args(signature, slots));
  });
}

PyObject* guarded_slot_call(SlotBody body, PyObject* self) noexcept {
  return run_guarded([&] { return body(self); });
}

}  // namespace tabvell::py
