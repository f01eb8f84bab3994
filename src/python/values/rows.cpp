#include "python/values/rows.h"

#include "core/text_literal.h"
#include "python/values/style.h"

namespace tabvell::py {
namespace {

// Reads one attached fact of a RowCell: None when nothing is attached.
template <class F>
PyResult<OwnedRef> extra(PyObject* self, F&& read) {
  TABVELL_TRY(cell, extract_py_ref<RowCellValue>(self));
  if (!cell->extras) return py_none();
  return read(*cell->extras);
}

PyResult<OwnedRef> cell_style(PyObject* self) {
  return extra(self, [](const RowCellExtras& e) -> PyResult<OwnedRef> {
    return field_to_py(e.style);
  });
}

PyResult<OwnedRef> cell_merge_span(PyObject* self) {
  return extra(self, [](const RowCellExtras& e) { return field_to_py(e.merge_span); });
}

// True or None, never False.
PyResult<OwnedRef> cell_merged_secondary(PyObject* self) {
  return extra(self, [](const RowCellExtras& e) -> PyResult<OwnedRef> {
    return e.merged_secondary ? py_bool(true) : py_none();
  });
}

PyResult<OwnedRef> cell_hyperlink(PyObject* self) {
  return extra(self, [](const RowCellExtras& e) { return field_to_py(e.hyperlink); });
}

PyResult<OwnedRef> cell_comment(PyObject* self) {
  return extra(self, [](const RowCellExtras& e) { return field_to_py(e.comment); });
}

PyResult<OwnedRef> cell_formula(PyObject* self) {
  return extra(self, [](const RowCellExtras& e) { return field_to_py(e.formula); });
}

PyResult<OwnedRef> cell_image(PyObject* self) {
  return extra(self, [](const RowCellExtras& e) { return field_to_py(e.image); });
}

constexpr MethodItem kRowCellItems[] = {
    field<&RowCellValue::col>("col"),
    field<&RowCellValue::value>("value"),
    attribute("style", &cell_style),
    attribute("merge_span", &cell_merge_span),
    attribute("is_merged_secondary", &cell_merged_secondary),
    attribute("hyperlink", &cell_hyperlink),
    attribute("comment", &cell_comment),
    attribute("formula", &cell_formula),
    attribute("image", &cell_image),
};

constexpr MethodItem kRowItems[] = {
    field<&RowValue::index>("index"),
    field<&RowValue::cells>("cells"),
};

constexpr MethodItem kFormulaCellItems[] = {
    field<&FormulaCellValue::row>("row"),
    field<&FormulaCellValue::col>("col"),
    field<&FormulaCellValue::formula>("formula"),
};

// CalculationImage(source="...") with the source as a quoted literal.
PyResult<OwnedRef> image_repr(PyObject* self) {
  TABVELL_TRY(image, extract_py_ref<core::CalculationImage>(self));
  std::string text = "CalculationImage(source=";
  core::append_quoted_literal(text, image->source);
  text += ')';
  return py_str(text);
}

constexpr MethodItem kImageReprItems[] = {
    special<&image_repr>(ItemKind::kRepr),
};
const MethodBlockRegistration kImageReprBlock(class_registry<core::CalculationImage>(), kImageReprItems);

}  // namespace
}  // namespace tabvell::py

TABVELL_PY_VALUE_CLASS(tabvell::py::RowCellValue, "RowCell", nullptr, nullptr, tabvell::py::kRowCellItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::RowValue, "Row", nullptr, nullptr, tabvell::py::kRowItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::FormulaCellValue, "FormulaCell", nullptr, nullptr,
                       tabvell::py::kFormulaCellItems)
