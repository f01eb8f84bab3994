// Argument binding. A method's parameters are declared once, by the text
// signature at the head of its docstring ("open(path)", "get_rows_batch($self,
// start_row, max_rows, *, skip_empty_values=False)"); the class registry
// parses it into a Signature when the class's type is made, with the
// parameter names interned once. A call is bound into one slot per
// parameter from the vectorcall arguments (or, for constructors, from the
// positional tuple and the keyword dict) without creating any Python object,
// and binding errors are worded as CPython words them for Python functions.
#pragma once

#include <Python.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "python/binding/py_error.h"

namespace tabvell::py {

// The most parameters one method may declare (the slots live on the stack).
inline constexpr std::size_t kMaxParameters = 24;

class Signature {
 public:
  // Parses a text signature: "(a, b=1, /, c=None, *, d, e=False)", led by
  // "$self" exactly when the method has a receiver. A parameter with a
  // default is optional; "*" starts the keyword-only ones, "/" ends the
  // positional-only ones. Interns the names, so the interpreter lock must be
  // held. Fails with a text naming the problem.
  static Result<Signature, std::string> parse(std::string_view class_name, std::string_view method_name,
                                               std::string_view text_signature, bool with_receiver);

  bool parsed() const { return !full_name_.empty(); }
  // "Workbook.open()": the first placeholder of every binding error.
  const std::string& full_name() const { return full_name_; }
  std::size_t size() const { return names_.size(); }
  const char* name(std::size_t i) const { return names_[i].c_str(); }

  // Fills `slots` (size() entries) from a vectorcall: `args` holds nargs
  // positional values followed by the values of the keywords named in
  // `kwnames` (a tuple, or null). Slots are borrowed; absent ones are null.
  PyResult<void> bind(PyObject* const* args, std::size_t nargs, PyObject* kwnames, PyObject** slots) const {
    // The common call gives every parameter by position: nothing to check,
    // and nothing to call for.
    if (kwnames == nullptr && nargs == names_.size() && nargs <= positional_) {
      for (std::size_t i = 0; i < nargs; ++i) slots[i] = args[i];
      return {};
    }
    return bind_vector(args, nargs, kwnames, slots);
  }
  // The same from a positional tuple and a keyword dict (either may be null).
  PyResult<void> bind(PyObject* args, PyObject* kwargs, PyObject** slots) const;

 private:
  PyResult<void> bind_vector(PyObject* const* args, std::size_t nargs, PyObject* kwnames, PyObject** slots) const;
  PyResult<void> bind_positional(std::size_t given, PyObject** slots) const;
  PyResult<void> bind_keyword(PyObject* key, PyObject* value, PyObject** slots) const;
  PyResult<void> check_required(std::size_t given, PyObject** slots) const;
  long find(PyObject* key) const;

  std::string full_name_;
  std::vector<std::string> names_;          // positional, then keyword-only
  std::vector<PyObject*> interned_;         // the names as interned str, kept for the process
  std::vector<bool> required_;              // per parameter
  std::size_t positional_ = 0;              // parameters that may be given by position
  std::size_t positional_only_ = 0;         // leading ones that may not be given by keyword
  std::size_t required_positional_ = 0;     // leading positional ones without default
};

// The bound arguments of one call, as the method body sees them. Each
// conversion words a TypeError with the parameter's name ("argument 'row':
// ..."); other errors (OverflowError) pass unchanged.
class Args {
 public:
  Args(const Signature& signature, PyObject* const* slots) : signature_(signature), slots_(slots) {}

  // The bound object (borrowed), or null when the argument was not given.
  PyObject* operator[](std::size_t i) const { return slots_[i]; }
  const char* name(std::size_t i) const { return signature_.name(i); }
  // Not given, or given as None.
  bool absent(std::size_t i) const { return slots_[i] == nullptr || slots_[i] == Py_None; }

  // A required argument converted.
  template <class Convert>
  auto get(std::size_t i, Convert&& convert) const -> decltype(convert(nullptr)) {
    return argument(name(i), convert(slots_[i]));
  }
  // An argument with a default: `fallback` when not given.
  template <class T, class Convert>
  PyResult<T> get_or(std::size_t i, Convert&& convert, T fallback) const {
    if (slots_[i] == nullptr) return fallback;
    return argument(name(i), convert(slots_[i]));
  }
  // An argument whose default is None: none when not given or None.
  template <class Convert>
  auto optional(std::size_t i, Convert&& convert) const
      -> PyResult<std::optional<typename decltype(convert(nullptr))::value_type>> {
    using T = typename decltype(convert(nullptr))::value_type;
    if (absent(i)) return std::optional<T>();
    auto value = argument(name(i), convert(slots_[i]));
    if (!value) return ::tabvell::Err(std::move(value).error());
    return std::optional<T>(std::move(value).value());
  }

 private:
  const Signature& signature_;
  PyObject* const* slots_;
};

}  // namespace tabvell::py
