/*
 * Turns the text of a signature into a table of parameters, then uses that table to sort the
 * arguments of each call into slots. Binding runs in a fixed order: bind_positional checks the
 * count and nulls the slots that no positional argument fills, its caller copies the positional
 * values in, bind_keyword places the keywords, and check_required looks for gaps. The order
 * matters because a non-null slot is how a doubled argument is recognised. Binding is const: it
 * writes only to the caller's slots, and failures come back as error values built by the helpers
 * at the top.
 */
#include "python/binding/arguments.h"

#include <cstring>
#include <string>
#include <string_view>

namespace tabvell::py {
namespace {

// The result is a view into the same text, so it lives no longer than the signature it was cut
// from. Only spaces and newlines go; a tab stays and later fails is_identifier.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// Splits a parameter list at its top-level commas (a default may hold
// brackets, parentheses or quoted text with commas).
std::vector<std::string_view> split_parameters(std::string_view list) {
  // The scan keeps two pieces of state: the open quote character, or 0 outside quotes, and the
  // bracket depth. For "a, b=(1, 2), c" the comma inside the parentheses is met at depth 1, so the
  // parts are "a", "b=(1, 2)" and "c".
  std::vector<std::string_view> parts;
  int depth = 0;
  char quote = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const char c = list[i];
    if (quote != 0) {
      // An escaped character is skipped whole, so that \' inside a quoted default does not end the
      // quote.
      if (c == '\\') ++i;
      else if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      --depth;
    } else if (c == ',' && depth == 0) {
      parts.push_back(trim(list.substr(start, i - start)));
      start = i + 1;
    }
  }
  std::string_view last = trim(list.substr(start));
  // An empty list gives no parts, but a trailing comma gives an empty last one: "a," becomes "a"
  // and "", and parse() then refuses the empty name.
  if (!last.empty() || !parts.empty()) parts.push_back(last);
  return parts;
}

// ASCII letters, digits and underscores only, with no leading digit. This also rejects an
// annotated parameter such as "a: int" and a "$self" that is not in first place.
bool is_identifier(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name) {
    const bool ok = c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

std::string count_text(std::size_t n) { return std::to_string(n); }

// With one required parameter of two and three values given, the text reads "takes from 1 to 2
// positional arguments but 3 were given". The plural of "argument" follows what the method takes,
// while "was" or "were" follows what the caller gave.
PyError too_many_positional(const std::string& full_name, std::size_t required, std::size_t most,
                            std::size_t given) {
  std::string text = full_name;
  if (required != most) {
    text += " takes from " + count_text(required) + " to " + count_text(most);
  } else {
    text += " takes " + count_text(most);
  }
  // As CPython words it: "takes 1 positional argument", otherwise plural.
  const bool plural = required != most || most != 1;
  text += plural ? " positional arguments but " : " positional argument but ";
  text += count_text(given) + (given == 1 ? " was" : " were") + " given";
  return lazy_type_error(std::move(text));
}

// `what` has to bring its own leading and trailing space, since the name is quoted directly after
// it.
PyError keyword_error(const std::string& full_name, const char* what, std::string_view name) {
  std::string text = full_name;
  text += what;
  text += '\'';
  text += name;
  text += '\'';
  return lazy_type_error(std::move(text));
}

// "... missing 3 required positional arguments: 'a', 'b', and 'c'"
PyError missing_arguments(const std::string& full_name, const char* kind, const std::vector<const char*>& names) {
  std::string text = full_name + " missing " + count_text(names.size()) + " required " + kind +
                     (names.size() == 1 ? " argument: " : " arguments: ");
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) {
      // The comma before "and" appears only from three names on: two give 'a' and 'b', three give
      // 'a', 'b', and 'c'.
      if (names.size() > 2) text += ',';
      text += i + 1 == names.size() ? " and " : " ";
    }
    text += '\'';
    text += names[i];
    text += '\'';
  }
  return lazy_type_error(std::move(text));
}

}  // namespace

