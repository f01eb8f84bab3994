// The Workbook class: constructor, sheet list, defined names, settings,
// protection, theme palette and colour resolution.
#include "python/workbook.h"

#include <cstdio>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/number_text.h"
#include "python/binding/convert.h"
#include "python/errors.h"
#include "python/values/charts.h"
#include "python/values/color.h"
#include "python/values/protection.h"
#include "python/values/workbook_records.h"

namespace tabvell::py {

PyResult<OwnedRef> workbook_to_py(core::Workbook workbook) {
  return create_py_object(WorkbookObject{SharedWorkbook::make(std::move(workbook))});
}

WorksheetHandle make_worksheet_handle(const SharedWorkbookPtr& shared, const core::Workbook& workbook,
                                      std::size_t index) {
  // From here on the id identifies the sheet; the index is just the first value of index_hint. The
  // result of worksheet(index) is dereferenced unchecked, so the index must be below
  // worksheet_count().
  return WorksheetHandle{shared, workbook.worksheet(index)->id(), index};
}

PyError stale_worksheet_error() { return py_error(Failure::kMissing, kStaleWorksheetText); }

// The upper bound in the text is the count itself, so it is exclusive: index 2 in a workbook of
// two sheets gives "Sheet index 2 out of range (0..2)".
PyError sheet_index_error(std::uint64_t index, std::size_t count) {
  return py_error(Failure::kMissing, "Sheet index " + format_uint(index) + " out of range (0.." + format_uint(count) + ")");
}

// A workbook made here is created now, as a spreadsheet program stamps a new
// file; its saves then say so (and two saves of it say the same).
core::Workbook stamped_new(core::Workbook workbook) {
  // One reading of the clock goes into both properties, so they are exactly equal; two readings
  // could differ.
  workbook.properties.created = workbook.properties.modified = core::property_time_now();
  return workbook;
}

namespace {

std::string rgb_text(const core::Rgb& rgb) {
  // Six digits and the terminating null take 7 of the 8 bytes, as long as no channel exceeds 255.
  // The 02 width keeps leading zeros: 255, 128, 0 becomes "FF8000" and 0, 0, 10 becomes "00000A".
  char text[8];
  std::snprintf(text, sizeof text, "%02X%02X%02X", rgb.r, rgb.g, rgb.b);
  return text;
}

// The callers pass texts already copied out of the workbook, so the Python strings are made after
// its lock is released. The first string that fails ends the loop with its error, and the partly
// filled list is dropped with its OwnedRef.
PyResult<OwnedRef> str_list_to_py(const std::vector<std::string>& texts) {
  PyResult<OwnedRef> list = py_list(texts.size());
  if (!list) return list;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    TABVELL_TRY(item, py_str(texts[i]));
    list_set(list->get(), i, std::move(item));
  }
  return list;
}

// Takes the vector by value so that each element can be moved into its Python object; callers hand
// theirs over with std::move.
template <class T>
PyResult<OwnedRef> values_to_py(std::vector<T> values) {
  PyResult<OwnedRef> list = py_list(values.size());
  if (!list) return list;
  for (std::size_t i = 0; i < values.size(); ++i) {
    TABVELL_TRY(item, to_py_value(std::move(values[i])));
    list_set(list->get(), i, std::move(item));
  }
  return list;
}

// --- constructor ----------------------------------------------------------------

PyResult<OwnedRef> workbook_new(PyObject*, const Args&) {
  // The core:: prefix is needed, as plain workbook_new names this function. The stamp is set here
  // and not in workbook_to_py, because loaders use that too and the times of a loaded file would
  // be overwritten.
  return workbook_to_py(stamped_new(core::workbook_new()));
}

// --- attributes -------------------------------------------------------------------

// Runs a query on the receiver's workbook under the read side.
template <class F>
auto query(PyObject* self, F&& f) -> decltype(f(std::declval<const core::Workbook&>())) {
  // A receiver of another class fails before the lock is asked for. The lock ends when
  // with_workbook_read returns, so f must return copies, not references into the workbook. Its
  // return type must be a PyResult, which also carries the errors of these two steps; that is why
  // the lambdas below spell theirs out.
  TABVELL_TRY(wb, extract_py_ref<WorkbookObject>(self));
  return with_workbook_read(wb->shared, std::forward<F>(f));
}

PyResult<OwnedRef> sheet_count(PyObject* self) {
  TABVELL_TRY(n, query(self, [](const core::Workbook& w) -> PyResult<std::size_t> { return w.worksheet_count(); }));
  return py_uint(n);
}

PyResult<OwnedRef> sheet_names(PyObject* self) {
  TABVELL_TRY(names, query(self, [](const core::Workbook& w) -> PyResult<std::vector<std::string>> {
                std::vector<std::string> out;
                for (const core::Worksheet& s : w.worksheets()) out.push_back(s.name);
                return out;
              }));
  return str_list_to_py(names);
}

PyResult<OwnedRef> is_empty(PyObject* self) {
  TABVELL_TRY(empty, query(self, [](const core::Workbook& w) -> PyResult<bool> {
                // Sheets are counted, not cells: one blank worksheet makes this false, and so does
                // a lone chart sheet.
                return w.worksheet_count() == 0 && w.chartsheets().empty();
              }));
  return py_bool(empty);
}

PyResult<OwnedRef> active_sheet(PyObject* self) {
  TABVELL_TRY(n, query(self, [](const core::Workbook& w) -> PyResult<std::size_t> { return w.active_sheet; }));
  return py_uint(n);
}

PyResult<OwnedRef> settings(PyObject* self) {
  // The record is copied out whole, so the Python value is a snapshot: later changes to the
  // workbook's settings do not show in it.
  TABVELL_TRY(v, query(self, [](const core::Workbook& w) -> PyResult<core::WorkbookSettings> { return w.settings; }));
  return to_py_value(std::move(v));
}

PyResult<OwnedRef> workbook_protection(PyObject* self) {
  TABVELL_TRY(p, query(self, [](const core::Workbook& w) -> PyResult<std::optional<core::WorkbookProtection>> {
                return w.effective_workbook_protection();
              }));
  return field_to_py(p);
}

PyResult<OwnedRef> named_ranges(PyObject* self) {
  TABVELL_TRY(names, query(self, [](const core::Workbook& w) -> PyResult<std::vector<core::NamedRange>> {
                std::vector<core::NamedRange> out;
                // Copies every record visited, without a filter on scope, whereas get_named_range
                // looks up a single key that has no sheet.
                w.named_ranges().for_each([&](const core::NamedRange& r) { out.push_back(r); });
                return out;
              }));
  return values_to_py(std::move(names));
}

PyResult<OwnedRef> theme_palette(PyObject* self) {
  TABVELL_TRY(palette, query(self, [](const core::Workbook& w) -> PyResult<std::vector<std::string>> {
                // The reference may point into the workbook, so the hex texts are made before the
                // lock ends.
                const core::ThemePalette& p = w.theme_palette ? *w.theme_palette : core::default_theme_palette();
                std::vector<std::string> out;
                for (const core::Rgb& rgb : p) out.push_back(rgb_text(rgb));
                return out;
              }));
  return str_list_to_py(palette);
}

PyResult<OwnedRef> chartsheets(PyObject* self) {
  TABVELL_TRY(sheets, query(self, [](const core::Workbook& w) -> PyResult<std::vector<ChartSheetValue>> {
                std::vector<ChartSheetValue> out;
                for (const core::ChartSheet& s : w.chartsheets()) out.push_back(chart_sheet_to_py(s));
                return out;
              }));
  return field_to_py(sheets);
}

PyResult<OwnedRef> chartsheet_count(PyObject* self) {
  TABVELL_TRY(n, query(self, [](const core::Workbook& w) -> PyResult<std::size_t> { return w.chartsheets().size(); }));
  return py_uint(n);
}

PyResult<OwnedRef> total_sheet_count(PyObject* self) {
  TABVELL_TRY(n, query(self, [](const core::Workbook& w) -> PyResult<std::size_t> {
                return w.worksheet_count() + w.chartsheets().size();
              }));
  return py_uint(n);
}

PyResult<OwnedRef> sheet_order(PyObject* self) {
  TABVELL_TRY(slots, query(self, [](const core::Workbook& w) -> PyResult<std::vector<core::SheetSlot>> {
                // A recorded order is copied out as it stands. The fallback below is worked out
                // anew on each call and is not stored in the workbook.
                if (!w.sheet_order().empty()) return w.sheet_order();
                // No recorded order: the worksheets, then the chart sheets, in list order.
                std::vector<core::SheetSlot> out;
                // An index counts within its own kind: two worksheets and one chart sheet give
                // Worksheet 0, Worksheet 1, Chartsheet 0. The index in a Chartsheet slot is
                // therefore not one for get_sheet, which counts worksheets.
                for (std::size_t i = 0; i < w.worksheet_count(); ++i) out.push_back({core::SheetKind::Worksheet, i});
                for (std::size_t i = 0; i < w.chartsheets().size(); ++i) {
                  out.push_back({core::SheetKind::Chartsheet, i});
                }
                return out;
              }));
  return values_to_py(std::move(slots));
}

PyResult<OwnedRef> workbook_repr(PyObject* self) {
  // Chart sheets are left out: two worksheets and one chart sheet show as "Workbook(sheets=2)".
  // The read lock is needed here too, so repr() can fail as the attributes can.
  TABVELL_TRY(n, query(self, [](const core::Workbook& w) -> PyResult<std::size_t> { return w.worksheet_count(); }));
  return py_str("Workbook(sheets=" + format_uint(n) + ")");
}

// --- sheets -------------------------------------------------------------------------

PyResult<OwnedRef> get_sheet(PyObject* self, const Args& a) {
  TABVELL_TRY(wb, extract_py_ref<WorkbookObject>(self));
  // Examined before the lock is taken (an __index__ may run Python code);
  // its verdict is reported after the lock's own checks, as if examined
  // under the lock.
  std::variant<std::monostate, std::size_t, std::string> key;
  // An index is tried first, and its failure is no error yet because the argument may be a str.
  // Anything that is neither leaves key at monostate, which the lambda below reports as bad input;
  // an int that to_u64 refuses ends there too, not as out of range.
  if (PyResult<std::uint64_t> index = to_u64(a[0])) {
    key = static_cast<std::size_t>(*index);
  } else if (PyUnicode_Check(a[0])) {
    TABVELL_TRY(name, to_string(a[0]));
    key = std::move(name);
  }
  const SharedWorkbookPtr& shared = wb->shared;
  TABVELL_TRY(handle, with_workbook_read(shared, [&](const core::Workbook& w) -> PyResult<WorksheetHandle> {
                if (const std::size_t* index = std::get_if<std::size_t>(&key)) {
                  // Checked under the same lock that the handle is made under, so the sheet cannot
                  // be removed in between. An index equal to the count is refused as well.
                  if (*index >= w.worksheet_count()) return Err(sheet_index_error(*index, w.worksheet_count()));
                  return make_worksheet_handle(shared, w, *index);
                }
                if (const std::string* name = std::get_if<std::string>(&key)) {
                  std::optional<std::size_t> found = w.find_sheet_index(*name);
                  if (!found) return Err(py_error(Failure::kMissing, "Sheet '" + *name + "' not found"));
                  return make_worksheet_handle(shared, w, *found);
                }
                return Err(py_error(Failure::kBadInput, "Expected int or str for sheet index/name"));
              }));
  // The lock is released by now and the sheet may already be gone. The handle carries the sheet's
  // id, so a later call on it finds that out in resolve_worksheet and reports a stale worksheet.
  return create_py_object(std::move(handle));
}

PyResult<OwnedRef> add_sheet(PyObject* self, const Args& a) {
  TABVELL_TRY(wb, extract_py_ref<WorkbookObject>(self));
  // Converted before the write lock is requested, so a bad argument fails without waiting for
  // other users of the workbook.
  TABVELL_TRY(name, a.get(0, &to_string));
  TABVELL_TRY(index, with_workbook_write(wb->shared, [&](WriteAccess& access) -> PyResult<std::size_t> {
                // The lambda runs at most once, so the name can be moved into the core. A name
                // that the core refuses is reported as Failure::kChange.
                return or_error(Failure::kChange, access.workbook().add_worksheet_named(std::move(name)));
              }));
  return py_uint(index);
}

PyResult<OwnedRef> remove_sheet(PyObject* self, const Args& a) {
  TABVELL_TRY(wb, extract_py_ref<WorkbookObject>(self));
  TABVELL_TRY(index, a.get(0, &to_u64));
  std::optional<core::Worksheet> removed;  // dropped after the lock is released
  TABVELL_TRY_VOID(with_workbook_write(wb->shared, [&](WriteAccess& access) -> PyResult<void> {
    // The range is left to the core, whose refusal becomes kChange where get_sheet gives kMissing.
    // Later sheets move down by one: of three sheets, removing 0 puts sheet 2 at 1. Their
    // Worksheet objects still find them by id, while those of the removed sheet get the stale
    // worksheet error.
    auto result = access.workbook().remove_sheet(static_cast<std::size_t>(index));
    if (!result) return Err(py_error(Failure::kChange, result.error()));
    // Moving the sheet out puts off destroying its contents until the function ends, so other
    // threads do not wait for the lock meanwhile.
    removed.emplace(std::move(*result));
    return {};
  }));
  return py_none();
}

PyResult<OwnedRef> sheet_index(PyObject* self, const Args& a) {
  TABVELL_TRY(wb, extract_py_ref<WorkbookObject>(self));
  TABVELL_TRY(name, a.get(0, &to_string));
  TABVELL_TRY(found, with_workbook_read(wb->shared, [&](const core::Workbook& w) -> PyResult<std::optional<std::size_t>> {
                return w.find_sheet_index(name);
              }));
  // No match gives None, where get_sheet raises. The index holds for the sheet list as it was
  // during the call; removing a sheet before it makes it outdated.
  if (!found) return py_none();
  return py_uint(*found);
}

// --- names ----------------------------------------------------------------------------

PyResult<OwnedRef> define_name(PyObject* self, const Args& a) {
  TABVELL_TRY(wb, extract_py_ref<WorkbookObject>(self));
  TABVELL_TRY(name, a.get(0, &to_string));
  TABVELL_TRY(refers_to, a.get(1, &to_string));
  TABVELL_TRY_VOID(with_workbook_write(wb->shared, [&](WriteAccess& access) -> PyResult<void> {
    // Without core:: the call would name this function itself. Both texts are passed on as given,
    // and a refusal by the core becomes kChange.
    return or_error(Failure::kChange, core::define_name(access.workbook(), name, refers_to));
  }));
  return py_none();
}

PyResult<OwnedRef> get_named_range(PyObject* self, const Args& a) {
  TABVELL_TRY(wb, extract_py_ref<WorkbookObject>(self));
  TABVELL_TRY(name, a.get(0, &to_string));
  TABVELL_TRY(found, with_workbook_read(wb->shared, [&](const core::Workbook& w) -> PyResult<std::optional<std::string>> {
                // The key is built without a sheet, so a name that belongs to a single sheet is
                // not found here, though named_ranges lists it.
                const core::NamedRange* r = w.named_ranges().at_key(core::named_range_key(name, std::nullopt));
                if (r == nullptr) return std::optional<std::string>();
                // Copied because r points into the workbook and holds only under the lock. The
                // optional keeps a missing name apart from an empty text: an empty refers_to comes
                // back as an empty str, not None.
                return std::optional<std::string>(r->refers_to);
              }));
  if (!found) return py_none();
  return py_str(*found);
}

// --- colours and protection ----------------------------------------------------------

PyResult<OwnedRef> resolve_color(PyObject* self, const Args& a) {
  TABVELL_TRY(wb, extract_py_ref<WorkbookObject>(self));
  TABVELL_TRY(value, a.get(0, &extract_value<ColorValue>));
  // The argument becomes a ColorValue and then a core colour before the lock is taken; a value
  // that has no core form is bad input. The lock covers just the resolving, which needs the
  // workbook.
  TABVELL_TRY(color, or_error(Failure::kBadInput, color_value_to_core(value)));
  TABVELL_TRY(rgb, with_workbook_read(wb->shared, [&](const core::Workbook& w) -> PyResult<std::optional<core::Rgb>> {
                return w.resolve_color(color);
              }));
  if (!rgb) return py_none();
  return py_str(rgb_text(*rgb));
}

PyResult<OwnedRef> set_workbook_protection(PyObject* self, const Args& a) {
  TABVELL_TRY(wb, extract_py_ref<WorkbookObject>(self));
  // Converted before the lock (the conversion may run Python code); a
  // conversion error is reported after the lock's own checks.
  PyResult<std::optional<core::WorkbookProtection>> protection = workbook_protection_from_py(a[0]);
  TABVELL_TRY_VOID(with_workbook_write(wb->shared, [&](WriteAccess& access) -> PyResult<void> {
    if (!protection) return Err(std::move(protection).error());
    // An empty optional is passed on as well, which is how protection is cleared. Moving is
    // possible because the lambda runs at most once.
    access.workbook().set_workbook_protection(std::move(*protection));
    return {};
  }));
  return py_none();
}

// The strings given here are the names Python code uses, so changing one breaks callers. In the
// method texts, the first line up to "--" and the blank line is the form from which CPython takes
// the signature; it has to match the arguments the function reads by position.
constexpr MethodItem kWorkbookItems[] = {
    constructor<&workbook_new>(),
    attribute("sheet_count", &sheet_count, "Get the number of worksheets"),
    attribute("sheet_names", &sheet_names, "Get a list of all worksheet names"),
    attribute("is_empty", &is_empty),
    attribute("active_sheet", &active_sheet),
    attribute("settings", &settings),
    attribute("workbook_protection", &workbook_protection),
    attribute("named_ranges", &named_ranges),
    attribute("theme_palette", &theme_palette,
              "The workbook theme's 12 clrScheme colors as ``RRGGBB`` hex, in\n"
              "theme-index order (background 1, text 1, background 2, text 2,\n"
              "accent 1-6, hyperlink, followed hyperlink). The Office default\n"
              "palette when the file carries no theme."),
    attribute("chartsheets", &chartsheets),
    attribute("chartsheet_count", &chartsheet_count),
    attribute("sheet_order", &sheet_order),
    attribute("total_sheet_count", &total_sheet_count),
    method<&get_sheet>("get_sheet",
                       "get_sheet($self, index_or_name)\n--\n\n"
                       "Get a worksheet by index or name\n"
                       "\n"
                       "Args:\n"
                       "    index_or_name: Either an integer index or a string name\n"
                       "\n"
                       "Returns:\n"
                       "    Worksheet instance\n"
                       "\n"
                       "Raises:\n"
                       "    IndexError: If the index is out of range or name not found"),
    method<&add_sheet>("add_sheet",
                       "add_sheet($self, name)\n--\n\n"
                       "Add a new worksheet with the given name\n"
                       "\n"
                       "Args:\n"
                       "    name: Name for the new worksheet\n"
                       "\n"
                       "Returns:\n"
                       "    Index of the new worksheet"),
    method<&remove_sheet>("remove_sheet",
                          "remove_sheet($self, index)\n--\n\n"
                          "Remove a worksheet by index\n"
                          "\n"
                          "Args:\n"
                          "    index: Index of the worksheet to remove"),
    method<&define_name>("define_name",
                         "define_name($self, name, refers_to)\n--\n\n"
                         "Define a named range\n"
                         "\n"
                         "Args:\n"
                         "    name: Name for the range (e.g., \"TaxRate\")\n"
                         "    refers_to: What the name refers to (e.g., \"Sheet1!$A$1\" or \"0.05\")"),
    method<&get_named_range>("get_named_range",
                             "get_named_range($self, name)\n--\n\n"
                             "Get a named range definition\n"
                             "\n"
                             "Args:\n"
                             "    name: Name to look up\n"
                             "\n"
                             "Returns:\n"
                             "    The refers_to string, or None if not found"),
    method<&set_workbook_protection>("set_workbook_protection",
                                     "set_workbook_protection($self, protection)\n--\n\n"
                                     "Set or clear workbook structure/window protection settings."),
    special<&workbook_repr>(ItemKind::kRepr),
};
// Nothing refers to this object by name: it is there for its constructor, which hands the table to
// the class registry while the library's static objects are initialised.
const MethodBlockRegistration kWorkbookBlock(class_registry<WorkbookObject>(), kWorkbookItems);

// The block of later members.
constexpr MethodItem kWorkbookLaterItems[] = {
    method<&sheet_index>("sheet_index",
                         "sheet_index($self, name)\n--\n\n"
                         "Get the index of the worksheet with the given name, or None if there is none.\n"
                         "Raises TypeError if name is not a str."),
    method<&resolve_color>("resolve_color",
                           "resolve_color($self, color)\n--\n\n"
                           "Resolve a :class:`Color` to display RGB (``RRGGBB`` hex)\n"
                           "against this workbook's theme palette. ``auto`` has no fixed\n"
                           "RGB and resolves to ``None``."),
};
// Goes to the same registry as the block above and after it, since static objects within one
// source file are initialised in order of definition. No such order holds towards the block that
// adds calculate from another source file.
const MethodBlockRegistration kWorkbookLaterBlock(class_registry<WorkbookObject>(), kWorkbookLaterItems);

}  // namespace
}  // namespace tabvell::py

// Stands at global scope, as the matching declaration in the header does, hence the qualified type
// name. The "()" says that the constructor takes no arguments, in line with workbook_new, which
// ignores its own.
TABVELL_PY_DEFINE_CLASS(tabvell::py::WorkbookObject, "Workbook", "()",
                        "A workbook containing one or more worksheets.\n"
                        "\n"
                        "This is the main entry point for working with spreadsheet files.\n"
                        "\n"
                        "Example:\n"
                        "    >>> wb = Workbook()\n"
                        "    >>> sheet = wb.get_sheet(0)\n"
                        "    >>> sheet.set_cell(\"A1\", 10)\n"
                        "    >>> sheet.set_cell(\"A2\", 20)\n"
                        "    >>> sheet.set_formula(\"A3\", \"=A1+A2\")\n"
                        "    >>> wb.calculate()\n"
                        "    >>> sheet.get_calculated_value(\"A3\").as_number()\n"
                        "    30.0")
