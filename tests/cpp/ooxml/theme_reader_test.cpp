/*
 * Feeds small theme parts to the reader and checks the colours it returns by theme index, with
 * defaults in the slots the part doesn't usefully set. One helper builds the XML around a colour
 * scheme, and another reads it and also checks that the original text is handed back. The hex
 * parser is tested on its own. Malformed XML must fail the whole read, whereas an unusable colour
 * costs just its own slot.
 */
#include <gtest/gtest.h>

#include <string>

#include "ooxml/theme.h"

namespace tabvell::ooxml {
namespace {

using core::Rgb;

// The second argument lands after themeElements but still inside the root, where elements outside
// the main scheme can be placed.
std::string theme(const std::string& scheme, const std::string& after = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"Office Theme\">"
         "<a:themeElements><a:clrScheme name=\"Office\">" +
         scheme + "</a:clrScheme><a:fontScheme name=\"Office\"/></a:themeElements>" + after + "</a:theme>";
}

// A failed read is recorded and gives value-initialised colours, because a fatal assertion can't
// be used in a function that returns a value.
ThemeColors colors_of(const std::string& part) {
  auto r = read_theme_colors(part);
  EXPECT_TRUE(r) << (r ? "" : r.error().display());
  if (!r) return {};
  EXPECT_EQ(r->xml, part);  // the bytes come back unchanged
  return r->colors;
}

TEST(ThemeReaderTest, SlotsInThemeIndexOrder) {
  const ThemeColors c = colors_of(theme(
      "<a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>"
      "<a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFE\"/></a:lt1>"
      "<a:dk2><a:srgbClr val=\"44546A\"/></a:dk2><a:lt2><a:srgbClr val=\"E7E6E6\"/></a:lt2>"
      "<a:accent1><a:srgbClr val=\"4472C4\"><a:lumMod val=\"50000\"/></a:srgbClr></a:accent1>"
      "<a:hlink><a:srgbClr val=\"0563C1\"/></a:hlink><a:folHlink><a:srgbClr val=\"954F72\"/></a:folHlink>"));
  // Index order differs from the order in the XML: lt1 is 0 and dk1 is 1, lt2 is 2 and dk2 is 3.
  // For a system colour the lastClr value counts, and FFFFFE tells it from plain white.
  EXPECT_EQ(c[0], (Rgb{0xFF, 0xFF, 0xFE}));
  EXPECT_EQ(c[1], (Rgb{0, 0, 0}));
  EXPECT_EQ(c[2], (Rgb{0xE7, 0xE6, 0xE6}));
  EXPECT_EQ(c[3], (Rgb{0x44, 0x54, 0x6A}));
  EXPECT_EQ(c[4], (Rgb{0x44, 0x72, 0xC4}));  // modifiers are not applied
  // accent2 and accent6 are absent from the scheme, so slots 5 and 9 keep their defaults.
  EXPECT_EQ(c[5], default_theme_colors()[5]);
  EXPECT_EQ(c[9], default_theme_colors()[9]);
  EXPECT_EQ(c[10], (Rgb{0x05, 0x63, 0xC1}));
  EXPECT_EQ(c[11], (Rgb{0x95, 0x4F, 0x72}));
}

TEST(ThemeReaderTest, HexValues) {
  struct Case {
    const char* text;
    std::optional<Rgb> rgb;
  } cases[] = {
      {"#4F81BD", Rgb{0x4F, 0x81, 0xBD}}, {"4f81bd", Rgb{0x4F, 0x81, 0xBD}}, {"FF4F81BD", Rgb{0x4F, 0x81, 0xBD}},
      {"4F81BDXY", Rgb{0x4F, 0x81, 0xBD}}, {"4F81", std::nullopt},         {"+1+2+3", Rgb{1, 2, 3}},
      {"4F81B\xC3\xA9", std::nullopt},     {"GG81BD", std::nullopt},
  };
  // Of eight characters, FF4F81BD loses its first pair, but 4F81BDXY, not hex throughout, keeps
  // its first six. Each pair is read as a number that may have a sign, so "+1+2+3" gives 1, 2, 3.
  // The accented case has six characters but seven bytes.
  for (const Case& c : cases) EXPECT_EQ(parse_theme_hex_color(c.text), c.rgb) << c.text;
}

TEST(ThemeReaderTest, UnusableValuesKeepDefaults) {
  const ThemeColors c = colors_of(theme(
      "<a:dk1><a:sysClr val=\"windowText\"/></a:dk1><a:accent2><a:srgbClr val=\"4F81\"/></a:accent2>"
      "<a:accent3><a:schemeClr val=\"accent1\"/></a:accent3><a:dk2/>"
      "<a:accent4><a:srgbClr val=\"123456\"/><a:srgbClr val=\"bad\"/></a:accent4>"));
  // In turn: a system colour without lastClr, an empty dk2, four digits instead of six, and a
  // reference to another scheme colour. In accent4 the later bad value does not undo the good one.
  EXPECT_EQ(c[1], default_theme_colors()[1]);
  EXPECT_EQ(c[3], default_theme_colors()[3]);
  EXPECT_EQ(c[5], default_theme_colors()[5]);
  EXPECT_EQ(c[6], default_theme_colors()[6]);
  EXPECT_EQ(c[7], (Rgb{0x12, 0x34, 0x56}));
}

TEST(ThemeReaderTest, OnlyTheMainSchemeSetsTheColours) {
  const ThemeColors c = colors_of(
      theme("<a:accent1><a:srgbClr val=\"222222\"/></a:accent1>",
            "<a:accent1><a:srgbClr val=\"111111\"/></a:accent1><a:objectDefaults/><a:extraClrSchemeLst><a:extraClrScheme><a:clrScheme name=\"Other\">"
            "<a:accent1><a:srgbClr val=\"333333\"/></a:accent1><a:accent2><a:srgbClr val=\"444444\"/></a:accent2>"
            "</a:clrScheme></a:extraClrScheme></a:extraClrSchemeLst>"));
  // The same accent names stand directly under the root and in an extra scheme. Neither the 111111
  // nor the 333333 may replace 222222, and the extra accent2 must not fill slot 5.
  EXPECT_EQ(c[4], (Rgb{0x22, 0x22, 0x22}));
  EXPECT_EQ(c[5], default_theme_colors()[5]);
}

TEST(ThemeReaderTest, XmlFaultsFailTheRead) {
  // The first fault comes after a complete colour scheme, so the reader must go through the rest
  // of the part before it reports success. The second closes the root while themeElements' parent
  // is still open.
  for (const std::string& bad : {theme("<a:dk1><a:srgbClr val=\"000000\"/></a:dk1>", "<broken"),
                                std::string("<a:theme><a:themeElements></a:theme>")}) {
    auto r = read_theme_colors(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), opc::PackageError::Kind::Xml);
  }
}

}  // namespace
}  // namespace tabvell::ooxml
