#include "python/binding/arguments.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tabvell::py {
namespace {

// "Workbook.open()": the first placeholder of every binding error.
std::string full_name(const ArgumentDescription& d) {
  std::string name = d.class_name;
  name += '.';
  name += d.method_name;
  name += "()";
  return name;
}

PyError too_many_positional(const ArgumentDescription& d, std::size_t given) {
  std::string text = full_name(d);
  if (d.required_positional != d.positional.size()) {
    text += " takes from " + std::to_string(d.required_positional) + " to " +
            std::to_string(d.positional.size());
  } else {
    text += " takes " + std::to_string(d.positional.size());
  }
  // As CPython words it: "takes 1 positional argument", otherwise plural.
  const bool plural = d.required_positional != d.positional.size() || d.positional.size() != 1;
  text += plural ? " positional arguments but " : " positional argument but ";
  text += std::to_string(given) + (given == 1 ? " was" : " were") + " given";
  return lazy_type_error(std::move(text));
}

PyError keyword_error(const ArgumentDescription& d, const char* what, std::string_view name) {
  std::string text = full_name(d);
  text += what;
  text += '\'';
  text += name;
  text += '\'';
  return lazy_type_error(std::move(text));
}

// "... missing 3 required positional arguments: 'a', 'b', and 'c'"
PyError missing_arguments(const ArgumentDescription& d, const char* kind,
                          const std::vector<const char*>& names) {
  std::string text = full_name(d) + " missing " + std::to_string(names.size()) + " required " +
                     kind + (names.size() == 1 ? " argument: " : " arguments: ");
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) {
      if (names.size() > 2) text += ',';
      text += i + 1 == names.size() ? " and " : " ";
    }
    text += '\'';
    text += names[i];
    text += '\'';
  }
  return lazy_type_error(std::move(text));
}

// Index of the parameter called `name`, or -1.
long find_parameter(const ArgumentDescription& d, std::string_view name) {
  for (std::size_t i = 0; i < d.positional.size(); ++i) {
    if (name == d.positional[i]) return static_cast<long>(i);
  }
  for (std::size_t i = 0; i < d.keyword_only.size(); ++i) {
    if (name == d.keyword_only[i].name) return static_cast<long>(d.positional.size() + i);
  }
  return -1;
}

}  // namespace

PyResult<void> bind_arguments(const ArgumentDescription& d, PyObject* args, PyObject* kwargs,
                              std::span<PyObject*> slots) {
  const std::size_t slot_count = d.slot_count();
  if (slots.size() < slot_count) {
    return Err(PyError::constant(ErrorKind::kFault, "argument slot array too small"));
  }
  for (std::size_t i = 0; i < slot_count; ++i) slots[i] = nullptr;

  std::size_t given = 0;
  if (args != nullptr) {
    Py_ssize_t size = PyTuple_Size(args);
    if (size < 0) return Err(PyError::fetch());
    given = static_cast<std::size_t>(size);
  }
  if (given > d.positional.size()) return Err(too_many_positional(d, given));
  for (std::size_t i = 0; i < given; ++i) {
    slots[i] = PyTuple_GetItem(args, static_cast<Py_ssize_t>(i));
  }

  if (kwargs != nullptr) {
    Py_ssize_t pos = 0;
    PyObject *key = nullptr, *value = nullptr;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      if (!PyUnicode_Check(key)) {
        return Err(lazy_type_error(full_name(d) + " keywords must be strings"));
      }
      Py_ssize_t length = 0;
      const char* utf8 = PyUnicode_AsUTF8AndSize(key, &length);
      if (utf8 == nullptr) return Err(PyError::fetch());
      std::string_view name(utf8, static_cast<std::size_t>(length));
      long index = find_parameter(d, name);
      if (index < 0) return Err(keyword_error(d, " got an unexpected keyword argument ", name));
      if (static_cast<std::size_t>(index) < d.positional_only) {
        return Err(keyword_error(d, " got some positional-only arguments passed as keyword arguments: ",
                                 name));
      }
      if (slots[index] != nullptr) {
        return Err(keyword_error(d, " got multiple values for argument ", name));
      }
      slots[index] = value;
    }
  }

  std::vector<const char*> missing;
  for (std::size_t i = given; i < d.required_positional && i < d.positional.size(); ++i) {
    if (slots[i] == nullptr) missing.push_back(d.positional[i]);
  }
  if (!missing.empty()) return Err(missing_arguments(d, "positional", missing));
  for (std::size_t i = 0; i < d.keyword_only.size(); ++i) {
    if (d.keyword_only[i].required && slots[d.positional.size() + i] == nullptr) {
      missing.push_back(d.keyword_only[i].name);
    }
  }
  if (!missing.empty()) return Err(missing_arguments(d, "keyword", missing));
  return {};
}

}  // namespace tabvell::py
