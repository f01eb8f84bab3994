// What a workbook loaded from an XLSX or XLSB package keeps for its next
// save beyond the model: the styles part's lists the core has no place for,
// the theme part as read, and what the package holds that the model does not
// understand (the document properties, pivot tables and caches, external
// links, embedded objects, custom XML, connections, printer settings, the
// further anchors of a chartsheet's drawing, ...) with the markup of the
// workbook and sheet parts that refers to them, written back unchanged. It
// lives with the workbook (core::Workbook::kept_from_file), so it is freed
// with it and survives any edit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/kept_styles.h"
#include "core/drawing/raw_drawing.h"
#include "core/workbook.h"

namespace tabvell::ooxml {

// What a chartsheet's drawing part holds besides the chart: its further
// anchors, as XML text in document order, and the relationships they refer
// to.
struct KeptChartsheetDrawing {
  std::vector<std::string> anchor_xml;
  std::vector<core::RawDrawingRelationship> raw_relationships;
  // The printer's own settings, a part the chartsheet's page setup names.
  std::optional<core::RawDrawingRelationship> printer_settings;

  friend bool operator==(const KeptChartsheetDrawing&, const KeptChartsheetDrawing&) = default;
};

// A relationship of a kept part (or of the package, the workbook part or a
// sheet part) as read. An internal one leads to the kept part at `part`.
struct KeptRelationship {
  std::string id;
  std::string rel_type;  // the Type URI
  std::string target;    // the Target text as written
  bool external = false;
  std::string part;  // internal: the zip path of the target part as read

  friend bool operator==(const KeptRelationship&, const KeptRelationship&) = default;
};

// An attribute kept as read: its qualified name and its value, still
// escaped as the file wrote it (a double quote as "&quot;").
struct KeptAttribute {
  std::string qname;
  std::string value;

  friend bool operator==(const KeptAttribute&, const KeptAttribute&) = default;
};

// A part the model does not hold, kept byte for byte with its content type
// and its own relationships.
struct KeptPart {
  std::string path;  // zip path as read ("xl/pivotTables/pivotTable1.xml")
  std::string content_type;
  std::string bytes;
  std::vector<KeptRelationship> relationships;
};

// Where a kept element of a worksheet part goes back: the element of the
// sheet's schema it is written after.
enum class SheetSlot : std::uint8_t {
  kAfterSheetData,   // sheetCalcPr
  kAfterProtection,  // scenarios (after protectedRanges)
  kInAutoFilter,     // the filter's own sortState, its last child
  kAfterAutoFilter,  // sortState, dataConsolidate, customSheetViews
  kAfterMerges,      // phoneticPr
  kAfterBreaks,      // customProperties, cellWatches, ignoredErrors, smartTags
  kAfterDrawings,    // picture, oleObjects
  kAfterControls,    // webPublishItems
};

// An element of a worksheet or workbook part the model does not hold, as
// markup that stands on its own (the namespace declarations it uses are on
// its root); its relationship ids are renumbered when it is written back.
struct KeptElement {
  SheetSlot slot = SheetSlot::kAfterSheetData;
  std::string xml;
};

// A cell whose value a file gives by its value metadata (an image in the
// cell, a linked data type): the cell and the metadata's index as read.
struct ValueMetadataCell {
  std::uint32_t row = 0;
  std::uint16_t col = 0;
  std::uint32_t index = 0;

  friend bool operator==(const ValueMetadataCell&, const ValueMetadataCell&) = default;
};

// What a table part holds beyond the model: the attributes of the table and
// of its columns (by column id) as read (a query table's type and
// connection, cell styles, ...), and its filter settings, sort state and
// extension list as markup; with the table's own relationships (its query
// table).
struct KeptTable {
  std::string name;  // the table's name: what ties it to the model's table
  std::vector<KeptAttribute> attributes;
  std::vector<std::pair<std::uint32_t, std::vector<KeptAttribute>>> columns;
  std::optional<std::string> auto_filter;
  std::optional<std::string> sort_state;
  std::optional<std::string> extensions;
  std::vector<KeptRelationship> relationships;

  const std::vector<KeptAttribute>* column(std::uint32_t id) const {
    for (const auto& [i, a] : columns) {
      if (i == id) return &a;
    }
    return nullptr;
  }
};

// The shapes of a sheet's VML drawing that the model does not hold (the
// faces of OLE objects and ActiveX controls, ...), each as markup standing
// on its own, with the shape types they use and the relationships of the
// VML part they name (their preview images). Written back beside the notes
// and form controls under new shape ids; `shape_id` is the one read, which
// the sheet's other markup refers to.
struct KeptVmlShape {
  std::uint32_t shape_id = 0;  // 0: none the other markup could name
  std::string xml;
};
struct KeptVml {
  std::vector<std::pair<std::string, std::string>> shapetypes;  // id, markup
  std::vector<KeptVmlShape> shapes;
  std::vector<KeptRelationship> relationships;

