/*
 * Checks colours, number formats, the style pool and the patches that edit styles. The pool tests
 * rest on one rule: styles that compare equal must intern to one index, so hashing and equality
 * have to agree even for signed zeros and NaN. The patch tests follow the path of an edit, where
 * input is checked while the patch is made and the patch is then applied to a base style. Pools
 * are local to each test, but inside a test the expected indexes depend on the order of the intern
 * calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/color.h"
#include "core/number_format.h"
#include "core/style.h"
#include "core/style_input.h"

namespace tabvell::core {
namespace {

TEST(ColorTest, HexTextBothWays) {
  EXPECT_EQ(color_from_hex("#ff8000"), Color::rgb(255, 128, 0));
  // Eight digits put alpha first, so 80 becomes alpha 128.
  EXPECT_EQ(color_from_hex("80FF8000"), Color::argb(128, 255, 128, 0));
  EXPECT_EQ(color_from_hex("##FF8000"), Color::rgb(255, 128, 0));
  // Each pair of characters is read as a number that may carry a plus sign. A minus sign is
  // refused, as "-10000" below shows.
  EXPECT_EQ(color_from_hex("+1+2+3"), Color::rgb(1, 2, 3));
  // Several of these are six bytes long and pass a check on length alone. "FF80" with a two-byte
  // character is one, so the digits themselves must be checked too.
  for (const char* bad : {"FF80", "GG0000", "", "#", "FF800", "FF80000", "FF80\xC3\xA9", "0x1234", "-10000"}) {
    EXPECT_EQ(color_from_hex(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(color_to_text(Color::rgb(255, 128, 0)), "FF8000");
  EXPECT_EQ(color_to_text(Color::argb(1, 2, 171, 255)), "0102ABFF");
  EXPECT_EQ(color_to_text(Color::indexed(2)), "FF0000");
  EXPECT_EQ(color_to_text(Color::indexed(55)), "969696");
  EXPECT_EQ(color_to_text(Color::indexed(60)), "000000");
  // A theme colour needs a palette to resolve, and this function takes none, so there is no text
  // for it.
  EXPECT_EQ(color_to_text(Color::theme(1, 0)), std::nullopt);
  EXPECT_EQ(color_to_text(Color::automatic()), std::nullopt);
}

TEST(ColorTest, ResolutionToRgb) {
  ThemePalette theme{};
  theme[4] = {68, 114, 196};
  // A positive tint moves each channel towards white and the result is truncated: 68 + (255 - 68)
  // * 0.4 = 142.8 gives 142.
  EXPECT_EQ(color_to_rgb(theme, Color::theme(4, 0.4)), (Rgb{142, 170, 219}));
  // A negative tint scales towards black, again truncated: 114 * 0.75 = 85.5 gives 85.
  EXPECT_EQ(color_to_rgb(theme, Color::theme(4, -0.25)), (Rgb{51, 85, 147}));
  EXPECT_EQ(color_to_rgb(theme, Color::theme(4, 0.0)), (Rgb{68, 114, 196}));
  EXPECT_EQ(color_to_rgb(theme, Color::theme(12, 0.5)), (Rgb{127, 127, 127}));
  EXPECT_EQ(color_to_rgb(theme, Color::theme(4, 2.0)), (Rgb{255, 255, 255}));  // clamped
  EXPECT_EQ(color_to_rgb(theme, Color::theme(4, std::nan(""))), (Rgb{0, 0, 0}));
  EXPECT_EQ(color_to_rgb(theme, Color::argb(9, 1, 2, 3)), (Rgb{1, 2, 3}));
  EXPECT_EQ(color_to_rgb(theme, Color::indexed(200)), (Rgb{0, 0, 0}));
  EXPECT_EQ(color_to_rgb(theme, Color::indexed(16)), (Rgb{0x80, 0, 0}));
  EXPECT_EQ(color_to_rgb(theme, Color::automatic()), std::nullopt);
}

TEST(ColorTest, ThemeTintComparesByBits) {
  // The two zeros are equal under ==, but their sign bits differ. The same NaN equals itself here
  // for the same reason.
  EXPECT_FALSE(color_eq(Color::theme(1, 0.0), Color::theme(1, -0.0)));
  double nan = std::nan("");
  EXPECT_TRUE(color_eq(Color::theme(1, nan), Color::theme(1, nan)));
  EXPECT_FALSE(color_eq(Color::rgb(1, 2, 3), Color::argb(0, 1, 2, 3)));
}

TEST(NumberFormatTest, BuiltInCodes) {
  EXPECT_EQ(number_format_code(NumberFormat::built_in(14)), "mm-dd-yy");
  EXPECT_EQ(number_format_code(NumberFormat::built_in(13)), "# ?\?/??");
  EXPECT_EQ(number_format_code(NumberFormat::built_in(49)), "@");
  // An id without a code of its own, inside the range or past 49, falls back to General.
  EXPECT_EQ(number_format_code(NumberFormat::built_in(30)), "General");
  EXPECT_EQ(number_format_code(NumberFormat::built_in(50)), "General");
  EXPECT_EQ(number_format_code(NumberFormat::built_in(0)), "General");
  EXPECT_EQ(number_format_code(NumberFormat::general()), "General");
  EXPECT_EQ(number_format_code(NumberFormat::custom("0.0%")), "0.0%");
}

TEST(NumberFormatTest, DateDetection) {
  for (const char* code : {"yyyy-mm-dd", "[h]:mm", "AM/PM", "0.00 a/p", "[Red][s]", "\"x\"d", "DD"}) {
    EXPECT_TRUE(is_date_number_format(NumberFormat::custom(code))) << code;
  }
  // Date letters do not count when they are quoted, escaped, part of a colour name or locale tag,
  // or the fill character after "*". A lone "a" is no marker either, while "a/p" above is.
  for (const char* code : {"0.00", "[Red]0", "[hh]0", "#,##0_)", "0 \"day\"", "\\d0", "*h0", "General", "@",
                           "[$-409]0", "0 a"}) {
    EXPECT_FALSE(is_date_number_format(NumberFormat::custom(code))) << code;
  }
  EXPECT_TRUE(is_date_number_format(NumberFormat::built_in(22)));
  EXPECT_TRUE(is_date_number_format(NumberFormat::built_in(47)));
  EXPECT_TRUE(is_date_number_format(NumberFormat::built_in(14)));
  EXPECT_FALSE(is_date_number_format(NumberFormat::built_in(23)));
  EXPECT_FALSE(is_date_number_format(NumberFormat::built_in(44)));
  EXPECT_FALSE(is_date_number_format(NumberFormat::general()));
}

TEST(StylePoolTest, DefaultStyleIsIndexZero) {
  StylePool pool = new_style_pool();
  ASSERT_EQ(pool.size(), 1u);
  const Style& def = *pool.get(0);
  EXPECT_EQ(def.font.name, "Calibri");
  EXPECT_EQ(def.font.size, 11.0);
  EXPECT_EQ(def.alignment.vertical, VerticalAlignment::Bottom);
  EXPECT_TRUE(def.protection.locked);
  EXPECT_EQ(def.number_format.type, NumberFormat::Type::General);
  // A default-constructed Style equals the entry the pool starts with, so nothing is added.
  EXPECT_EQ(intern_style(pool, Style{}), 0u);
  EXPECT_EQ(pool.size(), 1u);
  EXPECT_EQ(pool.get(1), nullptr);
}

TEST(StylePoolTest, EqualStylesShareAnIndex) {
  StylePool pool;
  Style a;
  a.font.size = 11.5;
  a.fill = FillStyle::solid(Color::rgb(1, 2, 3));
  Style b = a;
  b.font.size = 12;
  const std::uint32_t ia = intern_style(pool, a);
  const std::uint32_t ib = intern_style(pool, b);
  // A new pool already holds the default style at index 0, so the first different style gets 1.
  EXPECT_EQ(ia, 1u);
  EXPECT_EQ(ib, 2u);
  EXPECT_EQ(intern_style(pool, a), ia);
  EXPECT_EQ(intern_style(pool, b), ib);
  // Fields that only a zero's sign tells apart: a float size of -0.0 equals
  // 0.0, a theme tint of -0.0 does not equal 0.0.
  Style z1, z2;
  z1.font.size = 0.0;
  z2.font.size = -0.0;
  EXPECT_EQ(intern_style(pool, z1), intern_style(pool, z2));
  Style t1, t2;
  t1.font.color = Color::theme(1, 0.0);
  t2.font.color = Color::theme(1, -0.0);
  EXPECT_NE(intern_style(pool, t1), intern_style(pool, t2));
  // The default, a, b, one entry for both zero sizes and two for the tints make six.
  EXPECT_EQ(pool.size(), 6u);
}

TEST(StylePoolTest, EqualityLooksAtEveryPart) {
  Style base;
  base.fill = FillStyle::gradient(GradientType::Linear, 90, {{0, Color::rgb(0, 0, 0)}, {1, Color::rgb(9, 9, 9)}});
  // Each copy differs from the base in one part, so a part left out of the comparison would make
  // that variant share an existing index.
  std::vector<Style> variants(12, base);
  variants[0].fill.stops.pop_back();  // a shorter stop list
  variants[1].fill.stops[1].position = 0.5;
  variants[2].font.scheme = "minor";
  variants[3].font.family = 2;
  variants[4].border.left = BorderEdge{BorderLineStyle::Thin, Color::automatic()};
  variants[5].border.diagonal_direction = DiagonalDirection::Both;
  variants[6].alignment.rotation = -90;
  variants[7].number_format = NumberFormat::built_in(14);
  // This is the code text of built-in format 14, used by the variant before it; the two still
  // count as different formats.
  variants[8].number_format = NumberFormat::custom("mm-dd-yy");
  variants[9].protection.hidden = true;
  variants[10].font.underline = UnderlineStyle::DoubleAccounting;
  variants[11].fill = FillStyle::patterned(PatternType::Gray125, Color::automatic(), Color::automatic());
  StylePool pool;
  EXPECT_EQ(intern_style(pool, base), 1u);
  for (std::size_t i = 0; i < variants.size(); ++i) {
    // Index 0 is the default and 1 is the base, so variant i must land on i + 2.
    EXPECT_EQ(intern_style(pool, variants[i]), i + 2) << i;
    EXPECT_FALSE(style_eq(variants[i], base)) << i;
  }
  // Fields outside a fill's kind do not count.
  Style solid1, solid2;
  solid1.fill = FillStyle::solid(Color::indexed(3));
  solid2.fill = solid1.fill;
  solid2.fill.angle = 45;
  EXPECT_EQ(intern_style(pool, solid1), intern_style(pool, solid2));
}

// A NaN in a float field once made a style unequal to itself, so each intern
// of it added another entry and the pool grew without bound. NaN now equals
// NaN (whatever its sign or payload bits) and hashes alike.
TEST(StylePoolTest, NanFieldsInternToOneIndex) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Style size, angle, position;
  size.font.size = nan;
  angle.fill = FillStyle::gradient(GradientType::Linear, nan, {{0, Color::rgb(0, 0, 0)}});
  position.fill = FillStyle::gradient(GradientType::Path, 0, {{nan, Color::rgb(0, 0, 0)}});
  StylePool pool;
  for (const Style* s : {&size, &angle, &position}) {
    const std::uint32_t first = intern_style(pool, *s);
    EXPECT_EQ(intern_style(pool, *s), first);
    EXPECT_TRUE(style_eq(*s, *s));
  }
  // The default plus one entry for each of the three NaN styles; the second interning of each
  // added nothing.
  EXPECT_EQ(pool.size(), 4u);
  Style other_nan = size;
  other_nan.font.size = -std::nan("7");
  EXPECT_EQ(intern_style(pool, other_nan), 1u);
  Style number = size;
  // Size 11 turns the copy back into the default style, so it must find index 0 and not the NaN
  // entry.
  number.font.size = 11;
  EXPECT_FALSE(style_eq(number, size));
  EXPECT_EQ(intern_style(pool, number), 0u);
  EXPECT_EQ(pool.size(), 4u);
}

TEST(StyleInputTest, FieldChecksAndTheirMessages) {
  EXPECT_EQ(named_input<PatternType>("gray125", "unknown fill pattern ").value(), PatternType::Gray125);
  // The message quotes the rejected name and escapes the quote mark and the line break in it, so
  // it stays on one line.
  EXPECT_EQ(named_input<PatternType>("Gray\"125\n", "unknown fill pattern ").error(),
            "unknown fill pattern \"Gray\\\"125\\n\"");
  EXPECT_EQ(byte_input(255, "indent").value(), 255);
  EXPECT_EQ(byte_input(256, "indent").error(), "indent must be between 0 and 255");
  // Rotation takes -90 to 90, and 255 as a single value outside that range; 254 and 256 are
  // refused.
  for (std::int64_t ok : {-90, 0, 90, 255}) EXPECT_EQ(rotation_input(ok).value(), ok);
  for (std::int64_t bad : {-91, 91, 254, 256}) EXPECT_FALSE(rotation_input(bad));
  for (double bad : {-1.0, std::nan(""), std::numeric_limits<double>::infinity()}) EXPECT_FALSE(font_size_input(bad));
}

TEST(StyleInputTest, WholeStylesAreCheckedLikeTheirFields) {
  Style style;
  style.border.left = BorderEdge{BorderLineStyle::None, Color::rgb(1, 2, 3)};  // a file may hold one
  style.border.top = BorderEdge{BorderLineStyle::Thick, Color::rgb(1, 2, 3)};
  StylePatch patch = style_patch_replacing(style).value();
  const Style applied = apply_style_patch(patch, Style());
  EXPECT_FALSE(applied.border.left.has_value());  // a "none" line is no edge
  EXPECT_EQ(applied.border.top->style, BorderLineStyle::Thick);

  Style bad_angle;
  bad_angle.fill = FillStyle::gradient(GradientType::Linear, std::nan(""), {});
  // A bad field is reported while the patch is made, so no patch exists to apply.
  EXPECT_EQ(style_patch_replacing(bad_angle).error(), "gradient angle must be a finite number");
  Style bad_size;
  bad_size.font.size = -3.0;
  EXPECT_EQ(style_patch_replacing(bad_size).error(), "font size must be a finite number, not negative");
}

TEST(StyleInputTest, PatchModes) {
  Style base;
  base.font.name = "Arial";
  base.font.size = 14.0;
  base.border.right = BorderEdge{BorderLineStyle::Thin, Color::rgb(0, 0, 0)};
  StylePatch patch;
  // Patch starts from the base style's font and changes only the named fields, so Arial stays and
  // bold is added.
  patch.font_mode = PartMode::Patch;
  patch.font_fields.bold = true;
  patch.border_mode = PartMode::PatchDefault;  // sides not named lose their edges
  // Edge 0 is the left one. The base has no left edge, so modifying it creates one that takes only
  // its colour from the patch.
  patch.edges[0].kind = EdgePatch::Kind::Modify;
  patch.edges[0].color = Color::rgb(0, 255, 0);
  Style out = apply_style_patch(patch, base);
  EXPECT_TRUE(out.font.bold);
  EXPECT_EQ(out.font.name, "Arial");
  EXPECT_FALSE(out.border.right.has_value());
  EXPECT_EQ(out.border.left->style, BorderLineStyle::Thin);  // a new edge starts thin
  EXPECT_EQ(out.border.left->color, Color::rgb(0, 255, 0));

  // PatchDefault starts from the default font instead: Arial 14 becomes Calibri 11, and the named
  // bold field still applies.
  patch.font_mode = PartMode::PatchDefault;
  out = apply_style_patch(patch, base);
  EXPECT_EQ(out.font.name, "Calibri");
  EXPECT_EQ(out.font.size, 11.0);
  EXPECT_TRUE(out.font.bold);
}

}  // namespace
}  // namespace tabvell::core
