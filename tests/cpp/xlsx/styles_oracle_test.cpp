// Every cell of workbooks written by xlsxwriter and openpyxl reads, through
// our styles reader, into the style openpyxl reports for it, field group by
// field group. The table and the styles parts come from
// gen_styles_oracle.py; the cells' `s` indexes were taken from the sheets.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../table_fields.h"
#include "style_text.h"
#include "xlsx/styles/styles_reader.h"

namespace tabvell::xlsx {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}


TEST(StylesOracleTest, EveryCellMatchesOpenpyxl) {
  const std::string dir = TABVELL_SOURCE_DIR;
  std::ifstream table(dir + "/tests/cpp/xlsx/styles_oracle_cases.tsv");
  ASSERT_TRUE(table) << "missing styles_oracle_cases.tsv";
  std::map<std::string, Stylesheet> sheets;
  std::size_t cells = 0;
  std::string line;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto f = test_tables::split(line);
    ASSERT_EQ(f.size(), 9u) << line;
    auto it = sheets.find(f[0]);
    if (it == sheets.end()) {
      const std::string part = read_file(dir + "/tests/fixtures/xlsx/styles_oracle/" + f[0] + ".styles.xml");
      ASSERT_FALSE(part.empty()) << f[0];
      auto read = read_styles_xml(part);
      ASSERT_TRUE(read) << read.error().display();
      it = sheets.emplace(f[0], std::move(*read)).first;
    }
    const auto s = std::stoul(f[2]);
    ASSERT_LT(s, it->second.cell_xf_styles.size()) << line;
    const core::Style& style = it->second.cell_xf_styles[s];
    const std::string where = f[0] + " " + f[1];
    EXPECT_EQ(test::font_text(style.font), f[3]) << where;
    EXPECT_EQ(test::fill_text(style.fill), f[4]) << where;
    EXPECT_EQ(test::border_text(style.border), f[5]) << where;
    EXPECT_EQ(test::number_format_text(style.number_format), f[6]) << where;
    // openpyxl shows a rotation as the file codes it.
    core::Alignment coded = style.alignment;
    coded.rotation = core::rotation_file_code(coded.rotation);
    EXPECT_EQ(test::alignment_text(coded), f[7]) << where;
    EXPECT_EQ(test::protection_text(style.protection), f[8]) << where;
    ++cells;
  }
  EXPECT_EQ(sheets.size(), 2u);  // both producers took part
  EXPECT_GT(cells, 0u);
}

}  // namespace
}  // namespace tabvell::xlsx
