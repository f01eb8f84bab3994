// Sheet-level elements of a worksheet part: merges and hyperlinks, the auto
// filter, conditional formats, data validations, views and panes, columns
// and the sheet format, protection, page layout, the controls markup, and the
// subtrees (custom views, extension lists) that must not act on the sheet.
#include <gtest/gtest.h>

#include "core/auto_filter.h"
#include "core/conditional_format.h"
#include "core/data_validation.h"
#include "core/feature_enums.h"
#include "core/page_setup.h"
#include "core/sheet_format.h"
#include "core/sheet_protection.h"
#include "core/sheet_view.h"
#include "core/table.h"
#include "worksheet_test_util.h"

namespace tabvell::xlsx {
namespace {

using test::read_sheet;

// Merges are taken in document order and each is checked against those already accepted. B2:C3
// loses to A1:B2 over cell B2, and because it was dropped, C1:D2 is accepted although it would
// have shared C2 with it.
TEST(WorksheetFeatures, MergedRegions) {
  auto read = read_sheet(
      "<mergeCells><mergeCell ref=\"A1:B2\"/><mergeCell ref=\"B2:C3\"/><mergeCell ref=\"C1:D2\"/>"
      "<mergeCell ref=\"F6:E5\"/><mergeCell ref=\"&#65;9\"/><mergeCell ref=\"A1:XYZ\"/><mergeCell/></mergeCells>");
  ASSERT_FALSE(read.error);
  std::vector<std::string> regions;
  for (const auto& r : read.sheet.merged_regions()) regions.push_back(core::range_to_a1(r));
  // F6:E5 comes back with its corners put in order, and the character reference &#65; is decoded
  // before the ref is parsed, so "&#65;9" is the one-cell region A9.
  EXPECT_EQ(regions, (std::vector<std::string>{"A1:B2", "C1:D2", "E5:F6", "A9"}));
  // Two warnings for three rejected elements: the mergeCell with no ref at all is passed over
  // silently.
  ASSERT_EQ(read.warnings.size(), 2u);
  EXPECT_EQ(read.warnings[0], "Skipping merge 'B2:C3': Cell B2:C3 is part of a merged region");
  // Only the prefix is compared, so the parser's own wording after the colon can change without
  // breaking this test.
  EXPECT_EQ(read.warnings[1].rfind("Invalid merge ref 'A1:XYZ': ", 0), 0u) << read.warnings[1];
}

// A link may draw its target from a relationship, from its location, or from neither. Only a
// usable ref decides whether it is stored, so a failed relationship lookup still leaves an entry
// on the sheet.
TEST(WorksheetFeatures, HyperlinksResolveTheirRelationships) {
  opc::PartRelationships rels;
  const opc::Relationship web{opc::ResolvedTarget::external("https://example.com/a?b=1"), "rId1",
                              "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink",
                              "https://example.com/a?b=1"};
  const opc::Relationship drawing{opc::ResolvedTarget::external("x"), "rId2",
                                  "http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing", "x"};
  rels.relationships = {web, drawing};
  // by_id maps a relationship id to its index in the vector above, so the two must be kept in
  // step: rId1 is entry 0 and rId2 is entry 1.
  rels.by_id = {{"rId1", 0}, {"rId2", 1}};
  WorksheetReadInputs in;
  // The inputs hold a pointer, so rels has to outlive the read_sheet call.
  in.relationships = &rels;
  auto read = read_sheet(
      "<hyperlinks><hyperlink ref=\"A1\" r:id=\"rId1\" display=\"Site\" tooltip=\"Go\" location=\"top\"/>"
      "<hyperlink ref=\"C3:D5\" location=\"Sheet2!A1\"/><hyperlink ref=\"$B$2\" r:id=\"rId2\"/>"
      "<hyperlink ref=\"E1\" r:id=\"rId9\"/><hyperlink ref=\"nowhere\"/><hyperlink location=\"x\"/></hyperlinks>",
      in);
  ASSERT_FALSE(read.error);
  const auto* a1 = read.sheet.hyperlink_at_address("A1");
  ASSERT_TRUE(a1);
  // With both r:id and location present, the relationship supplies the target and the location is
  // kept in its own field, not appended to the URL.
  EXPECT_EQ(*a1, (core::Hyperlink{"https://example.com/a?b=1", "Site", "Go", "top"}));
  // A link over C3:D5 is stored once, under its first cell, and not once per covered cell.
  const auto* c3 = read.sheet.hyperlink_at_address("C3");
  ASSERT_TRUE(c3);
  // Without a relationship the target is "#" followed by the location, so Sheet2!A1 becomes
  // #Sheet2!A1, while the location field keeps the bare text.
  EXPECT_EQ(*c3, (core::Hyperlink{"#Sheet2!A1", std::nullopt, std::nullopt, "Sheet2!A1"}));
  EXPECT_EQ(read.sheet.hyperlink_at_address("B2"), nullptr);  // kept under its "$" form
  ASSERT_TRUE(read.sheet.hyperlink_at_address("$B$2"));
  EXPECT_EQ(read.sheet.hyperlink_at_address("$B$2")->target, "");  // a drawing is no link target
  // rId9 is not in the map, yet the link is still stored and no warning is raised for it.
  ASSERT_TRUE(read.sheet.hyperlink_at_address("E1"));
  // A1, C3, $B$2 and E1. The unparsable ref is dropped with a warning, the missing one without.
  EXPECT_EQ(read.sheet.hyperlinks().size(), 4u);
  EXPECT_EQ(read.warnings, std::vector<std::string>{"Invalid hyperlink ref 'nowhere', skipping"});
}

// One filter carries a column for each kind of criterion, plus one column whose id is invalid. The
// warnings at the end are compared as a whole list, so their order counts as well as their text.
TEST(WorksheetFeatures, AutoFilterColumnsAndCriteria) {
  auto read = read_sheet(
      "<autoFilter ref=\"C10:A1\">"
      "<filterColumn colId=\"0\"><filters blank=\"1\"><filter val=\"x\"/><filter val=\"x\"/><filter val=\"\"/>"
      "<dateGroupItem year=\"2024\" dateTimeGrouping=\"year\"/></filters></filterColumn>"
      "<filterColumn colId=\"2\" showButton=\"0\"><customFilters and=\"true\"><customFilter operator=\"greaterThan\" "
      "val=\"5\"/><customFilter operator=\"contains\" val=\"*a*\"/><customFilter operator=\"lessThan\"/></customFilters>"
      "</filterColumn>"
      "<filterColumn colId=\"3\"><filters/><top10 val=\"1e1\" percent=\"1\"/></filterColumn>"
      "<filterColumn colId=\"4\"><dynamicFilter type=\"Q3\"/></filterColumn>"
      "<filterColumn colId=\"5\"><colorFilter/></filterColumn>"
      "<filterColumn colId=\"6\" hiddenButton=\"true\"/>"
      "<filterColumn colId=\"-1\"><top10 val=\"ten\"/><dynamicFilter type=\"q3\"/></filterColumn>"
      "<sortState ref=\"A2:C10\"><sortCondition ref=\"A2:A10\"/></sortState>"
      "</autoFilter>");
  ASSERT_FALSE(read.error);
  ASSERT_TRUE(read.sheet.auto_filter());
  const core::AutoFilter& f = *read.sheet.auto_filter();
  // The corners were given reversed as C10:A1 and are put in order.
  EXPECT_EQ(core::range_to_a1(f.range), "A1:C10");
  // Columns 0, 2, 3, 4, 5 and 6 survive. The seventh has colId -1, which counts as having no
  // column id.
  ASSERT_EQ(f.filter_columns.size(), 6u);
  // Repeated and empty values are kept as written. The blank flag is separate from the "" value,
  // and the dateGroupItem adds nothing to the list.
  EXPECT_EQ(f.filter_columns[0].filter, (core::ColumnFilter{core::FilterValues{{"x", "x", ""}, true}}));
  EXPECT_EQ(f.filter_columns[1].show_button, false);
  // The unknown operator "contains" falls back to Equal with its wildcard text intact, and the
  // third condition is dropped because it has no val. The final true is the "and" attribute.
  EXPECT_EQ(f.filter_columns[1].filter,
            (core::ColumnFilter{core::FilterCustom{{{core::FilterOperator::GreaterThan, "5"},
                                                    {core::FilterOperator::Equal, "*a*"}},
                                                   true}}));
  // The empty filters element comes first, but the top10 after it becomes the column's criterion.
  // The val "1e1" is read as the number 10, and with no "top" attribute the filter selects from
  // the top.
  EXPECT_EQ(f.filter_columns[2].filter, (core::ColumnFilter{core::FilterTop10{true, true, 10.0, std::nullopt}}));
  EXPECT_EQ(f.filter_columns[3].filter,
            (core::ColumnFilter{core::FilterDynamic{core::DynamicFilterType::Q3, std::nullopt, std::nullopt}}));
  // An empty colorFilter has no format id and takes true, the default, for its flag.
  EXPECT_EQ(f.filter_columns[4].filter, (core::ColumnFilter{core::FilterColor{std::nullopt, true}}));
  // A filterColumn with no criterion inside is still stored, holding an empty value list, so its
  // button settings are not lost.
  EXPECT_EQ(f.filter_columns[5], (core::FilterColumn{6, true, true, core::FilterValues{}}));
  // The children of the colId -1 column are reported before the column itself, because its missing
  // id is reported last. "ten" is not a number, and "q3" fails because type names are
  // case-sensitive: "Q3" was accepted above.
  EXPECT_EQ(read.warnings, (std::vector<std::string>{"Skipping <top10> without required val",
                                                     "Skipping <dynamicFilter> without required type",
                                                     "Skipping <filterColumn> without required colId"}));
  // A filter without a usable range leaves the sheet's filter alone.
  auto bad = read_sheet("<autoFilter ref=\"B2:D20\"/><autoFilter ref=\"A1:XYZ\"><filterColumn colId=\"0\"/></autoFilter>");
  ASSERT_TRUE(bad.sheet.auto_filter());
  EXPECT_EQ(core::range_to_a1(bad.sheet.auto_filter()->range), "B2:D20");
  // The bad ref produces two warnings, and the skip message is the second of them.
  ASSERT_EQ(bad.warnings.size(), 2u);
  EXPECT_EQ(bad.warnings[1], "Skipping <autoFilter> without valid ref");
}

// Eleven rules share one sqref, each exercising a kind or a fallback. Malformed parts of a rule
// are replaced by defaults without a warning, which the final check on the empty warning list pins
// down.
TEST(WorksheetFeatures, ConditionalFormats) {
  std::vector<core::Style> dxfs(2);
  // Making entry 1 bold sets it apart from entry 0, so a lookup that picked the wrong index would
  // show.
  dxfs[1].font.bold = true;
  WorksheetReadInputs in;
  in.differential_formats = dxfs;
  auto read = read_sheet(
      "<conditionalFormatting sqref=\"A1:A10 bad C1\">"
      "<cfRule type=\"cellIs\" dxfId=\"1\" priority=\"2\" operator=\"between\" stopIfTrue=\"true\">"
      "<formula>1</formula><formula>1&lt;<!-- split -->0</formula><formula>99</formula></cfRule>"
      "<cfRule type=\"expression\" dxfId=\"5\" priority=\"abc\"><formula>MOD(ROW(),2)=0</formula></cfRule>"
      "<cfRule type=\"top10\" priority=\"3\" rank=\"-1\" bottom=\"1\"/>"
      "<cfRule type=\"aboveAverage\" priority=\"4\" aboveAverage=\"false\" stdDev=\"2\"/>"
      "<cfRule type=\"containsText\" operator=\"containsText\" text=\"ab\" priority=\"5\"><formula>X</formula></cfRule>"
      "<cfRule type=\"duplicateValues\" dxfId=\"0\" priority=\"6\"/>"
      "<cfRule type=\"timePeriod\" timePeriod=\"lastWeek\" priority=\"7\"/>"
      "<cfRule type=\"colorScale\" priority=\"8\"><colorScale><cfvo type=\"min\"/><cfvo type=\"percentile\" val=\"50\"/>"
      "<cfvo type=\"max\"/><color rgb=\"FFF8696B\"/><color theme=\"4\" tint=\"-0.25\"/><color rgb=\"##00b050\"/>"
      "</colorScale></cfRule>"
      "<cfRule type=\"colorScale\" priority=\"9\"><colorScale><cfvo type=\"min\"/><cfvo type=\"max\"/>"
      "<color rgb=\"FF000000\"/></colorScale></cfRule>"
      "<cfRule type=\"dataBar\" priority=\"10\"><dataBar showValue=\"0\"><cfvo type=\"min\"/><cfvo type=\"num\" val=\"7\"/>"
      "<cfvo type=\"max\"/></dataBar></cfRule>"
      "<cfRule type=\"iconSet\" priority=\"11\"><iconSet iconSet=\"5Quarters\" reverse=\"1\"><cfvo type=\"percent\" val=\"0\"/>"
      "<cfvo type=\"other\" val=\"20\"/></iconSet></cfRule>"
      "</conditionalFormatting>"
      "<cfRule type=\"expression\"><formula>outside</formula></cfRule>",
      in);
  ASSERT_FALSE(read.error);
  const auto& rules = read.sheet.conditional_formats();
  // The trailing cfRule sits outside any conditionalFormatting element, so it has no ranges and is
  // not counted.
  ASSERT_EQ(rules.size(), 11u);
  std::vector<std::string> ranges;
  for (const auto& r : rules[0].ranges) ranges.push_back(core::range_to_a1(r));
  // The unparsable piece "bad" is dropped on its own, and the pieces around it are kept.
  EXPECT_EQ(ranges, (std::vector<std::string>{"A1:A10", "C1"}));
  // Text on both sides of an XML comment is joined, so the second formula is 1<0. The third
  // formula, 99, has no place in a between rule and is ignored.
  EXPECT_EQ(rules[0].rule, (core::ConditionalFormatType{core::CfCellIs{core::ComparisonOperator::Between, "1", "1<0"}}));
  EXPECT_TRUE(rules[0].stop_if_true);
  EXPECT_EQ(rules[0].priority, 2u);
  EXPECT_EQ(rules[0].format, dxfs[1]);
  EXPECT_EQ(rules[1].rule, (core::ConditionalFormatType{core::CfExpression{"MOD(ROW(),2)=0"}}));
  // The id 5 is beyond the two formats supplied. The rule keeps the id but gets no resolved
  // format.
  EXPECT_EQ(rules[1].dxf_id, 5u);
  EXPECT_FALSE(rules[1].format);
  // The priority "abc" is not a number and becomes 1.
  EXPECT_EQ(rules[1].priority, 1u);
  // A rank of -1 is not accepted, so the rank stays at its default of 10, while bottom is still
  // honoured.
  EXPECT_EQ(rules[2].rule, (core::ConditionalFormatType{core::CfTop10{10, false, true}}));
  core::CfAboveAverage below;
  below.above_average = false;
  below.std_dev = 2;
  EXPECT_EQ(rules[3].rule, (core::ConditionalFormatType{below}));
  // The text comes from the text attribute, not from the formula X.
  EXPECT_EQ(rules[4].rule, (core::ConditionalFormatType{core::CfContainsText{"ab"}}));
  EXPECT_EQ(rules[5].rule, (core::ConditionalFormatType{core::CfDuplicateValues{}}));
  // Index 0 is a real reference to the first format and must not be treated as "no format".
  EXPECT_EQ(rules[5].format, dxfs[0]);
  EXPECT_EQ(rules[6].rule, (core::ConditionalFormatType{core::CfTimePeriod{core::TimePeriod::LastWeek}}));
  core::CfColorScale scale;
  // Value objects and colours arrive as two separate runs and are paired by position: the second
  // cfvo goes with the second color. The last colour also shows that leading "#" signs and
  // lower-case hex digits are accepted.
  scale.points = {{core::CfvoType::Min, std::nullopt, core::Color::rgb(0xF8, 0x69, 0x6B)},
                  {core::CfvoType::Percentile, "50", core::Color::theme(4, -0.25)},
                  {core::CfvoType::Max, std::nullopt, core::Color::rgb(0x00, 0xB0, 0x50)}};
  EXPECT_EQ(rules[7].rule, (core::ConditionalFormatType{scale}));
  // Two value objects but one colour: the rule keeps its first kind.
  EXPECT_EQ(rules[8].rule, (core::ConditionalFormatType{core::CfExpression{}}));
  core::CfDataBar bar;
  // The first two value objects become min and max in that order, whatever their types, so max is
  // num 7 and the third cfvo is ignored.
  bar.min = {core::CfvoType::Min, std::nullopt};
  bar.max = {core::CfvoType::Num, "7"};
  // The rule has no color element, so this is the default bar colour.
  bar.color = core::Color::rgb(0x63, 0x8E, 0xC6);
  bar.show_value = false;
  EXPECT_EQ(rules[9].rule, (core::ConditionalFormatType{bar}));
  core::CfIconSet icons;
  icons.icon_set = core::IconSetType::Quarters5;
  // The unknown value type "other" is read as Min, but its value 20 is kept.
  icons.values = {{core::CfvoType::Percent, "0"}, {core::CfvoType::Min, "20"}};
  icons.reverse = true;
  EXPECT_EQ(rules[10].rule, (core::ConditionalFormatType{icons}));
  EXPECT_TRUE(read.warnings.empty());
}

// Each validation is read from its attributes plus up to two formulas, and the type decides which
// field a formula lands in: list_source, value1 and value2, or formula.
TEST(WorksheetFeatures, DataValidations) {
  auto read = read_sheet(
      "<dataValidations count=\"6\">"
      "<dataValidation type=\"list\" allowBlank=\"1\" showDropDown=\"1\" sqref=\"A1:A5 C1\"><formula1>\"Yes,No\"</formula1>"
      "<formula2>ignored</formula2></dataValidation>"
      "<dataValidation type=\"whole\" operator=\"between\" errorStyle=\"warning\" showErrorMessage=\"true\" "
      "error=\"Bad\" errorTitle=\"Oops\" sqref=\"B1\"><formula1>1</formula1><formula2>10</formula2></dataValidation>"
      "<dataValidation type=\"decimal\" operator=\"greaterThan\" sqref=\"B2\"><formula1>0.5</formula1></dataValidation>"
      "<dataValidation type=\"custom\" sqref=\"B3\"><formula1>ISNUMBER(B3)</formula1><formula2>x</formula2></dataValidation>"
      "<dataValidation type=\"bogus\" sqref=\"B4\" showInputMessage=\"1\" prompt=\"Hi\" promptTitle=\"T\"/>"
      "<dataValidation type=\"textLength\" errorStyle=\"Warning\" sqref=\"B5\"/>"
      "</dataValidations>");
  ASSERT_FALSE(read.error);
  const auto& v = read.sheet.data_validations();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0].validation_type, core::DataValidationKind::List);
  EXPECT_EQ(v[0].list_source, "Yes,No");
  EXPECT_EQ(v[0].ranges.size(), 2u);
  EXPECT_TRUE(v[0].allow_blank);
  // The attribute has the opposite sense to the field: showDropDown="1" hides the arrow. That is
  // why v[1], which leaves it out, has show_dropdown true.
  EXPECT_FALSE(v[0].show_dropdown);
  EXPECT_EQ(v[1].validation_type, core::DataValidationKind::Whole);
  EXPECT_EQ(v[1].comparison, core::ComparisonOperator::Between);
  EXPECT_EQ(v[1].value1, "1");
  EXPECT_EQ(v[1].value2, "10");
  EXPECT_EQ(v[1].error_style, core::ValidationErrorStyle::Warning);
  EXPECT_TRUE(v[1].show_error_alert);
  EXPECT_EQ(v[1].error_message, "Bad");
  EXPECT_TRUE(v[1].show_dropdown);
  EXPECT_EQ(v[2].comparison, core::ComparisonOperator::GreaterThan);
  // A missing second formula stays unset and does not become an empty string.
  EXPECT_EQ(v[2].value2, std::nullopt);
  EXPECT_EQ(v[3].formula, "ISNUMBER(B3)");
  // An empty tag is a whole validation (an input message, say).
  EXPECT_EQ(v[4].validation_type, core::DataValidationKind::None);
  EXPECT_EQ(v[4].input_message, "Hi");
  EXPECT_TRUE(v[4].show_input_message);
  // "Warning" with a capital does not match the lower-case name accepted for v[1], so the style
  // falls back to Stop.
  EXPECT_EQ(v[5].error_style, core::ValidationErrorStyle::Stop);
}

