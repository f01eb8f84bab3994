// The DrawingML side of a worksheet kept as read. Until pictures, charts and
// shapes have readers of their own, every anchor of a sheet's drawing parts
// is read as a raw drawing: its XML (with the namespaces it uses declared on
// it), its place on the sheet, and the relationships its XML names with the
// parts behind them, followed a few levels deep. A save writes the anchors
// back into a drawing part of the sheet, and every part they refer to under
// the name it had, so nothing of them is lost.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/drawing/drawing.h"
#include "core/worksheet.h"
#include "opc/manifest.h"
#include "opc/zip.h"
#include "xlsb/package.h"

namespace tabvell::xlsb {

// The drawings of a sheet with the relationships `rels`: its drawing parts
// in relationship-id order, each anchor one raw drawing.
// A part that does not parse is logged and passed over.
std::vector<core::Drawing> read_kept_drawings(XlsbPackage& package, const std::vector<XlsbRelationship>& rels);

// Whether the sheet's top-level drawings include one a drawing part holds.
bool has_kept_drawings(const core::Worksheet& sheet);

// What one save shares across its sheets: the part names stored (lower
// case) and the next free drawing-part number.
struct KeptPartsState {
  std::set<std::string> written;
  std::uint64_t next_drawing = 1;
};

// The first drawing-part number that no part the workbook's raw drawings
// carry takes.
std::uint64_t first_free_drawing_number(const core::Workbook& workbook);

// Stores the sheet's drawing part "xl/drawings/drawingN.xml" with its raw
// drawings, and every part they refer to that this save has not stored yet,
// each with its relationships; returns the drawing part's path. Failures of
// the archive are returned as they come.
opc::PackageResult<std::string> write_kept_drawings(const core::Worksheet& sheet, opc::ZipWriter& zip,
                                                    opc::PackageManifest& manifest, KeptPartsState& state);

}  // namespace tabvell::xlsb
