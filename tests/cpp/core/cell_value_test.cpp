/*
 * Checks the basic value types of the core: error texts and error literals, cell values with their
 * text storage, and the name tables of the enums. Most tests walk a table of inputs and expected
 * results with one loop, so a new case is usually a new row. The storage tests instead follow one
 * text, or a pool of texts, through copying, moving and destruction, so their statements and
 * scopes depend on their order. The enum tests share one template that needs the last enumerator
 * of each type.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/calculation_image.h"
#include "core/cell_value.h"
#include "core/data_validation.h"
#include "core/error.h"
#include "core/feature_enums.h"
#include "core/style.h"
#include "core/workbook.h"
#include "print.h"

namespace tabvell::core {
namespace {

// Each error is checked in two forms: display gives a sentence, debug gives the kind with its
// arguments, strings quoted. The last row shows where they part: display keeps the inner quotes
// and the line break raw, while debug escapes them.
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
  // The bound is written by hand: codes 0 to 9 are cast to the enum, so an error with code 10
  // would need a higher bound to be covered here.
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
  // Only letter case is forgiven. A missing exclamation mark, a blank on either side or an empty
  // string gives nullopt, so such input is not taken for an error value.
  EXPECT_EQ(parse_error_literal("#VALUE"), std::nullopt);
  EXPECT_EQ(parse_error_literal(" #REF!"), std::nullopt);
  EXPECT_EQ(parse_error_literal("#REF! "), std::nullopt);
  EXPECT_EQ(parse_error_literal(""), std::nullopt);
}

TEST(CellValueTest, PlainTextOfEachKind) {
  struct Case {
    CellValue value;
    // Null marks a row whose expected text is not spelled out; the loop then checks its properties
    // instead.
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
      // An exponent would bring in an 'e', so its absence shows that even this number is written
      // out in plain digits, as 1e21 and 1e-7 are in the table.
      EXPECT_EQ(t.find('e'), std::string::npos);
    }
  }
}

// Blank means no value or a text of total length zero, whether plain or in runs. Two empty runs
// are blank, while FALSE, 0 and an error are content.
TEST(CellValueTest, Blankness) {
  EXPECT_TRUE(cell_value_is_blank(CellValue()));
  EXPECT_TRUE(cell_value_is_blank(text_from_str("")));
  EXPECT_TRUE(cell_value_is_blank(rich_text_value({})));
  EXPECT_TRUE(cell_value_is_blank(rich_text_value({{"", std::nullopt}, {"", std::nullopt}})));
  EXPECT_FALSE(cell_value_is_blank(rich_text_value({{"ab", std::nullopt}, {"cd", std::nullopt}})));
  // A spill target prints as an empty text but still occupies its cell, so blankness cannot be
  // worked out from cell_value_to_text.
  EXPECT_FALSE(cell_value_is_blank(CellValue::spill_target(0, 0, 1, 0)));
  EXPECT_FALSE(cell_value_is_blank(CellValue::boolean(false)));
  EXPECT_FALSE(cell_value_is_blank(CellValue::number(0)));
  EXPECT_FALSE(cell_value_is_blank(CellValue::error(CellError::Null)));
  // A single space counts as content: nothing is trimmed before the test.
  EXPECT_FALSE(cell_value_is_blank(text_from_str(" ")));
}

// Follows the holder count of one text: 1 for t, 2 with first, 3 with copy, back to 2 when first
// goes out of scope, and 1 once the last cell value is overwritten.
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
  // The move hands over the hold on the text instead of adding one, so the count stays at 2. The
  // source becomes an empty value, which is why copy may still be read on the next line.
  CellValue moved = std::move(copy);
  EXPECT_TRUE(copy.is_empty());
  EXPECT_EQ(t.use_count(), 2u);
  // Assigning another kind of value must release the text held before; otherwise the count would
  // stay at 2.
  moved = CellValue::number(1);
  EXPECT_EQ(t.use_count(), 1u);
}

// A pool whose first block is smaller than some texts: every text, up to the
// largest pooled one and past it, keeps its bytes after the pool and the
// texts made before it are gone.
TEST(CellValueTest, PooledTextsOutliveTheirPoolWhateverTheBlockSize) {
  std::vector<std::string> wanted;
  // The sizes sit on both sides of each limit: 60 bytes fit in the 64-byte first block and 100 do
  // not, and the last two large sizes lie at and just past the pooling limit. The closing 7 makes
  // a small text follow the largest ones.
  const std::size_t sizes[] = {1, 60, 100, 4000, TextPool::kMaxPooledBytes, TextPool::kMaxPooledBytes + 1, 7};
  for (const std::size_t size : sizes) {
    // Each text is filled with its own letter, 'a' to 'g' by position, so bytes overwritten by a
    // neighbour would show up in the comparison.
    wanted.push_back(std::string(size, static_cast<char>('a' + wanted.size())));
  }
  std::vector<SharedText> kept;
  {
    // The inner scope ends the pool before the kept texts are read, so they must keep their
    // storage alive by themselves.
    TextPool pool(64);
    for (int round = 0; round < 200; ++round) {
      for (const std::string& w : wanted) {
        SharedText t = pool.make(w);
        // Rounds 0, 50, 100 and 150 are kept; in the other rounds the text is dropped at once,
        // while the pool is still in use.
        if (round % 50 == 0) kept.push_back(std::move(t));
      }
    }
  }
  // Four kept rounds of seven texts make 28. The loop below relies on their order: index 8 is 8 %
  // 7 = 1, the 60-byte text of 'b'.
  ASSERT_EQ(kept.size(), 4 * wanted.size());
  for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i].view(), wanted[i % wanted.size()]) << i;
}

TEST(CellValueTest, SpillTargetAndRichTextPayloads) {
  // The source is the last row and column of the grid, and the offsets are the largest 32-bit and
  // 16-bit values, so a field stored too narrow would lose bits here.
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

// Every table: each name parses to its own code and prints back, names are
// distinct, and the last enumerator has the last name (no value without one).
template <class E>
void expect_round_trip(E last) {
  const auto names = enum_names<E>();
  // Codes serve as table indexes, so a type whose last code is 2 needs exactly three names. A
  // failed ASSERT leaves only this helper, and the caller goes on with the next type.
  ASSERT_EQ(names.size(), static_cast<std::size_t>(last) + 1);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(parse_enum<E>(names[i]), static_cast<E>(i)) << names[i];
    EXPECT_EQ(enum_name(static_cast<E>(i)), names[i]);
    // Comparing with earlier names only covers each pair once.
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(names[i], names[j]);
  }
}

// Each argument must be the enumerator with the highest code. When an enum and its table grow at
// the end, the line here has to follow, or the size check fails.
TEST(EnumNamesTest, EveryTableRoundTrips) {
  expect_round_trip(IconSetType::Boxes5);
  expect_round_trip(DynamicFilterType::M12);
  expect_round_trip(ComparisonOperator::LessThanOrEqual);
  expect_round_trip(CfvoType::AutoMax);
  expect_round_trip(TimePeriod::NextMonth);
  expect_round_trip(TotalsRowFunction::None);
  expect_round_trip(FilterOperator::LessThanOrEqual);
  expect_round_trip(ValidationErrorStyle::Information);
  expect_round_trip(SheetVisibility::VeryHidden);
  expect_round_trip(PageOrientation::Landscape);
  expect_round_trip(DataValidationKind::Custom);
  expect_round_trip(SheetKind::Chartsheet);
  expect_round_trip(PatternType::Gray0625);
  expect_round_trip(GradientType::Path);
  expect_round_trip(BorderLineStyle::SlantDashDot);
  expect_round_trip(DiagonalDirection::Both);
  expect_round_trip(HorizontalAlignment::Distributed);
  expect_round_trip(VerticalAlignment::Distributed);
  expect_round_trip(ReadingOrder::RightToLeft);
  expect_round_trip(UnderlineStyle::DoubleAccounting);
  expect_round_trip(FontVerticalAlign::Subscript);
  expect_round_trip(FillStyle::Kind::Gradient);
  expect_round_trip(NumberFormat::Type::Custom);
  expect_round_trip(Color::Type::Indexed);
  expect_round_trip(ImageSizing::Custom);
}

// Unlike error literals, enum names must match exactly: wrong case or a leading blank gives
// nullopt.
TEST(EnumNamesTest, NamesAreTheFilesOwnAndCaseSensitive) {
  EXPECT_EQ(parse_enum<IconSetType>("3Stars"), IconSetType::Stars3);
  EXPECT_EQ(parse_enum<IconSetType>("5boxes"), std::nullopt);
  EXPECT_EQ(parse_enum<DynamicFilterType>("yearToDate"), DynamicFilterType::YearToDate);
  EXPECT_EQ(parse_enum<ComparisonOperator>("greaterthan"), std::nullopt);
  EXPECT_EQ(parse_enum<TimePeriod>(" today"), std::nullopt);
  EXPECT_EQ(enum_name(SheetVisibility::VeryHidden), "veryHidden");
  EXPECT_EQ(enum_name(PatternType::Gray125), "gray125");
  // A code outside the table (no value of the model holds one) reads as the first name.
  EXPECT_EQ(enum_name(static_cast<TotalsRowFunction>(200)), "average");
}

}  // namespace
}  // namespace tabvell::core
