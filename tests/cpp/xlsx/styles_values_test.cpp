// The attribute-value rules and the error texts shared by every XLSX part.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "ooxml/attribute_values.h"
#include "xlsx/xlsx_error.h"

namespace tabvell::xlsx {

using ooxml::decode_xstring_escapes;
using ooxml::parse_bool_attr;
using ooxml::parse_double_attr;
using ooxml::parse_hex_u16_attr;
using ooxml::parse_i16_attr;
using ooxml::parse_u32_attr;
using ooxml::parse_u64_attr;
using ooxml::parse_u8_attr;
using ooxml::parse_xsd_bool;
using ooxml::xsd_bool_or;
namespace {

// The whole text must be a number: surrounding spaces, decimals and a sign without digits are
// refused, while a leading plus and leading zeros are accepted. A value one past the type's range
// gives nothing instead of wrapping or stopping at the limit.
TEST(AttributeValuesTest, Integers) {
  EXPECT_EQ(parse_u64_attr("+5"), 5u);
  EXPECT_EQ(parse_u32_attr("007"), 7u);
  EXPECT_EQ(parse_u64_attr("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(parse_u64_attr("18446744073709551616"), std::nullopt);
  EXPECT_EQ(parse_u32_attr("4294967296"), std::nullopt);
  for (const char* bad : {"-5", " 5", "5 ", "5.0", "", "+", "-", "0x1"}) {
    EXPECT_EQ(parse_u64_attr(bad), std::nullopt) << bad;
    EXPECT_EQ(parse_u32_attr(bad), std::nullopt) << bad;
  }
  // The limits are tested from both sides, because a plain narrowing cast would turn 256 into 0
  // and 32768 into -32768.
  EXPECT_EQ(parse_u8_attr("255"), 255);
  EXPECT_EQ(parse_u8_attr("256"), std::nullopt);
  EXPECT_EQ(parse_i16_attr("-45"), -45);
  EXPECT_EQ(parse_i16_attr("32768"), std::nullopt);
  EXPECT_EQ(parse_i16_attr("-32768"), -32768);
  EXPECT_EQ(parse_hex_u16_attr("FFFF"), 0xFFFF);
  EXPECT_EQ(parse_hex_u16_attr("ffff"), 0xFFFF);
  EXPECT_EQ(parse_hex_u16_attr("+1"), 1);
  // The limit is on the value, not on the number of digits: "0FFFF" has five digits and fits,
  // while "10000" is 65536 and does not.
  EXPECT_EQ(parse_hex_u16_attr("0FFFF"), 0xFFFF);
  for (const char* bad : {"10000", "", "G1", "+"}) EXPECT_EQ(parse_hex_u16_attr(bad), std::nullopt) << bad;
}

// "1e400" is well formed but too large for a double, so it is refused along with the spelled-out
// infinities and NaN. Trailing text such as "1pt" is not cut off; it makes the whole value
// unreadable.
TEST(AttributeValuesTest, DoublesAreFiniteOnly) {
  EXPECT_EQ(parse_double_attr("10.5"), 10.5);
  EXPECT_EQ(parse_double_attr("-0.25"), -0.25);
  EXPECT_EQ(parse_double_attr("1e1"), 10.0);
  EXPECT_EQ(parse_double_attr(".5"), 0.5);
  for (const char* bad : {"inf", "-INF", "NaN", "infinity", "1e400", "", " 1", "1pt", "0x10"}) {
    EXPECT_EQ(parse_double_attr(bad), std::nullopt) << bad;
  }
}

// Two rules that are not interchangeable. The xsd form knows four exact spellings and reports
// anything else as no value, so the caller's default can apply. parse_bool_attr accepts "true" in
// any case and reads everything else, "yes" included, as false.
TEST(AttributeValuesTest, Booleans) {
  EXPECT_EQ(parse_xsd_bool("1"), true);
  EXPECT_EQ(parse_xsd_bool("true"), true);
  EXPECT_EQ(parse_xsd_bool("0"), false);
  EXPECT_EQ(parse_xsd_bool("false"), false);
  for (const char* other : {"TRUE", "yes", "", " 1", "2"}) EXPECT_EQ(parse_xsd_bool(other), std::nullopt) << other;
  EXPECT_TRUE(xsd_bool_or("junk", true));
  EXPECT_FALSE(xsd_bool_or("junk", false));
  for (const char* t : {"1", "true", "TRUE", "tRuE"}) EXPECT_TRUE(parse_bool_attr(t)) << t;
  for (const char* f : {"0", "false", "yes", "", " true"}) EXPECT_FALSE(parse_bool_attr(f)) << f;
}

// An escape is `_x`, four hex digits and `_`, and decoded text is not scanned again:
// `_x005F_x0041_` becomes an underscore followed by the plain text `x0041_`. Surrogate codes stay
// as written, but their closing underscore may open the next escape, so `_xD800_x0041_` gives
// `_xD800A`.
TEST(AttributeValuesTest, XstringEscapes) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a_x0042_c", "aBc"},
      {"_x000d__x000D_", "\r\r"},
      {"_x005F_x0041_", "_x0041_"},
      {"__x0041_", "_A"},
      {"my_xylophone _x41_ _x00410_ _X0041_", "my_xylophone _x41_ _x00410_ _X0041_"},
      {"end_x", "end_x"},
      {"end_x004", "end_x004"},
      {"_xD83D_xDE00_", "_xD83D_xDE00_"},
      {"_xD800_x0041_", "_xD800A"},
      {"_x20AC_", "\xE2\x82\xAC"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_xstring_escapes(c.in), c.out) << c.in;
  // Kept out of the table because a C string ends at its first zero byte, so the expected
  // one-character result could not be written there.
  EXPECT_EQ(decode_xstring_escapes("_x0000_"), std::string(1, '\0'));
}

TEST(XlsxErrorTest, DisplayTexts) {
  EXPECT_EQ(XlsxError::Io("disk full").display(), "IO error: disk full");
  EXPECT_EQ(XlsxError::Zip("bad entry").display(), "ZIP error: bad entry");
  EXPECT_EQ(XlsxError::Xml(xml::Error{xml::ErrorKind::kMismatchedEndTag, 12}).display(),
            "XML error: mismatched end tag at offset 12");
  EXPECT_EQ(XlsxError::InvalidFormat("Bad table ref: X").display(), "Invalid XLSX format: Bad table ref: X");
  EXPECT_EQ(XlsxError::MissingPart("xl/workbook.xml").display(), "Missing required part: xl/workbook.xml");
  EXPECT_EQ(XlsxError::Encrypted("workbook is encrypted but no password was supplied").display(),
            "Encrypted XLSX file: workbook is encrypted but no password was supplied");
  EXPECT_EQ(XlsxError::IncorrectPassword().display(), "Incorrect password for encrypted XLSX file");
  EXPECT_EQ(XlsxError::UnsupportedEncryption("RC2").display(), "Unsupported XLSX encryption: RC2");
  EXPECT_EQ(XlsxError::IntegrityCheckFailed().display(),
            "Encrypted XLSX file failed integrity check (HMAC mismatch)");
  // The expected text is built from the core error's own display, so rewording that error does not
  // break this check.
  EXPECT_EQ(XlsxError::Core(core::CoreError::InvalidName("x")).display(),
            "Core error: " + core::CoreError::InvalidName("x").display());
}

}  // namespace
}  // namespace tabvell::xlsx
