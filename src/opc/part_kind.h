// The kinds of part a spreadsheet package holds, in one table: per kind the
// relationship Type URIs that lead to it (transitional and, where the kind
// has one, strict), its content type in an XLSX and in an XLSB package, its
// conventional path in each, and the label messages give it. Readers
// recognise relationships and check content types by this table; writers
// take the URIs, content types and paths they emit from it, so a kind means
// the same thing everywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tabvell::opc {

// The kind of a relationship, and so of the part it targets.
enum class RelationshipKind : std::uint8_t {
  kOfficeDocument = 0,
  kWorksheet = 1,
  kChartsheet = 2,
  kDialogsheet = 3,
  kXlMacrosheet = 4,
  kXlIntlMacrosheet = 5,
  kStyles = 6,
  kSharedStrings = 7,
  kTheme = 8,
  kComments = 9,
  kVmlDrawing = 10,
  kHyperlink = 11,
  kTable = 12,
  kCtrlProp = 13,
  kSheetMetadata = 14,
  kDrawing = 15,
  kChart = 16,
  kChartEx = 17,
  kChartStyle = 18,
  kChartColorStyle = 19,
  kImage = 20,
  kDiagramData = 21,
  kDiagramLayout = 22,
  kDiagramQuickStyle = 23,
  kDiagramColors = 24,
  kUnknown = 255,
};

// Which of the two zip-package formats a content type or path is for.
enum class PackageFormat : std::uint8_t { kXlsx, kXlsb };

struct PartKind {
  RelationshipKind kind;
  std::string_view label;           // "Worksheet", "Dialog sheet": how messages name the part
  std::string_view transitional_uri;
  std::string_view strict_uri;      // empty: the kind has no strict form
  // The content type of such a part; empty where there is no single one
  // (the workbook has one per variant, images one per picture format,
  // hyperlinks are no part).
  std::string_view xlsx_content_type;
  std::string_view xlsb_content_type;
  // The conventional path below the workbook's folder "xl/", "{}" standing
  // for the part's number; empty where there is none.
  std::string_view xlsx_path;
  std::string_view xlsb_path;
};

// The row of a known kind; nullptr for kUnknown.
const PartKind* find_part_kind(RelationshipKind kind);

// The kind of a Type URI, by byte-exact comparison with the transitional and
// strict URI of each kind; kUnknown for any other text.
RelationshipKind relationship_kind(std::string_view type);
// The transitional Type URI of a known kind (what a writer emits).
std::string_view relationship_type_uri(RelationshipKind kind);
// The content type a relationship of this kind expects of its target (what
// a writer registers for such a part); empty for the kinds without a fixed
// one.
std::string_view part_content_type(RelationshipKind kind, PackageFormat format);
// The part's label ("Worksheet"); empty for kUnknown.
std::string_view part_label(RelationshipKind kind);

// The folder the workbook part and its parts conventionally live in.
inline constexpr std::string_view kWorkbookFolder = "xl/";
// The conventional zip path of the part numbered `number` ("xl/worksheets/
// sheet3.xml"), or of the only part of its kind ("xl/styles.xml"); empty
// where the kind has no conventional path.
std::string conventional_part_path(RelationshipKind kind, PackageFormat format, std::uint32_t number = 1);
// The same relative to the workbook's folder ("worksheets/sheet3.xml").
std::string conventional_part_name(RelationshipKind kind, PackageFormat format, std::uint32_t number = 1);

// The four variants of an XLSX workbook, told apart by the workbook part's
// content type alone.
enum class WorkbookPackageKind : std::uint8_t { Workbook, MacroEnabled, Template, MacroEnabledTemplate };
// The workbook part's content type of the variant.
std::string_view workbook_content_type(WorkbookPackageKind kind);
inline constexpr WorkbookPackageKind kWorkbookPackageKinds[] = {
    WorkbookPackageKind::Workbook, WorkbookPackageKind::MacroEnabled, WorkbookPackageKind::Template,
    WorkbookPackageKind::MacroEnabledTemplate};

// Whether a part of this content type (compared without regard to case) is
// one the writers make from the model, in either format: a workbook, a
// sheet, the styles, a VML drawing, a chart, ... A package read holds it
// because the workbook was read from it, so a save writes its own and never
// one as read.
bool is_model_part_content_type(std::string_view type);
// Whether the part a relationship of `rel_type` leads to, of `content_type`,
// is kept as read for the next save: any part but one the writers make from
// the model, save the VML drawing of a sheet's header and footer pictures,
// which a relationship of its own kind keeps on purpose. A relationship of
// another kind to a part the writers make leads at most to the writer's
// part of that name, so that part's bytes are never needed.
bool kept_as_read(std::string_view rel_type, std::string_view content_type);

// What the parts a relationship of `kind` (the last word of its type,
// "pivotTable") leads to hold, in a user's words ("pivot tables"), for the
// warnings that name parts not saved; the kind itself where it has none.
std::string_view related_part_words(std::string_view kind);
// The transitional namespace URI of a strict one: a strict package's markup
// names the same elements and attributes under namespaces of its own
// (".../ooxml/spreadsheetml/main" for ".../spreadsheetml/2006/main"). None
// for any other URI. What a save writes is transitional, whatever was read.
std::optional<std::string_view> transitional_namespace(std::string_view uri);
// The common start of the strict URIs: markup without it names none.
inline constexpr std::string_view kStrictNamespaceStem = "http://purl.oclc.org/ooxml/";

}  // namespace tabvell::opc
