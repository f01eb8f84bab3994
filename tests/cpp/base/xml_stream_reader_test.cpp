// The pull reader over a document in pieces must give exactly what it gives
// over the whole document - events, spans, attributes, namespace scope and
// the first fault with its offset - wherever the pieces are cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/xml/reader.h"
#include "base/xml/stream_reader.h"

namespace {

namespace xml = tabvell::xml;

template <class R>
std::string describe_event(const R& reader, const xml::Event& e) {
  std::string line = std::to_string(static_cast<int>(e.kind)) + " [" + std::to_string(e.begin) + "," +
                     std::to_string(e.end) + ") " + std::string(e.name) + " |" + std::string(e.content) + "| d" +
                     std::to_string(reader.depth());
  for (const xml::Attribute& a : reader.attributes()) {
    line += " " + std::string(a.qname) + "=" + std::string(a.raw_value) + "@" + std::to_string(a.offset) +
            (a.duplicate ? "!" : "");
  }
  if (e.kind == xml::EventKind::kStartElement || e.kind == xml::EventKind::kEmptyElement) {
    const auto ns = reader.element_namespace(e.name);
    line += " ns=" + std::string(ns.uri);
  }
  return line;
}

std::string describe_error(const xml::Error& e) { return "error " + e.message(); }

std::vector<std::string> whole_trace(std::string_view doc, xml::Options options) {
  xml::Reader reader(doc, options);
  std::vector<std::string> out;
  for (;;) {
    auto e = reader.next();
    if (!e) {
      out.push_back(describe_error(e.error()));
      return out;
    }
    out.push_back(describe_event(reader, *e));
    if (e->kind == xml::EventKind::kEndOfInput) return out;
  }
}

// The source hands out at most `grain` bytes per call.
std::vector<std::string> stream_trace(std::string_view doc, xml::Options options, std::size_t piece,
                                      std::size_t grain) {
  std::size_t at = 0;
  xml::StreamReader reader(
      [&](char* out, std::size_t size, std::size_t& got) {
        got = std::min({size, grain, doc.size() - at});
        std::copy_n(doc.data() + at, got, out);
        at += got;
        return true;
      },
      options, piece);
  std::vector<std::string> out;
  for (;;) {
    auto e = reader.next();
    if (!e) {
      out.push_back(describe_error(e.error()));
      return out;
    }
    // The namespace scope is asked of the inner reader.
    std::string line = describe_event(reader.reader(), *e);
    out.push_back(line);
    if (e->kind == xml::EventKind::kEndOfInput) return out;
  }
}

void expect_same_in_pieces(std::string_view doc, xml::Options options = {}) {
  const auto want = whole_trace(doc, options);
  for (std::size_t piece : {4, 5, 7, 13, 64, 4096}) {
    for (std::size_t grain : {1, 3, 1000}) {
      SCOPED_TRACE("piece " + std::to_string(piece) + " grain " + std::to_string(grain) + ": " +
                   std::string(doc.substr(0, 80)));
      EXPECT_EQ(stream_trace(doc, options, piece, grain), want);
    }
  }
}

TEST(XmlStreamReader, WellFormedDocumentsReadAlikeInPieces) {
  const char* docs[] = {
      "",
      "<a/>",
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<r xmlns=\"urn:x\" xmlns:p=\"urn:p&amp;q\">"
      "<p:c r=\"A1\" t='s' s=\"&#49;\"><v>12</v></p:c><c r=\"B1\"><is><t xml:space=\"preserve\"> a &lt; b "
      "&#x1F600; ]] &gt; </t></is></c></r>\n<!-- after -->\n",
      "<!DOCTYPE r [<!ENTITY e 'x>y'><!-- ]> --><?pi ?>]><r><![CDATA[a]]b<c>]]><?pi data?><!----></r>",
      ("<row r=\"1\" spans=\"1:3\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:A9\" si=\"0\">SUM(A2:A3)&amp;\"x\"</f>"
       "<v>3</v></c></row>"),
      "<a xmlns:p=\"urn:1\"><p:b xmlns:p=\"urn:2\"><p:c/></p:b><p:d/></a>",
  };
  for (const char* doc : docs) expect_same_in_pieces(doc);
  // A long text and a long attribute value outgrow the window.
  const std::string long_text = "<a b=\"" + std::string(10000, 'v') + "\">" + std::string(50000, 't') + "</a>";
  expect_same_in_pieces(long_text);
}

TEST(XmlStreamReader, FaultsAreTheSameInPieces) {
  const char* docs[] = {
      "<a><b></a>",          // mismatched end tag
      "<a>text",             // unclosed at the end
      "<a b=\"1",            // attribute value cut off
      "<a>&amp",             // reference cut off at the end
      "<a>x]]>y</a>",        // ']]>' in text
      "<a>&bogus;</a>",      // undefined entity
      "<a>&#0;</a>",         // invalid character reference
      "<a>ok\0<b/></a>",     // NUL byte (string literal cut at it below)
      "<!-- open",           // unterminated comment
      "<a><![CDATA[x",       // unterminated CDATA
      "<?xml version='1.0'?><?xml version='1.0'?><a/>",  // misplaced declaration
      "<a b='1' b='2'/>",    // duplicate attribute
      "<a><!x></a>",         // invalid markup
      "</a>",                // end tag with nothing open
      "\xFE\xFF<a/>",        // UTF-16 byte order mark
      "<a xmlns:p=\"\"/>",   // invalid namespace declaration
  };
  for (const char* doc : docs) expect_same_in_pieces(doc);
  const std::string with_nul("<a>ok\0<b/></a>", 14);
  expect_same_in_pieces(with_nul);
  // The lenient settings (used for legacy parts) behave alike as well.
  expect_same_in_pieces("<a b='1' b='2'><c></d>&zz;</a></x>", xml::Options::lenient());
}

TEST(XmlStreamReader, EveryCutOfADocumentFailsOrReadsAlike) {
  const std::string doc =
      "<?xml version=\"1.0\"?><worksheet xmlns=\"urn:s\" xmlns:r=\"urn:r\"><sheetData><row r=\"1\">"
      "<c r=\"A1\" t=\"inlineStr\"><is><t>x&amp;y</t></is></c><c r=\"B1\"><f>A1&lt;2</f><v>1</v></c></row>"
      "</sheetData><!-- c --><hyperlinks><hyperlink ref=\"A1\" r:id=\"rId1\"/></hyperlinks></worksheet>";
  for (std::size_t cut = 0; cut <= doc.size(); ++cut) {
    const std::string_view part(doc.data(), cut);
    SCOPED_TRACE(cut);
    EXPECT_EQ(stream_trace(part, {}, 4, 1), whole_trace(part, {}));
    EXPECT_EQ(stream_trace(part, {}, 16, 5), whole_trace(part, {}));
  }
}

TEST(XmlStreamReader, WindowStaysBoundedForALargeDocument) {
  // Many small rows: the window never needs more than a piece or two.
  std::string doc = "<sheetData>";
  for (int i = 0; i < 20000; ++i) doc += "<row r=\"" + std::to_string(i + 1) + "\"><c r=\"A1\"><v>1</v></c></row>";
  doc += "</sheetData>";
  std::size_t at = 0;
  xml::StreamReader reader(
      [&](char* out, std::size_t size, std::size_t& got) {
        got = std::min(size, doc.size() - at);
        std::copy_n(doc.data() + at, got, out);
        at += got;
        return true;
      },
      {}, 4096);
  std::size_t events = 0;
  for (;;) {
    auto e = reader.next();
    ASSERT_TRUE(e);
    if (e->kind == xml::EventKind::kEndOfInput) break;
    ++events;
  }
  EXPECT_EQ(events, 20000u * 7 + 2);
  EXPECT_LE(reader.window_capacity(), 2u * 4096);
}

// An event far longer than a piece (a huge attribute or text) must not be
// scanned once per piece it spans: the window grows by a part of itself each
// time, so the source is asked a few dozen times, not once per piece.
TEST(XmlStreamReader, ALongEventIsReadInFewRefills) {
  const std::string token(8u << 20, 'A');
  for (const std::string& doc : {"<a b=\"" + token + "\"/>", "<a>" + token + "</a>", "<!--" + token + "-->"}) {
    std::size_t at = 0, calls = 0;
    xml::StreamReader reader(
        [&](char* out, std::size_t size, std::size_t& got) {
          ++calls;
          got = std::min(size, doc.size() - at);
          std::copy_n(doc.data() + at, got, out);
          at += got;
          return true;
        },
        {}, 64);
    std::size_t longest = 0;
    for (;;) {
      auto e = reader.next();
      ASSERT_TRUE(e);
      longest = std::max(longest, e->end - e->begin);
      if (e->kind == xml::EventKind::kEndOfInput) break;
    }
    EXPECT_GE(longest, token.size());
    EXPECT_LT(calls, 100u);
    EXPECT_LT(reader.window_capacity(), 2 * doc.size());
  }
}

TEST(XmlStreamReader, ASourceFailureEndsTheRead) {
  int calls = 0;
  xml::StreamReader reader(
      [&](char* out, std::size_t size, std::size_t& got) {
        if (++calls > 1) return false;
        const std::string_view first = "<a><b>";
        got = std::min(size, first.size());
        std::copy_n(first.data(), got, out);
        return true;
      },
      {}, 6);
  for (std::string_view name : {"a", "b"}) {
    auto e = reader.next();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->name, name);
  }
  auto failed = reader.next();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, xml::ErrorKind::kInputFailure);
  auto again = reader.next();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, xml::ErrorKind::kInputFailure);
}

}  // namespace

