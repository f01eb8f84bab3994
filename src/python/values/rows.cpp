#include "python/values/rows.h"

#include <structmember.h>

#include <algorithm>
#include <cstddef>
#include <type_traits>

#include "base/number_text.h"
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

// `col` and `value` are read for nearly every cell a program reads: they are
// fields the interpreter reads itself, at their place in the object.
static_assert(std::is_standard_layout_v<PyCell<RowCellValue>> && sizeof(OwnedRef) == sizeof(PyObject*));
constexpr Py_ssize_t kColOffset = offsetof(PyCell<RowCellValue>, value) + offsetof(RowCellValue, col);
constexpr Py_ssize_t kValueOffset = offsetof(PyCell<RowCellValue>, value) + offsetof(RowCellValue, value);

// A new list of new RowCell objects (the texts they hold are shared). A
// row's cells are made by the million, so each is made straight into the
// list it goes to.
PyResult<OwnedRef> make_row_cells(const RowValue& row) {
  TABVELL_TRY(list, py_list(row.end - row.first));
  const RowBlock& block = *row.block;
  ClassRegistry& registry = class_registry<RowCellValue>();
  for (std::size_t i = row.first; i < row.end; ++i) {
    PyResult<PyObject*> cell = registry.allocate();
    if (!cell) return Err(std::move(cell).error());
    construct_py_value<RowCellValue>(*cell, block.col(i), block.text(i), block.extras(i));
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i - row.first), *cell);  // takes the reference
  }
  // Rows are mostly read one after another: the next one's texts are
  // fetched while the caller reads this one.
  block.prefetch(row.end, row.end + std::min<std::size_t>(row.end - row.first, 32));
  return list;
}

PyResult<OwnedRef> row_cells(PyObject* self) {
  TABVELL_TRY(row, extract_py_ref<RowValue>(self));
  return make_row_cells(*row);
}

// An interned name made once; null when interning failed (the look-up then
// always takes the generic path).
PyObject* interned(const char* text) noexcept {
  PyObject* name = PyUnicode_InternFromString(text);
  if (name == nullptr) PyErr_Clear();
  return name;
}

// `cells` and `index` are read once for every row a program reads, so they
// are answered before the generic look-up and without the guarded call:
// the same objects the getters give. The names arrive interned (attribute
// names in code are), so one pointer comparison finds them; any other
// spelling takes the generic path and reaches the getters.
PyObject* row_lookup(PyObject* self, PyObject* name) noexcept {
  static PyObject* const cells_name = interned("cells");
  static PyObject* const index_name = interned("index");
  auto* row = reinterpret_cast<PyCell<RowValue>*>(self);
  if (row->borrow >= 0 && name != nullptr) {  // otherwise the guarded getters word the refusal
    if (name == index_name) return PyLong_FromUnsignedLong(row->value.index);
    if (name == cells_name) {
      try {
        PyResult<OwnedRef> cells = make_row_cells(row->value);
        if (cells) return std::move(cells).value().release();
        std::move(cells).error().raise();
      } catch (...) {  // only memory can run out here
        PyErr_Format(PyExc_MemoryError, "out of memory for the cells of row %lu",
                     static_cast<unsigned long>(row->value.index));
      }
      return nullptr;
    }
  }
  return PyObject_GenericGetAttr(self, name);
}

constexpr MethodItem kRowCellItems[] = {
    member("col", T_USHORT, kColOffset),
    member("value", T_OBJECT_EX, kValueOffset),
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
    attribute("cells", &row_cells),
    attribute_lookup(&row_lookup),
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

PyResult<std::shared_ptr<const RowBlock>> RowBlock::make(RowBatch& batch) {
  auto block = std::make_shared<RowBlock>();
  block->texts_.reserve(batch.texts.size());
  // All at once, while the window's memory is at hand: the strs lie
  // together, where the reader's loop and the collector find them.
  char digits[kMaxDoubleText];
  for (const RowBatch::Text& t : batch.texts) {
    const std::string_view view =
        t.is_number() ? std::string_view(digits, static_cast<std::size_t>(write_double(digits, t.number()) - digits))
                      : std::string_view(batch.bytes).substr(t.offset(), t.size());
    TABVELL_TRY(text, py_str(view));
    block->texts_.push_back(std::move(text));
  }
  block->rows_ = std::move(batch.rows);
  block->cells_ = std::move(batch.cells);
  // The batch was sized for a window of rows alike; the rows keep the
  // cells as long as any of them lives, so a far too generous guess is
  // given back.
  if (block->cells_.capacity() > 2 * block->cells_.size() + 4096) block->cells_.shrink_to_fit();
  if (block->rows_.capacity() > 2 * block->rows_.size() + 4096) block->rows_.shrink_to_fit();
  block->extras_ = std::move(batch.extras);
  return std::shared_ptr<const RowBlock>(std::move(block));
}

}  // namespace tabvell::py

TABVELL_PY_VALUE_CLASS(tabvell::py::RowCellValue, "RowCell", nullptr, nullptr, tabvell::py::kRowCellItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::RowValue, "Row", nullptr, nullptr, tabvell::py::kRowItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::FormulaCellValue, "FormulaCell", nullptr, nullptr,
                       tabvell::py::kFormulaCellItems)
