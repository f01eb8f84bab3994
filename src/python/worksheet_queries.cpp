// Worksheet content queries: tables, comments, hyperlinks, merged regions,
// formulas, spills, display texts and counts (cell styles are read beside
// the style setters). Each reads the sheet under the read side of the
// workbook lock, copies the answer into plain values and makes the Python
// objects after the lock is released.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/address.h"
#include "core/drawing/sheet_drawings.h"
#include "python/binding/convert.h"
#include "python/errors.h"
#include "core/row_window.h"
#include "python/values/hyperlink.h"
#include "python/values/rows.h"
#include "python/values/sheet_view_values.h"
#include "python/values/tables.h"
#include "python/workbook.h"

namespace tabvell::py {
namespace {

// Reads the sheet, the answer (a plain value or a PyResult) taken as T.
template <class T, class F>
PyResult<T> query(PyObject* self, F&& f) {
  // The declared return type lets f return either a bare T or a PyResult<T>, as both convert to
  // it. T has to own its data: a pointer or view into the sheet would outlive the lock that
  // protects it. Callers therefore copy what they find before returning.
  return with_sheet_read(self, [&](const core::Worksheet& sheet) -> PyResult<T> { return f(sheet); });
}

// Fails with Failure::kChange, which stands behind the RuntimeError promised in the docstrings of
// the address methods. cell_address_argument leaves the failure kind at its default, so the two
// are not interchangeable. The callers parse inside the read callback, so a sheet that can't be
// reached is reported before a malformed address.
PyResult<core::CellAddress> parse_address(const std::string& text) {
  auto address = core::parse_cell_address(text);
  if (!address) return Err(cell_address_error(address.error(), text, Failure::kChange));
  return *address;
}

// Both numbers are zero-based: the cell B7 is row 6, col 1.
struct RowCol {
  std::uint32_t row;
  std::uint16_t col;
};

// Returns an owned string, so the text used under the lock does not depend on the Python object.
PyResult<std::string> address_argument(const Args& a) { return a.get(0, &to_string); }

// Checks the arguments against the integer types, not against the grid. Row 2000000 fits 32 bits
// and gets through, although the last row index is 1048575, so the lookups that use the result
// must cope with positions past the grid. The row is converted first, so its error is the one
// reported when both are bad.
PyResult<RowCol> row_col_argument(const Args& a) {
  TABVELL_TRY(row, a.get(0, &to_u32));
  TABVELL_TRY(col, a.get(1, &to_u16));
  return RowCol{row, col};
}

// --- collections ---------------------------------------------------------------------

PyResult<OwnedRef> tables(PyObject* self) {
  // The lambda returns by value, so the tables are copied while the lock is held, and the Python
  // objects are made from that copy.
  TABVELL_TRY(values, query<std::vector<core::Table>>(self, [](const core::Worksheet& s) { return s.tables(); }));
  return field_to_py(values);
}

PyResult<OwnedRef> table_count(PyObject* self) {
  // Reads the size in place, which spares the copy of all tables that the tables attribute makes.
  TABVELL_TRY(n, query<std::uint64_t>(self, [](const core::Worksheet& s) { return s.tables().size(); }));
  return py_uint(n);
}

// The notes at the top level of the sheet's drawings, in drawing order.
PyResult<OwnedRef> comments(PyObject* self) {
  TABVELL_TRY(values, query<std::vector<CommentEntryValue>>(self, [](const core::Worksheet& s) {
                std::vector<CommentEntryValue> out;
                for (const core::Drawing& d : s.drawings().items()) {
                  // comment() is null for drawings of other kinds, which are skipped. The position
                  // comes from the comment itself and is stored beside its value, so a caller can
                  // tell which cell each entry belongs to.
                  if (const core::DrawingComment* c = d.comment()) out.push_back({c->row, c->col, comment_to_py(*c)});
                }
                return out;
              }));
  return field_to_py(values);
}

PyResult<OwnedRef> comment_count(PyObject* self) {
  // Asks the core for its own count and does not measure the list built by comments. A change to
  // which comments are listed there has to be checked against this number too.
  TABVELL_TRY(n, query<std::uint64_t>(self, [](const core::Worksheet& s) { return s.drawings().comment_count(); }));
  return py_uint(n);
}

PyResult<OwnedRef> comment_authors(PyObject* self) {
  // The core's list is passed on as it comes; nothing here sorts it or removes repeats.
  TABVELL_TRY(values, query<std::vector<std::string>>(
                          self, [](const core::Worksheet& s) { return s.drawings().comment_authors(); }));
  return field_to_py(values);
}

PyResult<OwnedRef> hyperlinks(PyObject* self) {
  TABVELL_TRY(values, query<std::vector<HyperlinkEntryValue>>(self, [](const core::Worksheet& s) {
                std::vector<HyperlinkEntryValue> out;
                // There is one entry for each stored link, so the final size is known and the
                // vector grows once.
                out.reserve(s.hyperlinks().size());
                for (const auto& [key, link] : s.hyperlinks()) {
                  HyperlinkEntryValue entry;
                  // The cell itself: a key read with "$" markers names the same cell.
                  core::cell_address_display(entry.address, core::CellAddress{key.row, key.col, false, false});
                  // Copies the link out of the sheet, since the entry is used after the lock is
                  // released. The finished entry can then be moved into the list.
                  entry.hyperlink = link;
                  out.push_back(std::move(entry));
                }
                return out;
              }));
  return field_to_py(values);
}

PyResult<OwnedRef> hyperlink_count(PyObject* self) {
  // Counts the same collection that hyperlinks walks without skipping any, so this equals the
  // length of that list.
  TABVELL_TRY(n, query<std::uint64_t>(self, [](const core::Worksheet& s) { return s.hyperlinks().size(); }));
  return py_uint(n);
}

PyResult<OwnedRef> merged_regions(PyObject* self) {
  TABVELL_TRY(values, query<std::vector<MergedRegionValue>>(self, [](const core::Worksheet& s) {
                std::vector<MergedRegionValue> out;
                out.reserve(s.merged_regions().size());
                // Each range becomes a plain value under the lock, in the order the sheet holds
                // them.
                for (const core::CellRange& r : s.merged_regions()) out.push_back(merged_region_to_py(r));
                return out;
              }));
  return field_to_py(values);
}

PyResult<OwnedRef> formula_cells(PyObject* self) {
  TABVELL_TRY(values, query<std::vector<FormulaCellValue>>(self, [](const core::Worksheet& s) {
                std::vector<FormulaCellValue> out;
                out.reserve(s.formula_count());
                // The core calls back once for each formula cell it visits. The order is the
                // iterator's own and is not sorted here, so a caller who needs row order has to
                // sort by the row and col in each entry.
                s.formula_cells_iter([&](std::uint32_t row, std::uint16_t col, const core::Formula& f) {
                  out.push_back({row, col, f.text.str()});
                });
                return out;
              }));
  return field_to_py(values);
}

PyResult<OwnedRef> formula_count(PyObject* self) {
  // The same number formula_cells reserves room for, read without copying any formula text.
  TABVELL_TRY(n, query<std::uint64_t>(self, [](const core::Worksheet& s) { return s.formula_count(); }));
  return py_uint(n);
}

PyResult<OwnedRef> cell_count(PyObject* self) {
  // This is the sheet's own total. is_empty does not use it but tests stored cells and formulas as
  // two separate counts.
  TABVELL_TRY(n, query<std::uint64_t>(self, [](const core::Worksheet& s) { return s.cell_count(); }));
  return py_uint(n);
}

// Stored cells (with or without a value) and formulas count; merged
// regions, hyperlinks and drawings do not.
PyResult<OwnedRef> is_empty(PyObject* self) {
  TABVELL_TRY(empty, query<bool>(self, [](const core::Worksheet& s) {
                // Both counts must be zero. A sheet with no stored cells and one formula is not
                // empty, nor is one whose single stored cell has no value.
                return s.cells().cell_count() == 0 && s.formula_count() == 0;
              }));
  return py_bool(empty);
}

// --- by address ----------------------------------------------------------------------

PyResult<OwnedRef> get_comment(PyObject* self, const Args& a) {
  // There are three outcomes: an argument that is not text fails here, text that is no address
  // fails in parse_address, and a valid address without a comment gives None.
  TABVELL_TRY(text, address_argument(a));
  TABVELL_TRY(comment, query<std::optional<CommentValue>>(self, [&](const core::Worksheet& s)
                                                                    -> PyResult<std::optional<CommentValue>> {
                TABVELL_TRY(at, parse_address(text));
                // Without a comment the result is an empty optional, which field_to_py turns into
                // None. The conversion runs inside the callback, while the sheet's comment can
                // still be read.
                return comment_to_py(s.drawings().comment_at(at.row, at.col));
              }));
  return field_to_py(comment);
}

PyResult<OwnedRef> has_comment(PyObject* self, const Args& a) {
  TABVELL_TRY(text, address_argument(a));
  TABVELL_TRY(found, query<bool>(self, [&](const core::Worksheet& s) -> PyResult<bool> {
                // Malformed text is an error and not False, so a mistyped address can't pass for a
                // cell without a comment.
                TABVELL_TRY(at, parse_address(text));
                return s.drawings().has_comment_at(at.row, at.col);
              }));
  return py_bool(found);
}

// Text that is no address finds no hyperlink rather than failing.
PyResult<OwnedRef> get_hyperlink(PyObject* self, const Args& a) {
  TABVELL_TRY(text, address_argument(a));
  TABVELL_TRY(link, query<std::optional<core::Hyperlink>>(self, [&](const core::Worksheet& s) {
                // The raw text goes to the core's lookup and not through parse_address, which
                // would turn text that is no address into an error.
                const core::Hyperlink* found = s.hyperlink_at_address(text);
                // The pointer leads into the sheet, so the link is copied before the lock goes;
                // null becomes an empty optional and then None.
                return found ? std::optional<core::Hyperlink>(*found) : std::nullopt;
              }));
  return field_to_py(link);
}

PyResult<OwnedRef> get_formatted_value(PyObject* self, const Args& a) {
  TABVELL_TRY(text, address_argument(a));
  // Calls with_sheet_read directly because the callback needs the workbook too, and query passes
  // on just the sheet.
  TABVELL_TRY(shown, with_sheet_read(self, [&](const core::Workbook& w, const core::Worksheet& s) -> PyResult<std::string> {
                TABVELL_TRY(at, parse_address(text));
                // The date system is a workbook setting, and the same number shows a different
                // date under each. 1 January 1904 is serial 0 in the 1904 system but 1462 in the
                // 1900 system, so leaving out the flag would shift the dates of 1904 workbooks by
                // about four years.
                return s.formatted_value_at(at.row, at.col, w.settings.date_1904);
              }));
  return py_str(shown);
}

// --- by position ---------------------------------------------------------------------

PyResult<OwnedRef> get_comment_at(PyObject* self, const Args& a) {
  // From here on the position comes as two integers, so there is no address to parse, and the
  // callbacks can return plain values where the address versions need a PyResult.
  TABVELL_TRY(at, row_col_argument(a));
  TABVELL_TRY(comment, query<std::optional<CommentValue>>(self, [&](const core::Worksheet& s) {
                return comment_to_py(s.drawings().comment_at(at.row, at.col));
              }));
  return field_to_py(comment);
}

PyResult<OwnedRef> has_comment_at(PyObject* self, const Args& a) {
  TABVELL_TRY(at, row_col_argument(a));
  TABVELL_TRY(found, query<bool>(self, [&](const core::Worksheet& s) {
                // Answers from the core's test alone, so no comment value is built just to learn
                // whether there is one.
                return s.drawings().has_comment_at(at.row, at.col);
              }));
  return py_bool(found);
}

PyResult<OwnedRef> get_hyperlink_at(PyObject* self, const Args& a) {
  TABVELL_TRY(at, row_col_argument(a));
  TABVELL_TRY(link, query<std::optional<core::Hyperlink>>(self, [&](const core::Worksheet& s) {
                // Unlike get_hyperlink, a bad argument fails here: row and col must convert to
                // integers. A position without a link still gives None.
                const core::Hyperlink* found = s.hyperlink_at(at.row, at.col);
                return found ? std::optional<core::Hyperlink>(*found) : std::nullopt;
              }));
  return field_to_py(link);
}

PyResult<OwnedRef> get_formatted_value_at(PyObject* self, const Args& a) {
  TABVELL_TRY(at, row_col_argument(a));
  TABVELL_TRY(shown, with_sheet_read(self, [&](const core::Workbook& w, const core::Worksheet& s) -> PyResult<std::string> {
                // Needs the workbook's date setting for the same reason as get_formatted_value,
                // and so bypasses query as well.
                return s.formatted_value_at(at.row, at.col, w.settings.date_1904);
              }));
  return py_str(shown);
}

PyResult<OwnedRef> get_formula_at(PyObject* self, const Args& a) {
  TABVELL_TRY(at, row_col_argument(a));
  TABVELL_TRY(text, query<std::optional<std::string>>(self, [&](const core::Worksheet& s) {
                std::optional<std::string_view> found = s.formula_text_at(at.row, at.col);
                // The view points at text held by the sheet, so it is copied into a string under
                // the lock. An absent formula stays an empty optional and reaches Python as None,
                // not as "".
                return found ? std::optional<std::string>(std::string(*found)) : std::nullopt;
              }));
  return field_to_py(text);
}

// The three spill methods look at one relation from both ends. If a formula in A1 fills A1:A3,
// is_spill_source is true at (0, 0), is_spill_target is true at (1, 0) and (2, 0), and
// get_spill_source leads from either of those back to A1.
PyResult<OwnedRef> is_spill_source(PyObject* self, const Args& a) {
  TABVELL_TRY(at, row_col_argument(a));
  TABVELL_TRY(yes, query<bool>(self, [&](const core::Worksheet& s) { return s.is_spill_source(at.row, at.col); }));
  return py_bool(yes);
}

PyResult<OwnedRef> is_spill_target(PyObject* self, const Args& a) {
  TABVELL_TRY(at, row_col_argument(a));
  TABVELL_TRY(yes, query<bool>(self, [&](const core::Worksheet& s) { return s.is_spill_target(at.row, at.col); }));
  return py_bool(yes);
}

PyResult<OwnedRef> get_spill_source(PyObject* self, const Args& a) {
  TABVELL_TRY(at, row_col_argument(a));
  // The position found is returned by value, so nothing refers to the sheet once the lock is
  // released.
  TABVELL_TRY(source, query<std::optional<core::CellPosition>>(
                          self, [&](const core::Worksheet& s) { return s.get_spill_source(at.row, at.col); }));
  return field_to_py(source);
}

// Shares merge_facts_at with is_merged_secondary, so the two can't disagree about a cell. For a
// merged B2:D3, position (1, 1) gives a row span of 2 and a column span of 3, while (1, 2) gives
// None here and True there.
PyResult<OwnedRef> get_merge_span(PyObject* self, const Args& a) {
  TABVELL_TRY(at, row_col_argument(a));
  TABVELL_TRY(span, query<std::optional<core::MergeSpan>>(self, [&](const core::Worksheet& s) {
                return core::merge_facts_at(s, at.row, at.col).span;
              }));
  return field_to_py(span);
}

PyResult<OwnedRef> is_merged_secondary(PyObject* self, const Args& a) {
  TABVELL_TRY(at, row_col_argument(a));
  TABVELL_TRY(yes, query<bool>(self, [&](const core::Worksheet& s) {
                // False covers two cases, the origin of a merged region and a cell outside any.
                // get_merge_span tells them apart, as it returns a span for the origin alone.
                return core::merge_facts_at(s, at.row, at.col).secondary;
              }));
  return py_bool(yes);
}

// --- by name -------------------------------------------------------------------------

PyResult<OwnedRef> get_table_by_name(PyObject* self, const Args& a) {
  TABVELL_TRY(name, a.get(0, &to_string));
  TABVELL_TRY(table, query<std::optional<core::Table>>(self, [&](const core::Worksheet& s) {
                // The name is passed on unchanged, so how names are compared is up to the core.
                // The table found is copied, because the pointer is good just while the lock is
                // held.
                const core::Table* found = s.find_table_by_name(name);
                return found ? std::optional<core::Table>(*found) : std::nullopt;
              }));
  return field_to_py(table);
}

// The attributes take no arguments and are read without parentheses; everything that needs an
// address, a position or a name is a method. Where a docstring names an exception, it depends on
// the failure kind chosen in parse_address, so change the two together.
constexpr MethodItem kQueryItems[] = {
    attribute("tables", &tables),
    attribute("table_count", &table_count),
    method<&get_table_by_name>("get_table_by_name",
                               "get_table_by_name($self, name)\n--\n\n"
                               "Get the Table with the given name, or None if the sheet has none by that name."),
    attribute("comments", &comments),
    attribute("comment_count", &comment_count),
    attribute("comment_authors", &comment_authors),
    method<&get_comment>("get_comment",
                         "get_comment($self, address)\n--\n\n"
                         "Get the comment of a cell by address (e.g. \"B2\"), or None if it has none.\n"
                         "Raises RuntimeError if the address is not valid."),
    method<&has_comment>("has_comment",
                         "has_comment($self, address)\n--\n\n"
                         "Whether a cell, by address (e.g. \"B2\"), has a comment.\n"
                         "Raises RuntimeError if the address is not valid."),
    method<&get_comment_at>("get_comment_at",
                            "get_comment_at($self, row, col)\n--\n\n"
                            "Get the comment of a cell by row/col (0-based), or None if it has none."),
    method<&has_comment_at>("has_comment_at",
                            "has_comment_at($self, row, col)\n--\n\n"
                            "Whether a cell, by row/col (0-based), has a comment."),
    attribute("hyperlinks", &hyperlinks),
    attribute("hyperlink_count", &hyperlink_count),
    method<&get_hyperlink>("get_hyperlink",
                           "get_hyperlink($self, address)\n--\n\n"
                           "Get the hyperlink on a cell by address (e.g. \"B2\"), or None if none\n"
                           "(text that is no cell address finds none)."),
    method<&get_hyperlink_at>("get_hyperlink_at",
                              "get_hyperlink_at($self, row, col)\n--\n\n"
                              "Get the hyperlink on a cell by row/col (0-based), or None if none."),
    attribute("merged_regions", &merged_regions),
    method<&get_merge_span>("get_merge_span",
                            "get_merge_span($self, row, col)\n--\n\n"
                            "Get the merge span for a cell if it is the top-left origin of a merged region.\n"
                            "\n"
                            "Returns a MergeSpan with row_span/col_span if the cell is a merge origin, or None."),
    method<&is_merged_secondary>("is_merged_secondary",
                                 "is_merged_secondary($self, row, col)\n--\n\n"
                                 "Whether a cell is a non-origin member of a merged region."),
    attribute("formula_cells", &formula_cells),
    attribute("formula_count", &formula_count, "Get the number of formula cells in this worksheet."),
    method<&get_formula_at>("get_formula_at",
                            "get_formula_at($self, row, col)\n--\n\n"
                            "Get the formula text of a cell by row/col (0-based) as stored (it begins\n"
                            "with \"=\"), or None if the cell has no formula."),
    method<&is_spill_source>("is_spill_source",
                             "is_spill_source($self, row, col)\n--\n\n"
                             "Whether the cell at row/col (0-based) holds a formula whose array result spills."),
    method<&is_spill_target>("is_spill_target",
                             "is_spill_target($self, row, col)\n--\n\n"
                             "Whether the cell at row/col (0-based) receives part of another cell's spilled array."),
    method<&get_spill_source>("get_spill_source",
                              "get_spill_source($self, row, col)\n--\n\n"
                              "Get the SpillSource (the formula cell) whose array spills into the cell at\n"
                              "row/col (0-based), or None if the cell is not a spill target."),
    method<&get_formatted_value>("get_formatted_value",
                                 "get_formatted_value($self, address)\n--\n\n"
                                 "Get a cell's display text under its number format, by address (e.g. \"B2\");\n"
                                 "\"\" for an empty cell. Raises RuntimeError if the address is not valid."),
    method<&get_formatted_value_at>("get_formatted_value_at",
                                    "get_formatted_value_at($self, row, col)\n--\n\n"
                                    "Get a cell's display text under its number format, by row/col (0-based);\n"
                                    "\"\" for an empty cell."),
    attribute("cell_count", &cell_count),
    attribute("is_empty", &is_empty),
};
// Adds these members to the same class registry that the drawing members and the cell members use.
// A name listed here must not be used in those tables as well, since all of them end up on one
// Python class.
const MethodBlockRegistration kQueryBlock(class_registry<WorksheetHandle>(), kQueryItems);

}  // namespace
}  // namespace tabvell::py
