// Worksheet settings read from Python: view, page, protection, filter,
// validation, conditional-format and outline settings of a sheet, and the
// hidden, collapsed and outline state of one row or column. Optional
// settings read None when the sheet holds none; no default is filled in.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/address.h"
#include "python/binding/convert.h"
#include "python/values/color.h"
#include "python/values/page_setup_values.h"
#include "python/values/protection.h"
#include "python/values/sheet_view_values.h"
#include "python/values/tables.h"
#include "python/values/validation.h"
#include "python/workbook.h"

namespace tabvell::py {
namespace {

// Reads the sheet, the answer (a plain value or a PyResult) taken as T.
template <class T, class F>
PyResult<T> read_setting(PyObject* self, F&& f) {
  // The callback's own return type is deduced, while this lambda names PyResult<T>. A callback
  // returning a plain value is therefore wrapped as a success, and one returning a PyResult passes
  // through with its error. T holds the setting itself, so the result must not point into the
  // sheet, which other threads may change once the read ends.
  return with_sheet_read(self, [&](const core::Worksheet& sheet) -> PyResult<T> { return f(sheet); });
}

// A setting copied into a value record (or a plain value) and converted
// after the lock is released.
template <class T, class F>
PyResult<OwnedRef> setting(PyObject* self, F&& f) {
  // T is spelled out by each caller because it decides both what is copied out of the sheet and
  // which conversion field_to_py picks. A failed read returns here, before any Python object is
  // made.
  TABVELL_TRY(value, read_setting<T>(self, std::forward<F>(f)));
  return field_to_py(value);
}

// The workbook's date system: every sheet of a workbook counts dates alike.
PyResult<OwnedRef> date_1904(PyObject* self) {
  // The flag lives in the workbook's settings, so this getter uses the callback form that also
  // receives the workbook and cannot go through setting(). The read still starts from this sheet's
  // handle, so a failure to reach the sheet is reported here too.
  TABVELL_TRY(value, with_sheet_read(self, [](const core::Workbook& w, const core::Worksheet&) -> PyResult<bool> {
                return w.settings.date_1904;
              }));
  return py_bool(value);
}

PyResult<OwnedRef> tab_color(PyObject* self) {
  return setting<std::optional<core::Color>>(self, [](const core::Worksheet& s) { return s.tab_color; });
}

PyResult<OwnedRef> visibility(PyObject* self) {
  return setting<core::SheetVisibility>(self, [](const core::Worksheet& s) { return s.visibility; });
}

PyResult<OwnedRef> is_selected(PyObject* self) {
  return setting<bool>(self, [](const core::Worksheet& s) { return s.is_selected; });
}

PyResult<OwnedRef> zoom_scale(PyObject* self) {
  return setting<std::optional<std::uint16_t>>(self, [](const core::Worksheet& s) { return s.zoom_scale; });
}

PyResult<OwnedRef> selections(PyObject* self) {
  // The callback's deduced return type drops any reference, so the vector is copied while the
  // sheet is still held. The Python value is built from that copy, and changing it leaves the
  // sheet as it was.
  return setting<std::vector<core::Selection>>(self, [](const core::Worksheet& s) { return s.selections(); });
}

PyResult<OwnedRef> default_row_height(PyObject* self) {
  // A plain double, not an optional: this is the sheet-wide default and always reads as a number,
  // whereas get_row_height gives the custom height of one row or None.
  return setting<double>(self, [](const core::Worksheet& s) { return s.cells().default_row_height; });
}

PyResult<OwnedRef> default_column_width(PyObject* self) {
  return setting<double>(self, [](const core::Worksheet& s) { return s.cells().default_column_width; });
}

PyResult<OwnedRef> freeze_panes(PyObject* self) {
  return setting<std::optional<core::FreezePanes>>(self, [](const core::Worksheet& s) { return s.freeze_panes(); });
}

PyResult<OwnedRef> split_panes(PyObject* self) {
  return setting<std::optional<core::SplitPanes>>(self, [](const core::Worksheet& s) { return s.split_panes(); });
}

PyResult<OwnedRef> data_validations(PyObject* self) {
  return setting<std::vector<core::DataValidation>>(self,
                                                    [](const core::Worksheet& s) { return s.data_validations(); });
}

PyResult<OwnedRef> data_validation_count(PyObject* self) {
  // Only the size leaves the read, so no rule is converted to Python just to be counted. The count
  // and the list are separate reads, so a change by another thread can fall between them.
  return setting<std::uint64_t>(self, [](const core::Worksheet& s) { return s.data_validations().size(); });
}

PyResult<OwnedRef> conditional_formats(PyObject* self) {
  return setting<std::vector<core::ConditionalFormatRule>>(
      self, [](const core::Worksheet& s) { return s.conditional_formats(); });
}

PyResult<OwnedRef> conditional_format_count(PyObject* self) {
  return setting<std::uint64_t>(self, [](const core::Worksheet& s) { return s.conditional_formats().size(); });
}

PyResult<OwnedRef> auto_filter(PyObject* self) {
  return setting<std::optional<core::AutoFilter>>(self, [](const core::Worksheet& s) { return s.auto_filter(); });
}

PyResult<OwnedRef> protection(PyObject* self) {
  return setting<std::optional<core::SheetProtection>>(self, [](const core::Worksheet& s) { return s.protection(); });
}

PyResult<OwnedRef> protected_ranges(PyObject* self) {
  return setting<std::vector<core::ProtectedRange>>(self,
                                                    [](const core::Worksheet& s) { return s.protected_ranges(); });
}

PyResult<OwnedRef> page_setup(PyObject* self) {
  return setting<core::PageSetup>(self, [](const core::Worksheet& s) { return s.page_setup(); });
}

PyResult<OwnedRef> print_area(PyObject* self) {
  // Copies just this one member of the page setup, so asking for the print area does not convert
  // the whole record as page_setup does.
  return setting<std::optional<core::CellRange>>(self,
                                                 [](const core::Worksheet& s) { return s.page_setup().print_area; });
}

PyResult<OwnedRef> repeat_rows(PyObject* self) {
  return setting<std::optional<std::vector<std::uint32_t>>>(
      self, [](const core::Worksheet& s) -> std::optional<std::vector<std::uint32_t>> {
        const auto& rows = s.page_setup().repeat_rows;
        // An unset pair becomes None, not an empty list, so a result that is a list holds exactly
        // two numbers.
        if (!rows) return std::nullopt;
        // The pair becomes a two-element list of its ends: (0, 2) gives [0, 2], not [0, 1, 2]. The
        // braces matter, since parentheses would select the count-and-value constructor and build
        // 0 elements from the same pair.
        return std::vector<std::uint32_t>{rows->first, rows->second};
      });
}

PyResult<OwnedRef> repeat_cols(PyObject* self) {
  return setting<std::optional<std::vector<std::uint16_t>>>(
      self, [](const core::Worksheet& s) -> std::optional<std::vector<std::uint16_t>> {
        const auto& cols = s.page_setup().repeat_cols;
        if (!cols) return std::nullopt;
        // Same shape as repeat_rows, with 16-bit elements to match the width of column numbers;
        // here too the braces keep both ends as elements.
        return std::vector<std::uint16_t>{cols->first, cols->second};
      });
}

PyResult<OwnedRef> row_breaks(PyObject* self) {
  return setting<std::vector<core::PageBreak>>(self, [](const core::Worksheet& s) { return s.row_breaks(); });
}

PyResult<OwnedRef> col_breaks(PyObject* self) {
  return setting<std::vector<core::PageBreak>>(self, [](const core::Worksheet& s) { return s.col_breaks(); });
}

// --- one row or column -----------------------------------------------------------------

// A row argument (unsigned 32-bit) or a column argument (unsigned 16-bit).
template <bool IsRow>
PyResult<std::uint64_t> line_argument(const Args& a) {
  // Only the chosen branch is compiled, and both widen to 64 bits so the callers handle one index
  // type. The limit applied is the width of the argument: 70000 is accepted as a row but does not
  // fit a column's 16 bits, whose maximum is 65535. Nothing here compares the number with the size
  // of the sheet.
  if constexpr (IsRow) {
    TABVELL_TRY(row, a.get(0, &to_u32));
    return std::uint64_t{row};
  } else {
    TABVELL_TRY(col, a.get(0, &to_u16));
    return std::uint64_t{col};
  }
}

// Query is a pointer to a const member function of Worksheet, fixed at compile time, so each
// pairing in the table below becomes its own function. The compiler does not check that IsRow
// agrees with Query: a column query paired with true would still build and would take 32-bit
// numbers.
template <bool IsRow, auto Query>
PyResult<OwnedRef> line_flag(PyObject* self, const Args& a) {
  // The argument is converted before the sheet is read, so a bad number is reported first and no
  // Python conversion code runs while the workbook is locked.
  TABVELL_TRY(index, line_argument<IsRow>(a));
  TABVELL_TRY(value, read_setting<bool>(self, [&](const core::Worksheet& s) { return (s.*Query)(index); }));
  return py_bool(value);
}

// The counterpart of line_flag for queries that answer with a number. The level travels as an
// 8-bit value, so it can be at most 255, and reaches Python as an int.
template <bool IsRow, auto Query>
PyResult<OwnedRef> line_level(PyObject* self, const Args& a) {
  TABVELL_TRY(index, line_argument<IsRow>(a));
  TABVELL_TRY(value, read_setting<std::uint8_t>(self, [&](const core::Worksheet& s) { return (s.*Query)(index); }));
  return py_uint(value);
}

// Attribute entries name a getter that takes only self and runs again at every access, so two
// reads of the same attribute may differ if the sheet changed in between. The method entries take
// a row or column and instantiate the templates above.
constexpr MethodItem kSettingItems[] = {
    attribute("date_1904", &date_1904),
    attribute("tab_color", &tab_color),
    attribute("visibility", &visibility),
    attribute("is_selected", &is_selected),
    attribute("zoom_scale", &zoom_scale),
    attribute("selections", &selections),
    attribute("default_row_height", &default_row_height),
    attribute("default_column_width", &default_column_width),
    attribute("freeze_panes", &freeze_panes),
    attribute("split_panes", &split_panes),
    attribute("data_validations", &data_validations),
    attribute("data_validation_count", &data_validation_count),
    attribute("conditional_formats", &conditional_formats),
    attribute("conditional_format_count", &conditional_format_count),
    attribute("auto_filter", &auto_filter),
    attribute("protection", &protection),
    attribute("protected_ranges", &protected_ranges),
    attribute("page_setup", &page_setup),
    attribute("print_area", &print_area),
    attribute("repeat_rows", &repeat_rows),
    attribute("repeat_cols", &repeat_cols),
    attribute("row_breaks", &row_breaks),
    attribute("col_breaks", &col_breaks),
    method<&line_flag<true, &core::Worksheet::is_row_hidden>>(
        "is_row_hidden", "is_row_hidden($self, row)\n--\n\n"
        "Whether the row (0-based) is hidden."),
    method<&line_flag<false, &core::Worksheet::is_column_hidden>>(
        "is_column_hidden", "is_column_hidden($self, col)\n--\n\n"
        "Whether the column (0-based) is hidden."),
    method<&line_level<true, &core::Worksheet::get_row_outline_level>>(
        "get_row_outline_level", "get_row_outline_level($self, row)\n--\n\n"
        "Get the outline (grouping) level of the row (0-based); 0 when not grouped."),
    method<&line_level<false, &core::Worksheet::get_column_outline_level>>(
        "get_column_outline_level", "get_column_outline_level($self, col)\n--\n\n"
        "Get the outline (grouping) level of the column (0-based); 0 when not grouped."),
    method<&line_flag<true, &core::Worksheet::is_row_collapsed>>(
        "is_row_collapsed", "is_row_collapsed($self, row)\n--\n\n"
        "Whether the row (0-based) carries the collapsed flag of an outline group."),
    method<&line_flag<false, &core::Worksheet::is_column_collapsed>>(
        "is_column_collapsed", "is_column_collapsed($self, col)\n--\n\n"
        "Whether the column (0-based) carries the collapsed flag of an outline group."),
};
// Constructed during static initialization, this adds the table to the same WorksheetHandle
// registry that the row and style blocks use. The order between source files is not fixed, so no
// block may rely on another being registered first. The table itself is constexpr and therefore
// ready before this constructor runs.
const MethodBlockRegistration kSettingBlock(class_registry<WorksheetHandle>(), kSettingItems);

}  // namespace
}  // namespace tabvell::py
