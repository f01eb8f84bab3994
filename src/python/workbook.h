// The Python Workbook and Worksheet classes: their values and the helpers
// that every method of theirs uses to reach the core workbook under its
// lock. A Workbook holds one reference to its SharedWorkbook; a Worksheet
// holds another and the identity of its sheet, looked up again on every call.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "python/binding/class_registry.h"
#include "python/errors.h"
#include "python/shared_workbook.h"

namespace tabvell::py {

struct WorkbookObject {
  SharedWorkbookPtr shared;
};

struct WorksheetHandle {
  SharedWorkbookPtr workbook;
  core::SheetId sheet_id = 0;
  // Where the sheet was last found; the list is searched when it moved.
  mutable std::size_t index_hint = 0;
};

// A new Python Workbook around a core workbook (constructor and loaders).
PyResult<OwnedRef> workbook_to_py(core::Workbook workbook);
// A new workbook with its creation and modification times set to now.
core::Workbook stamped_new(core::Workbook workbook);
// A new Python Worksheet for the sheet at `index` of `workbook`, the core
// workbook of `shared` (lock held by the caller, who has checked the index).
WorksheetHandle make_worksheet_handle(const SharedWorkbookPtr& shared, const core::Workbook& workbook,
                                      std::size_t index);

// IndexError "Worksheet no longer exists".
PyError stale_worksheet_error();
// IndexError "Sheet index 5 out of range (0..1)" for a workbook of `count`
// sheets.
PyError sheet_index_error(std::uint64_t index, std::size_t count);
// The current index of the handle's sheet (either lock side held), or
// that error.
inline PyResult<std::size_t> resolve_worksheet(const WorksheetHandle& handle, const core::Workbook& workbook) {
  std::optional<std::size_t> index = workbook.index_of_sheet(handle.sheet_id, handle.index_hint);
  if (!index) [[unlikely]] return Err(stale_worksheet_error());
  handle.index_hint = *index;
  return *index;
}

// Runs `f(const core::Workbook&)` (returning a PyResult) under the read side.
template <class F>
auto with_workbook_read(const SharedWorkbookPtr& shared, F&& f)
    -> decltype(f(std::declval<const core::Workbook&>())) {
  TABVELL_TRY(access, read_access(shared));
  return f(access.workbook());
}

// Runs `f(WriteAccess&)` under the write side.
template <class F>
auto with_workbook_write(const SharedWorkbookPtr& shared, F&& f) -> decltype(f(std::declval<WriteAccess&>())) {
  TABVELL_TRY(access, write_access(shared));
  return f(access);
}

// The result type of a sheet query: `f(sheet)`, or `f(workbook, sheet)` for
// a query that also reads workbook settings (the date system).
template <class F, class Sheet>
struct SheetQueryResult {
  using type = std::invoke_result_t<F, Sheet&>;
};
template <class F, class Sheet>
  requires std::is_invocable_v<F, const core::Workbook&, Sheet&>
struct SheetQueryResult<F, Sheet> {
  using type = std::invoke_result_t<F, const core::Workbook&, Sheet&>;
};

// Runs `f(const core::Worksheet&)` (or `f(const core::Workbook&, const
// core::Worksheet&)`) on the handle's sheet under the read side.
template <class F>
auto with_sheet_read(const WorksheetHandle& handle, F&& f) ->
    typename SheetQueryResult<F, const core::Worksheet>::type {
  TABVELL_TRY(access, read_access(handle.workbook));
  TABVELL_TRY(index, resolve_worksheet(handle, access.workbook()));
  if constexpr (std::is_invocable_v<F, const core::Workbook&, const core::Worksheet&>) {
    return f(access.workbook(), *access.workbook().worksheet(index));
  } else {
    return f(*access.workbook().worksheet(index));
  }
}

// Runs `f(core::Worksheet&)` on the handle's sheet under the write side.
template <class F>
auto with_sheet_write(const WorksheetHandle& handle, F&& f) -> decltype(f(std::declval<core::Worksheet&>())) {
  TABVELL_TRY(access, write_access(handle.workbook));
  TABVELL_TRY(index, resolve_worksheet(handle, access.workbook()));
  return f(*access.workbook().worksheet(index));
}

}  // namespace tabvell::py

TABVELL_PY_DECLARE_CLASS(tabvell::py::WorkbookObject)
TABVELL_PY_DECLARE_CLASS(tabvell::py::WorksheetHandle)

namespace tabvell::py {

// The same two, for the Python Worksheet `self` a method was called on.
template <class F>
auto with_sheet_read(PyObject* self, F&& f) -> typename SheetQueryResult<F, const core::Worksheet>::type {
  TABVELL_TRY(handle, extract_py_ref<WorksheetHandle>(self));
  return with_sheet_read(*handle, std::forward<F>(f));
}

template <class F>
auto with_sheet_write(PyObject* self, F&& f) -> decltype(f(std::declval<core::Worksheet&>())) {
  TABVELL_TRY(handle, extract_py_ref<WorksheetHandle>(self));
  return with_sheet_write(*handle, std::forward<F>(f));
}

// A cell address given to a Worksheet method, or ValueError
// "Invalid cell address: " and the parser's words (said once).
PyResult<core::CellAddress> cell_address_argument(std::string_view text);
// That error for the parser's error, raised as `failure` says (the methods
// that change or query a sheet raise RuntimeError).
PyError cell_address_error(const core::CoreError& error, std::string_view text,
                           Failure failure = Failure::kBadInput);

}  // namespace tabvell::py
