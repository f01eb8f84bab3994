// The form-control members of Workbook: every control's state pushed into
// its linked cell, or pulled back from linked cells that hold formulas.
#include "core/drawing/form_control_links.h"
#include "core/drawing/sheet_drawings.h"
#include "python/binding/convert.h"
#include "python/errors.h"
#include "python/workbook.h"

namespace tabvell::py {
namespace {

template <std::size_t (*Sync)(core::Workbook&)>
PyResult<OwnedRef> sync(PyObject* self) {
  TABVELL_TRY(wb, extract_py_ref<WorkbookObject>(self));
  TABVELL_TRY(n, with_workbook_write(wb->shared, [](WriteAccess& access) -> PyResult<std::size_t> {
                return Sync(access.workbook());
              }));
  return py_uint(n);
}

constexpr MethodItem kFormControlItems[] = {
    method_no_args<&sync<&core::sync_form_controls>>(
        "sync_form_controls", "sync_form_controls($self)\n--\n\nProject all form-control state into linked cells."),
    method_no_args<&sync<&core::sync_form_controls_from_linked_cells>>(
        "sync_form_controls_from_linked_cells",
        "sync_form_controls_from_linked_cells($self)\n--\n\nDrive controls from linked cells that contain formulas."),
};
const MethodBlockRegistration kFormControlBlock(class_registry<WorkbookObject>(), kFormControlItems);

}  // namespace
}  // namespace tabvell::py
