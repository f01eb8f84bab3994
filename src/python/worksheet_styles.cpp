// Worksheet members that read and change a sheet's structure and formatting:
// cell styles (one cell or a range, Style objects or dict patches), merged
// regions, custom row heights and column widths, and sheet protection.
//
// Python input (styles, protection) is converted before the workbook lock is
// taken, so no Python code (__float__, __index__, dict subclasses) runs while
// other threads wait for the workbook; a conversion failure is reported after
// the lock's own checks, in the order the callers expect.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/address.h"
#include "core/style_input.h"
#include "python/binding/convert.h"
#include "python/binding/gil.h"
#include "python/errors.h"
#include "python/values/protection.h"
#include "python/values/style.h"
#include "python/values/style_input.h"
#include "python/workbook.h"

namespace tabvell::py {
namespace {

// The most cells one set_range_style call styles: 4096 x 4096. Every cell of
// a styled range is stored, so a whole-sheet range (17 billion cells) would
// otherwise try to allocate without bound.
constexpr std::uint64_t kMaxStyledCells = 16'777'216;

PyResult<core::CellRange> parse_range(const std::string& text) {
  auto range = core::parse_range_address(text);
  if (!range) return Err(py_error(Failure::kBadInput, "Invalid range: " + range.error().display()));
  return *range;
}

// --- reading styles -------------------------------------------------------------

// The style is copied under the lock and turned into Python objects after it.
PyResult<OwnedRef> style_or_none(std::optional<core::Style> style) { return field_to_py(style); }

PyResult<OwnedRef> get_cell_style(PyObject* self, const Args& a) {
  TABVELL_TRY(text, a.get(0, &to_string));
  TABVELL_TRY(style, with_sheet_read(self, [&](const core::Worksheet& s) -> PyResult<std::optional<core::Style>> {
                auto at = core::parse_cell_address(text);
                if (!at) return Err(cell_address_error(at.error(), text, Failure::kChange));
                const core::Style* found = s.cell_style_at(at->row, at->col);
                if (found == nullptr) return std::optional<core::Style>();
                return std::optional<core::Style>(*found);
              }));
  return style_or_none(std::move(style));
}

PyResult<OwnedRef> get_cell_style_at(PyObject* self, const Args& a) {
  TABVELL_TRY(row, a.get(0, &to_u32));
  TABVELL_TRY(col, a.get(1, &to_u16));
  TABVELL_TRY(style, with_sheet_read(self, [&](const core::Worksheet& s) -> PyResult<std::optional<core::Style>> {
                const core::Style* found = s.cell_style_at(row, col);
                if (found == nullptr) return std::optional<core::Style>();
                return std::optional<core::Style>(*found);
              }));
  return style_or_none(std::move(style));
}

// --- merged regions -------------------------------------------------------------

PyResult<OwnedRef> merge_cells(PyObject* self, const Args& a) {
  TABVELL_TRY(text, a.get(0, &to_string));
  TABVELL_TRY_VOID(with_sheet_write(self, [&](core::Worksheet& s) -> PyResult<void> {
    TABVELL_TRY(range, parse_range(text));
    return or_error(Failure::kChange, s.merge_cells(range));
  }));
  return py_none();
}

PyResult<OwnedRef> unmerge_cells(PyObject* self, const Args& a) {
  TABVELL_TRY(text, a.get(0, &to_string));
  TABVELL_TRY(removed, with_sheet_write(self, [&](core::Worksheet& s) -> PyResult<bool> {
                TABVELL_TRY(range, parse_range(text));
                return s.unmerge_cells(range);
              }));
  return py_bool(removed);
}

// --- row heights and column widths ----------------------------------------------

// A size no file can hold (negative, NaN, infinite) and a row or column past
// the sheet are refused instead of being stored or silently dropped.
PyResult<void> check_size(double value, const char* what) {
  TABVELL_TRY_VOID(or_error(Failure::kBadInput, core::size_input(value, what)));
  return {};
}

PyResult<void> check_row(std::uint32_t row) {
  return or_error(Failure::kBadInput, core::check_cell_position(row, 0));
}

PyResult<void> check_col(std::uint16_t col) {
  return or_error(Failure::kBadInput, core::check_cell_position(0, col));
}

PyResult<OwnedRef> get_row_height(PyObject* self, const Args& a) {
  TABVELL_TRY(row, a.get(0, &to_u32));
  TABVELL_TRY(height, with_sheet_read(self, [&](const core::Worksheet& s) -> PyResult<std::optional<double>> {
                return s.custom_row_height(row);
              }));
  return field_to_py(height);
}

PyResult<OwnedRef> set_row_height(PyObject* self, const Args& a) {
  TABVELL_TRY(row, a.get(0, &to_u32));
  TABVELL_TRY(height, a.get(1, &to_f64));
  TABVELL_TRY_VOID(with_sheet_write(self, [&](core::Worksheet& s) -> PyResult<void> {
    TABVELL_TRY_VOID(check_row(row));
    TABVELL_TRY_VOID(check_size(height, "row height"));
    s.set_row_height(row, height);
    return {};
  }));
  return py_none();
}

PyResult<OwnedRef> get_column_width(PyObject* self, const Args& a) {
  TABVELL_TRY(col, a.get(0, &to_u16));
  TABVELL_TRY(width, with_sheet_read(self, [&](const core::Worksheet& s) -> PyResult<std::optional<double>> {
                return s.custom_column_width(col);
              }));
  return field_to_py(width);
}

PyResult<OwnedRef> set_column_width(PyObject* self, const Args& a) {
  TABVELL_TRY(col, a.get(0, &to_u16));
  TABVELL_TRY(width, a.get(1, &to_f64));
  TABVELL_TRY_VOID(with_sheet_write(self, [&](core::Worksheet& s) -> PyResult<void> {
    TABVELL_TRY_VOID(check_col(col));
    TABVELL_TRY_VOID(check_size(width, "column width"));
    s.set_column_width(col, width);
    return {};
  }));
  return py_none();
}

// --- cell styles ----------------------------------------------------------------

// The cell's current style, or the default style for a cell without one.
core::Style base_style(const core::Worksheet& s, std::uint64_t row, std::uint64_t col) {
  const core::Style* current = s.cell_style_at(row, col);
  return current != nullptr ? *current : core::Style();
}

PyResult<void> store_patched(core::Worksheet& s, std::uint64_t row, std::uint64_t col, const core::StylePatch& patch) {
  return or_error(Failure::kChange, s.set_cell_style(row, col, core::apply_style_patch(patch, base_style(s, row, col))));
}

PyResult<OwnedRef> set_cell_style(PyObject* self, const Args& a) {
  TABVELL_TRY(text, a.get(0, &to_string));
  PyResult<core::StylePatch> patch = style_patch_from_py(a[1]);
  TABVELL_TRY_VOID(with_sheet_write(self, [&](core::Worksheet& s) -> PyResult<void> {
    TABVELL_TRY(address, cell_address_argument(text));
    if (!patch) return Err(std::move(patch).error());
    return store_patched(s, address.row, address.col, *patch);
  }));
  return py_none();
}

PyResult<OwnedRef> set_cell_style_at(PyObject* self, const Args& a) {
  TABVELL_TRY(row, a.get(0, &to_u32));
  TABVELL_TRY(col, a.get(1, &to_u16));
  PyResult<core::StylePatch> patch = style_patch_from_py(a[2]);
  TABVELL_TRY_VOID(with_sheet_write(self, [&](core::Worksheet& s) -> PyResult<void> {
    if (!patch) return Err(std::move(patch).error());
    return store_patched(s, row, col, *patch);
  }));
  return py_none();
}

// Applies the patch to every cell of the range, row by row. The new style
// depends only on the cell's current style, so it is computed and interned
// once per distinct current style rather than once per cell.
void style_range(core::Worksheet& s, const core::CellRange& range, const core::StylePatch& patch) {
  core::StylePool& pool = s.style_pool();
  std::unordered_map<std::uint32_t, std::uint32_t> new_index_of;
  for (std::uint64_t row = range.start.row; row <= range.end.row; ++row) {
    for (std::uint64_t col = range.start.col; col <= range.end.col; ++col) {
      // The current style's index, read without copying the cell's value
      // (no cell, style 0 and an index outside the pool all read as 0).
      const core::Style* style = s.cell_style_at(row, col);
      const std::uint32_t current =
          style == nullptr ? 0 : static_cast<std::uint32_t>(style - pool.styles().data());
      auto [it, fresh] = new_index_of.try_emplace(current, 0);
      if (fresh) {
        const core::Style* base = current == 0 ? nullptr : pool.get(current);
        it->second = pool.intern(core::apply_style_patch(patch, base ? *base : core::Style()));
      }
      (void)s.set_cell_style_index(row, col, it->second);  // the range was checked against the sheet
    }
  }
}

PyResult<OwnedRef> set_range_style(PyObject* self, const Args& a) {
  TABVELL_TRY(text, a.get(0, &to_string));
  PyResult<core::StylePatch> patch = style_patch_from_py(a[1]);
  TABVELL_TRY_VOID(with_sheet_write(self, [&](core::Worksheet& s) -> PyResult<void> {
    TABVELL_TRY(range, parse_range(text));
    const std::uint64_t cells = (std::uint64_t{range.end.row} - range.start.row + 1) *
                                (std::uint64_t{range.end.col} - range.start.col + 1);
    if (cells > kMaxStyledCells) {
      return Err(py_error(Failure::kBadInput, "Range too large to style: " + core::range_to_a1(range) + " covers " +
                                  std::to_string(cells) + " cells (at most " + std::to_string(kMaxStyledCells) +
                                  ")"));
    }
    if (!patch) return Err(std::move(patch).error());
    if (cells > 65'536) {
      // Long pure C++ work: let other Python threads run meanwhile (they
      // wait for the workbook lock without holding the interpreter's).
      ReleasedGil released;
      style_range(s, range, *patch);
    } else {
      style_range(s, range, *patch);
    }
    return {};
  }));
  return py_none();
}

// --- protection -----------------------------------------------------------------

PyResult<OwnedRef> set_protection(PyObject* self, const Args& a) {
  PyResult<std::optional<core::SheetProtection>> protection = sheet_protection_from_py(a[0]);
  TABVELL_TRY_VOID(with_sheet_write(self, [&](core::Worksheet& s) -> PyResult<void> {
    if (!protection) return Err(std::move(protection).error());
    s.protection() = std::move(*protection);
    return {};
  }));
  return py_none();
}

PyResult<OwnedRef> set_protected_ranges(PyObject* self, const Args& a) {
  PyResult<std::vector<core::ProtectedRange>> ranges = protected_ranges_from_py(a[0]);
  TABVELL_TRY_VOID(with_sheet_write(self, [&](core::Worksheet& s) -> PyResult<void> {
    if (!ranges) return Err(std::move(ranges).error());
    s.set_protected_ranges(std::move(*ranges));
    return {};
  }));
  return py_none();
}

constexpr MethodItem kWorksheetStyleItems[] = {
    method<&get_cell_style>("get_cell_style",
                            "get_cell_style($self, address)\n--\n\n"
                            "Get the Style of a cell by address (e.g. \"B2\"), or None if it has the\n"
                            "default style. Raises RuntimeError if the address is not valid."),
    method<&get_cell_style_at>("get_cell_style_at",
                               "get_cell_style_at($self, row, col)\n--\n\n"
                               "Get the Style of a cell by row/col (0-based), or None if it has the default style."),
    method<&merge_cells>("merge_cells",
                         "merge_cells($self, range_str)\n--\n\n"
                         "Merge cells in a range\n"
                         "\n"
                         "Args:\n"
                         "    range_str: Range to merge (e.g., \"A1:C3\")"),
    method<&unmerge_cells>("unmerge_cells", "unmerge_cells($self, range_str)\n--\n\nUnmerge cells in a range"),
    method<&get_row_height>("get_row_height",
                            "get_row_height($self, row)\n--\n\n"
                            "Get the row height in points, or None if not explicitly set"),
    method<&set_row_height>("set_row_height",
                            "set_row_height($self, row, height)\n--\n\nSet the height of a row in points"),
    method<&get_column_width>("get_column_width",
                              "get_column_width($self, col)\n--\n\n"
                              "Get the column width in character units, or None if not explicitly set"),
    method<&set_column_width>("set_column_width",
                              "set_column_width($self, col, width)\n--\n\n"
                              "Set the width of a column in character units"),
    method<&set_cell_style>("set_cell_style",
                            "set_cell_style($self, address, style)\n--\n\n"
                            "Set or update a cell style by address.\n"
                            "\n"
                            "Accepts either a Style object returned by get_cell_style() or a dict patch."),
    method<&set_cell_style_at>("set_cell_style_at",
                               "set_cell_style_at($self, row, col, style)\n--\n\n"
                               "Set or update a cell style by row/col (0-based)."),
    method<&set_range_style>("set_range_style",
                             "set_range_style($self, range_str, style)\n--\n\n"
                             "Set or update the style for all cells in a range (e.g. \"A1:C3\")."),
    method<&set_protection>("set_protection",
                            "set_protection($self, protection)\n--\n\nSet or clear sheet protection settings."),
    method<&set_protected_ranges>("set_protected_ranges",
                                  "set_protected_ranges($self, ranges)\n--\n\n"
                                  "Replace the protected editable ranges for this sheet."),
};
const MethodBlockRegistration kWorksheetStyleBlock(class_registry<WorksheetHandle>(), kWorksheetStyleItems);

}  // namespace
}  // namespace tabvell::py