// A list given as one string literal is the literal's text, its doubled
// quotes single again (as spreadsheets write items holding a quote); other
// texts only lose their outer quotes.
TEST(WorksheetFeatures, ListValidationTexts) {
  // In "a""" the outer quotes go and the remaining pair becomes one, giving a". In "a","b" the
  // inner quotes stand alone, so the text is not one literal: just its first and last quote are
  // removed, leaving a","b.
  const std::pair<const char*, const char*> cases[] = {
      {"\"Yes,No\"", "Yes,No"},
      {"\"say \"\"hi\"\",bye\"", "say \"hi\",bye"},
      {"\"a\"\"\"", "a\""},
      {"\"\"", ""},
      {"Sheet2!$A$1:$A$3", "Sheet2!$A$1:$A$3"},
      {"\"a\",\"b\"", "a\",\"b"},
  };
  for (const auto& [formula, expected] : cases) {
    auto read = read_sheet(std::string("<dataValidations><dataValidation type=\"list\" sqref=\"A1\"><formula1>") +
                           formula + "</formula1></dataValidation></dataValidations>");
    ASSERT_FALSE(read.error);
    ASSERT_EQ(read.sheet.data_validations().size(), 1u) << formula;
    EXPECT_EQ(read.sheet.data_validations()[0].list_source, expected) << formula;
  }
}

