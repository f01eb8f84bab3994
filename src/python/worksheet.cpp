// The Worksheet class: a handle on one sheet of a shared workbook, with the
// cell-level members (values, formulas, calculated values, IMAGE results,
// used range, name).
#include <cmath>
#include <optional>
#include <string>

#include "base/unicode.h"
#include "core/address.h"
#include "python/binding/convert.h"
#include "python/cell_value.h"
#include "python/errors.h"
#include "core/text_literal.h"
#include "python/values/calculation.h"
#include "python/values/value_class.h"
#include "python/workbook.h"

namespace tabvell::py {
namespace {

// --- name, repr, used range ------------------------------------------------------

PyResult<OwnedRef> sheet_name(PyObject* self) {
  TABVELL_TRY(name, with_sheet_read(self, [](const core::Worksheet& s) -> PyResult<std::string> { return s.name; }));
  return py_str(name);
}

PyResult<OwnedRef> sheet_repr(PyObject* self) {
  TABVELL_TRY(name, with_sheet_read(self, [](const core::Worksheet& s) -> PyResult<std::string> { return s.name; }));
  std::string text = "Worksheet(";
  core::append_quoted_literal(text, name);
  text += ')';
  return py_str(text);
}

PyResult<OwnedRef> used_range(PyObject* self) {
  TABVELL_TRY(range, with_sheet_read(self, [](const core::Worksheet& s) -> PyResult<std::optional<core::CellRange>> {
                return s.used_range();
              }));
  if (!range) return py_none();
  TABVELL_TRY(a, py_uint(range->start.row));
  TABVELL_TRY(b, py_uint(range->start.col));
  TABVELL_TRY(c, py_uint(range->end.row));
  TABVELL_TRY(d, py_uint(range->end.col));
  PyObject* tuple = PyTuple_Pack(4, a.get(), b.get(), c.get(), d.get());
  if (tuple == nullptr) return Err(PyError::fetch());
  return OwnedRef::steal(tuple);
}

// --- reading cells ------------------------------------------------------------------

struct RowCol {
  std::uint32_t row;
  std::uint16_t col;
};

PyResult<RowCol> row_col(const Args& a) {
  TABVELL_TRY(row, a.get(0, &to_u32));
  TABVELL_TRY(col, a.get(1, &to_u16));
  return RowCol{row, col};
}

// The value as the calculated-value service reads it (Empty when none).
core::CellValue calculated(const core::Worksheet& s, std::uint64_t row, std::uint64_t col) {
  std::optional<core::CellValue> value = s.calculated_value_at(row, col);
  return value ? std::move(*value) : core::CellValue();
}

template <bool Calculated>
PyResult<OwnedRef> get_by_address(PyObject* self, const Args& a) {
  TABVELL_TRY(text, a.get(0, &to_str_view));
  TABVELL_TRY(value, with_sheet_read(self, [&](const core::Worksheet& s) -> PyResult<core::CellValue> {
                TABVELL_TRY(address, cell_address_argument(text));
                return Calculated ? calculated(s, address.row, address.col) : s.get_cell(address.row, address.col);
              }));
  return cell_value_to_py(std::move(value));
}

template <bool Calculated>
PyResult<OwnedRef> get_at(PyObject* self, const Args& a) {
  TABVELL_TRY(at, row_col(a));
  TABVELL_TRY(value, with_sheet_read(self, [&](const core::Worksheet& s) -> PyResult<core::CellValue> {
                return Calculated ? calculated(s, at.row, at.col) : s.get_cell(at.row, at.col);
              }));
  return cell_value_to_py(std::move(value));
}

PyResult<OwnedRef> get_image_at(PyObject* self, const Args& a) {
  TABVELL_TRY(at, row_col(a));
  TABVELL_TRY(image, with_sheet_read(self, [&](const core::Worksheet& s) -> PyResult<std::optional<core::CalculationImage>> {
                return s.calculation_image_at(at.row, at.col);
              }));
  if (!image) return py_none();
  const core::CalculationImage& v = *image;
  TABVELL_TRY(dict, py_dict());
  TABVELL_TRY(source, py_str(v.source));
  TABVELL_TRY_VOID(dict_set(dict.get(), "source", std::move(source)));
  TABVELL_TRY(alt_text, py_str(v.alt_text));
  TABVELL_TRY_VOID(dict_set(dict.get(), "alt_text", std::move(alt_text)));
  TABVELL_TRY(sizing, field_to_py(v.sizing));
  TABVELL_TRY_VOID(dict_set(dict.get(), "sizing", std::move(sizing)));
  TABVELL_TRY(width, field_to_py(v.width));
  TABVELL_TRY_VOID(dict_set(dict.get(), "width", std::move(width)));
  TABVELL_TRY(height, field_to_py(v.height));
  TABVELL_TRY_VOID(dict_set(dict.get(), "height", std::move(height)));
  return dict;
}

// --- writing cells ------------------------------------------------------------------

PyResult<core::CellValue> number_value(double x) {
  if (std::isfinite(x)) [[likely]] return core::CellValue::number(x);
  return or_error(Failure::kBadInput, core::number_input(x));
}

// A Python value as a cell value, by the first rule that applies: None,
// bool, anything float() takes without parsing text, anything with an
// integer index, str. A float that is NaN or infinite is refused: no file
// format can store it. The exact built-in types are taken directly; every
// other object goes through the rules one by one.
PyError unsupported_value_error() {
  return py_error(Failure::kBadInput, "Cell value must be None, bool, int, float, or str");
}

PyResult<core::CellValue> cell_value_from_py(PyObject* value) {
  if (value == Py_None) return core::CellValue();
  if (PyFloat_CheckExact(value)) return number_value(PyFloat_AsDouble(value));
  if (PyUnicode_CheckExact(value)) {
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(value, &size);
    if (utf8 == nullptr) {  // lone surrogates: not text any rule takes
      PyErr_Clear();
      return Err(unsupported_value_error());
    }
    return core::text_from_str(std::string_view(utf8, static_cast<std::size_t>(size)));
  }
  if (value == Py_True || value == Py_False) return core::CellValue::boolean(value == Py_True);
  if (PyLong_CheckExact(value)) {
    const double x = PyFloat_AsDouble(value);
    if (x == -1.0 && PyErr_Occurred() != nullptr) {  // too large for a float, and for the index rule
      PyErr_Clear();
      return Err(unsupported_value_error());
    }
    return core::CellValue::number(x);
  }
  if (PyResult<bool> b = to_bool(value)) return core::CellValue::boolean(*b);
  if (PyResult<double> x = to_f64(value)) return number_value(*x);
  if (PyResult<std::int64_t> i = to_i64(value)) return core::CellValue::number(static_cast<double>(*i));
  if (PyResult<std::string_view> text = to_str_view(value)) return core::text_from_str(*text);
  return Err(unsupported_value_error());
}

PyResult<OwnedRef> set_cell(PyObject* self, const Args& a) {
  // Loops that fill sheets call this by the million: the steps run in line,
  // each failure leaving at once, so that success builds no result objects
  // on the way.
  TABVELL_TRY(handle, extract_py_ref<WorksheetHandle>(self));
  TABVELL_TRY(text, a.get(0, &to_str_view));
  // Converted before the lock (float() and __index__ may run Python code);
  // reported after the lock's checks and before the address, as if
  // converted under the lock.
  PyResult<core::CellValue> value = cell_value_from_py(a[1]);
  TABVELL_TRY(access, write_access(handle->workbook));
  TABVELL_TRY(index, resolve_worksheet(*handle, access.workbook()));
  if (!value) [[unlikely]] return Err(std::move(value).error());
  Result<core::CellAddress, core::CoreError> address = core::parse_cell_address(text);
  if (!address) [[unlikely]] return Err(cell_address_error(address.error(), text));
  Result<void, core::CoreError> stored =
      access.workbook().worksheet(index)->set_cell_value(address->row, address->col, std::move(*value));
  if (!stored) [[unlikely]] return Err(py_error(Failure::kChange, stored.error()));
  return py_none();
}

PyResult<OwnedRef> set_formula(PyObject* self, const Args& a) {
  TABVELL_TRY(handle, extract_py_ref<WorksheetHandle>(self));
  TABVELL_TRY(address, a.get(0, &to_str_view));
  TABVELL_TRY(formula, a.get(1, &to_string));
  TABVELL_TRY_VOID(with_sheet_write(*handle, [&](core::Worksheet& s) -> PyResult<void> {
    auto at = core::parse_cell_address(address);
    if (!at) return Err(cell_address_error(at.error(), address, Failure::kChange));
    return or_error(Failure::kChange, s.set_cell_formula(at->row, at->col, std::move(formula), core::CellValue()));
  }));
  return py_none();
}

constexpr MethodItem kWorksheetItems[] = {
    attribute("name", &sheet_name, "Get the worksheet name"),
    special<&sheet_repr>(ItemKind::kRepr),
    method<&get_by_address<false>>("get_cell", "get_cell($self, address)\n--\n\nGet the raw cell value (not calculated)"),
    method<&get_at<false>>("get_cell_at",
                           "get_cell_at($self, row, col)\n--\n\nGet the raw cell value by row/col (0-based)."),
    method<&set_cell>("set_cell",
                      "set_cell($self, address, value)\n--\n\n"
                      "Set a cell value by address (e.g., \"A1\", \"B2\")\n"
                      "\n"
                      "The value can be:\n"
                      "- None (clears the cell)\n"
                      "- int or float (number)\n"
                      "- str (text)\n"
                      "- bool (boolean)"),
    method<&set_formula>("set_formula",
                         "set_formula($self, address, formula)\n--\n\n"
                         "Set a formula in a cell\n"
                         "\n"
                         "Args:\n"
                         "    address: Cell address (e.g., \"A1\")\n"
                         "    formula: Formula string (e.g., \"=SUM(A1:A10)\")"),
    method<&get_by_address<true>>("get_calculated_value",
                                  "get_calculated_value($self, address)\n--\n\n"
                                  "Get the calculated value of a cell\n"
                                  "\n"
                                  "For formulas, this returns the computed result.\n"
                                  "For regular values, returns the value itself."),
    method<&get_at<true>>("get_calculated_value_at",
                          "get_calculated_value_at($self, row, col)\n--\n\n"
                          "Get the calculated value of a cell by row/col (0-based)."),
    method<&get_image_at>("get_image_at",
                          "get_image_at($self, row, col)\n--\n\n"
                          "Get IMAGE() metadata for a cell, or None if no image.\n"
                          "\n"
                          "Args:\n"
                          "    row: Zero-based row index\n"
                          "    col: Zero-based column index\n"
                          "\n"
                          "Returns:\n"
                          "    Dict with keys: source, alt_text, sizing, width, height - or None"),
    attribute("used_range", &used_range,
              "Get the used range as (min_row, min_col, max_row, max_col)\n"
              "\n"
              "Returns None if the worksheet is empty."),
};
const MethodBlockRegistration kWorksheetBlock(class_registry<WorksheetHandle>(), kWorksheetItems);

}  // namespace

namespace {

// Whether `text` is shaped as a cell address: an optional "$", letters, an
// optional "$" and a row number. The core converts the letters before it
// looks for the row, so a word such as "hello" is reported as a column past
// the last one although it is no address at all.
bool shaped_as_address(std::string_view text) {
  text = trim_white_space(text);
  std::size_t i = text.starts_with('$') ? 1 : 0;
  const std::size_t letters = i;
  while (i < text.size() && ((text[i] | 0x20) >= 'a' && (text[i] | 0x20) <= 'z')) ++i;
  if (i == letters) return false;
  if (i < text.size() && text[i] == '$') ++i;
  if (i < text.size() && text[i] == '+') ++i;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

}  // namespace

PyError cell_address_error(const core::CoreError& error, std::string_view text, Failure failure) {
  // A malformed address is worded so by the core already; an address past
  // the grid is not ("Row index ... out of bounds", in zero-based numbers):
  // the address as given is named with the grid's last row or column, and a
  // word that is no address at all is said to be none.
  using Kind = core::CoreError::Kind;
  if (error.kind() == Kind::InvalidAddress) return py_error(failure, error.display());
  if (error.kind() == Kind::ColumnOutOfBounds && !shaped_as_address(text)) {
    return py_error(failure, "Invalid cell address: '" + std::string(text) +
                                 "' is no cell address (column letters A to XFD, then a row number 1 to 1048576, "
                                 "as in B7)");
  }
  std::string said = "Invalid cell address: " + error.display();
  if (error.kind() == Kind::ColumnOutOfBounds) {
    said += ": '" + std::string(text) + "' is past the last column, XFD";
  } else if (error.kind() == Kind::RowOutOfBounds) {
    said += ": '" + std::string(text) + "' is past the last row, 1048576";
  }
  return py_error(failure, said);
}

PyResult<core::CellAddress> cell_address_argument(std::string_view text) {
  auto address = core::parse_cell_address(text);
  if (!address) return Err(cell_address_error(address.error(), text));
  return *address;
}

}  // namespace tabvell::py

TABVELL_PY_DEFINE_CLASS(tabvell::py::WorksheetHandle, "Worksheet", nullptr,
                        "A worksheet within a workbook.\n"
                        "\n"
                        "Worksheets contain cells organized in rows and columns. Each cell can\n"
                        "contain a value (number, text, boolean) or a formula.")
