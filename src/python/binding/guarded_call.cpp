#include "python/binding/guarded_call.h"

#include <exception>
#include <new>
#include <stdexcept>
#include <string>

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

// Running out of memory is no fault of the program: the caller gets the
// interpreter's own MemoryError, which `except Exception` catches, saying
// the call memory ran out in ("out of memory in Workbook.open()"; `call`
// gives the name). The words are made once the call has let go of what it
// held; when even they cannot be had, the bare MemoryError.
template <class Name>
void raise_out_of_memory(Name&& call) noexcept {
  try {
    const std::string text = "out of memory in " + call();
    PyErr_SetString(PyExc_MemoryError, text.c_str());
  } catch (...) {
    PyErr_NoMemory();
  }
}

// A MemoryError the interpreter raised inside the call (an object it could
// not make) comes without words: it gets those of raise_out_of_memory.
template <class Name>
void word_bare_memory_error(Name&& call) noexcept {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  bool bare = value == nullptr || value == Py_None;
  if (!bare) {
    PyObject* text = PyObject_Str(value);
    bare = text != nullptr && PyUnicode_GetLength(text) == 0;
    Py_XDECREF(text);
    PyErr_Clear();
  }
  if (bare) {
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    raise_out_of_memory(call);
    return;
  }
  PyErr_Restore(type, value, traceback);
}

template <class Call, class Name>
PyObject* run_guarded(Call&& call, Name&& name) noexcept {
  GilScope gil;
  PyObject* result = nullptr;
  // A thread whose first exception is std::bad_alloc must live to raise it.
  ready_thread_for_failures();
  try {
    result = finish(call());
  } catch (const std::bad_alloc&) {
    raise_out_of_memory(name);
  } catch (const std::length_error&) {
    // A container asked to grow past what it can hold: out of memory too.
    raise_out_of_memory(name);
  } catch (const std::exception& fault) {
    raise_fault(fault.what());
  } catch (...) {
    raise_fault(nullptr);
  }
  if (result == nullptr && PyErr_ExceptionMatches(PyExc_MemoryError)) word_bare_memory_error(name);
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
  return run_guarded(
      [&]() -> PyResult<OwnedRef> {
        if (!signature.parsed()) return unbound();
        PyObject* slots[kMaxParameters];
        TABVELL_TRY_VOID(signature.bind(args, static_cast<std::size_t>(nargs), kwnames, slots));
        return body(self, Args(signature, slots));
      },
      [&] { return signature.full_name(); });
}

PyObject* guarded_tuple_call(MethodBody body, const Signature& signature, PyObject* self, PyObject* args,
                             PyObject* kwargs) noexcept {
  return run_guarded(
      [&]() -> PyResult<OwnedRef> {
        if (!signature.parsed()) return unbound();
        PyObject* slots[kMaxParameters];
        TABVELL_TRY_VOID(signature.bind(args, kwargs, slots));
        return body(self, Args(signature, slots));
      },
      [&] { return signature.full_name(); });
}

PyObject* guarded_slot_call(SlotBody body, PyObject* self) noexcept {
  // A getter or special method has no signature: the object's type names it.
  return run_guarded([&] { return body(self); },
                     [&] { return self != nullptr ? "an operation on a " + type_name_of(self) + " object" : std::string("a call"); });
}

}  // namespace tabvell::py
