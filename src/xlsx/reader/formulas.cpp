// Cell formulas: the "f" element and its attributes, and what the cell
// metadata says of a formula cell, handed to the sheet builder (which moves
// shared formulas to each cell of their group and rebuilds the formulas that
// cover a range: legacy arrays, dynamic arrays and data tables).
#include "xlsx/reader/worksheet_reader_impl.h"

namespace tabvell::xlsx::sheet {

void FormulaAttributes::take(std::string_view name, std::string_view value) {
  if (name == "t") {
    if (value == "shared") kind = FormulaKind::kShared;
    else if (value == "array") kind = FormulaKind::kArray;
    else if (value == "dataTable") kind = FormulaKind::kDataTable;
    else kind = FormulaKind::kNormal;
  } else if (name == "ref") {
    ref.emplace(value);
  } else if (name == "r1") {
    input1.emplace(value);
  } else if (name == "r2") {
    input2.emplace(value);
  } else if (name == "dt2D") {
    two_inputs = value == "1" || value == "true";
  } else if (name == "dtr") {
    row_input = value == "1" || value == "true";
  } else if (name == "si") {
    si = parse_u32_attr(value);
  }
  // Whatever the attributes' order: a one-input table over a column of
  // values has its input cell as the column input.
  if (two_inputs || row_input) {
    r1 = input1;
    r2 = two_inputs ? input2 : std::nullopt;
  } else {
    r1.reset();
    r2 = input1;
  }
}

void WorksheetReader::formula_tag(bool empty) {
  FormulaAttributes a;
  attributes([&](std::string_view name, std::string_view value) { a.take(name, value); });
  cell_.formula_attributes = std::move(a);
  cell_.has_formula_element = true;
  if (!empty) {
    in_formula_ = true;
    cell_.formula.open();
  }
}

bridge::FormulaCell WorksheetReader::formula_cell(const PendingCell& cell) const {
  bridge::SpillMark mark = bridge::SpillMark::kNone;
  if (cell.cell_metadata) {
    switch (cell_metadata_kind(*cell.cell_metadata)) {
      case CellMetadataKind::kDynamicArray: mark = bridge::SpillMark::kDynamicArray; break;
      case CellMetadataKind::kCollapsed: mark = bridge::SpillMark::kSpilled; break;
      case CellMetadataKind::kOther: break;
    }
  }
  return bridge::FormulaCell{cell.row, cell.col, cell.formula_attributes,
                             cell.formula.present ? &cell.formula.text : nullptr, mark};
}

CellMetadataKind WorksheetReader::cell_metadata_kind(std::uint32_t cm) const {
  if (in_.cell_metadata) return in_.cell_metadata->kind_of(cm);
  // Without the workbook's metadata: index 1 is the dynamic-array record and
  // 2 the collapsed one, as spreadsheet programs (and this library) write them.
  if (cm == 1) return CellMetadataKind::kDynamicArray;
  if (cm == 2) return CellMetadataKind::kCollapsed;
  return CellMetadataKind::kOther;
}

}  // namespace tabvell::xlsx::sheet