  bool empty() const { return shapes.empty(); }
};

// An ActiveX control of the sheet's controls block: its entry in full (with
// its properties and anchor) and the plain one older programs read, each
// standing on its own.
struct KeptActiveXControl {
  std::uint32_t shape_id = 0;
  std::optional<std::string> xml;
  std::optional<std::string> plain;
};

// What one worksheet keeps: the relationships of its part to kept parts
// (printer settings, pivot tables, embedded objects, ...), the id of the
// printer settings its page setup names, the elements kept as markup, and
// the entries of its extension list the model does not hold.
struct KeptSheet {
  std::vector<KeptRelationship> relationships;
  std::optional<std::string> printer_settings_id;
  // The attributes of the sheet's properties (its code name, ...), outline
  // properties, page-setup properties, first view, print options and page
  // setup as read: those the model holds are written from it (and stated
  // again where the file stated them), the others as read.
  std::vector<KeptAttribute> properties;
  std::optional<std::vector<KeptAttribute>> outline_properties;
  std::vector<KeptAttribute> page_setup_properties;
  std::vector<KeptAttribute> view;
  std::vector<KeptAttribute> print_options;
  std::vector<KeptAttribute> page_setup;
  bool page_margins = false;  // the sheet states its margins
  std::vector<KeptElement> elements;
  std::vector<std::string> extensions;  // <ext> elements, standing on their own
  // Conditional formats and validations that an extension kept above holds
  // (by position in the sheet's lists): written there, not again in the
  // sheet's own lists.
  std::vector<std::size_t> extension_rules;
  std::vector<std::size_t> extension_validations;
  // Rules refined by an extension entry (by position): the id that links
  // them to it.
  std::vector<std::pair<std::size_t, std::string>> rule_extension_ids;
  // Cells with value metadata, in the order read.
  std::vector<ValueMetadataCell> value_metadata;
  std::vector<KeptTable> tables;
  // The relationship ids the sheet's legacyDrawing and legacyDrawingHF
  // name, as read (what tells the VML drawing of the notes and controls
  // from the one of the header and footer pictures).
  std::optional<std::string> legacy_drawing_id;
  std::optional<std::string> legacy_drawing_hf_id;
  KeptVml vml;
  std::vector<KeptActiveXControl> activex_controls;

  const KeptTable* table(std::string_view name) const {
    for (const KeptTable& t : tables) {
      if (t.name == name) return &t;
    }
    return nullptr;
  }
};

// The workbook part's elements and attributes the model does not hold, by
// their place in the part.
struct KeptWorkbookMarkup {
  std::vector<std::string> before_properties;  // fileVersion, fileSharing
  std::vector<KeptAttribute> properties;       // workbookPr, but the date system
  std::vector<KeptAttribute> view;             // the first workbookView, but the active tab
  bool has_view = false;                       // a workbookView stood there, with attributes or none
  std::vector<std::string> before_names;       // functionGroups, externalReferences
  std::optional<std::vector<KeptAttribute>> calculation;  // calcPr, but the full calculation on load
  std::vector<std::string> after_calculation;  // oleSize, customWorkbookViews, pivotCaches, ..., extLst
};

// The styles part's markup kept as read: each differential format of the
// part's list (written back in place of the one the model parsed from it
// while that one is unchanged), the custom palette, the table styles and
// the extension list.
struct KeptStyleMarkup {
  std::vector<std::string> dxfs;
  std::optional<std::string> colors;
  std::optional<std::string> table_styles;
  std::optional<std::string> extensions;
};

// Everything of the package the model does not hold. Shared read-only by
// the workbook's copies.
struct KeptPackage {
  std::vector<KeptPart> parts;  // each part once
  std::vector<KeptRelationship> package_relationships;   // document properties, ...
  std::vector<KeptRelationship> workbook_relationships;  // pivot caches, external links, ...
  KeptWorkbookMarkup workbook;
  KeptStyleMarkup styles;
  // The cell metadata part as read, whose value metadata the cells above
  // name (the dynamic-array metadata is the writer's own).
  std::optional<std::string> metadata;
  // Per worksheet, by its identity in the workbook (core::SheetId).
  std::vector<std::pair<std::uint64_t, KeptSheet>> sheets;

  const KeptSheet* sheet(std::uint64_t id) const {
    for (const auto& [sid, s] : sheets) {
      if (sid == id) return &s;
    }
    return nullptr;
  }
};

// What a workbook read from either package format keeps from its file.
// Shared with copies of the workbook: never changed in place once the
// workbook holds it.
class KeptFromFile : public core::KeptFromFile {
 public:
  std::optional<bridge::KeptStyles> styles;
  std::optional<std::string> theme_xml;
  // Per chartsheet index (chartsheets are never removed); shorter when the
  // last chartsheets keep nothing.
  std::vector<KeptChartsheetDrawing> chartsheet_drawings;
  std::shared_ptr<const KeptPackage> kept;
};

}  // namespace tabvell::ooxml
