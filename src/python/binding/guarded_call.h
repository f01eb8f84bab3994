// The single path from the interpreter into a method body. A body returns a
// PyResult: a result object, or a pending exception that the guarded call
// raises. Any C++ exception escaping a body is an internal fault and is raised
// as the binding layer's fault exception; nothing unwinds into the
// interpreter. The trampolines are the C entries registered with Python, one
// per body (each is a single call into the guarded path).
//
// Methods with arguments use the vectorcall convention (METH_FASTCALL |
// METH_KEYWORDS): the interpreter passes its argument array as it is, and
// binding fills the body's slots from it without building a tuple or dict.
#pragma once

#include <Python.h>

#include "python/binding/arguments.h"
#include "python/binding/object_ref.h"
#include "python/binding/py_error.h"

namespace tabvell::py {

// A method with arguments, bound by its Signature (static methods ignore
// self; for __new__, self is the type object).
using MethodBody = PyResult<OwnedRef> (*)(PyObject* self, const Args& args);
// A special method, getter or method without arguments. An empty OwnedRef
// without error means "no result" (the end of iteration for __next__).
using SlotBody = PyResult<OwnedRef> (*)(PyObject* self);

// The C signature of a METH_FASTCALL | METH_KEYWORDS function.
using FastCallFunction = PyObject* (*)(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

PyObject* guarded_fast_call(MethodBody body, const Signature& signature, PyObject* self, PyObject* const* args,
                            Py_ssize_t nargs, PyObject* kwnames) noexcept;
PyObject* guarded_tuple_call(MethodBody body, const Signature& signature, PyObject* self, PyObject* args,
                             PyObject* kwargs) noexcept;
PyObject* guarded_slot_call(SlotBody body, PyObject* self) noexcept;

// A function run at the end of every guarded call, after the body (and the
// locks it took) are done and its exception, if any, is set; it must leave
// that exception as it found it. Used to hand over work queued during the
// call, such as log records. Set once, at module initialisation.
using AfterCallHook = void (*)() noexcept;
void set_after_call_hook(AfterCallHook hook) noexcept;

// The signature of a body, filled from its text signature when the class's
// type is made (one per body: a body serves one method).
template <MethodBody Body>
inline Signature signature_of;

template <MethodBody Body>
PyObject* method_trampoline(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return guarded_fast_call(Body, signature_of<Body>, self, args, nargs, kwnames);
}
template <MethodBody Body>
PyObject* new_trampoline(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
  return guarded_tuple_call(Body, signature_of<Body>, reinterpret_cast<PyObject*>(type), args, kwargs);
}
template <SlotBody Body>
PyObject* slot_trampoline(PyObject* self) noexcept {
  return guarded_slot_call(Body, self);
}
template <SlotBody Body>
PyObject* noargs_trampoline(PyObject* self, PyObject* /*unused*/) noexcept {
  return guarded_slot_call(Body, self);
}

}  // namespace tabvell::py
