// The DrawingML drawing parts of a worksheet on load: each part read, its
// pictures given their media bytes, shapes and groups built, and whatever
// the model does not hold kept as read together with every part its XML
// refers to, so that a save puts it all back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/drawing/drawing.h"
#include "opc/package.h"
#include "xlsx/xlsx_error.h"

namespace tabvell::xlsx::detail {

// The drawings of the sheet's drawing parts, in relationship-id order and
// document order within a part. A part that does not parse is logged and
// gives nothing (logged under `log_target`, the reader's own); a package
// fault ends the load.
XlsxResult<std::vector<core::Drawing>> load_sheet_drawing_parts(
    opc::OpcPackage& package, const opc::PartRelationships& sheet_relationships,
    std::string_view log_target = "tabvell_xlsx::reader::drawing");

// The relationships of `source_path` (a zip path) that attribute values of
// the XML name, each with the bytes of its part and, four levels deep, the
// relationships of that part named in its own XML.
XlsxResult<std::vector<core::RawDrawingRelationship>> collect_raw_relationships(
    opc::OpcPackage& package, const std::string& source_path, std::string_view xml,
    const opc::PartRelationships& relationships);

}  // namespace tabvell::xlsx::detail
