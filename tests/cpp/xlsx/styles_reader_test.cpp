/*
 * Feeds small hand-written styles parts to the styles reader and checks the resolved styles that
 * come back. Most cases put one element in a table, point a lone cell format at it and compare a
 * text form of the resulting font, fill, border or alignment with an expected string, so a failure
 * prints both sides readably. Later tests send whole parts to check how cell formats inherit from
 * parents, how ids behave past their tables, and what happens to named styles, differential
 * formats and broken markup. Much of the expected behaviour is leniency: an unreadable value falls
 * back to a default instead of failing the part.
 */
#include <gtest/gtest.h>

#include <string>

#include "style_text.h"
#include "xlsx/styles/styles_reader.h"

namespace tabvell::xlsx {
namespace {

using core::Color;
using core::Style;

// Wraps the body in a namespaced root element, so cases write just the sections they need. A
// failed read is recorded without stopping the test and yields an empty Stylesheet, which is why
// callers check list sizes before indexing.
Stylesheet read(const std::string& body) {
  auto r = read_styles_xml("<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" +
                           body + "</styleSheet>");
  // The error text is asked for only when the read failed; on success there is no error to
  // display.
  EXPECT_TRUE(r) << (r ? "" : r.error().display());
  return r ? std::move(*r) : Stylesheet{};
}

// The style of the single cell format `xf`, with the given tables.
Style cell(const std::string& tables, const std::string& xf) {
  // The cell formats come after the tables here; the reader does not depend on that order, as
  // SectionsInAnyOrder shows.
  Stylesheet s = read(tables + "<cellXfs>" + xf + "</cellXfs>");
  EXPECT_EQ(s.cell_xf_styles.size(), 1u);
  // The size check above does not stop the test, so an empty list must not be indexed. The default
  // Style returned instead lets the caller's comparison run.
  return s.cell_xf_styles.empty() ? Style{} : s.cell_xf_styles[0];
}

// A part without cell formats still yields entry 0, so a cell with style index 0 has something to
// refer to. The parent ids run parallel to the cell formats, hence one id, 0. No such entry is
// made up for the parent formats, named styles or dxfs, which stay empty.
TEST(StylesReaderTest, EmptyPartGivesOneDefaultCellFormat) {
  const Stylesheet s = read("");
  ASSERT_EQ(s.cell_xf_styles.size(), 1u);
  EXPECT_TRUE(s.cell_xf_styles[0] == Style{});
  EXPECT_EQ(s.cell_xf_parent_ids, std::vector<std::uint32_t>{0});
  EXPECT_TRUE(s.cell_style_xf_styles.empty());
  EXPECT_TRUE(s.named_cell_styles.empty());
  EXPECT_TRUE(s.dxf_styles.empty());
}

// Expected texts list name, size, bold, italic, underline, strike, vertical align, colour, family,
// charset and scheme, with "-" for an absent optional. An element that is missing or has an
// unreadable value leaves its default, so `sz` "abc" stays 11 and charset "300" stays absent.
// Underline differs: a missing or unknown value such as "wavy" still means single, and just "none"
// turns it off. A later `vertAlign` without a value does not undo the subscript before it.
TEST(StylesReaderTest, FontElements) {
  struct Case {
    const char* font;
    const char* expected;
  } cases[] = {
      {"<font/>", "Calibri|11|b0|i0|u=none|s0|va=baseline|c=auto|fam=-|cs=-|sch=-"},
      {"<font><b/><i/><strike/></font>", "Calibri|11|b1|i1|u=none|s1|va=baseline|c=auto|fam=-|cs=-|sch=-"},
      // Flags are xsd:boolean with the default on.
      {"<font><b val=\"0\"/><i val=\"false\"/><strike val=\"true\"/></font>",
       "Calibri|11|b0|i0|u=none|s1|va=baseline|c=auto|fam=-|cs=-|sch=-"},
      {"<font><b val=\"yes\"/></font>", "Calibri|11|b1|i0|u=none|s0|va=baseline|c=auto|fam=-|cs=-|sch=-"},
      {"<font><u/></font>", "Calibri|11|b0|i0|u=single|s0|va=baseline|c=auto|fam=-|cs=-|sch=-"},
      {"<font><u val=\"none\"/></font>", "Calibri|11|b0|i0|u=none|s0|va=baseline|c=auto|fam=-|cs=-|sch=-"},
      {"<font><u val=\"wavy\"/></font>", "Calibri|11|b0|i0|u=single|s0|va=baseline|c=auto|fam=-|cs=-|sch=-"},
      {"<font><u val=\"doubleAccounting\"/></font>",
       "Calibri|11|b0|i0|u=doubleAccounting|s0|va=baseline|c=auto|fam=-|cs=-|sch=-"},
      {"<font><vertAlign val=\"subscript\"/><vertAlign/></font>",
       "Calibri|11|b0|i0|u=none|s0|va=subscript|c=auto|fam=-|cs=-|sch=-"},
      {"<font><sz val=\"abc\"/><family val=\"abc\"/><charset val=\"300\"/></font>",
       "Calibri|11|b0|i0|u=none|s0|va=baseline|c=auto|fam=-|cs=-|sch=-"},
      // Non-finite sizes are unreadable, so the size stays.
      {"<font><sz val=\"INF\"/></font>", "Calibri|11|b0|i0|u=none|s0|va=baseline|c=auto|fam=-|cs=-|sch=-"},
      {"<font><sz val=\"1e999\"/></font>", "Calibri|11|b0|i0|u=none|s0|va=baseline|c=auto|fam=-|cs=-|sch=-"},
      {"<font><sz val=\"NaN\"/></font>", "Calibri|11|b0|i0|u=none|s0|va=baseline|c=auto|fam=-|cs=-|sch=-"},
      {"<font><sz val=\"10.5\"/><name val=\"A&amp;B\"/><family val=\"2\"/><charset val=\"+1\"/>"
       "<scheme val=\"minor\"/><color theme=\"1\" tint=\"-0.25\"/></font>",
       "A&B|10.5|b0|i0|u=none|s0|va=baseline|c=theme:1:-0.25|fam=2|cs=1|sch=minor"},
  };
  for (const Case& c : cases) {
    // The format names no font, and a missing fontId counts as 0, which is the case's font.
    const Style s = cell(std::string("<fonts>") + c.font + "</fonts>", "<xf/>");
    EXPECT_EQ(test::font_text(s.font), c.expected) << c.font;
  }
}

// When several colour attributes are present, a readable rgb wins, then theme, then indexed,
// whatever their order in the tag. An unreadable one is skipped, not fatal: "F00" is neither six
// nor eight digits, so theme 2 is used, and theme 300 is out of range, so indexed 8 is used.
// Leading hash signs are dropped, and eight digits start with alpha, so "80FF0000" has alpha 128.
// Tint belongs to theme colours: beside an indexed colour it is dropped, and an unreadable tint
// becomes 0.
TEST(StylesReaderTest, Colours) {
  struct Case {
    const char* attrs;
    Color expected;
  } cases[] = {
      {"rgb=\"FF0000\"", Color::rgb(255, 0, 0)},
      {"rgb=\"##ff0000\"", Color::rgb(255, 0, 0)},
      {"rgb=\"80FF0000\"", Color::argb(128, 255, 0, 0)},
      {"rgb=\"F00\" theme=\"2\"", Color::theme(2, 0.0)},
      {"theme=\"3\" rgb=\"GG0000\" indexed=\"5\"", Color::theme(3, 0.0)},
      {"theme=\"1\" rgb=\"00FF00\"", Color::rgb(0, 255, 0)},
      {"theme=\"300\" indexed=\"8\"", Color::indexed(8)},
      {"indexed=\"8\" tint=\"0.5\"", Color::indexed(8)},
      {"indexed=\"64\"", Color::indexed(64)},
      {"theme=\"4\" tint=\"nan\"", Color::theme(4, 0.0)},
      {"auto=\"1\"", Color::automatic()},
      {"", Color::automatic()},
  };
  // Both colours go through the same text function, so a mismatch prints as two readable colours.
  for (const Case& c : cases) {
    const Style s = cell(std::string("<fonts><font><color ") + c.attrs + "/></font></fonts>", "<xf/>");
    EXPECT_EQ(test::color_text(s.font.color), test::color_text(c.expected)) << c.attrs;
  }
}

// Gradient texts read type, degree, then position=color for each stop, and "to:" with left, right,
// top and bottom when the path has a target rectangle. A missing pattern type with a colour counts
// as solid, while an unknown one means no fill. A solid fill takes the foreground, but an
// automatic foreground gives way to the background, so auto over indexed 64 yields
// solid:indexed:64. Unreadable gradient numbers become 0: top "x" gives to:0.2,0.8,0,0.7. Two
// colours in one stop become two stops at the same position.
TEST(StylesReaderTest, Fills) {
  struct Case {
    const char* fill;
    const char* expected;
  } cases[] = {
      {"<fill/>", "none"},
      {"<fill><patternFill patternType=\"none\"><fgColor rgb=\"FFFF0000\"/></patternFill></fill>", "none"},
      // gray125 is a pattern like any other.
      {"<fill><patternFill patternType=\"gray125\"/></fill>", "pattern:gray125:auto:auto"},
      {"<fill><patternFill patternType=\"gray0625\"><fgColor theme=\"1\"/></patternFill></fill>",
       "pattern:gray0625:theme:1:0:auto"},
      {"<fill><patternFill><bgColor rgb=\"FFFF0000\"/></patternFill></fill>", "solid:rgb:FFFF0000"},
      {"<fill><patternFill patternType=\"solid\"><fgColor auto=\"1\"/><bgColor indexed=\"64\"/></patternFill></fill>",
       "solid:indexed:64"},
      {"<fill><patternFill patternType=\"bogus\"/></fill>", "none"},
      {"<fill><patternFill patternType=\"darkGrid\"/></fill>", "pattern:darkGrid:auto:auto"},
      {"<fill><gradientFill degree=\"90\"><stop position=\"0\"><color theme=\"0\"/></stop>"
       "<stop position=\"1\"><color rgb=\"FF0000FF\"/></stop></gradientFill></fill>",
       "gradient:linear:90:0=theme:0:0,1=rgb:FF0000FF,"},
      {"<fill><gradientFill degree=\"abc\" type=\"path\"><stop position=\"0.5\"><color indexed=\"2\"/>"
       "<color indexed=\"3\"/></stop></gradientFill></fill>",
       "gradient:path:0:0.5=indexed:2,0.5=indexed:3,"},
      // A path spreading from the cell's centre, and from a rectangle inside it.
      {"<fill><gradientFill type=\"path\" left=\"0.5\" right=\"0.5\" top=\"0.5\" bottom=\"0.5\"><stop position=\"0\">"
       "<color theme=\"0\"/></stop></gradientFill></fill>",
       "gradient:path:0:0=theme:0:0,to:0.5,0.5,0.5,0.5"},
      {"<fill><gradientFill type=\"path\" left=\"0.2\" right=\"0.8\" top=\"x\" bottom=\"0.7\"><stop position=\"0\">"
       "<color theme=\"0\"/></stop></gradientFill></fill>",
       "gradient:path:0:0=theme:0:0,to:0.2,0.8,0,0.7"},
      // A gradient without coloured stops leaves the pattern rule to decide.
      {"<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FF00FF00\"/></patternFill>"
       "<gradientFill degree=\"45\"><stop position=\"0\"/></gradientFill></fill>",
       "solid:rgb:FF00FF00"},
      {"<fill><gradientFill degree=\"INF\"><stop position=\"-inf\"><color theme=\"1\"/></stop></gradientFill></fill>",
       "gradient:linear:0:0=theme:1:0,"},
  };
  for (const Case& c : cases) {
    const Style s = cell(std::string("<fills>") + c.fill + "</fills>", "<xf fillId=\"0\"/>");
    EXPECT_EQ(test::fill_text(s.fill), c.expected) << c.fill;
  }
}

// An edge exists only when its style is a known, case-exact name: a colour alone, "none" or "Thin"
// all leave it absent. An edge with a style but no colour is automatic. The diagonal direction
// comes from the flags on the border itself, so diagonalUp without a diagonal edge still gives
// dir=up, and an unreadable flag such as "yes" counts as off.
TEST(StylesReaderTest, Borders) {
  struct Case {
    const char* border;
    const char* expected;
  } cases[] = {
      {"<border/>", "l=-;r=-;t=-;b=-;d=-;dir=none"},
      {"<border><left><color rgb=\"FFFF0000\"/></left><right style=\"none\"/>"
       "<top style=\"thin\"><color rgb=\"FF00FF00\"/></top><bottom style=\"Thin\"/></border>",
       "l=-;r=-;t=thin:rgb:FF00FF00;b=-;d=-;dir=none"},
      {"<border diagonalUp=\"1\" diagonalDown=\"1\"><diagonal style=\"slantDashDot\"/></border>",
       "l=-;r=-;t=-;b=-;d=slantDashDot:auto;dir=both"},
      {"<border diagonalUp=\"true\"/>", "l=-;r=-;t=-;b=-;d=-;dir=up"},
      {"<border diagonalDown=\"1\" diagonalUp=\"0\"/>", "l=-;r=-;t=-;b=-;d=-;dir=down"},
      {"<border diagonalUp=\"yes\"/>", "l=-;r=-;t=-;b=-;d=-;dir=none"},
      // A second edge without a style leaves the first; its colour goes to it.
      {"<border><left style=\"thick\"/><left><color theme=\"4\"/></left></border>",
       "l=thick:theme:4:0;r=-;t=-;b=-;d=-;dir=none"},
  };
  for (const Case& c : cases) {
    const Style s = cell(std::string("<borders>") + c.border + "</borders>", "<xf/>");
    EXPECT_EQ(test::border_text(s.border), c.expected) << c.border;
  }
}

// Each unreadable attribute keeps its own default without harming its neighbours. Names are
// case-exact, so "Left" stays general; indent 256 and reading order 3 are out of range and stay 0.
// Rotation accepts negative values as well as 255. A cell is locked and not hidden unless the file
// says otherwise.
TEST(StylesReaderTest, AlignmentAndProtection) {
  struct Case {
    const char* children;
    const char* align;
    const char* prot;
  } cases[] = {
      {"", "h=general|v=bottom|wrap=0|shrink=0|indent=0|rot=0|ro=0", "locked=1|hidden=0"},
      {"<alignment horizontal=\"centerContinuous\" vertical=\"top\" wrapText=\"true\" shrinkToFit=\"1\" "
       "indent=\"3\" textRotation=\"255\" readingOrder=\"2\"/>",
       "h=centerContinuous|v=top|wrap=1|shrink=1|indent=3|rot=255|ro=2", "locked=1|hidden=0"},
      {"<alignment horizontal=\"Left\" indent=\"256\" textRotation=\"x\" readingOrder=\"3\" wrapText=\"0\"/>",
       "h=general|v=bottom|wrap=0|shrink=0|indent=0|rot=0|ro=0", "locked=1|hidden=0"},
      {"<alignment textRotation=\"-45\"/>", "h=general|v=bottom|wrap=0|shrink=0|indent=0|rot=-45|ro=0",
       "locked=1|hidden=0"},
      // Protection flags are xsd:boolean; a text that is none keeps the default.
      {"<protection locked=\"0\"/>", "h=general|v=bottom|wrap=0|shrink=0|indent=0|rot=0|ro=0", "locked=0|hidden=0"},
      {"<protection locked=\"true\" hidden=\"true\"/>", "h=general|v=bottom|wrap=0|shrink=0|indent=0|rot=0|ro=0",
       "locked=1|hidden=1"},
      {"<protection locked=\"false\" hidden=\"maybe\"/>", "h=general|v=bottom|wrap=0|shrink=0|indent=0|rot=0|ro=0",
       "locked=0|hidden=0"},
  };
  for (const Case& c : cases) {
    const Style s = cell("", std::string("<xf>") + c.children + "</xf>");
    EXPECT_EQ(test::alignment_text(s.alignment), c.align) << c.children;
    EXPECT_EQ(test::protection_text(s.protection), c.prot) << c.children;
  }
}

// Covers how a format id turns into a number format. When an id is defined twice the last code
// wins, so 164 gives "0.000". A file may redefine a built-in id, as 14 does here, but id 0 stays
// general even with a code of its own. An id without a usable code, like 165 or the undefined 200,
// is kept as a built-in number, and an unreadable id counts as general.
TEST(StylesReaderTest, NumberFormats) {
  const std::string fmts =
      "<numFmts><numFmt numFmtId=\"164\" formatCode=\"0.0\"/><numFmt numFmtId=\"164\" formatCode=\"0.000\"/>"
      "<numFmt numFmtId=\"165\"/><numFmt numFmtId=\"14\" formatCode=\"yyyy\"/>"
      "<numFmt numFmtId=\"0\" formatCode=\"@\"/>"
      // Written with an end tag, read the same as the empty form.
      "<numFmt numFmtId=\"166\" formatCode=\"#,##0 &quot;kg&quot;\"></numFmt></numFmts>";
  struct Case {
    const char* id;
    core::NumberFormat expected;
  } cases[] = {
      {"0", core::NumberFormat::general()},
      {"164", core::NumberFormat::custom("0.000")},
      {"165", core::NumberFormat::built_in(165)},
      {"14", core::NumberFormat::custom("yyyy")},
      {"22", core::NumberFormat::built_in(22)},
      {"200", core::NumberFormat::built_in(200)},
      {"166", core::NumberFormat::custom("#,##0 \"kg\"")},
      {"x", core::NumberFormat::general()},
  };
  for (const Case& c : cases) {
    const Style s = cell(fmts, std::string("<xf numFmtId=\"") + c.id + "\"/>");
    // Compared by value, so custom and built-in formats cannot pass for each other; the text is
    // there to explain a failure.
    EXPECT_TRUE(s.number_format == c.expected) << c.id << ": " << test::number_format_text(s.number_format);
  }
}

// Parent 1 is bold (font 2), filled solid red (fill 3), centred and hidden, so each inherited
// group is visible in the result. A cell format replaces a group when its apply flag is on, its id
// is not zero, or it has the child element; the remaining groups come from the parent.
TEST(StylesReaderTest, CellFormatsResolveOverTheirParents) {
  const std::string tables =
      "<fonts><font/><font><i/></font><font><b/></font></fonts>"
      "<fills><fill/><fill/><fill/><fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFF0000\"/>"
      "</patternFill></fill></fills>"
      "<cellStyleXfs><xf/><xf fontId=\"2\" fillId=\"3\"><alignment horizontal=\"center\"/>"
      "<protection hidden=\"1\"/></xf></cellStyleXfs>";
  const Stylesheet s = read(tables +
                            "<cellXfs>"
                            "<xf xfId=\"1\"/>"                               // 0: all groups from the parent
                            "<xf xfId=\"1\" applyFont=\"1\"/>"               // 1: font 0 applied
                            "<xf xfId=\"1\" applyFont=\"true\" fontId=\"1\"/>"  // 2: "true" applies too
                            "<xf xfId=\"1\" applyFont=\"0\" fontId=\"1\"/>"  // 3: a nonzero id takes its group
                            "<xf xfId=\"1\"><alignment wrapText=\"1\"/></xf>"  // 4: whole alignment replaced
                            "<xf xfId=\"1\"><protection locked=\"0\"/></xf>"   // 5: whole protection replaced
                            "<xf xfId=\"5\" fontId=\"2\"/>"                  // 6: no such parent: stands alone
                            "</cellXfs>");
  // The checks below index up to entry 6, so a wrong count has to stop the test here.
  ASSERT_EQ(s.cell_xf_styles.size(), 7u);
  // The last id stays 5 although there are just two parent formats: the reader keeps what the file
  // says and leaves the range check to whoever uses it.
  EXPECT_EQ(s.cell_xf_parent_ids, (std::vector<std::uint32_t>{1, 1, 1, 1, 1, 1, 5}));
  ASSERT_EQ(s.cell_style_xf_styles.size(), 2u);
  const auto& c = s.cell_xf_styles;
  EXPECT_TRUE(c[0] == s.cell_style_xf_styles[1]) << test::style_text(c[0]);
  // Font 0 is plain, and an id of 0 would normally leave the parent's bold in place; the apply
  // flag is what makes it count. The next check shows the fill still coming from the parent.
  EXPECT_FALSE(c[1].font.bold);
  EXPECT_EQ(test::fill_text(c[1].fill), "solid:rgb:FFFF0000");
  EXPECT_TRUE(c[2].font.italic);
  // The nonzero fontId decides even though applyFont is "0".
  EXPECT_TRUE(c[3].font.italic);
  // Replacing is per group, not per attribute: setting wrapText loses the parent's centring.
  // Likewise entry 5 sets only locked and loses the parent's hidden flag.
  EXPECT_EQ(test::alignment_text(c[4].alignment), "h=general|v=bottom|wrap=1|shrink=0|indent=0|rot=0|ro=0");
  EXPECT_TRUE(c[4].font.bold);
  EXPECT_EQ(test::protection_text(c[5].protection), "locked=0|hidden=0");
  EXPECT_EQ(test::protection_text(c[4].protection), "locked=1|hidden=1");
  // With no parent 5 to inherit from, the format keeps its own bold font, and its other groups are
  // the defaults, not those of parent 0 or 1.
  EXPECT_TRUE(c[6].font.bold);
  EXPECT_EQ(c[6].fill.kind, core::FillStyle::Kind::None);
  EXPECT_EQ(c[6].alignment.horizontal, core::HorizontalAlignment::General);
}

// The one font in the table is bold, so falling back to the first or last entry would show up
// here. An id past its table gives the default style instead.
TEST(StylesReaderTest, IdsPastTheirTablesFallBack) {
  const Style s = cell("<fonts><font><b/></font></fonts>", "<xf fontId=\"7\" fillId=\"3\" borderId=\"9\"/>");
  EXPECT_TRUE(s == Style{}) << test::style_text(s);
}

// The cell format precedes the font and number format it names. Ids therefore have to be resolved
// after the whole part has been read; resolving them on the way would find empty tables.
TEST(StylesReaderTest, SectionsInAnyOrder) {
  const Stylesheet s = read("<cellXfs><xf fontId=\"1\" numFmtId=\"170\"/></cellXfs>"
                            "<fonts><font/><font><i/></font></fonts>"
                            "<numFmts><numFmt numFmtId=\"170\" formatCode=\"0%\"/></numFmts>");
  EXPECT_TRUE(s.cell_xf_styles[0].font.italic);
  EXPECT_TRUE(s.cell_xf_styles[0].number_format == core::NumberFormat::custom("0%"));
}

// A cellStyle counts only inside cellStyles, so "Outside" is dropped. A missing name becomes
// "Normal" and an unreadable xfId becomes 0, while an unreadable builtinId means the style is not
// built in. The xfId 2 is kept although this part has no parent formats.
TEST(StylesReaderTest, NamedCellStyles) {
  const Stylesheet s = read("<cellStyle name=\"Outside\"/><cellStyles><cellStyle/>"
                            "<cellStyle name=\"Good\" xfId=\"2\" builtinId=\"26\"/>"
                            "<cellStyle name=\"X\" xfId=\"q\" builtinId=\"x\"/></cellStyles>");
  EXPECT_EQ(s.named_cell_styles, (std::vector<NamedCellStyle>{{"Normal", 0, std::nullopt},
                                                               {"Good", 2, 26u},
                                                               {"X", 0, std::nullopt}}));
}

// The lookup goes from named style to parent format to font. In the first case "Standard" has
// builtinId 0 and xfId 1, and format 1 uses font 1, hence Verdana 9. In the second, xfId 7 is past
// the two formats, so format 0 and its Arial 10 are used.
TEST(StylesReaderTest, NormalFontIsTheNormalStylesFont) {
  const std::string fonts = "<fonts><font><sz val=\"10\"/><name val=\"Arial\"/></font>"
                            "<font><sz val=\"9\"/><name val=\"Verdana\"/></font></fonts>";
  const std::string style_xfs = "<cellStyleXfs><xf fontId=\"0\"/><xf fontId=\"1\"/></cellStyleXfs>";
  struct Case {
    std::string part;
    const char* font;  // none: no Normal font
  } cases[] = {
      // The built-in style 0's format, wherever it stands and whatever its name.
      {fonts + style_xfs + "<cellStyles><cellStyle name=\"Good\" xfId=\"0\" builtinId=\"26\"/>"
                           "<cellStyle name=\"Standard\" xfId=\"1\" builtinId=\"0\"/></cellStyles>",
       "Verdana|9"},
      // A built-in Normal past the formats, or none: the first format.
      {fonts + style_xfs + "<cellStyles><cellStyle name=\"Normal\" xfId=\"7\" builtinId=\"0\"/></cellStyles>",
       "Arial|10"},
      {fonts + "<cellStyleXfs><xf fontId=\"1\"/></cellStyleXfs>", "Verdana|9"},
      // A format whose font is past the list has the default font.
      {fonts + "<cellStyleXfs><xf fontId=\"5\"/></cellStyleXfs>", "Calibri|11"},
      // No cell-style formats: the first font; no fonts either: none.
      {fonts + "<cellXfs><xf fontId=\"1\"/></cellXfs>", "Arial|10"},
      {"<cellXfs><xf/></cellXfs>", nullptr},
  };
  for (const Case& c : cases) {
    const Stylesheet s = read(c.part);
    // Adds the part's text to any failure in this round, since the cases have no names of their
    // own.
    SCOPED_TRACE(c.part);
    if (!c.font) {
      EXPECT_FALSE(s.normal_font);
      continue;
    }
    ASSERT_TRUE(s.normal_font);
    EXPECT_EQ(s.normal_font->name + "|" + format_double(s.normal_font->size), c.font);
  }
}

// A dxf carries its font, fill and border inline instead of by id. Its number format follows its
// own rule: id 0 is general even with a code, another id without a code is a built-in, and a code
// without an id is custom. The recently used colour at the end must not leak into any style.
TEST(StylesReaderTest, DifferentialFormats) {
  const Stylesheet s = read(
      "<fonts><font><b/></font></fonts>"
      "<dxfs>"
      "<dxf><font><i/><color rgb=\"FF9C0006\"/></font><fill><patternFill><bgColor rgb=\"FFFFC7CE\"/></patternFill>"
      "</fill><border><left style=\"thin\"><color indexed=\"10\"/></left></border>"
      "<protection locked=\"0\"/></dxf>"
      "<dxf><numFmt numFmtId=\"0\" formatCode=\"0.0\"/></dxf>"
      "<dxf><numFmt numFmtId=\"10\"/></dxf>"
      "<dxf><numFmt formatCode=\"0.0%\"/></dxf>"
      "<dxf/>"
      "</dxfs>"
      "<extLst><ext><x14:dxfs xmlns:x14=\"urn:x\"><x14:dxf><x14:font><x14:strike/></x14:font></x14:dxf>"
      "</x14:dxfs></ext></extLst>"
      "<colors><mruColors><color rgb=\"FF123456\"/></mruColors></colors>");
  // The extension's list (of slicer styles) is not the one conditional
  // formats index.
  ASSERT_EQ(s.dxf_styles.size(), 5u);
  const Style& d = s.dxf_styles[0];
  EXPECT_EQ(test::font_text(d.font), "Calibri|11|b0|i1|u=none|s0|va=baseline|c=rgb:FF9C0006|fam=-|cs=-|sch=-");
  // With no pattern type and just a background colour, the fill is solid in that colour, the same
  // as for a fill in the part's own table.
  EXPECT_EQ(test::fill_text(d.fill), "solid:rgb:FFFFC7CE");
  EXPECT_EQ(test::border_text(d.border), "l=thin:indexed:10;r=-;t=-;b=-;d=-;dir=none");
  EXPECT_TRUE(d.protection.locked);  // not read in a dxf
  EXPECT_TRUE(s.dxf_styles[1].number_format == core::NumberFormat::general());
  EXPECT_TRUE(s.dxf_styles[2].number_format == core::NumberFormat::built_in(10));
  EXPECT_TRUE(s.dxf_styles[3].number_format == core::NumberFormat::custom("0.0%"));
  EXPECT_TRUE(s.dxf_styles[4] == Style{});
  // The dxfs never touched the part's own tables.
  EXPECT_TRUE(s.cell_xf_styles[0] == Style{});
}

TEST(StylesReaderTest, ToleratesOddButReadableMarkup) {
  // A repeated attribute: the first counts. An xf outside the lists and an
  // undefined entity in a value are passed over.
  const Stylesheet s = read("<xf fontId=\"1\"/><fonts><font/><font><b/></font><font><i/></font></fonts>"
                            "<cellXfs><xf fontId=\"1\" fontId=\"2\"/><xf fontId=\"&bogus;\"/></cellXfs>");
  // Two, not three: the stray xf before the lists was not taken for a cell format.
  ASSERT_EQ(s.cell_xf_styles.size(), 2u);
  EXPECT_TRUE(s.cell_xf_styles[0].font.bold);
  EXPECT_FALSE(s.cell_xf_styles[0].font.italic);
  // The unreadable fontId counts as missing, so the format gets font 0, which is plain.
  EXPECT_TRUE(s.cell_xf_styles[1] == Style{});
}

// Covers a wrong end tag, an attribute value that never closes, and a root left open. These break
// the markup itself, so the reader returns an error instead of defaults. The test calls
// read_styles_xml directly because read() would record the expected error as a failure.
TEST(StylesReaderTest, MalformedMarkupIsAnXmlError) {
  for (const char* bad : {"<styleSheet><fonts></styleSheet>", "<styleSheet><a b=\"1></styleSheet>", "<styleSheet>"}) {
    auto r = read_styles_xml(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind(), XlsxError::Kind::Xml);
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // and leaves the parser's wording open.
    EXPECT_EQ(r.error().display().rfind("XML error: ", 0), 0u) << r.error().display();
  }
}

}  // namespace
}  // namespace tabvell::xlsx
