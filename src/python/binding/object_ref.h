// Owned and borrowed references to Python objects. An OwnedRef holds one
// strong reference and gives it back when it goes out of scope; a BorrowedRef
// only names an object someone else keeps alive (an argument of the current
// call, an item of a tuple the caller holds). Both require the interpreter
// lock wherever they touch reference counts.
#pragma once

#include <Python.h>

#include <utility>

namespace tabvell::py {

class OwnedRef {
 public:
  OwnedRef() = default;
  OwnedRef(const OwnedRef&) = delete;
  OwnedRef& operator=(const OwnedRef&) = delete;
  OwnedRef(OwnedRef&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  OwnedRef& operator=(OwnedRef&& other) noexcept {
    if (this != &other) {
      reset();
      ptr_ = std::exchange(other.ptr_, nullptr);
    }
    return *this;
  }
  ~OwnedRef() { reset(); }

  // Takes over a reference the caller owns (a "new reference" of the C API).
  static OwnedRef steal(PyObject* object) noexcept { return OwnedRef(object); }
  // Adds a reference of our own to an object someone else owns.
  static OwnedRef new_ref(PyObject* object) noexcept {
    Py_XINCREF(object);
    return OwnedRef(object);
  }

  PyObject* get() const noexcept { return ptr_; }
  explicit operator bool() const noexcept { return ptr_ != nullptr; }
  // Hands the reference to the caller (e.g. as a return value to Python).
  PyObject* release() noexcept { return std::exchange(ptr_, nullptr); }
  OwnedRef clone() const noexcept { return new_ref(ptr_); }
  void reset() noexcept {
    PyObject* old = std::exchange(ptr_, nullptr);
    Py_XDECREF(old);
  }

 private:
  explicit OwnedRef(PyObject* object) noexcept : ptr_(object) {}
  PyObject* ptr_ = nullptr;
};

class BorrowedRef {
 public:
  BorrowedRef() = default;
  explicit BorrowedRef(PyObject* object) noexcept : ptr_(object) {}

  PyObject* get() const noexcept { return ptr_; }
  explicit operator bool() const noexcept { return ptr_ != nullptr; }
  // True for a missing argument and for None alike.
  bool is_absent() const noexcept { return ptr_ == nullptr || ptr_ == Py_None; }

 private:
  PyObject* ptr_ = nullptr;
};

}  // namespace tabvell::py
