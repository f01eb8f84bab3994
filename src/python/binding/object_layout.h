// The layout of a Python object of one of our classes: the interpreter's
// object header, the class's C++ value, then a borrow counter (0 free, n > 0
// held by n shared borrows, -1 held exclusively). Borrows guard a value while
// a call uses it, so a call that re-enters the same object (through Python
// code it runs) cannot see the value change under it.
#pragma once

#include <Python.h>

#include <utility>

#include "python/binding/object_ref.h"
#include "python/binding/py_error.h"

namespace tabvell::py {

template <class T>
struct PyCell {
  PyObject ob_base;
  T value;
  Py_ssize_t borrow;
};

// A borrow counter value meaning "the value was never constructed" (its
// constructor threw), so deallocation must not destroy it.
inline constexpr Py_ssize_t kValueUnset = -2;
inline constexpr Py_ssize_t kExclusiveBorrow = -1;

PyError already_borrowed_error();          // "Already borrowed"
PyError already_mutably_borrowed_error();  // "Already mutably borrowed"

// A shared (read) borrow of an object's value; released on destruction.
template <class T>
class Ref {
 public:
  explicit Ref(PyCell<T>* cell) noexcept : cell_(cell) {
    Py_INCREF(&cell_->ob_base);
    ++cell_->borrow;
  }
  Ref(Ref&& other) noexcept : cell_(std::exchange(other.cell_, nullptr)) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref& operator=(Ref&&) = delete;
  ~Ref() {
    if (cell_ == nullptr) return;
    --cell_->borrow;
    Py_DECREF(&cell_->ob_base);
  }
  const T& operator*() const noexcept { return cell_->value; }
  const T* operator->() const noexcept { return &cell_->value; }
  PyObject* object() const noexcept { return &cell_->ob_base; }

 private:
  PyCell<T>* cell_;
};

// An exclusive (write) borrow of an object's value; released on destruction.
template <class T>
class RefMut {
 public:
  explicit RefMut(PyCell<T>* cell) noexcept : cell_(cell) {
    Py_INCREF(&cell_->ob_base);
    cell_->borrow = kExclusiveBorrow;
  }
  RefMut(RefMut&& other) noexcept : cell_(std::exchange(other.cell_, nullptr)) {}
  RefMut(const RefMut&) = delete;
  RefMut& operator=(const RefMut&) = delete;
  RefMut& operator=(RefMut&&) = delete;
  ~RefMut() {
    if (cell_ == nullptr) return;
    cell_->borrow = 0;
    Py_DECREF(&cell_->ob_base);
  }
  T& operator*() const noexcept { return cell_->value; }
  T* operator->() const noexcept { return &cell_->value; }
  PyObject* object() const noexcept { return &cell_->ob_base; }

 private:
  PyCell<T>* cell_;
};

}  // namespace tabvell::py
