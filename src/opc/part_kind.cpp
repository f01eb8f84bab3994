/*
 * Holds the constant tables of part kinds, workbook content types, strict namespaces and user
 * wordings, and answers lookups over them. Kinds and workbook variants are found by using the enum
 * value as an index, while URIs, namespaces and related-part words are found by a linear scan. The
 * lookups by kind go through find_part_kind, so a kind without a row gives an empty result from
 * each of them. On top of these sit the two tests that decide from its content type whether a part
 * is made from the model or kept as read. All the tables are compile-time constants, so no call
 * depends on an earlier one.
 */
#include "opc/part_kind.h"

#include <array>
#include <utility>

#include "base/number_text.h"
#include "base/unicode.h"

namespace tabvell::opc {

namespace {

// These prefixes are joined to the literal that follows them at compile time, so each table entry
// is one complete string. They are undefined again after the table, which keeps such short names
// from touching later code.
#define TRANS "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
#define STRICT "http://purl.oclc.org/ooxml/officeDocument/relationships/"
#define MSO "http://schemas.microsoft.com/office/"
#define SML "application/vnd.openxmlformats-officedocument.spreadsheetml."
#define DML "application/vnd.openxmlformats-officedocument.drawingml."
#define XL "application/vnd.ms-excel."

using K = RelationshipKind;

// In kind order. The XLSB column repeats the XLSX type for the parts that
// are XML in both packages (theme, drawings, charts, VML, controls).
constexpr std::array<PartKind, 25> kKinds{{
    {K::kOfficeDocument, "Workbook", TRANS "officeDocument", STRICT "officeDocument", {},
     XL "sheet.binary.macroEnabled.main", "workbook.xml", "workbook.bin"},
    {K::kWorksheet, "Worksheet", TRANS "worksheet", STRICT "worksheet", SML "worksheet+xml", XL "worksheet",
     "worksheets/sheet{}.xml", "worksheets/sheet{}.bin"},
    {K::kChartsheet, "Chartsheet", TRANS "chartsheet", STRICT "chartsheet", SML "chartsheet+xml", XL "chartsheet",
     "chartsheets/sheet{}.xml", "chartsheets/sheet{}.bin"},
    {K::kDialogsheet, "Dialog sheet", TRANS "dialogsheet", STRICT "dialogsheet", SML "dialogsheet+xml",
     XL "dialogsheet", "dialogsheets/sheet{}.xml", "dialogsheets/sheet{}.bin"},
    {K::kXlMacrosheet, "Macro sheet", MSO "2006/relationships/xlMacrosheet", {}, XL "macrosheet+xml",
     XL "macrosheet", "macrosheets/sheet{}.xml", "macrosheets/sheet{}.bin"},
    {K::kXlIntlMacrosheet, "International macro sheet", MSO "2006/relationships/xlIntlMacrosheet", {},
     XL "intlmacrosheet+xml", XL "intlmacrosheet", {}, {}},
    {K::kStyles, "Styles", TRANS "styles", STRICT "styles", SML "styles+xml", XL "styles", "styles.xml",
     "styles.bin"},
    {K::kSharedStrings, "Shared strings", TRANS "sharedStrings", STRICT "sharedStrings", SML "sharedStrings+xml",
     XL "sharedStrings", "sharedStrings.xml", "sharedStrings.bin"},
    {K::kTheme, "Theme", TRANS "theme", STRICT "theme", "application/vnd.openxmlformats-officedocument.theme+xml",
     "application/vnd.openxmlformats-officedocument.theme+xml", "theme/theme{}.xml", "theme/theme{}.xml"},
    {K::kComments, "Comments", TRANS "comments", STRICT "comments", SML "comments+xml", XL "comments",
     "comments{}.xml", "comments{}.bin"},
    {K::kVmlDrawing, "VML drawing", TRANS "vmlDrawing", STRICT "vmlDrawing",
     "application/vnd.openxmlformats-officedocument.vmlDrawing",
     "application/vnd.openxmlformats-officedocument.vmlDrawing", "drawings/vmlDrawing{}.vml",
     "drawings/vmlDrawing{}.vml"},
    {K::kHyperlink, "Hyperlink", TRANS "hyperlink", STRICT "hyperlink", {}, {}, {}, {}},
    {K::kTable, "Table", TRANS "table", STRICT "table", SML "table+xml", XL "table", "tables/table{}.xml",
     "tables/table{}.bin"},
    {K::kCtrlProp, "Control properties", TRANS "ctrlProp", STRICT "ctrlProp", XL "controlproperties+xml",
     XL "controlproperties+xml", "ctrlProps/ctrlProp{}.xml", "ctrlProps/ctrlProp{}.xml"},
    {K::kSheetMetadata, "Sheet metadata", TRANS "sheetMetadata", STRICT "sheetMetadata", SML "sheetMetadata+xml",
     XL "sheetMetadata", "metadata.xml", "metadata.bin"},
    {K::kDrawing, "Drawing", TRANS "drawing", STRICT "drawing",
     "application/vnd.openxmlformats-officedocument.drawing+xml",
     "application/vnd.openxmlformats-officedocument.drawing+xml", "drawings/drawing{}.xml",
     "drawings/drawing{}.xml"},
    {K::kChart, "Chart", TRANS "chart", STRICT "chart", DML "chart+xml", DML "chart+xml", "charts/chart{}.xml",
     "charts/chart{}.xml"},
    {K::kChartEx, "ChartEx", MSO "2014/relationships/chartEx", {}, "application/vnd.ms-office.chartex+xml",
     "application/vnd.ms-office.chartex+xml", "charts/chartEx{}.xml", "charts/chartEx{}.xml"},
    {K::kChartStyle, "Chart style", MSO "2011/relationships/chartStyle", {},
     "application/vnd.ms-office.chartstyle+xml", "application/vnd.ms-office.chartstyle+xml", "charts/style{}.xml",
     "charts/style{}.xml"},
    {K::kChartColorStyle, "Chart colour style", MSO "2011/relationships/chartColorStyle", {},
     "application/vnd.ms-office.chartcolorstyle+xml", "application/vnd.ms-office.chartcolorstyle+xml",
     "charts/colors{}.xml", "charts/colors{}.xml"},
    {K::kImage, "Image", TRANS "image", STRICT "image", {}, {}, {}, {}},
    {K::kDiagramData, "Diagram data", TRANS "diagramData", STRICT "diagramData", DML "diagramData+xml",
     DML "diagramData+xml", "diagrams/data{}.xml", "diagrams/data{}.xml"},
    {K::kDiagramLayout, "Diagram layout", TRANS "diagramLayout", STRICT "diagramLayout", DML "diagramLayout+xml",
     DML "diagramLayout+xml", "diagrams/layout{}.xml", "diagrams/layout{}.xml"},
    {K::kDiagramQuickStyle, "Diagram style", TRANS "diagramQuickStyle", STRICT "diagramQuickStyle",
     DML "diagramStyle+xml", DML "diagramStyle+xml", "diagrams/quickStyle{}.xml", "diagrams/quickStyle{}.xml"},
    {K::kDiagramColors, "Diagram colours", TRANS "diagramColors", STRICT "diagramColors", DML "diagramColors+xml",
     DML "diagramColors+xml", "diagrams/colors{}.xml", "diagrams/colors{}.xml"},
}};

#undef TRANS
#undef STRICT
#undef MSO
#undef SML
#undef DML
#undef XL

// The table is indexed by kind: its rows stand in kind order.
constexpr bool rows_in_kind_order() {
  // The row at index i must carry the kind whose value is i: kStyles is 6, so its row is the
  // seventh. A new kind therefore needs its row at exactly the position of its enum value.
  for (std::size_t i = 0; i < kKinds.size(); ++i) {
    if (static_cast<std::size_t>(kKinds[i].kind) != i) return false;
  }
  return true;
}
// Stops the build when rows are swapped or one is inserted out of place. Without it find_part_kind
// would hand out the row of a different kind, and wrong content types and paths would follow from
// that.
static_assert(rows_in_kind_order());

// Indexed by the value of WorkbookPackageKind, so the order here must follow that enum:
// MacroEnabledTemplate is 3 and takes the last entry. A change to either order has to be made in
// both places.
constexpr std::string_view kWorkbookContentTypes[] = {
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
    "application/vnd.ms-excel.sheet.macroEnabled.main+xml",
    "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml",
    "application/vnd.ms-excel.template.macroEnabled.main+xml",
};

}  // namespace

// The kind's value is the row index, so no search is needed. The bound check turns kUnknown (255),
// like any value from 25 up, into nullptr instead of a read past the table. The pointer refers to
// a constant table and stays valid for the whole run.
const PartKind* find_part_kind(RelationshipKind kind) {
  const auto index = static_cast<std::size_t>(kind);
  return index < kKinds.size() ? &kKinds[index] : nullptr;
}

RelationshipKind relationship_kind(std::string_view type) {
  for (const PartKind& k : kKinds) {
    // Kinds without a strict form store an empty strict_uri. Without the emptiness test an empty
    // type would equal it and be taken for kXlMacrosheet, the first such row, instead of falling
    // through to kUnknown.
    if (type == k.transitional_uri || (!k.strict_uri.empty() && type == k.strict_uri)) return k.kind;
  }
  return RelationshipKind::kUnknown;
}

std::string_view relationship_type_uri(RelationshipKind kind) {
  const PartKind* row = find_part_kind(kind);
  // The view points at a string literal, so a caller may keep it without copying.
  return row ? row->transitional_uri : std::string_view();
}

std::string_view part_content_type(RelationshipKind kind, PackageFormat format) {
  const PartKind* row = find_part_kind(kind);
  if (!row) return {};
  // The result can be empty even for a known kind, and for one format only: kOfficeDocument has no
  // single type for XLSX but has one for XLSB. Callers comparing against it must test for empty
  // first, as is_model_part_content_type does.
  return format == PackageFormat::kXlsx ? row->xlsx_content_type : row->xlsb_content_type;
}

std::string_view part_label(RelationshipKind kind) {
  const PartKind* row = find_part_kind(kind);
  return row ? row->label : std::string_view();
}

// Splits the pattern around its "{}" and puts the number between the halves. For kWorksheet, kXlsb
// and 3 the pattern is "worksheets/sheet{}.bin" and the slot is at 16, so "worksheets/sheet", "3"
// and ".bin" give "worksheets/sheet3.bin".
std::string conventional_part_name(RelationshipKind kind, PackageFormat format, std::uint32_t number) {
  const PartKind* row = find_part_kind(kind);
  if (!row) return {};
  const std::string_view pattern = format == PackageFormat::kXlsx ? row->xlsx_path : row->xlsb_path;
  const std::size_t slot = pattern.find("{}");
  // A pattern without a slot belongs to a part that occurs once, such as "styles.xml", and the
  // number is ignored. An empty pattern also leaves here, as an empty string.
  if (slot == std::string_view::npos) return std::string(pattern);
  std::string out(pattern.substr(0, slot));
  append_uint(out, number);
  // Skips the two characters of "{}". The slot was found, so the start is at most the pattern's
  // length and substr cannot throw.
  out += pattern.substr(slot + 2);
  return out;
}

std::string conventional_part_path(RelationshipKind kind, PackageFormat format, std::uint32_t number) {
  std::string name = conventional_part_name(kind, format, number);
  // Keeps "no conventional path" recognisable as an empty string. Without this test kHyperlink or
  // kImage would yield the bare folder "xl/", which looks like a path.
  if (name.empty()) return name;
  return std::string(kWorkbookFolder) + name;
}

std::string_view workbook_content_type(WorkbookPackageKind kind) {
  // The value indexes the array directly with no bound check, so the kind must be one of the four
  // enumerators.
  return kWorkbookContentTypes[static_cast<std::size_t>(kind)];
}

// Compares the type with the table's types for the listed kinds in both formats, then with the
// four XLSX workbook types. The second pass is needed because the table leaves the XLSX type of
// kOfficeDocument empty, so the first pass finds only the XLSB workbook.
bool is_model_part_content_type(std::string_view type) {
  using K = RelationshipKind;
  // Kinds left out of this list, such as dialog sheets, macro sheets and diagram parts, do not
  // count as model parts, so kept_as_read answers true for their content types. Adding a kind here
  // makes it answer false for that kind's parts.
  constexpr K kModelKinds[] = {K::kOfficeDocument, K::kWorksheet,     K::kChartsheet, K::kStyles,
                               K::kSharedStrings,  K::kTheme,         K::kComments,   K::kVmlDrawing,
                               K::kTable,          K::kCtrlProp,      K::kSheetMetadata, K::kDrawing,
                               K::kChart,          K::kChartEx,       K::kChartStyle, K::kChartColorStyle};
  for (const K kind : kModelKinds) {
    for (const PackageFormat format : {PackageFormat::kXlsx, PackageFormat::kXlsb}) {
      const std::string_view own = part_content_type(kind, format);
      // Skips rows without a fixed type. Otherwise an empty type would match the empty XLSX entry
      // of kOfficeDocument and be reported as a model part.
      if (!own.empty() && ascii_equal_ignore_case(own, type)) return true;
    }
  }
  for (const WorkbookPackageKind kind : kWorkbookPackageKinds) {
    if (ascii_equal_ignore_case(workbook_content_type(kind), type)) return true;
  }
  return false;
}

bool kept_as_read(std::string_view rel_type, std::string_view content_type) {
  // The VML type is the same in both columns of the table, so asking for the XLSX one serves XLSB
  // packages too.
  const std::string_view vml = part_content_type(RelationshipKind::kVmlDrawing, PackageFormat::kXlsx);
  // Both conditions must hold. The relationship type is compared byte for byte, the content type
  // without regard to case. A VML part reached through a relationship of another type falls to the
  // test below, where its content type counts as a model part, and the answer is false.
  if (relationship_kind(rel_type) == RelationshipKind::kVmlDrawing && ascii_equal_ignore_case(content_type, vml)) {
    return true;
  }
  // An unknown or empty content type matches no model type and is therefore kept.
  return !is_model_part_content_type(content_type);
}

namespace {

// Strict namespace, transitional namespace. Most differ in their stem and
// the year between; the document properties' in their names too.
constexpr std::pair<std::string_view, std::string_view> kStrictNamespaces[] = {
    {"http://purl.oclc.org/ooxml/spreadsheetml/main", "http://schemas.openxmlformats.org/spreadsheetml/2006/main"},
    {"http://purl.oclc.org/ooxml/officeDocument/relationships",
     "http://schemas.openxmlformats.org/officeDocument/2006/relationships"},
    {"http://purl.oclc.org/ooxml/drawingml/main", "http://schemas.openxmlformats.org/drawingml/2006/main"},
    {"http://purl.oclc.org/ooxml/drawingml/chart", "http://schemas.openxmlformats.org/drawingml/2006/chart"},
    {"http://purl.oclc.org/ooxml/drawingml/chartDrawing",
     "http://schemas.openxmlformats.org/drawingml/2006/chartDrawing"},
    {"http://purl.oclc.org/ooxml/drawingml/spreadsheetDrawing",
     "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"},
    {"http://purl.oclc.org/ooxml/drawingml/picture", "http://schemas.openxmlformats.org/drawingml/2006/picture"},
    {"http://purl.oclc.org/ooxml/drawingml/diagram", "http://schemas.openxmlformats.org/drawingml/2006/diagram"},
    {"http://purl.oclc.org/ooxml/drawingml/lockedCanvas",
     "http://schemas.openxmlformats.org/drawingml/2006/lockedCanvas"},
    {"http://purl.oclc.org/ooxml/drawingml/compatibility",
     "http://schemas.openxmlformats.org/drawingml/2006/compatibility"},
    {"http://purl.oclc.org/ooxml/drawingml/wordprocessingDrawing",
     "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"},
    {"http://purl.oclc.org/ooxml/officeDocument/math", "http://schemas.openxmlformats.org/officeDocument/2006/math"},
    {"http://purl.oclc.org/ooxml/officeDocument/bibliography",
     "http://schemas.openxmlformats.org/officeDocument/2006/bibliography"},
    {"http://purl.oclc.org/ooxml/officeDocument/characteristics",
     "http://schemas.openxmlformats.org/officeDocument/2006/characteristics"},
    {"http://purl.oclc.org/ooxml/officeDocument/customXml",
     "http://schemas.openxmlformats.org/officeDocument/2006/customXml"},
    {"http://purl.oclc.org/ooxml/officeDocument/extendedProperties",
     "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"},
    {"http://purl.oclc.org/ooxml/officeDocument/customProperties",
     "http://schemas.openxmlformats.org/officeDocument/2006/custom-properties"},
    {"http://purl.oclc.org/ooxml/officeDocument/docPropsVTypes",
     "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes"},
    {"http://purl.oclc.org/ooxml/schemaLibrary/main", "http://schemas.openxmlformats.org/schemaLibrary/2006/main"},
};

// Kinds of relationships to parts no model holds, by the last word of
// their type, and what those parts hold to a user. Several kinds make up
// one thing (a picture placed in a cell takes four parts).
constexpr std::pair<std::string_view, std::string_view> kRelatedPartWords[] = {
    {"rdRichValue", "pictures placed in cells"},
    {"rdRichValueStructure", "pictures placed in cells"},
    {"rdRichValueTypes", "pictures placed in cells"},
    {"rdRichValueWebImage", "pictures placed in cells"},
    {"richValueRel", "pictures placed in cells"},
    {"cellImage", "pictures placed in cells"},
    {"rdSupportingPropertyBag", "data types placed in cells"},
    {"rdSupportingPropertyBagStructure", "data types placed in cells"},
    {"rdArray", "data types placed in cells"},
    {"richStyles", "data types placed in cells"},
    {"customXml", "custom XML data"},
    {"customXmlProps", "custom XML data"},
    {"pivotTable", "pivot tables"},
    {"pivotCacheDefinition", "pivot table caches"},
    {"pivotCacheRecords", "pivot table caches"},
    {"printerSettings", "printer settings"},
    {"image", "background pictures"},
    {"connections", "data connections"},
    {"queryTable", "query tables"},
    {"slicer", "slicers"},
    {"slicerCache", "slicers"},
    {"timeline", "timelines"},
    {"timelineCache", "timelines"},
    {"threadedComment", "threaded comments"},
    {"person", "threaded comment authors"},
    {"namedSheetView", "sheet views"},
    {"calcChain", "the calculation chain"},
    {"volatileDependencies", "real-time data links"},
    {"customProperty", "custom sheet properties"},
    {"revisionHeaders", "the revision log of a shared workbook"},
    {"usernames", "the users of a shared workbook"},
};

}  // namespace

// The match is exact and case-sensitive: "slicerCache" gives "slicers", while "SlicerCache" comes
// back unchanged. In that fallback the result is a view of the caller's own text, so it is valid
// only as long as that text is.
std::string_view related_part_words(std::string_view kind) {
  for (const auto& [k, words] : kRelatedPartWords) {
    if (k == kind) return words;
  }
  return kind;
}

std::optional<std::string_view> transitional_namespace(std::string_view uri) {
  // Every strict entry in the table begins with this stem, so the test changes no result. It only
  // spares other URIs, the transitional ones among them, the scan.
  if (!uri.starts_with(kStrictNamespaceStem)) return std::nullopt;
  for (const auto& [strict, transitional] : kStrictNamespaces) {
    // Only a whole namespace matches. The strict ".../officeDocument/relationships" is translated,
    // but a relationship type such as ".../officeDocument/relationships/worksheet" is not and
    // gives no value; relationship_kind is the lookup that recognises those.
    if (uri == strict) return transitional;
  }
  return std::nullopt;
}

}  // namespace tabvell::opc
