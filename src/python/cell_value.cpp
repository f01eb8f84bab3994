/*
 * Gives Python its view of one core cell value: kind tests, typed accessors, a plain conversion
 * and the str() and repr() texts. cell_value_to_py moves a value into a new Python object; the
 * methods extract that object from self, passing a failed extraction on as the error, and read the
 * value without changing it. They look at the kind before calling a typed accessor. The item table
 * ties the functions to their Python names, and the registration object below it hands the table
 * to the class registry.
 */
#include "python/cell_value.h"

#include <string>

#include "base/number_text.h"
#include "python/binding/convert.h"
#include "core/text_literal.h"

namespace tabvell::py {
namespace {

using Kind = core::CellValueKind;

// Appends the text of the runs in order and leaves out their formatting: runs "ab" and "c" give
// "abc", no runs give "". Callers have already found the kind to be RichText.
std::string joined_runs(const core::CellValue& v) {
  std::string text;
  for (const core::RichTextRun& run : v.rich_runs()) text += run.text;
  return text;
}

// The kind is a template argument, so each test in the table is its own plain function. The match
// is exact: is_text is False for rich text, and is_empty is False for a spill target although
// to_python gives None for both it and an empty cell.
template <Kind K>
PyResult<OwnedRef> is_kind(PyObject* self) {
  TABVELL_TRY(cell, extract_py_ref<CellValueObject>(self));
  return py_bool(cell->value.kind() == K);
}

// No conversion between kinds: a boolean true gives None, not 1.0.
PyResult<OwnedRef> as_number(PyObject* self) {
  TABVELL_TRY(cell, extract_py_ref<CellValueObject>(self));
  if (cell->value.kind() != Kind::Number) return py_none();
  return py_float(cell->value.as_number());
}

// Rich text gives None here; its joined text comes from to_python or str().
PyResult<OwnedRef> as_text(PyObject* self) {
  TABVELL_TRY(cell, extract_py_ref<CellValueObject>(self));
  if (cell->value.kind() != Kind::Text) return py_none();
  return py_str(cell->value.text_view());
}

// None and False are both falsy in Python, so callers must tell "not a boolean" from a false cell
// with `is None`.
PyResult<OwnedRef> as_boolean(PyObject* self) {
  TABVELL_TRY(cell, extract_py_ref<CellValueObject>(self));
  if (cell->value.kind() != Kind::Boolean) return py_none();
  return py_bool(cell->value.as_boolean());
}

PyResult<OwnedRef> as_error(PyObject* self) {
  TABVELL_TRY(cell, extract_py_ref<CellValueObject>(self));
  if (cell->value.kind() != Kind::Error) return py_none();
  return py_str(core::cell_error_display(cell->value.as_error()));
}

// Errors become plain str like text does, so the result alone can't tell an error from a text cell
// that spells the same; is_error can.
PyResult<OwnedRef> to_python(PyObject* self) {
  TABVELL_TRY(cell, extract_py_ref<CellValueObject>(self));
  const core::CellValue& v = cell->value;
  switch (v.kind()) {
    case Kind::Boolean: return py_bool(v.as_boolean());
    case Kind::Number: return py_float(v.as_number());
    case Kind::Text: return py_str(v.text_view());
    case Kind::Error: return py_str(core::cell_error_display(v.as_error()));
    case Kind::RichText: return py_str(joined_runs(v));
    case Kind::Empty:
    case Kind::SpillTarget: break;
  }
  // Reached by empty cells and spill targets, whose cases only leave the switch.
  return py_none();
}

// Differs from to_python in giving str for every kind: booleans read TRUE or FALSE, and empty
// cells and spill targets read "" where to_python gives None.
PyResult<OwnedRef> cell_str(PyObject* self) {
  TABVELL_TRY(cell, extract_py_ref<CellValueObject>(self));
  const core::CellValue& v = cell->value;
  switch (v.kind()) {
    case Kind::Boolean: return py_str(v.as_boolean() ? "TRUE" : "FALSE");
    case Kind::Number: return py_str(format_double(v.as_number()));
    case Kind::Text: return py_str(v.text_view());
    case Kind::Error: return py_str(core::cell_error_display(v.as_error()));
    case Kind::RichText: return py_str(joined_runs(v));
    case Kind::Empty:
    case Kind::SpillTarget: break;
  }
  return py_str("");
}

// Names the kind around the value, so kinds that str() shows alike stay distinct: a true cell
// reads CellValue(Boolean(true)), an empty one CellValue(Empty).
PyResult<OwnedRef> cell_repr(PyObject* self) {
  TABVELL_TRY(cell, extract_py_ref<CellValueObject>(self));
  const core::CellValue& v = cell->value;
  std::string text = "CellValue(";
  switch (v.kind()) {
    case Kind::Empty: text += "Empty"; break;
    case Kind::SpillTarget: text += "SpillTarget"; break;
    case Kind::Boolean: text += v.as_boolean() ? "Boolean(true)" : "Boolean(false)"; break;
    case Kind::Number: text += "Number(" + format_double(v.as_number()) + ")"; break;
    case Kind::Text:
      text += "Text(";
      core::append_quoted_literal(text, v.text_view());
      text += ')';
      break;
    case Kind::Error:
      text += "Error(";
      text += core::cell_error_display(v.as_error());
      text += ')';
      break;
    case Kind::RichText:
      text += "RichText(";
      core::append_quoted_literal(text, joined_runs(v));
      text += ')';
      break;
  }
  text += ')';
  return py_str(text);
}

// Attributes are read without a call, methods need one. The "name($self)\n--\n\n" opening of a
// docstring is the form CPython parses into the signature that help() and inspect show.
constexpr MethodItem kCellValueItems[] = {
    attribute("is_empty", &is_kind<Kind::Empty>, "Check if the cell is empty"),
    attribute("is_number", &is_kind<Kind::Number>, "Check if the cell contains a number"),
    attribute("is_text", &is_kind<Kind::Text>, "Check if the cell contains text"),
    attribute("is_boolean", &is_kind<Kind::Boolean>, "Check if the cell contains a boolean"),
    attribute("is_error", &is_kind<Kind::Error>, "Check if the cell contains an error"),
    method_no_args<&as_number>("as_number",
                               "as_number($self)\n--\n\nGet the value as a number, or None if not a number"),
    method_no_args<&as_text>("as_text", "as_text($self)\n--\n\nGet the value as text, or None if not text"),
    method_no_args<&as_boolean>("as_boolean",
                                "as_boolean($self)\n--\n\nGet the value as a boolean, or None if not a boolean"),
    method_no_args<&as_error>("as_error", "as_error($self)\n--\n\nGet the error string, or None if not an error"),
    method_no_args<&to_python>("to_python",
                               "to_python($self)\n--\n\nConvert to a Python object (None, float, str, bool)"),
    special<&cell_str>(ItemKind::kStr),
    special<&cell_repr>(ItemKind::kRepr),
};
const MethodBlockRegistration kCellValueBlock(class_registry<CellValueObject>(), kCellValueItems);

}  // namespace

// Takes the value by value and moves it on, so a caller that passes a temporary or moves its own
// avoids a copy.
PyResult<OwnedRef> cell_value_to_py(core::CellValue value) {
  return create_py_object(CellValueObject{std::move(value)});
}

}  // namespace tabvell::py

TABVELL_PY_DEFINE_CLASS(tabvell::py::CellValueObject, "CellValue", nullptr,
                        "Represents a cell value in a spreadsheet.\n"
                        "\n"
                        "Cell values can be one of several types:\n"
                        "- Empty (None)\n"
                        "- Number (float)\n"
                        "- Text (str)\n"
                        "- Boolean (bool)\n"
                        "- Error (str like \"#DIV/0!\")\n"
                        "- Formula cached results are exposed as regular cell values; formula text lives on "
                        "Worksheet accessors")
