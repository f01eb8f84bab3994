// The workbook's cell metadata part ("xl/metadata.xml"): what each cell
// metadata index (a cell's "cm") stands for. The worksheet reader needs one
// fact of it: which indexes mark dynamic-array formulas, whose "ref" is the
// area their result spilled into.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "xlsx/xlsx_error.h"

namespace tabvell::xlsx {

enum class CellMetadataKind : std::uint8_t {
  kOther,         // a type this reader does not use
  kDynamicArray,  // a dynamic-array formula whose result spills
  kCollapsed,     // dynamic-array properties without the dynamic flag
};

struct CellMetadata {
  // By cell metadata index minus one (cell indexes count from 1).
  std::vector<CellMetadataKind> kinds;

  CellMetadataKind kind_of(std::uint64_t cm) const {
    return cm >= 1 && cm <= kinds.size() ? kinds[cm - 1] : CellMetadataKind::kOther;
  }
};

// Reads the part: the metadata types, the dynamic-array properties of the
// "XLDAPR" future metadata and the cell metadata blocks. An index that names
// no type or block it can follow counts as kOther; only a fault of the XML
// reader fails (XlsxError Xml).
XlsxResult<CellMetadata> read_cell_metadata_xml(std::string_view part);

}  // namespace tabvell::xlsx
