#include "base/xml/writer.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/utf.h"

namespace {

using tabvell::xml::DeclarationEnd;
using tabvell::xml::Escape;
using tabvell::xml::Writer;
using tabvell::xml::WriterOptions;

TEST(XmlWriter, BuildsADocument) {
  Writer w;
  w.declaration();
  w.start_element("worksheet");
  w.attribute("xmlns", "http://example.com/main");
  w.attribute("xmlns:r", "http://example.com/r");
  w.start_element("row");
  w.attribute_uint("r", 1);
  w.attribute_double("ht", 15.75);
  w.attribute_int("off", -3);
  w.empty_element("c");
  w.attribute("r", "A1");
  w.start_element("c");
  w.start_element("v");
  w.text_double(0.1);
  w.end_element("v");
  w.end_element("c");
  w.start_element("t");  // content-bearing element with no content
  w.end_element("t");
  w.empty_element("e");  // no attributes
  w.raw("<x:kept a='1'>&amp;</x:kept>");
  w.end_element("row");
  w.end_element("worksheet");
  EXPECT_EQ(w.take(),
            R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
            R"(<worksheet xmlns="http://example.com/main" xmlns:r="http://example.com/r">)"
            R"(<row r="1" ht="15.75" off="-3"><c r="A1"/><c><v>0.1</v></c><t></t><e/>)"
            R"(<x:kept a='1'>&amp;</x:kept></row></worksheet>)");
  // The buffer is left empty and reusable.
  w.empty_element("a");
  EXPECT_EQ(w.take(), "<a/>");
}

TEST(XmlWriter, DeclarationLineEnds) {
  const std::string decl = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
  for (auto [end, tail] : {std::pair{DeclarationEnd::kNone, ""}, std::pair{DeclarationEnd::kLf, "\n"},
                           std::pair{DeclarationEnd::kCrLf, "\r\n"}}) {
    Writer w;
    w.declaration(end);
    w.empty_element("r");
    EXPECT_EQ(w.take(), decl + tail + "<r/>");
  }
  Writer w;
  w.declaration(DeclarationEnd::kCrLf);
  EXPECT_EQ(w.buffer().size(), 57u);
}

TEST(XmlWriter, EscapingSets) {
  const std::string in = "a&b<c>d\"e'f\tg\nh\ri";
  struct Case {
    Escape how;
    const char* out;
  };
  const std::vector<Case> cases = {
      {tabvell::xml::kTextEscape, "a&amp;b&lt;c&gt;d\"e'f\tg\nh\ri"},
      {Escape::kQuote, "a&amp;b&lt;c&gt;d&quot;e'f\tg\nh\ri"},
      {tabvell::xml::kFiveEntities, "a&amp;b&lt;c&gt;d&quot;e&apos;f\tg\nh\ri"},
      {tabvell::xml::kAttributeEscape, "a&amp;b&lt;c&gt;d&quot;e'f&#9;g&#10;h&#13;i"},
  };
  for (const auto& c : cases) EXPECT_EQ(tabvell::xml::escape(in, c.how), c.out);

  // Text kept by a writer's own sets, and the quote always escaped in
  // attribute values.
  Writer w(WriterOptions{tabvell::xml::kFiveEntities, tabvell::xml::kFiveEntities});
  w.start_element("t");
  w.attribute("v", "'\"");
  w.attribute("m", "<\"", Escape::kMarkup);
  w.attribute_raw("raw", "&amp;");
  w.text("'&");
  w.text("'&", Escape::kMarkup);
  w.end_element("t");
  EXPECT_EQ(w.take(), R"(<t v="&apos;&quot;" m="&lt;&quot;" raw="&amp;">&apos;&amp;'&amp;</t>)");
}

TEST(XmlWriter, DropInvalidCharacters) {
  // In every set without kXString: C0 controls but tab/LF/CR, U+FFFE and
  // U+FFFF vanish; ill-formed UTF-8 becomes U+FFFD; everything else, U+0085
  // and astral characters included, is kept as it stands.
  const std::string in = std::string("a\x00" "b\x01\x1F\x7F\t\n\r", 9) +
                         "\xEF\xBF\xBE\xEF\xBF\xBF\xC2\x85\xF0\x9F\x98\x80\xFF<";
  EXPECT_EQ(tabvell::xml::escape(in, tabvell::xml::kTextEscape),
            "ab\x7F\t\n\r\xC2\x85\xF0\x9F\x98\x80\xEF\xBF\xBD&lt;");
  for (const Escape how : {Escape::kMarkup, Escape::kQuote, tabvell::xml::kFiveEntities,
                           tabvell::xml::kAttributeEscape}) {
    EXPECT_EQ(tabvell::xml::escape(std::string("\x01\xFF\x00", 3), how), "\xEF\xBF\xBD");
    // Text XML holds, of any script, comes out byte for byte.
    const std::string held = "caf\xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 \xC2\x85 \x7F";
    EXPECT_EQ(tabvell::xml::escape(held, how), held);
  }
}

TEST(XmlWriter, EscapedStringForms) {
  // Characters XML cannot hold become _xHHHH_ (ill-formed UTF-8 still
  // U+FFFD); a literal escape keeps its "_" as _x005F_, other underscores
  // stay; a carriage return in text is a character reference.
  struct Case {
    std::string in;
    Escape how;
    std::string out;
  };
  const std::vector<Case> cases = {
      {std::string("a\x00" "b\x01\x1F\t\n", 7), tabvell::xml::kXStringText, "a_x0000_b_x0001__x001F_\t\n"},
      {"\xEF\xBF\xBE|\xEF\xBF\xBF|\xC3\xA9|\xFF", tabvell::xml::kXStringText,
       "_xFFFE_|_xFFFF_|\xC3\xA9|\xEF\xBF\xBD"},
      {"_x0041_ _x004_ _X0041_ __x12aF_ _", tabvell::xml::kXStringText, "_x005F_x0041_ _x004_ _X0041_ __x005F_x12aF_ _"},
      {"a\rb\r\nc", tabvell::xml::kXStringText, "a&#13;b&#13;\nc"},
      {"'\"\t\r\n\x02_x0020_", tabvell::xml::kXStringAttribute, "&apos;&quot;&#9;&#13;&#10;_x0002__x005F_x0020_"},
      // Without protection the literal escape is kept as it stands.
      {"\x02_x0020_", tabvell::xml::kTextEscape | Escape::kXString, "_x0002__x0020_"},
      // kXString writes what every other set drops.
      {"\x02", Escape::kXString, "_x0002_"},
  };
  for (const auto& c : cases) EXPECT_EQ(tabvell::xml::escape(c.in, c.how), c.out) << testing::PrintToString(c.in);
}

// Parses a document with expat, collecting the value of every attribute "v"
// and all character data.
struct Parsed {
  bool ok = false;
  std::vector<std::string> values;
  std::string text;
};

Parsed parse_with_expat(const std::string& doc) {
  Parsed p;
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, &p);
  XML_SetStartElementHandler(parser, [](void* data, const XML_Char*, const XML_Char** attrs) {
    for (int i = 0; attrs[i]; i += 2) static_cast<Parsed*>(data)->values.emplace_back(attrs[i + 1]);
  });
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* s, int len) {
    static_cast<Parsed*>(data)->text.append(s, static_cast<std::size_t>(len));
  });
  p.ok = XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return p;
}