// A caller may read plain markup itself and hand it back (unread, skip and
// the skipped tags): the reader then goes on exactly as if it had delivered
// those events - the same later events, offsets, depth and scope, and the
// same end-tag checks.
TEST(XmlStreamReader, MarkupReadByTheCallerIsPassedOverAsIfDelivered) {
  const std::string doc = R"(<a xmlns:p="u"><b x="1"><c/>text<c>t</c></b><b y="2"><p:d/></b></a>)";
  const auto whole = whole_trace(doc, {});
  std::size_t at = 0;
  xml::StreamReader reader(
      [&](char* out, std::size_t size, std::size_t& got) {
        got = std::min(size, doc.size() - at);
        std::copy_n(doc.data() + at, got, out);
        at += got;
        return true;
      },
      {}, 4096);
  ASSERT_TRUE(reader.advance());  // <a>
  ASSERT_EQ(reader.unread().substr(0, 2), "<b");
  EXPECT_FALSE(reader.skip_end_tag(4, "b"));  // nothing named b is open
  ASSERT_TRUE(reader.skip_start_tag(std::string_view(R"(<b x="1">)").size(), "b"));
  EXPECT_EQ(reader.depth(), 2u);
  reader.skip(std::string_view("<c/>text<c>t</c>").size());
  EXPECT_FALSE(reader.skip_end_tag(4, "a"));  // b is the innermost element
  ASSERT_TRUE(reader.skip_end_tag(4, "b"));
  EXPECT_EQ(reader.depth(), 1u);
  // The rest reads as in the whole document: <b y="2">, <p:d/> in scope, </b>, </a>, the end.
  std::vector<std::string> rest;
  while (reader.advance()) {
    rest.push_back(describe_event(reader.reader(), reader.event()));
    if (reader.event().kind == xml::EventKind::kEndOfInput) break;
  }
  EXPECT_EQ(rest, std::vector<std::string>(whole.end() - 5, whole.end()));

  // A start tag past the depth limit is refused and nothing changes.
  xml::Options shallow;
  shallow.max_depth = 1;
  xml::Reader limited("<a><b></b></a>", shallow);
  ASSERT_TRUE(limited.advance());
  EXPECT_FALSE(limited.skip_start_tag(3, "b"));
  EXPECT_EQ(limited.depth(), 1u);
  EXPECT_FALSE(limited.advance());
  EXPECT_EQ(limited.error().kind, xml::ErrorKind::kTooDeep);
}