// Fills the table in one pass over the parts, with the positional parameters ahead of the
// keyword-only ones. For "(a, b=1, *, c)" names_ is a, b, c, required_ is true, false, true,
// positional_ is 2 and required_positional_ is 1. A failure returns only the text of the problem,
// and leaves no Python exception set.
Result<Signature, std::string> Signature::parse(std::string_view class_name, std::string_view method_name,
                                                std::string_view text, bool with_receiver) {
  const std::size_t open = text.find('(');
  if (open == std::string_view::npos || text.empty() || text.back() != ')') {
    return Err("text signature of " + std::string(class_name) + "." + std::string(method_name) +
               " is not a parameter list: " + std::string(text));
  }
  // The name before the parenthesis may be left out, as in "(path)", but if present it must match
  // the method, which catches a docstring copied from another one.
  const std::string_view before = trim(text.substr(0, open));
  if (!before.empty() && before != method_name) {
    return Err("text signature of " + std::string(class_name) + "." + std::string(method_name) + " names " +
               std::string(before));
  }
  Signature s;
  s.full_name_ = std::string(class_name) + "." + std::string(method_name) + "()";
  // The check above guarantees a '(' somewhere before the final ')', so the length cannot wrap
  // below zero; "()" gives an empty list.
  std::vector<std::string_view> parts = split_parameters(text.substr(open + 1, text.size() - open - 2));
  const bool receiver = !parts.empty() && parts[0] == "$self";
  if (receiver != with_receiver) {
    return Err(std::string(with_receiver ? "no" : "a") + " $self in the text signature of " + s.full_name_ + ": " +
               std::string(text));
  }
  bool keyword_only = false;
  bool seen_default = false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    auto fail = [&](const char* what) -> Result<Signature, std::string> {
      return Err(std::string(what) + " in the text signature of " + s.full_name_ + ": " + std::string(text));
    };
    if (i == 0 && receiver) continue;
    if (part == "*") {
      if (keyword_only) return fail("a second '*'");
      keyword_only = true;
      continue;
    }
    if (part == "/") {
      if (keyword_only || s.positional_only_ != 0) return fail("a misplaced '/'");
      // Everything named so far is positional-only: in "(a, b, /, c)" this is 2, so indexes 0 and
      // 1 are refused as keywords.
      s.positional_only_ = s.names_.size();
      continue;
    }
    const std::size_t eq = part.find('=');
    const bool has_default = eq != std::string_view::npos;
    // Without '=' `eq` is npos, and substr then takes the whole part. The default's text is not
    // kept; only the fact that there is one matters to binding.
    const std::string_view name = trim(part.substr(0, eq));
    if (!is_identifier(name)) return fail("a parameter that is no plain name");
    for (const std::string& other : s.names_) {
      if (other == name) return fail("a parameter named twice");
    }
    if (!keyword_only) {
      // This rule keeps the required positional parameters in one leading run, which is what lets
      // check_required stop at required_positional_. Keyword-only parameters are exempt, so "(*,
      // a=1, b)" is valid.
      if (seen_default && !has_default) return fail("a required parameter after an optional one");
      seen_default = seen_default || has_default;
      ++s.positional_;
      if (!has_default) ++s.required_positional_;
    }
    s.names_.emplace_back(name);
    s.required_.push_back(!has_default);
  }
  // Checked before any name is interned, because callers keep a fixed number of slots on the
  // stack.
  if (s.names_.size() > kMaxParameters) {
    return Err("too many parameters in the text signature of " + s.full_name_);
  }
  for (const std::string& name : s.names_) {
    PyObject* interned = PyUnicode_InternFromString(name.c_str());
    if (interned == nullptr) {
      // The failure travels as text, so the pending Python exception must not be left behind.
      PyErr_Clear();
      return Err("cannot intern the parameter names of " + s.full_name_);
    }
    s.interned_.push_back(interned);  // kept for the life of the process, as the types are
  }
  return s;
}

long Signature::find(PyObject* key) const {
  // Keyword names at call sites are interned constants: an identity test
  // finds them without hashing or comparing text.
  for (std::size_t i = 0; i < interned_.size(); ++i) {
    if (interned_[i] == key) return static_cast<long>(i);
  }
  // An equal name may still be a different object, for example a key built at run time and passed
  // through **kwargs, so the text is compared next. A key with no UTF-8 form matches nothing; its
  // error is dropped here and raised again by bind_keyword when it asks for the same text.
  Py_ssize_t length = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(key, &length);
  if (utf8 == nullptr) {
    PyErr_Clear();
    return -1;
  }
  const std::string_view text(utf8, static_cast<std::size_t>(length));
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (names_[i] == text) return static_cast<long>(i);
  }
  return -1;
}

