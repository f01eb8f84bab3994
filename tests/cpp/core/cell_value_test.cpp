#include <gtest/gtest.h>

#include "core/cell_value.h"
#include "core/error.h"
#include "core/feature_enums.h"
#include "print.h"

namespace tabvell::core {
namespace {

TEST(CoreErrorTest, DisplayAndDebugTexts) {
  struct Case {
    CoreError error;
    const char* display;
    const char* debug;
  } cases[] = {
      {CoreError::InvalidAddress("empty address"), "Invalid cell address: empty address",
       "InvalidAddress(\"empty address\")"},
      {CoreError::InvalidRange("x"), "Invalid cell range: x", "InvalidRange(\"x\")"},
      {CoreError::RowOutOfBounds(1048576, 1048575), "Row index 1048576 out of bounds (max: 1048575)",
       "RowOutOfBounds(1048576, 1048575)"},
      {CoreError::ColumnOutOfBounds(16384, 16383), "Column index 16384 out of bounds (max: 16383)",
       "ColumnOutOfBounds(16384, 16383)"},
      // Positions given in 64 bits are reported as given, not wrapped.
      {CoreError::RowOutOfBounds(4294967296ull + 5, 1048575),
       "Row index 4294967301 out of bounds (max: 1048575)", "RowOutOfBounds(4294967301, 1048575)"},
      {CoreError::SheetOutOfBounds(3, 2), "Sheet index 3 out of bounds (count: 2)", "SheetOutOfBounds(3, 2)"},
      {CoreError::SheetNotFound("S"), "Sheet not found: S", "SheetNotFound(\"S\")"},
      {CoreError::InvalidSheetName("a/b"), "Invalid sheet name: a/b", "InvalidSheetName(\"a/b\")"},
      {CoreError::DuplicateSheetName("S"), "Sheet name already exists: S", "DuplicateSheetName(\"S\")"},
      {CoreError::InvalidName("n"), "Invalid named range: n", "InvalidName(\"n\")"},
      {CoreError::InvalidStyleIndex(7), "Invalid style index: 7", "InvalidStyleIndex(7)"},
      {CoreError::InvalidValueType("number", "text"), "Invalid value type: expected number, got text",
       "InvalidValueType { expected: \"number\", actual: \"text\" }"},
      {CoreError::MergedCellConflict("B2"), "Cell B2 is part of a merged region", "MergedCellConflict(\"B2\")"},
      {CoreError::CircularReference("A1"), "Circular reference detected involving cell A1",
       "CircularReference(\"A1\")"},
      {CoreError::FormulaParse("bad"), "Formula parse error: bad", "FormulaParse(\"bad\")"},
      {CoreError::Other("x"), "x", "Other(\"x\")"},
      {CoreError::Other("say \"hi\"\n"), "say \"hi\"\n", "Other(\"say \\\"hi\\\"\\n\")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

TEST(CellErrorTest, LiteralsRoundTripAndParseIgnoresCaseOnly) {
  for (int i = 0; i < 10; ++i) {
    auto e = static_cast<CellError>(i);
    EXPECT_EQ(parse_error_literal(cell_error_display(e)), e);
  }
  EXPECT_EQ(cell_error_display(CellError::Div0), "#DIV/0!");
  EXPECT_EQ(parse_error_literal("#n/a"), CellError::Na);
  EXPECT_EQ(parse_error_literal("#Div/0!"), CellError::Div0);
  EXPECT_EQ(parse_error_literal("#GETTING_DATA"), CellError::GettingData);
  // Full Unicode upper-casing: dotless i and long s map to ASCII I and S.
  EXPECT_EQ(parse_error_literal("#\xC5\xBFp\xC4\xB1ll!"), CellError::Spill);
  EXPECT_EQ(parse_error_literal("#VALUE"), std::nullopt);
  EXPECT_EQ(parse_error_literal(" #REF!"), std::nullopt);
  EXPECT_EQ(parse_error_literal("#REF! "), std::nullopt);
  EXPECT_EQ(parse_error_literal(""), std::nullopt);
}

TEST(CellValueTest, PlainTextOfEachKind) {
  struct Case {
    CellValue value;
    const char* text;
  } cases[] = {
      {CellValue(), ""},
      {CellValue::boolean(true), "TRUE"},
      {CellValue::boolean(false), "FALSE"},
      {CellValue::number(3.0), "3"},
      {CellValue::number(0.1 + 0.2), "0.30000000000000004"},
      {CellValue::number(1e21), "1000000000000000000000"},
      {CellValue::number(1e-7), "0.0000001"},
      {CellValue::number(-0.0), "-0"},
      {CellValue::number(std::numeric_limits<double>::quiet_NaN()), "NaN"},
      {CellValue::number(std::numeric_limits<double>::infinity()), "inf"},
      {CellValue::number(-std::numeric_limits<double>::infinity()), "-inf"},
      {CellValue::number(5e-324), nullptr},
      {text_from_str("h\xC3\xA9llo"), "h\xC3\xA9llo"},
      {CellValue::error(CellError::Na), "#N/A"},
      {CellValue::spill_target(1, 2, 3, 4), ""},
      {rich_text_value({{"ab", std::nullopt}, {"cd", RunFont{}}}), "abcd"},
  };
  for (const auto& c : cases) {
    if (c.text) {
      EXPECT_EQ(cell_value_to_text(c.value), c.text);
    } else {
      // The smallest subnormal reads back exactly from its positional text.
      std::string t = cell_value_to_text(c.value);
      EXPECT_EQ(std::strtod(t.c_str(), nullptr), c.value.as_number());
      EXPECT_EQ(t.find('e'), std::string::npos);
    }
  }
}

TEST(CellValueTest, Blankness) {
  EXPECT_TRUE(cell_value_is_blank(CellValue()));
  EXPECT_TRUE(cell_value_is_blank(text_from_str("")));
  EXPECT_TRUE(cell_value_is_blank(rich_text_value({})));
  EXPECT_TRUE(cell_value_is_blank(rich_text_value({{"", std::nullopt}, {"", std::nullopt}})));
  EXPECT_FALSE(cell_value_is_blank(rich_text_value({{"ab", std::nullopt}, {"cd", std::nullopt}})));
  EXPECT_FALSE(cell_value_is_blank(CellValue::spill_target(0, 0, 1, 0)));
  EXPECT_FALSE(cell_value_is_blank(CellValue::boolean(false)));
  EXPECT_FALSE(cell_value_is_blank(CellValue::number(0)));
  EXPECT_FALSE(cell_value_is_blank(CellValue::error(CellError::Null)));
  EXPECT_FALSE(cell_value_is_blank(text_from_str(" ")));
}

TEST(CellValueTest, TextIsSharedByCopiesAndOutlivesTheOriginal) {
  SharedText t = shared_text_from_bytes("shared words");
  CellValue copy;
  {
    CellValue first = CellValue::text(t);
    copy = first;
    EXPECT_TRUE(copy.shared_text().same_storage(t));
    EXPECT_EQ(t.use_count(), 3u);
  }
  EXPECT_EQ(t.use_count(), 2u);
  EXPECT_EQ(copy.text_view(), "shared words");
  CellValue moved = std::move(copy);
  EXPECT_TRUE(copy.is_empty());
  EXPECT_EQ(t.use_count(), 2u);
  moved = CellValue::number(1);
  EXPECT_EQ(t.use_count(), 1u);
}

TEST(CellValueTest, SpillTargetAndRichTextPayloads) {
  CellValue s = CellValue::spill_target(1048575, 16383, 4294967295u, 65535);
  SpillTargetRef ref = s.as_spill_target();
  EXPECT_EQ(ref.source_row, 1048575u);
  EXPECT_EQ(ref.source_col, 16383u);
  EXPECT_EQ(ref.row_offset, 4294967295u);
  EXPECT_EQ(ref.col_offset, 65535u);

  RunFont font;
  font.bold = true;
  font.color = Color::theme(1, -0.25);
  CellValue r = rich_text_value({{"a", font}, {"b", std::nullopt}});
  CellValue r2 = r;  // deep copy of the runs
  EXPECT_EQ(r, r2);
  EXPECT_NE(&r.rich_runs(), &r2.rich_runs());
  EXPECT_EQ(r2.rich_runs()[0].font->color, Color::theme(1, -0.25));
}

TEST(FeatureEnumsTest, ExactCaseSensitiveNames) {
  EXPECT_EQ(parse_icon_set("3Stars"), 8);
  EXPECT_EQ(parse_icon_set("3Triangles"), 9);
  EXPECT_EQ(parse_icon_set("4Arrows"), 10);
  EXPECT_EQ(parse_icon_set("5Boxes"), 19);
  EXPECT_EQ(parse_icon_set("5boxes"), std::nullopt);
  EXPECT_EQ(parse_dynamic_filter_type("M12"), 34);
  EXPECT_EQ(parse_dynamic_filter_type("Q1"), 19);
  EXPECT_EQ(parse_dynamic_filter_type("yearToDate"), 18);
  EXPECT_EQ(parse_comparison_operator("greaterThan"), 4);
  EXPECT_EQ(parse_comparison_operator("greaterthan"), std::nullopt);
  EXPECT_EQ(parse_comparison_operator("lessThanOrEqual"), 7);
  EXPECT_EQ(parse_cfvo_type("autoMax"), 7);
  EXPECT_EQ(parse_time_period("last7Days"), 3);
  EXPECT_EQ(parse_time_period(" today"), std::nullopt);
  EXPECT_EQ(parse_totals_row_function("none"), 9);
  EXPECT_EQ(parse_totals_row_function("stdDev"), 6);
}

}  // namespace
}  // namespace tabvell::core
