// The DrawingML drawing parts of a worksheet on load: each part read, its
// pictures given their media bytes, shapes and groups built, and whatever
// the model does not hold kept as read together with every part its XML
// refers to, so that a save puts it all back.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/drawing/drawing.h"
#include "opc/package.h"
#include "vml/vml_notes.h"
#include "opc/package_error.h"

namespace tabvell::ooxml {

// A form control built from the sheet's controls markup, properties parts
// and VML drawing, waiting for a drawing part to show it.
struct LoadedControl {
  core::Drawing drawing;
  std::uint32_t shape_id = 0;
  bool anchor_missing = false;  // neither the markup nor the VML shape placed it
  bool placed = false;
};

// The drawings of the sheet's drawing parts, in relationship-id order and
// document order within a part. A control's face takes the first unplaced
// control with its shape id, completed from the face (and enters with that
// id); a face without such a control is dropped. A part that does not parse
// is logged (under `log_target`, the reader's own) and gives nothing, and
// named in `lost` (when given) as no save writes it; a package fault ends
// the load.
// A face that takes no control but names one of `kept_faces` (the VML
// shapes kept as read: OLE objects, ActiveX controls) is kept as read.
opc::PackageResult<std::vector<vml::SheetDrawingEntry>> load_sheet_drawing_parts(
    opc::OpcPackage& package, const opc::PartRelationships& sheet_relationships,
    std::vector<LoadedControl>& controls, std::string_view log_target = "tabvell_xlsx::reader::drawing",
    const std::set<std::uint32_t>* kept_faces = nullptr, std::vector<std::string>* lost = nullptr);
// The same for a sheet whose controls come from elsewhere: control faces
// are dropped, but those of `kept_faces`.
opc::PackageResult<std::vector<core::Drawing>> load_sheet_drawing_parts(
    opc::OpcPackage& package, const opc::PartRelationships& sheet_relationships,
    std::string_view log_target = "tabvell_xlsx::reader::drawing",
    const std::set<std::uint32_t>* kept_faces = nullptr, std::vector<std::string>* lost = nullptr);

// The relationships of `source_path` (a zip path) that attribute values of
// the XML name, each with the bytes of its part and, four levels deep, the
// relationships of that part named in its own XML.
opc::PackageResult<std::vector<core::RawDrawingRelationship>> collect_raw_relationships(
    opc::OpcPackage& package, const std::string& source_path, std::string_view xml,
    const opc::PartRelationships& relationships);

}  // namespace tabvell::ooxml
