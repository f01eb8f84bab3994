// The embedded objects and ActiveX controls of a worksheet in the terms both
// package formats give them: an XLSX sheet names them in markup (kept as
// read, ooxml/kept_from_file.h), an XLSB sheet in records of the same fields.
// One form to go between the two, so that either save keeps what either
// load read, with the relationships to the parts that hold them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ooxml/kept_from_file.h"

namespace tabvell::ooxml {

// An OLE object of the sheet: the program that made it, the VML shape that
// shows it and the relationship to the part that holds it (embedded) or the
// formula that names its source (linked).
struct OleObjectEntry {
  std::string prog_id;
  std::uint32_t shape_id = 0;
  std::string relationship_id;       // embedded: the part holding the object
  std::optional<std::string> link;   // linked: the source, as a formula's text
  bool icon = false;                 // shown as an icon, not as its content
  bool update_always = false;        // a linked object updated automatically
  bool auto_load = false;
};

// An ActiveX control of the sheet: its VML shape, the relationship to its
// properties part and its name.
struct ActiveXEntry {
  std::uint32_t shape_id = 0;
  std::string relationship_id;
  std::string name;
};

// The objects of an oleObjects element (each object once: the copy of the
// markup-compatibility fallback repeats the one in full).
std::vector<OleObjectEntry> ole_objects_of(std::string_view markup);
// An oleObjects element standing on its own, for the objects.
std::string ole_objects_markup(const std::vector<OleObjectEntry>& objects);
// The sheet's kept oleObjects element; none when it has none.
const KeptElement* ole_objects_element(const KeptSheet& sheet);

// The control an entry of the controls block names; none without a
// relationship.
std::optional<ActiveXEntry> activex_of(const KeptActiveXControl& control);
// The control as a plain entry of the controls block.
KeptActiveXControl activex_control(const ActiveXEntry& entry);

// A legacyDrawingHF element standing on its own, naming `relationship_id`.
std::string legacy_drawing_hf_markup(std::string_view relationship_id);

// The sheet's relationships its objects name: the drawing of its header and
// footer pictures, its embedded objects' parts and its ActiveX controls'
// parts (what a package whose sheet records name nothing else keeps).
std::vector<KeptRelationship> object_relationships(const KeptSheet& sheet);

// The parts of a package read that only an XML package's workbook, sheet
// and table parts lead to again (pivot tables and caches, printer
// settings, a sheet's background picture, custom XML, ...): those of the
// workbook part but its VBA project, its sheets and links, and those of
// the sheets `sheet_kept` takes (by id) and their tables but their
// objects', and the printer settings of the chartsheets (`chartsheets`,
// when given). Each kind is what its parts hold in a user's words
// (opc::related_part_words: "pivot tables"), in the order first met.
struct PackageOnlyParts {
  std::size_t count = 0;
  std::vector<std::string> kinds;
};
PackageOnlyParts package_only_parts(const KeptPackage& kept, bool (*sheet_kept)(const void*, std::uint64_t),
                                    const void* context,
                                    const std::vector<KeptChartsheetDrawing>* chartsheets = nullptr);
// The warning for them: "N parts of the package read are not saved:
// <why> (kinds)"; empty for none.
std::string package_only_parts_warning(const PackageOnlyParts& parts, std::string_view why);

// What each sheet of `sheets` (id and name, in the workbook's order) holds in
// `kept` as markup the model does not (sort settings, ignored-error marks,
// extension entries, ...), one text a sheet in the words of a save's
// warning: "sheet 'S': <what> kept as read are not saved: only a save as
// .xlsx writes them again". The embedded objects and the parts such markup
// leads to are named elsewhere.
std::vector<std::string> kept_markup_not_saved(const KeptPackage& kept,
                                               const std::vector<std::pair<std::uint64_t, std::string>>& sheets);

}  // namespace tabvell::ooxml