// Every pane variant is read inside the same sheetView, so the zoom, selected flag and selections
// are checked against each one: whatever the pane turns out to be, it must not disturb its
// siblings.
TEST(WorksheetFeatures, ViewsPanesAndSelections) {
  struct Case {
    const char* pane;
    std::optional<core::FreezePanes> frozen;
    std::optional<core::SplitPanes> split;
  };
  // FreezePanes lists rows before columns, so xSplit 2 and ySplit 3 give {3, 2}, whereas
  // SplitPanes keeps x before y. Counts for frozen panes are rounded (2.5 to 3) and capped at the
  // field's limit: 1e12 rows become 4294967295 and 70000 columns 65535. A topLeftCell is stored as
  // zero-based row and column, C1 being 0 and 2. An unknown state such as "Frozen" yields no pane
  // of either kind.
  const Case cases[] = {
      {"<pane xSplit=\"2\" ySplit=\"3\" topLeftCell=\"C4\" state=\"frozen\"/>", core::FreezePanes{3, 2}, std::nullopt},
      {"<pane ySplit=\"2.5\" state=\"frozenSplit\"/>", core::FreezePanes{3, 0, std::nullopt, std::nullopt, true},
       std::nullopt},
      {"<pane ySplit=\"1e12\" xSplit=\"70000\" state=\"frozen\"/>", core::FreezePanes{4294967295u, 65535}, std::nullopt},
      // Without a state a pane is a split pane.
      {"<pane xSplit=\"1800\" topLeftCell=\"C1\" activePane=\"topRight\"/>", std::nullopt,
       core::SplitPanes{1800.0, 0.0, 0u, 2u, "topRight"}},
      {"<pane ySplit=\"600\" topLeftCell=\"nope\" state=\"split\"/>", std::nullopt,
       core::SplitPanes{0.0, 600.0, std::nullopt, std::nullopt, std::nullopt}},
      {"<pane ySplit=\"2\" state=\"Frozen\"/>", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pane);
    auto read = read_sheet(std::string("<sheetViews><sheetView zoomScale=\"+75\" tabSelected=\"true\">") + c.pane +
                           "<selection pane=\"bottomLeft\" activeCell=\"A5\" sqref=\"A5 B2:C3\"/><selection/>"
                           "</sheetView></sheetViews>");
    ASSERT_FALSE(read.error);
    EXPECT_EQ(read.sheet.freeze_panes(), c.frozen);
    EXPECT_EQ(read.sheet.split_panes(), c.split);
    // A leading plus sign is accepted in the number.
    EXPECT_EQ(read.sheet.zoom_scale, 75);
    EXPECT_TRUE(read.sheet.is_selected);
    ASSERT_EQ(read.sheet.selections().size(), 2u);
    EXPECT_EQ(read.sheet.selections()[0], (core::Selection{"bottomLeft", "A5", "A5 B2:C3"}));
    // An empty selection element is still recorded, as a default Selection.
    EXPECT_EQ(read.sheet.selections()[1], core::Selection{});
  }
  auto zoom = read_sheet("<sheetViews><sheetView zoomScale=\"125%\" tabSelected=\"0\"/></sheetViews>");
  // Trailing characters make the whole number invalid, so "125%" leaves the zoom unset and is not
  // read as 125.
  EXPECT_EQ(zoom.sheet.zoom_scale, std::nullopt);
  EXPECT_FALSE(zoom.sheet.is_selected);
}

