// GoogleTest printers for the core types, so failures show readable values.
#pragma once

#include <ostream>

#include "core/cell_value.h"
#include "core/error.h"

namespace tabvell::core {

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// the type it prints.
inline void PrintTo(const CoreError& e, std::ostream* os) { *os << e.debug(); }

inline void PrintTo(const CellValue& v, std::ostream* os) {
  // Indexed by the numeric value of kind(), so the names must follow the enumerator order.
  static const char* const kKinds[] = {"Empty", "Boolean", "Number", "Text", "Error", "SpillTarget", "RichText"};
  *os << kKinds[static_cast<int>(v.kind())];
  if (v.is_spill_target()) {
    SpillTargetRef s = v.as_spill_target();
    *os << "(" << s.source_row << "," << s.source_col << "," << s.row_offset << "," << s.col_offset << ")";
  } else if (!v.is_empty()) {
    *os << "(" << cell_value_to_text(v) << ")";
  }
}

}  // namespace tabvell::core
