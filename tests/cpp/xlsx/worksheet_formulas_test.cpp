// Cell formulas of a worksheet part: shared formulas moved to each cell of
// their group, legacy array formulas, dynamic arrays (the range a result
// spilled into, from the cell metadata), data tables, and the limit on the
// ranges they cover.
#include <gtest/gtest.h>

#include "core/cell_value.h"
#include "worksheet_test_util.h"

namespace tabvell::xlsx {
namespace {

using test::read_sheet;
using test::sheet_data;

TEST(WorksheetFormulas, SharedGroupsFollowTheirAnchor) {
  auto read = read_sheet(sheet_data(
      "<row r=\"1\"><c r=\"A1\"><f t=\"shared\" si=\"7\"/><v>0</v></c>"  // before its anchor: none
      "<c r=\"B1\"><f t=\"shared\" ref=\"B1:C2\" si=\"7\">A1+2</f><v>1</v></c>"
      "<c r=\"C1\"><f t=\"shared\" si=\"7\"/><v>2</v></c></row>"
      "<row r=\"2\"><c r=\"B2\"><f t=\"shared\" si=\"7\"/><v>3</v></c>"
      "<c r=\"C2\"><f t=\"shared\" si=\"7\">A1*10</f><v>4</v></c>"  // a new anchor takes over
      "<c r=\"D2\"><f t=\"shared\" si=\"7\"/><v>5</v></c>"
      "<c r=\"E2\"><f t=\"shared\">9+9</f></c>"  // no group index: the cell's own text
      "<c r=\"F2\"><f t=\"shared\" si=\"8\"/><v>6</v></c></row>"));
  ASSERT_FALSE(read.error);
  const core::Worksheet& ws = read.sheet;
  EXPECT_FALSE(ws.has_formula_at(0, 0));
  EXPECT_EQ(ws.formula_text_at(0, 1).value_or(""), "=A1+2");
  EXPECT_EQ(ws.formula_text_at(0, 2).value_or(""), "=B1+2");
  EXPECT_EQ(ws.formula_text_at(1, 1).value_or(""), "=A2+2");
  EXPECT_EQ(ws.formula_text_at(1, 2).value_or(""), "=A1*10");
  EXPECT_EQ(ws.formula_text_at(1, 3).value_or(""), "=B1*10");
  EXPECT_EQ(ws.formula_text_at(1, 4).value_or(""), "=9+9");
  EXPECT_FALSE(ws.has_formula_at(1, 5));
  EXPECT_EQ(ws.get_cell(1, 5).as_number(), 6.0);
  EXPECT_TRUE(read.warnings.empty());
}

std::vector<std::vector<double>> numbers(const core::ArrayRows& rows) {
  std::vector<std::vector<double>> out;
  for (const auto& r : rows) {
    out.emplace_back();
    for (const auto& v : r) out.back().push_back(v.kind() == core::CellValueKind::Number ? v.as_number() : -1);
  }
  return out;
}

TEST(WorksheetFormulas, LegacyArrayKeepsItsRangeValues) {
  auto read = read_sheet(sheet_data(
      "<row r=\"1\"><c r=\"A1\"><f t=\"array\" ref=\"A1:B2\">C1:D2+2</f><v>3</v></c><c r=\"B1\"><v>4</v></c></row>"
      "<row r=\"2\"><c r=\"A2\"><v>5</v></c><c r=\"B2\"><v>6</v></c></row>"));
  ASSERT_FALSE(read.error);
  const core::Worksheet& ws = read.sheet;
  EXPECT_EQ(ws.formula_text_at(0, 0).value_or(""), "{=C1:D2+2}");
  ASSERT_TRUE(ws.formula_at(0, 0)->array_result);
  EXPECT_EQ(numbers(*ws.formula_at(0, 0)->array_result), (std::vector<std::vector<double>>{{3, 4}, {5, 6}}));
  // The other cells of the range keep their values and no formula.
  EXPECT_FALSE(ws.has_formula_at(0, 1));
  EXPECT_EQ(ws.get_cell(1, 1).as_number(), 6.0);
  EXPECT_FALSE(ws.is_spill_source(0, 0));
}

TEST(WorksheetFormulas, DynamicArraysSpillOverTheirRange) {
  const std::string cells = sheet_data(
      "<row r=\"1\"><c r=\"A1\" cm=\"1\"><f t=\"array\" ref=\"A1:B2\">_xlfn.SEQUENCE(2,2)</f><v>1</v></c>"
      "<c r=\"B1\"><v>2</v></c></row><row r=\"2\"><c r=\"A2\" s=\"0\"><v>3</v></c><c r=\"B2\"><v>4</v></c></row>");
  const CellMetadata dynamic{{CellMetadataKind::kDynamicArray}};
  const CellMetadata other{{CellMetadataKind::kOther}};
  for (const CellMetadata* metadata : {static_cast<const CellMetadata*>(nullptr), &dynamic, &other}) {
    WorksheetReadInputs in;
    in.cell_metadata = metadata;
    auto read = read_sheet(cells, in);
    ASSERT_FALSE(read.error);
    const core::Worksheet& ws = read.sheet;
    if (metadata == &other) {
      // Metadata of another kind: a legacy array formula.
      EXPECT_EQ(ws.formula_text_at(0, 0).value_or(""), "{=_xlfn.SEQUENCE(2,2)}");
      EXPECT_FALSE(ws.is_spill_target(1, 1));
      continue;
    }
    EXPECT_EQ(ws.formula_text_at(0, 0).value_or(""), "=_xlfn.SEQUENCE(2,2)");
    EXPECT_EQ(ws.spill_range_at(0, 0), (core::SpillRange{2, 2}));
    EXPECT_EQ(numbers(*ws.formula_at(0, 0)->array_result), (std::vector<std::vector<double>>{{1, 2}, {3, 4}}));
    for (auto [r, c, want] : {std::tuple{0u, 1u, 2.0}, {1u, 0u, 3.0}, {1u, 1u, 4.0}}) {
      EXPECT_TRUE(ws.is_spill_target(r, c));
      EXPECT_EQ(ws.get_cell(r, c).as_number(), want);
      EXPECT_EQ(ws.get_spill_source(r, c), (core::CellPosition{0, 0}));
    }
  }
}

TEST(WorksheetFormulas, SpillsMarkedCellByCell) {
  // The anchor carries the dynamic-array mark, the cells it spilled into the
  // collapsed one; the spill is the full rectangle of marked cells.
  auto read = read_sheet(sheet_data(
      "<row r=\"1\"><c r=\"A1\" cm=\"1\"><f>SEQUENCE(2,2)</f><v>1</v></c><c r=\"B1\" cm=\"2\"><v>2</v></c></row>"
      "<row r=\"2\"><c r=\"A2\" cm=\"2\"><v>3</v></c><c r=\"B2\" cm=\"2\"><v>4</v></c></row>"
      "<row r=\"5\"><c r=\"A5\" cm=\"1\"><f>SEQUENCE(1,2)</f><v>1</v></c><c r=\"B5\" cm=\"2\"><v>2</v></c></row>"
      "<row r=\"6\"><c r=\"A6\" cm=\"2\"><v>9</v></c></row>"));
  ASSERT_FALSE(read.error);
  const core::Worksheet& ws = read.sheet;
  EXPECT_EQ(ws.spill_range_at(0, 0), (core::SpillRange{2, 2}));
  EXPECT_EQ(ws.get_cell(1, 1).as_number(), 4.0);
  EXPECT_TRUE(ws.is_spill_target(1, 1));
  // Row 6 lacks B6, so the second spill is one row high and A6 stays.
  EXPECT_EQ(ws.spill_range_at(4, 0), (core::SpillRange{1, 2}));
  EXPECT_FALSE(ws.is_spill_target(5, 0));
  EXPECT_EQ(ws.get_cell(5, 0).as_number(), 9.0);
}

TEST(WorksheetFormulas, DataTablesAndOversizedRanges) {
  auto read = read_sheet(sheet_data(
      "<row r=\"3\"><c r=\"C3\"><f t=\"dataTable\" ref=\"C3:D4\" dt2D=\"1\" r1=\"A1\" r2=\"B1\"/><v>1</v></c>"
      "<c r=\"D3\"><v>2</v></c></row><row r=\"4\"><c r=\"C4\"><v>3</v></c><c r=\"D4\"><v>4</v></c></row>"
      "<row r=\"5\"><c r=\"A5\"><f r1=\"B1\" dtr=\"1\" t=\"dataTable\" ref=\"A5\"/><v>0</v></c></row>"
      "<row r=\"6\"><c r=\"A6\"><f t=\"dataTable\" ref=\"A6\" r1=\"A1\"/><v>0</v></c>"
      "<c r=\"B6\"><f t=\"array\" ref=\"B6:XFD2000\">1</f><v>1</v></c></row>"));
  ASSERT_FALSE(read.error);
  const core::Worksheet& ws = read.sheet;
  for (auto [r, c] : {std::pair{2u, 2u}, {2u, 3u}, {3u, 2u}, {3u, 3u}}) {
    EXPECT_EQ(ws.formula_text_at(r, c).value_or(""), "=TABLE(A1,B1)");
  }
  EXPECT_EQ(ws.get_cell(3, 3).as_number(), 4.0);
  // One input: a column input unless the table is a row one (dtr).
  EXPECT_EQ(ws.formula_text_at(5, 0).value_or(""), "=TABLE(,A1)");
  EXPECT_EQ(ws.formula_text_at(4, 0).value_or(""), "=TABLE(B1,)");
  // An array over more than 16,777,216 cells is not expanded.
  EXPECT_EQ(ws.formula_text_at(5, 1).value_or(""), "{=1}");
  EXPECT_FALSE(ws.formula_at(5, 1)->array_result);
  ASSERT_EQ(read.warnings.size(), 1u);
  EXPECT_NE(read.warnings[0].find("B6:XFD2000"), std::string::npos) << read.warnings[0];
}

}  // namespace
}  // namespace tabvell::xlsx