// Column numbers in the file count from 1 and the sheet's from 0, so min 2 to max 4 is checked
// below as columns 1 to 3.
TEST(WorksheetFeatures, ColumnsSheetFormatAndTabColour) {
  std::vector<core::Style> styles(4);
  // A solid fill makes style 3 differ from the other three, so finding it again through the style
  // pool proves that the right one was applied.
  styles[3].fill.kind = core::FillStyle::Kind::Solid;
  WorksheetReadInputs in;
  in.styles = styles;
  auto read = read_sheet(
      "<sheetPr><tabColor rgb=\"FF00B050\"/></sheetPr>"
      "<sheetFormatPr baseColWidth=\"10\" defaultRowHeight=\"12.75\" defaultColWidth=\"9.5\" outlineLevelCol=\"2\"/>"
      "<cols><col min=\"2\" max=\"4\" width=\"20.5\" customWidth=\"1\" style=\"3\"/>"
      "<col min=\"5\" max=\"5\" width=\"30\"/><col min=\"6\" max=\"6\" width=\"9.5004\" customWidth=\"true\"/>"
      "<col min=\"7\" max=\"7\" hidden=\"1\" outlineLevel=\"9\" collapsed=\"1\"/><col min=\"9\" max=\"8\" hidden=\"1\"/>"
      "<col min=\"16384\" max=\"70000\" hidden=\"1\"/><col max=\"3\" hidden=\"1\"/></cols>",
      in);
  ASSERT_FALSE(read.error);
  const core::Worksheet& ws = read.sheet;
  EXPECT_EQ(ws.tab_color, core::Color::argb(0xFF, 0x00, 0xB0, 0x50));
  ASSERT_TRUE(ws.sheet_format());
  EXPECT_EQ(ws.sheet_format()->base_column_width, 10u);
  EXPECT_EQ(ws.sheet_format()->outline_level_col, 2);
  EXPECT_EQ(ws.cells().default_row_height, 12.75);
  EXPECT_EQ(ws.cells().default_column_width, 9.5);
  for (int c = 1; c <= 3; ++c) EXPECT_EQ(ws.custom_column_width(c), 20.5);
  // Widths are kept as stated, with or without customWidth, at the default
  // width too.
  EXPECT_EQ(ws.custom_column_width(4), 30.0);
  EXPECT_EQ(ws.custom_column_width(5), 9.5004);
  EXPECT_TRUE(ws.is_column_hidden(6));
  // The file states outline level 9, which is capped at 7.
  EXPECT_EQ(ws.get_column_outline_level(6), 7);
  EXPECT_TRUE(ws.is_column_collapsed(6));
  // min 9 with max 8 is an empty span, so nothing is hidden. It raises no warning, and neither
  // does the col that has no min.
  EXPECT_FALSE(ws.is_column_hidden(8));
  // 16384 is the last column of a sheet, index 16383. The part of the span that exists is applied
  // and the rest is reported in the warning.
  EXPECT_TRUE(ws.is_column_hidden(16383));
  // One entry each for columns 1, 2 and 3. Columns without a style attribute get none.
  EXPECT_EQ(ws.cells().column_styles().size(), 3u);
  // A column stores a pool id, not the index used in the file, so the style has to be fetched
  // through the pool to be compared.
  EXPECT_EQ(*ws.cells().style_pool().get(ws.cells().column_styles().at(1)), styles[3]);
  EXPECT_EQ(read.warnings, std::vector<std::string>{"Column definition 16384..70000 runs past the last column of the "
                                                    "sheet; the columns beyond it are skipped"});
}

