/*
 * Checks how paths of other workbooks travel through a package: first as relationship targets,
 * converted in both directions, then as the bracketed link numbers a chart part uses. The two
 * table-driven tests call the conversion functions directly. The last test goes the long way
 * round: it builds a workbook, writes it to bytes, looks at the chart markup inside the zip and
 * loads the bytes again to compare the external books.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/drawing/chart.h"
#include "opc/zip.h"
#include "xlsx/external_links.h"
#include "xlsx/reader/loader.h"
#include "xlsx/writer/xlsx_writer.h"

namespace tabvell::xlsx {
namespace {

// (readable path, the target written for it); each target reads back as
// the path.
TEST(ExternalLinks, PathsAndTargetsGoBothWays) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Data\\Book 1.xls", "file:///C:\\Data\\Book%201.xls"},
      {"\\\\server\\share\\x.xls", "file:///\\\\server\\share\\x.xls"},
      {"..\\up\\y.xls", "../up/y.xls"},
      {"\\TCM\\z.xls", "/TCM/z.xls"},
      {"Other.xlsx", "Other.xlsx"},
      {"<startup>\\PERSONAL.XLS", "%3Cstartup%3E/PERSONAL.XLS"},
      {"C:\\100% #1.xlsx", "file:///C:\\100%25%20%231.xlsx"},
  };
  for (const auto& [path, target] : cases) {
    EXPECT_EQ(target_of_book_path(path), target) << path;
    EXPECT_EQ(book_path_of_target(target), path) << target;
  }
}

// What other programs write reads as the same kind of path.
TEST(ExternalLinks, TargetsOfOtherProgramsReadAsWindowsPaths) {
  // Here the conversion runs one way, since several spellings lead to one path. An incomplete
  // escape such as "a%2" stays as it stands.
  const std::pair<const char*, const char*> cases[] = {
      {"file:///C:/Data/Book%201.xls", "C:\\Data\\Book 1.xls"},
      {"/C:/Data/a.xlsx", "C:\\Data\\a.xlsx"},
      {"file://server/share/x.xls", "\\\\server\\share\\x.xls"},
      {"file:///srv/books/a.xlsx", "\\srv\\books\\a.xlsx"},
      {"../../b.xlsx", "..\\..\\b.xlsx"},
      {"Feuil8", "Feuil8"},
      {"a%2", "a%2"},
  };
  for (const auto& [target, path] : cases) EXPECT_EQ(book_path_of_target(target), path) << target;
}

// Searches the archive by exact entry name and returns the unpacked bytes. An absent part gives
// "<missing>", so a later find fails and prints that text.
std::string entry(const std::string& zip, std::string_view name) {
  auto archive = opc::ZipArchive::open(opc::ByteSource::owned(zip)).value();
  for (std::uint64_t i = 0; i < archive->entry_count(); ++i) {
    if (archive->entry_name(i) == name) return archive->open_entry(i, std::string(name)).value().read_all().value();
  }
  return "<missing>";
}

// A chart's series refer to cells of other books like formulas do: the
// chart part names them by the number of their link.
TEST(ExternalLinks, ChartsNameTheBooksByTheNumbersOfTheirLinks) {
  core::Workbook wb = core::workbook_new();
  // The cell formula's book gets number 1; Other.xls, named by the chart alone, gets 2.
  ASSERT_TRUE(wb.worksheet(0)->set_formula_at_address("A1", "='[C:\\Data\\Book 1.xls]Data'!B2"));
  core::Chart chart = core::new_chart(core::ChartType::of(core::ChartTypeKind::Line));
  core::DataSeries s;
  s.name = "'[Other.xls]S'!$A$1";
  s.values = core::DataReference::of_formula("'[C:\\Data\\Book 1.xls]Data'!$B$2:$B$7");
  chart.series.push_back(s);
  core::ChartSheet sheet;
  sheet.name = "Chart";
  sheet.chart = core::ChartBox(std::make_unique<core::Chart>(chart));
  wb.add_chartsheet(std::move(sheet));
  const auto zip = write_xlsx_bytes(wb);
  ASSERT_TRUE(zip);
  const std::string part = entry(*zip, "xl/charts/chart1.xml");
  EXPECT_NE(part.find("<c:f>&apos;[1]Data&apos;!$B$2:$B$7</c:f>"), std::string::npos) << part;
  EXPECT_NE(part.find("<c:f>&apos;[2]S&apos;!$A$1</c:f>"), std::string::npos) << part;
  const auto back = open_xlsx_bytes(*zip);
  ASSERT_TRUE(back);
  auto book = [](std::string path, std::string sheet) {
    core::ExternalBook b;
    b.path = std::move(path);
    b.sheets = {std::move(sheet)};
    return b;
  };
  EXPECT_EQ(back->workbook.external_books,
            (std::vector<core::ExternalBook>{book("C:\\Data\\Book 1.xls", "Data"), book("Other.xls", "S")}));
}

}  // namespace
}  // namespace tabvell::xlsx