// Leaves slots 0 to given - 1 unwritten: the caller must fill them before any keyword is bound.
PyResult<void> Signature::bind_positional(std::size_t given, PyObject** slots) const {
  if (given > positional_) return Err(too_many_positional(full_name_, required_positional_, positional_, given));
  for (std::size_t i = given; i < names_.size(); ++i) slots[i] = nullptr;
  return {};
}

PyResult<void> Signature::bind_keyword(PyObject* key, PyObject* value, PyObject** slots) const {
  if (!PyUnicode_Check(key)) return Err(lazy_type_error(full_name_ + " keywords must be strings"));
  const long index = find(key);
  // A positional-only name is found by find() but still refused here, with its own wording, before
  // the check for a doubled value.
  if (index < 0 || static_cast<std::size_t>(index) < positional_only_) {
    Py_ssize_t length = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(key, &length);
    if (utf8 == nullptr) return Err(PyError::fetch());
    const std::string_view name(utf8, static_cast<std::size_t>(length));
    if (index < 0) return Err(keyword_error(full_name_, " got an unexpected keyword argument ", name));
    return Err(keyword_error(full_name_, " got some positional-only arguments passed as keyword arguments: ", name));
  }
  // The slot may have been filled by position or by an earlier keyword: for "(a, b)", the call
  // f(1, a=2) finds slot 0 already set.
  if (slots[index] != nullptr) {
    return Err(keyword_error(full_name_, " got multiple values for argument ", names_[index]));
  }
  slots[index] = value;
  return {};
}

PyResult<void> Signature::check_required(std::size_t given, PyObject** slots) const {
  bool complete = true;
  // Slots below `given` were filled by position and need no look. This first pass only answers yes
  // or no, so a complete call builds no list of names.
  for (std::size_t i = given; i < names_.size() && complete; ++i) complete = !required_[i] || slots[i] != nullptr;
  if (complete) return {};
  std::vector<const char*> missing;
  for (std::size_t i = given; i < required_positional_; ++i) {
    if (slots[i] == nullptr) missing.push_back(names_[i].c_str());
  }
  if (!missing.empty()) return Err(missing_arguments(full_name_, "positional", missing));
  // Reached only when no positional parameter is missing, so the gap must be among the
  // keyword-only ones, which start at positional_. If both kinds are missing, only the positional
  // ones are reported.
  for (std::size_t i = positional_; i < names_.size(); ++i) {
    if (required_[i] && slots[i] == nullptr) missing.push_back(names_[i].c_str());
  }
  return Err(missing_arguments(full_name_, "keyword", missing));
}

// The general path behind the inline bind(). Keyword values follow the positional ones in `args`:
// with nargs 2, the value of the first name in `kwnames` is args[2].
PyResult<void> Signature::bind_vector(PyObject* const* args, std::size_t nargs, PyObject* kwnames,
                                      PyObject** slots) const {
  TABVELL_TRY_VOID(bind_positional(nargs, slots));
  for (std::size_t i = 0; i < nargs; ++i) slots[i] = args[i];
  if (kwnames != nullptr) {
    const Py_ssize_t count = PyTuple_Size(kwnames);
    if (count < 0) return Err(PyError::fetch());
    for (Py_ssize_t k = 0; k < count; ++k) {
      TABVELL_TRY_VOID(bind_keyword(PyTuple_GetItem(kwnames, k), args[nargs + static_cast<std::size_t>(k)], slots));
    }
  }
  return check_required(nargs, slots);
}

// Either argument may be null, which counts as empty. The slots borrow from the tuple and the
// dict, so both must outlive the use of the slots.
PyResult<void> Signature::bind(PyObject* args, PyObject* kwargs, PyObject** slots) const {
  std::size_t given = 0;
  if (args != nullptr) {
    const Py_ssize_t size = PyTuple_Size(args);
    if (size < 0) return Err(PyError::fetch());
    given = static_cast<std::size_t>(size);
  }
  TABVELL_TRY_VOID(bind_positional(given, slots));
  for (std::size_t i = 0; i < given; ++i) slots[i] = PyTuple_GetItem(args, static_cast<Py_ssize_t>(i));
  if (kwargs != nullptr) {
    Py_ssize_t pos = 0;
    PyObject *key = nullptr, *value = nullptr;
    while (PyDict_Next(kwargs, &pos, &key, &value)) TABVELL_TRY_VOID(bind_keyword(key, value, slots));
  }
  return check_required(given, slots);
}

}  // namespace tabvell::py