// Covers the sheet-wide settings and the ranges exempted from them. The legacy password is a short
// hexadecimal hash, while the newer algorithm, hash, salt and spin count are kept together as a
// separate value.
TEST(WorksheetFeatures, ProtectionAndProtectedRanges) {
  auto read = read_sheet(
      "<sheetProtection password=\"CC1A\" sheet=\"1\" formatCells=\"0\" insertRows=\"false\" selectLockedCells=\"1\" "
      "sort=\"TRUE\" algorithmName=\"SHA-512\" hashValue=\"aGFzaA==\" saltValue=\"c2FsdA==\" spinCount=\"100000\"/>"
      "<protectedRanges><protectedRange name=\"Edit\" sqref=\"A1:B2 ZZZZZZ9 D4\" password=\"+00ff\"/>"
      "<protectedRange sqref=\"A1\"/><protectedRange name=\"Desc\" securityDescriptor=\"attr\" sqref=\"C3\">"
      "<securityDescriptor>O:WD<!-- x -->G:WD</securityDescriptor></protectedRange></protectedRanges>");
  ASSERT_FALSE(read.error);
  ASSERT_TRUE(read.sheet.protection());
  const core::SheetProtection& p = *read.sheet.protection();
  EXPECT_EQ(p.password_hash, 0xCC1A);
  EXPECT_TRUE(p.is_protected);
  // In the file these attributes say what is locked, in the model what is allowed, so
  // formatCells="0" becomes format_cells true and selectLockedCells="1" becomes
  // select_locked_cells false.
  EXPECT_TRUE(p.format_cells);
  EXPECT_TRUE(p.insert_rows);
  EXPECT_FALSE(p.select_locked_cells);
  EXPECT_TRUE(p.select_unlocked_cells);
  // The upper-case "TRUE" does not unlock sorting: it stays disallowed.
  EXPECT_FALSE(p.sort);
  ASSERT_TRUE(p.hashed_password);
  EXPECT_EQ(*p.hashed_password, (core::HashedPassword{"SHA-512", "aGFzaA==", "c2FsdA==", 100000u}));
  const auto& ranges = read.sheet.protected_ranges();
  // The protectedRange without a name is dropped and raises no warning.
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0].name, "Edit");
  // Only the piece ZZZZZZ9 is lost; A1:B2 and D4 remain.
  EXPECT_EQ(ranges[0].ranges.size(), 2u);
  EXPECT_EQ(ranges[0].password_hash, 0x00FF);
  // The child element's text wins over the attribute of the same name, and the XML comment inside
  // it does not split the text.
  EXPECT_EQ(ranges[1].security_descriptor, "O:WDG:WD");
  ASSERT_EQ(read.warnings.size(), 1u);
  EXPECT_EQ(read.warnings[0].rfind("Invalid protectedRange sqref piece 'ZZZZZZ9': ", 0), 0u);
  // With no attributes the settings are kept but the sheet is not protected
  // (the attribute's default), selection allowed.
  auto bare = read_sheet("<sheetProtection/>");
  core::SheetProtection unprotected;
  unprotected.is_protected = false;
  EXPECT_EQ(bare.sheet.protection(), unprotected);
}