TEST(XmlWriter, ArbitraryTextSurvivesAnXmlParser) {
  // Random texts over bytes that matter (markup, quotes, breaks, controls,
  // ill-formed and well-formed UTF-8), written by the plain sets; expat must
  // read back exactly the text minus what XML cannot hold, in attributes
  // (breaks included) and in element text.
  std::mt19937 rng(99);
  const std::vector<std::string> pieces = {
      "a", " ", "&", "<", ">", "\"", "'", "\t", "\n", "\r", "\r\n", std::string(1, '\0'), "\x01",
      "\x1F", "\xC3\xA9", "\xEF\xBF\xBE", "\xEF\xBF\xBF", "\xF0\x9F\x98\x80", "\xFF", "\xE2\x82",
      "]]>", "&amp;", "\xC2\x85"};
  for (int round = 0; round < 300; ++round) {
    std::string raw;
    const int n = static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) raw += pieces[rng() % pieces.size()];

    std::string expected;
    for (auto it = tabvell::CodePoints(raw).begin(); it != tabvell::CodePoints(raw).end(); ++it) {
      char32_t c = *it;
      bool xml_char = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF);
      if (xml_char) tabvell::append_utf8(expected, c);
    }

    Writer w(WriterOptions{tabvell::xml::kTextEscape, tabvell::xml::kAttributeEscape});
    w.declaration(DeclarationEnd::kLf);
    w.start_element("r");
    w.attribute("v", raw);
    w.text(raw);
    w.end_element("r");
    Parsed p = parse_with_expat(w.take());
    ASSERT_TRUE(p.ok) << testing::PrintToString(raw);
    ASSERT_EQ(p.values.size(), 1u);
    EXPECT_EQ(p.values[0], expected) << testing::PrintToString(raw);
    // Element text: a reader turns CR LF and lone CR into LF.
    std::string text_expected;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (expected[i] == '\r') {
        text_expected.push_back('\n');
        if (i + 1 < expected.size() && expected[i + 1] == '\n') ++i;
      } else {
        text_expected.push_back(expected[i]);
      }
    }
    EXPECT_EQ(p.text, text_expected) << testing::PrintToString(raw);
  }
}

}  // namespace
