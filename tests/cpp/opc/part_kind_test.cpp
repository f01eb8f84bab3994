// The table of part kinds: what XLSX and XLSB packages call and where they
// put each part. The XLSX readers' content-type checks and both writers'
// manifests come from these rows, so a wrong cell breaks files both ways.
#include "opc/part_kind.h"

#include <gtest/gtest.h>

#include <string>

namespace tabvell::opc {
namespace {

TEST(PartKind, ContentTypesAndPathsOfBothFormats) {
  using K = RelationshipKind;
  // An empty string means the lookup has nothing to give: hyperlinks, images and the unknown kind
  // have neither a type nor a path. The workbook has an XLSX path but no single XLSX type, as that
  // type is looked up by package kind through workbook_content_type, checked further down. Theme,
  // VML drawing and diagram style rows repeat the same type and path, because those parts stay the
  // same in an XLSB package.
  const struct {
    K kind;
    std::string_view xlsx_type, xlsb_type, xlsx_path, xlsb_path;  // paths of part number 2
  } cases[] = {
      {K::kOfficeDocument, "", "application/vnd.ms-excel.sheet.binary.macroEnabled.main", "xl/workbook.xml",
       "xl/workbook.bin"},
      {K::kWorksheet, "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml",
       "application/vnd.ms-excel.worksheet", "xl/worksheets/sheet2.xml", "xl/worksheets/sheet2.bin"},
      {K::kStyles, "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml",
       "application/vnd.ms-excel.styles", "xl/styles.xml", "xl/styles.bin"},
      {K::kSharedStrings, "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml",
       "application/vnd.ms-excel.sharedStrings", "xl/sharedStrings.xml", "xl/sharedStrings.bin"},
      {K::kTheme, "application/vnd.openxmlformats-officedocument.theme+xml",
       "application/vnd.openxmlformats-officedocument.theme+xml", "xl/theme/theme2.xml", "xl/theme/theme2.xml"},
      {K::kComments, "application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml",
       "application/vnd.ms-excel.comments", "xl/comments2.xml", "xl/comments2.bin"},
      {K::kTable, "application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml",
       "application/vnd.ms-excel.table", "xl/tables/table2.xml", "xl/tables/table2.bin"},
      {K::kVmlDrawing, "application/vnd.openxmlformats-officedocument.vmlDrawing",
       "application/vnd.openxmlformats-officedocument.vmlDrawing", "xl/drawings/vmlDrawing2.vml",
       "xl/drawings/vmlDrawing2.vml"},
      {K::kDiagramQuickStyle, "application/vnd.openxmlformats-officedocument.drawingml.diagramStyle+xml",
       "application/vnd.openxmlformats-officedocument.drawingml.diagramStyle+xml", "xl/diagrams/quickStyle2.xml",
       "xl/diagrams/quickStyle2.xml"},
      {K::kHyperlink, "", "", "", ""},
      {K::kImage, "", "", "", ""},
      {K::kUnknown, "", "", "", ""},
  };
  for (const auto& c : cases) {
    // Failures identify the row by the numeric value of its kind.
    SCOPED_TRACE(static_cast<int>(c.kind));
    EXPECT_EQ(part_content_type(c.kind, PackageFormat::kXlsx), c.xlsx_type);
    EXPECT_EQ(part_content_type(c.kind, PackageFormat::kXlsb), c.xlsb_type);
    // Number 2 shows which paths carry a number: worksheets give sheet2.xml, while the workbook,
    // styles and shared strings ignore it. A number of 1 could not be told from a fixed "1" in the
    // name.
    EXPECT_EQ(conventional_part_path(c.kind, PackageFormat::kXlsx, 2), c.xlsx_path);
    EXPECT_EQ(conventional_part_path(c.kind, PackageFormat::kXlsb, 2), c.xlsb_path);
  }
  // The part name variant leaves out the leading "xl/", and 10 checks that a number of two digits
  // is written in full.
  EXPECT_EQ(conventional_part_name(K::kDrawing, PackageFormat::kXlsx, 10), "drawings/drawing10.xml");
  EXPECT_EQ(workbook_content_type(WorkbookPackageKind::MacroEnabledTemplate),
            "application/vnd.ms-excel.template.macroEnabled.main+xml");
  // Labels are readable text for a kind; the unknown kind gives an empty label, not a placeholder
  // word.
  EXPECT_EQ(part_label(K::kXlIntlMacrosheet), "International macro sheet");
  EXPECT_EQ(part_label(K::kUnknown), "");
}

}  // namespace
}  // namespace tabvell::opc