// Values that cannot be read leave the setting at its default, and elements that occur twice are
// merged attribute by attribute.
TEST(WorksheetFeatures, PageLayout) {
  auto read = read_sheet(
      "<printOptions gridLines=\"true\" headings=\"TRUE\"/>"
      "<pageMargins left=\"0.25\" right=\"0.25\" top=\"1\" bottom=\"x\" header=\"0.5\" footer=\"-1\"/>"
      "<pageSetup orientation=\"landscape\" scale=\"85\" paperSize=\"256\" fitToWidth=\"1\" fitToHeight=\"0\"/>"
      "<pageSetup scale=\"90\"/>"
      "<headerFooter differentFirst=\"1\" alignWithMargins=\"0\"><oddHeader>  &amp;L<!-- x -->Page &amp;P  </oddHeader>"
      "<firstFooter><![CDATA[&C]]>x</firstFooter><evenHeader/></headerFooter>"
      "<rowBreaks count=\"3\"><brk id=\"10\" max=\"16383\" man=\"1\"/><brk id=\"5\"/><brk id=\"5\" pt=\"true\"/>"
      "<brk man=\"1\"/></rowBreaks><colBreaks><brk id=\"2\" min=\"1\" max=\"99\"/></colBreaks><brk id=\"7\"/>");
  ASSERT_FALSE(read.error);
  const core::PageSetup& s = read.sheet.page_setup();
  EXPECT_TRUE(s.print_gridlines);
  // Boolean text is case-sensitive: "true" switched the gridlines on, but "TRUE" has no effect
  // here.
  EXPECT_FALSE(s.print_headings);
  EXPECT_EQ(s.left_margin, 0.25);
  // "x" is not a number, so the default of 0.75 stays. The footer's -1 is a number and is kept,
  // with no range check.
  EXPECT_EQ(s.bottom_margin, 0.75);
  EXPECT_EQ(s.footer_margin, -1.0);
  EXPECT_EQ(s.orientation, core::PageOrientation::Landscape);
  EXPECT_EQ(s.scale, 90);  // the second pageSetup changes only its scale
  // A paperSize of 256 is not taken over, and the size remains 1.
  EXPECT_EQ(s.paper_size, 1);
  EXPECT_EQ(s.fit_to_width, 1);
  // Zero is stored as a stated value. In page setup it means that the height is not limited to a
  // number of pages.
  EXPECT_EQ(s.fit_to_height, 0);
  EXPECT_TRUE(s.different_first);
  EXPECT_FALSE(s.align_with_margins);
  // Leading and trailing spaces belong to the header text and must not be trimmed. The first
  // footer likewise joins its CDATA section with the plain text after it.
  EXPECT_EQ(s.odd_header, "  &LPage &P  ");
  EXPECT_EQ(s.first_footer, "&Cx");
  // An empty element leaves the header unset instead of storing an empty string.
  EXPECT_EQ(s.even_header, std::nullopt);
  // Fields are id, min, max, manual and pt. Both breaks at row 5 are kept, since duplicates are
  // not merged. The brk without an id is dropped, and the one outside rowBreaks and colBreaks
  // reaches neither list.
  EXPECT_EQ(read.sheet.row_breaks(), (std::vector<core::PageBreak>{{10, 0, 16383, true, false}, {5, 0, 0, false, false},
                                                                  {5, 0, 0, false, true}}));
  EXPECT_EQ(read.sheet.col_breaks(), (std::vector<core::PageBreak>{{2, 1, 99, false, false}}));
}

