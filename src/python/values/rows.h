// Row record value classes: Row and RowCell (what the row reader hands out,
// one Row per sheet row with its cells in column order) and FormulaCell (one
// formula of a sheet with its position).
//
// A RowCell of plain values is small: its column, its text and a null pointer.
// The facts attached on request (style, merge span, hyperlink, comment,
// formula, IMAGE result) sit behind one shared immutable record, so handing
// out a million plain cells copies no optional fields.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/style.h"
#include "python/values/calculation.h"
#include "python/values/hyperlink.h"
#include "python/values/sheet_view.h"
#include "python/values/value_class.h"

namespace tabvell::py {

struct RowCellExtras {
  std::optional<core::Style> style;  // turned into a Style value on each read
  std::optional<core::MergeSpan> merge_span;
  bool merged_secondary = false;
  std::optional<core::Hyperlink> hyperlink;
  std::optional<CommentValue> comment;
  std::optional<std::string> formula;
  std::optional<core::CalculationImage> image;
};

struct RowCellValue {
  using IsValueRecord = void;
  std::uint16_t col = 0;
  std::string value;
  // Null when nothing is attached; never changed once shared.
  std::shared_ptr<const RowCellExtras> extras;
};

struct RowValue {
  using IsValueRecord = void;
  std::uint32_t index = 0;
  std::vector<RowCellValue> cells;
};

struct FormulaCellValue {
  using IsValueRecord = void;
  std::uint32_t row = 0;
  std::uint16_t col = 0;
  std::string formula;
};

}  // namespace tabvell::py

TABVELL_PY_DECLARE_CLASS(tabvell::py::RowCellValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::RowValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::FormulaCellValue)