// Controls sit inside nested alternate-content blocks, where Choice and Fallback describe the same
// control twice. It must be listed once, with the details that only the Choice copy carries.
TEST(WorksheetFeatures, ControlsMarkup) {
  auto read = read_sheet(
      "<mc:AlternateContent xmlns:mc=\"urn:mc\"><mc:Choice Requires=\"x14\"><controls>"
      "<mc:AlternateContent><mc:Choice Requires=\"x14\">"
      "<control shapeId=\"1025\" r:id=\"rId3\" name=\"A &amp; B\"><controlPr locked=\"0\" macro=\"[0]!Button1_Click\" "
      "altText=\"Alt\"><anchor moveWithCells=\"1\"><from><xdr:col> 1 </xdr:col><xdr:colOff>-7</xdr:colOff>"
      "<xdr:row>2</xdr:row><xdr:rowOff>2.5</xdr:rowOff></from><to><xdr:col>70000</xdr:col><xdr:colOff>0</xdr:colOff>"
      "<xdr:row>-3</xdr:row><xdr:rowOff>5</xdr:rowOff></to></anchor></controlPr></control></mc:Choice>"
      "<mc:Fallback><control shapeId=\"1025\" r:id=\"rId3\" name=\"A &amp; B\"/></mc:Fallback></mc:AlternateContent>"
      "<control shapeId=\"0x401\" r:id=\"rId4\"><controlPr macro=\"Sheet1!Run\" print=\"false\"/></control>"
      "<control shapeId=\"5\"/></controls></mc:Choice></mc:AlternateContent>"
      "<control shapeId=\"6\" r:id=\"rId6\"/>");
  ASSERT_FALSE(read.error);
  // Only rId3 and rId4 remain: shape 5 has no relationship id, and shape 6 stands outside the
  // controls element.
  ASSERT_EQ(read.controls.size(), 2u);
  const ControlEntry& a = read.controls[0];
  EXPECT_EQ(a.relationship_id, "rId3");
  EXPECT_EQ(a.name, "A & B");
  EXPECT_EQ(a.shape_id, 1025u);
  EXPECT_FALSE(a.locked);
  EXPECT_TRUE(a.print);
  // The "[0]!" prefix, which refers to the workbook itself, is removed. A sheet prefix such as the
  // one in Sheet1!Run is kept.
  EXPECT_EQ(a.macro, "Button1_Click");
  EXPECT_EQ(a.alt_text, "Alt");
  ASSERT_TRUE(a.anchor);
  // moveWithCells without sizeWithCells means the control moves with its cell but keeps its size,
  // hence OneCell.
  EXPECT_EQ(a.anchor->edit_as, core::EditAs::OneCell);
  // Markers list column, column offset, row and row offset. Spaces around the 1 are ignored and a
  // negative offset is allowed, but 2.5 is not an integer and becomes 0.
  EXPECT_EQ(a.anchor->from, (core::AnchorMarker{1, -7, 2, 0}));
  // Positions are clamped to what the marker can hold: column 70000 becomes 65535 and row -3
  // becomes 0.
  EXPECT_EQ(a.anchor->to, (core::AnchorMarker{65535, 0, 0, 5}));
  const ControlEntry& b = read.controls[1];
  // Shape ids are read as decimal only, so "0x401" gives 0, and the control is kept all the same.
  EXPECT_EQ(b.shape_id, 0u);
  EXPECT_EQ(b.macro, "Sheet1!Run");
  EXPECT_FALSE(b.print);
  EXPECT_FALSE(b.anchor);
}

// Custom views and extension lists reuse the element names of the sheet itself. The reader has to
// ignore them by where they stand, or a saved view would overwrite the live pane, filter, breaks
// and page setup.
TEST(WorksheetFeatures, CustomViewsAndExtensionListsDoNotLeak) {
  auto read = read_sheet(
      "<sheetViews><sheetView><pane ySplit=\"1\" state=\"frozen\"/></sheetView></sheetViews>"
      "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v><extLst><ext><c r=\"B1\"><v>2</v></c></ext></extLst></c></row></sheetData>"
      "<autoFilter ref=\"A1:B5\"/>"
      "<customSheetViews><customSheetView guid=\"{1}\"><pane xSplit=\"3\" state=\"split\"/><selection sqref=\"Z9\"/>"
      "<rowBreaks><brk id=\"3\"/></rowBreaks><pageSetup orientation=\"landscape\"/><autoFilter ref=\"C1:C2\"/>"
      "</customSheetView></customSheetViews>"
      "<extLst><ext uri=\"{1}\"><pageSetup orientation=\"landscape\"/><selection sqref=\"Q1\"/>"
      "<dataValidation type=\"whole\" sqref=\"A1\"/></ext></extLst>");
  ASSERT_FALSE(read.error);
  EXPECT_EQ(read.sheet.freeze_panes(), (core::FreezePanes{1, 0}));
  // The custom view's split pane would appear here if its subtree were read.
  EXPECT_FALSE(read.sheet.split_panes());
  EXPECT_TRUE(read.sheet.selections().empty());
  EXPECT_TRUE(read.sheet.row_breaks().empty());
  EXPECT_EQ(read.sheet.page_setup().orientation, core::PageOrientation::Portrait);
  EXPECT_EQ(core::range_to_a1(read.sheet.auto_filter()->range), "A1:B5");
  EXPECT_TRUE(read.sheet.data_validations().empty());
  // The c element nested in the cell's own extension list creates no B1, and the check on A1 below
  // shows that its value 2 does not replace the 1.
  EXPECT_EQ(read.sheet.cell_count(), 1u);
  EXPECT_EQ(read.sheet.get_cell(0, 0).as_number(), 1.0);
}

// Extension rules name their ranges in an xm:sqref that follows the rule, so whether an entry is
// complete is known only once its element ends. Incomplete ones are dropped with a warning.
TEST(WorksheetFeatures, ExtensionRulesAndValidationsReadWhole) {
  auto read = read_sheet(
      "<conditionalFormatting sqref=\"B1:B9\"><cfRule type=\"dataBar\" priority=\"1\"><dataBar><cfvo type=\"min\"/>"
      "<cfvo type=\"max\"/><color rgb=\"FF638EC6\"/></dataBar><extLst><ext uri=\"{B025F937}\"><x14:id>{AAA}</x14:id>"
      "</ext></extLst></cfRule></conditionalFormatting>"
      "<extLst><ext uri=\"{78C0D931}\"><x14:conditionalFormattings>"
      // The refinement of the data bar above: no second rule.
      "<x14:conditionalFormatting><x14:cfRule type=\"dataBar\" id=\"{AAA}\"><x14:dataBar minLength=\"0\">"
      "<x14:cfvo type=\"autoMin\"/><x14:cfvo type=\"autoMax\"/></x14:dataBar></x14:cfRule><xm:sqref>B1:B9</xm:sqref>"
      "</x14:conditionalFormatting>"
      // A rule on another sheet's cells, with its format inline.
      "<x14:conditionalFormatting><x14:cfRule type=\"expression\" priority=\"2\" id=\"{BBB}\"><xm:f>Sheet2!$A$1&gt;5</xm:f>"
      "<x14:dxf><font><b/><color rgb=\"FF9C0006\"/></font><fill><patternFill><bgColor rgb=\"FFFFC7CE\"/></patternFill>"
      "</fill></x14:dxf></x14:cfRule><xm:sqref>C1:C9 E1</xm:sqref></x14:conditionalFormatting>"
      "<x14:conditionalFormatting><x14:cfRule type=\"cellIs\" operator=\"between\" priority=\"3\"><xm:f>Sheet2!A1</xm:f>"
      "<xm:f>Sheet2!A2</xm:f></x14:cfRule><xm:sqref>D1</xm:sqref></x14:conditionalFormatting>"
      // No ranges: not read whole, so not read.
      "<x14:conditionalFormatting><x14:cfRule type=\"expression\" priority=\"4\"><xm:f>TRUE</xm:f></x14:cfRule>"
      "</x14:conditionalFormatting>"
      "</x14:conditionalFormattings></ext>"
      "<ext uri=\"{CCE6A557}\"><x14:dataValidations count=\"2\"><x14:dataValidation type=\"list\" allowBlank=\"1\">"
      "<x14:formula1><xm:f>Sheet2!$A$1:$A$3</xm:f></x14:formula1><xm:sqref>A2:A9</xm:sqref></x14:dataValidation>"
      "<x14:dataValidation type=\"whole\"><x14:formula1><xm:f>1</xm:f></x14:formula1></x14:dataValidation>"
      "</x14:dataValidations></ext></extLst>");
  ASSERT_FALSE(read.error);
  const auto& rules = read.sheet.conditional_formats();
  // The data bar, the expression and the cellIs rule. The x14 data bar shares the id {AAA} with
  // the ordinary rule and so adds none of its own.
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<core::CfDataBar>(rules[0].rule));
  EXPECT_EQ(rules[1].rule, (core::ConditionalFormatType{core::CfExpression{"Sheet2!$A$1>5"}}));
  EXPECT_EQ(rules[1].ranges.size(), 2u);
  // No differential formats were passed in, so this format can only come from the dxf written
  // inside the rule.
  ASSERT_TRUE(rules[1].format);
  EXPECT_TRUE(rules[1].format->font.bold);
  EXPECT_EQ(rules[1].priority, 2u);
  EXPECT_EQ(rules[2].rule,
            (core::ConditionalFormatType{core::CfCellIs{core::ComparisonOperator::Between, "Sheet2!A1", "Sheet2!A2"}}));
  const auto& dvs = read.sheet.data_validations();
  // The second validation has no sqref and is dropped as incomplete, despite count="2".
  ASSERT_EQ(dvs.size(), 1u);
  EXPECT_EQ(dvs[0].validation_type, core::DataValidationKind::List);
  EXPECT_EQ(dvs[0].list_source, "Sheet2!$A$1:$A$3");
  EXPECT_EQ(core::range_to_a1(dvs[0].ranges[0]), "A2:A9");
  EXPECT_EQ(read.warnings, (std::vector<std::string>{
                               "Skipping an extension conditional format that could not be read whole",
                               "Skipping an extension data validation that could not be read whole"}));
}

}  // namespace
}  // namespace tabvell::xlsx
