/*
 * Pins down the pull reader's behaviour with literal documents and the exact events, spans, values
 * and error offsets they must give. The table tests go through read_all(), which turns a whole
 * document into short strings, while error_of() and err() reduce the outcome to one comparable
 * line. Tests of spans, attributes and namespaces drive a Reader by hand, because its queries
 * answer for the event last returned. Options are strict unless a case relaxes them. Offsets count
 * bytes from the start of the input, byte order mark included, so editing a literal shifts the
 * numbers expected for it.
 */
#include "base/xml/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace xml = tabvell::xml;
using xml::ErrorKind;
using xml::EventKind;

// These short names appear in the expected strings of the tables, so changing one means changing
// those too. The switch has no default, which lets a compiler warn when an enumerator is added but
// not listed.
const char* kind_name(EventKind k) {
  switch (k) {
    case EventKind::kDeclaration: return "Decl";
    case EventKind::kStartElement: return "Start";
    case EventKind::kEmptyElement: return "Empty";
    case EventKind::kEndElement: return "End";
    case EventKind::kText: return "Text";
    case EventKind::kCData: return "CData";
    case EventKind::kComment: return "Comment";
    case EventKind::kProcessingInstruction: return "PI";
    case EventKind::kDoctype: return "Doctype";
    case EventKind::kEndOfInput: return "EOF";
  }
  return "?";
}

// Reads the whole document; each event as "Kind(name|content)", an error as
// "error <kind description> @offset".
std::vector<std::string> read_all(std::string_view doc, xml::Options opt = {}) {
  std::vector<std::string> out;
  xml::Reader reader(doc, opt);
  // If each event but the last takes at least one byte, a document of n bytes needs at most n + 1
  // calls. The loop allows n + 2, then reports "no end", so a reader that stops advancing fails a
  // test instead of hanging it.
  for (std::size_t guard = 0; guard <= doc.size() + 1; ++guard) {
    auto ev = reader.next();
    if (!ev) {
      out.push_back("error " + std::string(xml::describe(ev.error().kind)) + " @" +
                    std::to_string(ev.error().offset));
      return out;
    }
    std::string s = kind_name(ev->kind);
    // The bar appears only with content, which keeps the two fields apart: "Empty(b)" has just a
    // name, "Text(|x)" just content, and "Decl(xml| version=\"1.0\")" both. Attributes are not
    // shown.
    if (!ev->name.empty() || !ev->content.empty()) {
      s += '(';
      s += ev->name;
      if (!ev->content.empty()) {
        s += '|';
        s += ev->content;
      }
      s += ')';
    }
    out.push_back(s);
    if (ev->kind == EventKind::kEndOfInput) return out;
  }
  out.push_back("no end");
  return out;
}

std::string error_of(std::string_view doc, xml::Options opt = {}) {
  const auto events = read_all(doc, opt);
  // read_all() returns at least one entry on each path, so back() is valid. rfind() with position
  // 0 can match only at the start, which makes it a prefix test.
  return events.back().rfind("error", 0) == 0 ? events.back() : "no error";
}

// Must build exactly the string that read_all() builds for an error; change the two together.
std::string err(ErrorKind kind, std::size_t offset) {
  return "error " + std::string(xml::describe(kind)) + " @" + std::to_string(offset);
}

TEST(XmlReader, EventsCarryKindNamesContentAndExactSpans) {
  // The doctype contains "]>" twice before its real end, once in a quoted entity value and once in
  // a comment. A reader that stopped at the first "]>" would give the wrong span here.
  const std::string doc =
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY e \"]>\"> <!-- ]> -->]>"
      "<r:a xmlns:r=\"u\">t&amp;x<b/><![CDATA[<c>]]><!--k--><?p d  ?></r:a >";
  struct Want {
    EventKind kind;
    std::string_view span, name, content;
  };
  // White space is treated differently by kind. The declaration and the doctype keep the space
  // after their opening word, the processing instruction loses the space after its target but
  // keeps the trailing ones, and the end tag's name excludes the space before ">".
  const Want want[] = {
      {EventKind::kDeclaration, "<?xml version=\"1.0\"?>", "xml", " version=\"1.0\""},
      {EventKind::kText, "\n", "", "\n"},
      {EventKind::kDoctype, "<!DOCTYPE r [<!ENTITY e \"]>\"> <!-- ]> -->]>", "",
       " r [<!ENTITY e \"]>\"> <!-- ]> -->]"},
      {EventKind::kStartElement, "<r:a xmlns:r=\"u\">", "r:a", ""},
      {EventKind::kText, "t&amp;x", "", "t&amp;x"},
      {EventKind::kEmptyElement, "<b/>", "b", ""},
      {EventKind::kCData, "<![CDATA[<c>]]>", "", "<c>"},
      {EventKind::kComment, "<!--k-->", "", "k"},
      {EventKind::kProcessingInstruction, "<?p d  ?>", "p", "d  "},
      {EventKind::kEndElement, "</r:a >", "r:a", ""},
      {EventKind::kEndOfInput, "", "", ""},
  };
  xml::Reader reader(doc);
  for (const Want& w : want) {
    auto ev = reader.next();
    ASSERT_TRUE(ev) << ev.error().message();
    EXPECT_EQ(kind_name(ev->kind), std::string(kind_name(w.kind)));
    // The span covers the markup as written, delimiters included, whereas name and content are
    // only the parts inside.
    EXPECT_EQ(doc.substr(ev->begin, ev->end - ev->begin), w.span);
    EXPECT_EQ(ev->name, w.name);
    EXPECT_EQ(ev->content, w.content);
    EXPECT_EQ(reader.offset(), ev->end);
    // The declaration's pseudo-attributes can be looked up in the same way as those of an element.
    if (ev->kind == EventKind::kDeclaration) {
      ASSERT_NE(reader.find_attribute("version"), nullptr);
      EXPECT_EQ(reader.find_attribute("version")->raw_value, "1.0");
    }
  }
  // The end is sticky.
  auto again = reader.next();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->kind, EventKind::kEndOfInput);
  EXPECT_EQ(again->begin, doc.size());
}

TEST(XmlReader, NamesSplitAtTheFirstColon) {
  EXPECT_EQ(xml::prefix_of("a:b:c"), "a");
  EXPECT_EQ(xml::local_name_of("a:b:c"), "b:c");
  EXPECT_EQ(xml::prefix_of("row"), "");
  EXPECT_EQ(xml::local_name_of("row"), "row");
}

TEST(XmlReader, AttributesGiveRawAndUnescapedValuesInOrder) {
  const std::string doc =
      "<c r=\"A1\" t='it&apos;s' v = \"1 &lt; 2&#x20AC;\" w=\"a\tb\r\nc\nd&#10;e&#9;\" r:id=\"rId1\"/>";
  xml::Reader reader(doc);
  auto ev = reader.next();
  ASSERT_TRUE(ev);
  ASSERT_EQ(ev->kind, EventKind::kEmptyElement);
  const auto attrs = reader.attributes();
  ASSERT_EQ(attrs.size(), 5u);
  struct Want {
    std::string_view qname, raw, value, prefix, local;
  };
  const Want want[] = {
      {"r", "A1", "A1", "", "r"},
      {"t", "it&apos;s", "it's", "", "t"},
      {"v", "1 &lt; 2&#x20AC;", "1 < 2\xE2\x82\xAC", "", "v"},
      // Literal white space becomes one space each (CR LF counts once);
      // characters written as references are kept.
      {"w", "a\tb\r\nc\nd&#10;e&#9;", "a b c d\ne\t", "", "w"},
      {"r:id", "rId1", "rId1", "r", "id"},
  };
  std::string scratch;
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(attrs[i].qname, want[i].qname);
    EXPECT_EQ(attrs[i].raw_value, want[i].raw);
    EXPECT_EQ(attrs[i].prefix(), want[i].prefix);
    EXPECT_EQ(attrs[i].local_name(), want[i].local);
    // The offset is that of the name's first byte in the document, not its position within the
    // tag.
    EXPECT_EQ(doc.substr(attrs[i].offset, attrs[i].qname.size()), want[i].qname);
    auto v = attrs[i].value(scratch);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->text, want[i].value);
    EXPECT_FALSE(attrs[i].duplicate);
  }
  ASSERT_NE(reader.find_attribute("r:id"), nullptr);
  EXPECT_EQ(reader.find_attribute("r:id")->raw_value, "rId1");
  // Lookup goes by the full qualified name, so the local part alone does not find "r:id".
  EXPECT_EQ(reader.find_attribute("id"), nullptr);
  // Without anything to replace, the value is the input itself: no copy.
  auto plain = attrs[0].value(scratch);
  // Compares addresses, not characters. The text points into the document in this case, so the
  // document must outlive it.
  EXPECT_EQ(plain->text.data(), attrs[0].raw_value.data());
}

TEST(XmlReader, UnescapeTable) {
  struct Case {
    std::string_view raw;
    bool attribute;
    std::string_view want;  // empty with an error kind set means failure
    bool unknown = false;
    ErrorKind error = ErrorKind::kNulByte;
    std::size_t offset = 0;
    // The loop branches on this flag alone. The error kind and offset are read only when it is
    // set, so the defaults in the other rows mean nothing.
    bool fails = false;
  };
  // An unknown but well-formed entity such as &nbsp; is kept and flagged, not refused; whether
  // that is an error is decided by the reader's options. The numeric rows probe the edges of the
  // legal range: zero, a control character, a surrogate, a noncharacter, and 0x110000, one past
  // the last code point. The twenty nines exceed 64 bits, so the value must not wrap round to
  // something valid.
  const Case cases[] = {
      {"plain", false, "plain"},
      {"&lt;&gt;&amp;&apos;&quot;", false, "<>&'\""},
      {"&#65;&#x42;&#x00e9;&#8364;&#x1F600;", false, "AB\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\r\nb\rc\n", false, "a\nb\nc\n"},
      {"a\r\nb\rc\nd\te", true, "a b c d e"},
      {"x&nbsp;y&copy;", false, "x&nbsp;y&copy;", true},
      {"a&b", false, "", false, ErrorKind::kMalformedReference, 1, true},
      {"a&;", false, "", false, ErrorKind::kMalformedReference, 1, true},
      {"&#;", false, "", false, ErrorKind::kMalformedReference, 0, true},
      {"&#x;", false, "", false, ErrorKind::kMalformedReference, 0, true},
      {"&#12a;", false, "", false, ErrorKind::kMalformedReference, 0, true},
      {"&#0;", false, "", false, ErrorKind::kInvalidCharacterReference, 0, true},
      {"ok&#1;", false, "", false, ErrorKind::kInvalidCharacterReference, 2, true},
      {"&#xD800;", false, "", false, ErrorKind::kInvalidCharacterReference, 0, true},
      {"&#xFFFE;", false, "", false, ErrorKind::kInvalidCharacterReference, 0, true},
      {"&#x110000;", false, "", false, ErrorKind::kInvalidCharacterReference, 0, true},
      {"&#99999999999999999999;", false, "", false, ErrorKind::kInvalidCharacterReference, 0, true},
  };
  for (const Case& c : cases) {
    std::string scratch;
    // The 100 stands for the document offset of the raw text, and errors must add it: "ok&#1;" has
    // its reference at 2 and must report 102.
    auto r = c.attribute ? xml::unescape_attribute(c.raw, scratch, 100)
                         : xml::unescape_text(c.raw, scratch, 100);
    if (c.fails) {
      ASSERT_FALSE(r) << c.raw;
      EXPECT_EQ(r.error().kind, c.error) << c.raw;
      EXPECT_EQ(r.error().offset, 100 + c.offset) << c.raw;
    } else {
      ASSERT_TRUE(r) << c.raw;
      EXPECT_EQ(r->text, c.want) << c.raw;
      EXPECT_EQ(r->unknown_entity, c.unknown) << c.raw;
    }
  }
  std::string scratch;
  // CR LF and the lone CR each become one line feed, while the reference stays as written, which
  // is what CDATA content requires.
  EXPECT_EQ(xml::normalize_line_ends("a\r\n\rb&amp;", scratch), "a\n\nb&amp;");
}

TEST(XmlReader, NamespacesResolveThroughTheScopeStack) {
  const std::string doc =
      "<a xmlns=\"urn:d\" xmlns:p=\"urn:p&amp;1\">"
      "<p:b p:x=\"1\" y=\"2\" xmlns:p=\"urn:p2\"/>"
      "<c xmlns=\"\"><q:d/></c>"
      "<p:e/>"
      "</a>";
  xml::Reader reader(doc);
  auto next = [&] {
    auto ev = reader.next();
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and would not
    // compile in a lambda that returns an event.
    EXPECT_TRUE(ev) << ev.error().message();
    return *ev;
  };
  // Keeps two cases apart that both lack a URI: "none" is a name in no namespace, "unbound" a
  // prefix that nothing declares.
  auto uri = [](xml::Namespace ns) {
    switch (ns.status) {
      case xml::NamespaceStatus::kNone: return std::string("none");
      case xml::NamespaceStatus::kUnbound: return std::string("unbound");
      case xml::NamespaceStatus::kBound: return std::string(ns.uri);
    }
    return std::string();
  };

  auto a = next();  // <a>
  EXPECT_EQ(uri(reader.element_namespace(a.name)), "urn:d");
  ASSERT_EQ(reader.declared_namespaces().size(), 2u);
  // Declarations are listed in document order, so index 1 is p.
  EXPECT_EQ(reader.declared_namespaces()[1].uri, "urn:p&1");  // unescaped
  EXPECT_EQ(reader.depth(), 1u);

  auto b = next();  // <p:b/> rebinds p for itself only
  EXPECT_EQ(b.kind, EventKind::kEmptyElement);
  // xmlns:p stands after p:x in this tag and still governs both the element's name and that
  // attribute, so names can be resolved only once the whole tag is read.
  EXPECT_EQ(uri(reader.element_namespace(b.name)), "urn:p2");
  EXPECT_EQ(uri(reader.attribute_namespace("p:x")), "urn:p2");
  EXPECT_EQ(uri(reader.attribute_namespace("y")), "none");  // no default for attributes
  EXPECT_EQ(reader.declared_namespaces().size(), 1u);
  // The default namespace, the outer p and the inner p: a shadowed binding stays on the stack, and
  // lookup must prefer the latest.
  EXPECT_EQ(reader.namespace_bindings().size(), 3u);

  auto c = next();  // <c xmlns=""> undeclares the default
  EXPECT_EQ(uri(reader.element_namespace(c.name)), "none");
  EXPECT_EQ(uri(reader.resolve_prefix("p")), "urn:p&1");  // the empty element's binding is gone
  auto d = next();
  // An undeclared prefix does not stop the reader; it returns the element and leaves the judgement
  // to the caller.
  EXPECT_EQ(uri(reader.element_namespace(d.name)), "unbound");
  auto c_end = next();
  EXPECT_EQ(c_end.kind, EventKind::kEndElement);
  EXPECT_EQ(uri(reader.element_namespace(c_end.name)), "none");  // still c's scope
  // The end event still counts its own element, so a and c give 2. Depth and bindings are dropped
  // by the following call, which is what lets an end tag's name be resolved in its own scope.
  EXPECT_EQ(reader.depth(), 2u);

  auto e = next();
  EXPECT_EQ(uri(reader.element_namespace(e.name)), "urn:p&1");
  // The xml prefix is bound without any declaration.
  EXPECT_EQ(uri(reader.resolve_prefix("xml")), "http://www.w3.org/XML/1998/namespace");
  auto a_end = next();
  EXPECT_EQ(uri(reader.element_namespace(a_end.name)), "urn:d");
  next();  // end of input
  EXPECT_EQ(reader.depth(), 0u);
  EXPECT_TRUE(reader.namespace_bindings().empty());
}

// Each lenient setting turns one strict error into a documented event.
TEST(XmlReader, LenientModes) {
  struct Case {
    std::string_view doc;
    std::string strict_error;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*relax)(xml::Options&);
    std::vector<std::string> lenient_events;
  };
  // Each strict offset marks the start of the faulty construct: 15 is the second x, 7 the inner
  // "--". An unclosed element is noticed only at the end of input, so its offset is the document's
  // length, 6. In lenient mode no end events are made up for elements left open, and an end tag
  // with the wrong name closes the innermost one but reports the name as written.
  const Case cases[] = {
      {"<a><b></a></b>", err(ErrorKind::kMismatchedEndTag, 6),
       [](xml::Options& o) { o.check_end_names = false; },
       {"Start(a)", "Start(b)", "End(a)", "End(b)", "EOF"}},
      {"<a/></b>", err(ErrorKind::kUnmatchedEndTag, 4),
       [](xml::Options& o) { o.allow_unmatched_end_tags = true; },
       {"Empty(a)", "End(b)", "EOF"}},
      {"<a><b>", err(ErrorKind::kUnclosedElement, 6),
       [](xml::Options& o) { o.allow_unclosed_elements = true; },
       {"Start(a)", "Start(b)", "EOF"}},
      {"<a>&nbsp;</a>", err(ErrorKind::kUndefinedEntity, 3),
       [](xml::Options& o) { o.allow_unknown_entities = true; },
       {"Start(a)", "Text(|&nbsp;)", "End(a)", "EOF"}},
      {"<a x=\"&foo;\"/>", err(ErrorKind::kUndefinedEntity, 6),
       [](xml::Options& o) { o.allow_unknown_entities = true; },
       {"Empty(a)", "EOF"}},
      {"<!-- a -- b -->", err(ErrorKind::kDoubleHyphenInComment, 7),
       [](xml::Options& o) { o.allow_double_hyphen_in_comments = true; },
       {"Comment(| a -- b )", "EOF"}},
      {"<a x=\"1\" y=\"2\" x=\"3\"/>", err(ErrorKind::kDuplicateAttribute, 15),
       [](xml::Options& o) { o.allow_duplicate_attributes = true; },
       {"Empty(a)", "EOF"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(c.doc), c.strict_error) << c.doc;
    xml::Options opt;
    c.relax(opt);
    EXPECT_EQ(read_all(c.doc, opt), c.lenient_events) << c.doc;
    // Running the same input with everything relaxed must give the same events, which shows that
    // the other settings do not interfere.
    EXPECT_EQ(read_all(c.doc, xml::Options::lenient()), c.lenient_events) << c.doc;
  }

  // Duplicates are marked so that the first occurrence can count; lenient
  // unescaping keeps an unknown entity literally and says so.
  xml::Reader reader("<a x=\"1\" y=\"&foo;\" x=\"3\"/>", xml::Options::lenient());
  ASSERT_TRUE(reader.next());
  const auto attrs = reader.attributes();
  ASSERT_EQ(attrs.size(), 3u);
  EXPECT_FALSE(attrs[0].duplicate);
  EXPECT_TRUE(attrs[2].duplicate);
  EXPECT_EQ(reader.find_attribute("x")->raw_value, "1");
  std::string scratch;
  auto y = attrs[1].value(scratch);
  ASSERT_TRUE(y);
  EXPECT_EQ(y->text, "&foo;");
  EXPECT_TRUE(y->unknown_entity);

  // The duplicate check also holds for tags with many attributes.
  std::string many = "<a";
  // The 40 names all differ, so only the n7 appended below repeats one. The space before it sits
  // at many.size(), which puts the reported name at many.size() + 1. The last line is the control
  // without the repeat.
  for (int i = 0; i < 40; ++i) many += " n" + std::to_string(i) + "=\"\"";
  EXPECT_EQ(error_of(many + " n7=\"\"/>"), err(ErrorKind::kDuplicateAttribute, many.size() + 1));
  EXPECT_EQ(error_of(many + "/>"), "no error");
}

// Malformed input gives an error at the offset of the fault, never a crash.
TEST(XmlReader, MalformedInputTable) {
  using std::string_literals::operator""s;
  struct Case {
    // A std::string so that rows can contain NUL bytes. Those rows need the s suffix: built from a
    // plain literal, "<a>\0</a>" would end after "<a>" and test something else.
    std::string doc;
    std::string want;
  };
  // The offset depends on the kind of fault. Something unterminated is reported where it starts;
  // for an attribute value that is the attribute's name, at 3, not the quote. A malformed
  // attribute is reported where the reader could not go on, as at 5 in "<a x=1/>", where a quote
  // was due. A NUL is reported at its own position, even inside a reference. Openings cut short,
  // such as "<!-" or "<![CDA", count as an unterminated tag, because the comment and CDATA errors
  // need the complete opening.
  const Case cases[] = {
      // Truncated and broken tags.
      {"<", err(ErrorKind::kUnterminatedTag, 0)},
      {"<a", err(ErrorKind::kUnterminatedTag, 0)},
      {"<a x", err(ErrorKind::kUnterminatedTag, 0)},
      {"<a x=", err(ErrorKind::kUnterminatedTag, 0)},
      {"<a x=\"1\"", err(ErrorKind::kUnterminatedTag, 0)},
      {"<a x=\"1\" /", err(ErrorKind::kUnterminatedTag, 0)},
      {"<a></a", err(ErrorKind::kUnterminatedTag, 3)},
      {"<a></", err(ErrorKind::kUnterminatedTag, 3)},
      {"<a x=\"1>", err(ErrorKind::kUnterminatedAttributeValue, 3)},
      {"<a x='1\"/>", err(ErrorKind::kUnterminatedAttributeValue, 3)},
      {"<a x=1/>", err(ErrorKind::kMalformedAttribute, 5)},
      {"<a x/>", err(ErrorKind::kMalformedAttribute, 4)},
      {"<a x=\"1\"y=\"2\"/>", err(ErrorKind::kMalformedAttribute, 8)},
      {"<a x=\"<\"/>", err(ErrorKind::kLessThanInAttributeValue, 6)},
      {"<a / >", err(ErrorKind::kMalformedAttribute, 3)},
      {"<a></a x>", err(ErrorKind::kInvalidName, 7)},
      // Stray "<" and bad names.
      {"<a>1 < 2</a>", err(ErrorKind::kInvalidMarkup, 5)},
      {"<1a/>", err(ErrorKind::kInvalidMarkup, 0)},
      {"<a></1>", err(ErrorKind::kInvalidName, 5)},
      {"<a><!x></a>", err(ErrorKind::kInvalidMarkup, 3)},
      {"<? x?>", err(ErrorKind::kInvalidName, 2)},
      // Nesting.
      {"<a></b>", err(ErrorKind::kMismatchedEndTag, 3)},
      {"<a></a></a>", err(ErrorKind::kUnmatchedEndTag, 7)},
      {"<a><b></b>", err(ErrorKind::kUnclosedElement, 10)},
      // References.
      {"<a>&amp</a>", err(ErrorKind::kMalformedReference, 3)},
      {"<a>& </a>", err(ErrorKind::kMalformedReference, 3)},
      {"<a>&#xZZ;</a>", err(ErrorKind::kMalformedReference, 3)},
      {"<a>&#0;</a>", err(ErrorKind::kInvalidCharacterReference, 3)},
      {"<a>&#xD800;</a>", err(ErrorKind::kInvalidCharacterReference, 3)},
      {"<a x=\"&#1;\"/>", err(ErrorKind::kInvalidCharacterReference, 6)},
      {"<a x=\"&amp\"/>", err(ErrorKind::kMalformedReference, 6)},
      {"<a>&bogus;</a>", err(ErrorKind::kUndefinedEntity, 3)},
      {"<a>x]]>y</a>", err(ErrorKind::kCDataEndInText, 4)},
      // NUL bytes anywhere.
      {"<a>\0</a>"s, err(ErrorKind::kNulByte, 3)},
      {"<a x=\"\0\"/>"s, err(ErrorKind::kNulByte, 6)},
      {"<a\0/>"s, err(ErrorKind::kNulByte, 2)},
      {"<!-- \0 -->"s, err(ErrorKind::kNulByte, 5)},
      {"<a/>\0"s, err(ErrorKind::kNulByte, 4)},
      {"<a>&am\0p;</a>"s, err(ErrorKind::kNulByte, 6)},
      // Unterminated constructs.
      {"<!-- x", err(ErrorKind::kUnterminatedComment, 0)},
      {"<!-- x --", err(ErrorKind::kUnterminatedComment, 0)},
      {"<!-", err(ErrorKind::kUnterminatedTag, 0)},
      {"<a><![CDATA[x]]</a>", err(ErrorKind::kUnterminatedCData, 3)},
      {"<a><![CDA", err(ErrorKind::kUnterminatedTag, 3)},
      {"<?pi x", err(ErrorKind::kUnterminatedProcessingInstruction, 0)},
      {"<?xml version=\"1.0\"", err(ErrorKind::kUnterminatedTag, 0)},
      {"<!DOCTYPE a [ <!ENTITY x \"]>", err(ErrorKind::kUnterminatedDoctype, 0)},
      {"<!DOCTYPE a [ <!-- ]> ", err(ErrorKind::kUnterminatedDoctype, 0)},
      {"<!DOCTYPEa>", err(ErrorKind::kInvalidMarkup, 0)},
      // Misplaced prolog items, encodings, namespace declarations.
      {"<a/><?xml version=\"1.0\"?>", err(ErrorKind::kMisplacedDeclaration, 4)},
      {" <?xml version=\"1.0\"?><a/>", err(ErrorKind::kMisplacedDeclaration, 1)},
      {"<a/><!DOCTYPE a>", err(ErrorKind::kMisplacedDoctype, 4)},
      {"\xFF\xFE<\0a\0/\0>\0"s, err(ErrorKind::kUnsupportedEncoding, 0)},
      {"<a xmlns:p=\"\"/>", err(ErrorKind::kInvalidNamespaceDeclaration, 3)},
      {"<a xmlns:xmlns=\"urn:x\"/>", err(ErrorKind::kInvalidNamespaceDeclaration, 3)},
      {"<a xmlns:xml=\"urn:x\"/>", err(ErrorKind::kInvalidNamespaceDeclaration, 3)},
      {"<a xmlns:p=\"&#0;\"/>", err(ErrorKind::kInvalidCharacterReference, 12)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(c.doc), c.want) << "input: " << c.doc;
    // The lenient settings still refuse what makes the bytes unreadable,
    // and never crash on any of these.
    read_all(c.doc, xml::Options::lenient());
  }
  // Every prefix of a well-formed document is refused cleanly or read to
  // its end; none crashes.
  const std::string doc =
      "<?xml version=\"1.0\"?><!DOCTYPE a [<!-- x -->]><a xmlns:p=\"u\" p:x='1&amp;'>t&#65;"
      "<![CDATA[c]]><!--m--><?p d?><b/></a>";
  // Cuts the document after each byte in turn, starting with the empty input, so every construct
  // is interrupted at each position. A result of "no end" fails the check. The complete document
  // is left to the line after the loop.
  for (std::size_t n = 0; n < doc.size(); ++n) {
    const auto events = read_all(doc.substr(0, n));
    EXPECT_TRUE(events.back() == "EOF" || events.back().rfind("error", 0) == 0) << n;
  }
  EXPECT_EQ(read_all(doc).back(), "EOF");
}

TEST(XmlReader, ErrorsAreStickyAndDescribed) {
  xml::Reader reader("<a></b>");
  ASSERT_TRUE(reader.next());
  auto first = reader.next();
  ASSERT_FALSE(first);
  // Fixes the wording of the message as well as the offset, so a change to either the format or
  // the description shows up here.
  EXPECT_EQ(first.error().message(), "XML error at offset 3: mismatched end tag");
  // A further call must repeat the error and not resume after the bad tag.
  auto again = reader.next();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().offset, 3u);
}

TEST(XmlReader, DeepNestingIsIterativeAndBounded) {
  auto nested = [](std::size_t depth) {
    std::string s;
    for (std::size_t i = 0; i < depth; ++i) s += "<e>";
    for (std::size_t i = 0; i < depth; ++i) s += "</e>";
    return s;
  };
  // 10,000 levels read to the end.
  {
    const std::string doc = nested(10000);
    xml::Reader reader(doc);
    std::size_t max_depth = 0;
    for (;;) {
      auto ev = reader.next();
      ASSERT_TRUE(ev) << ev.error().message();
      // Read after each event; the peak is reached at the innermost start tag, when all 10,000
      // elements are open.
      max_depth = std::max(max_depth, reader.depth());
      if (ev->kind == EventKind::kEndOfInput) break;
    }
    EXPECT_EQ(max_depth, 10000u);
  }
  // Beyond the limit: a clean error at the tag that goes too deep.
  xml::Options opt;
  opt.max_depth = 100;
  // Each "<e>" is three bytes, so the 101st starts at 100 * 3 = 300. Exactly 100 levels still
  // pass, so the limit is inclusive.
  EXPECT_EQ(error_of(nested(101), opt), err(ErrorKind::kTooDeep, 300));
  EXPECT_EQ(error_of(nested(100), opt), "no error");
  // Tests the default limit. The error at 300000 means 100,000 tags were accepted before it, so a
  // change of the default max_depth moves this number, and the document must stay deeper than the
  // limit.
  const std::string very_deep = nested(150000);
  EXPECT_EQ(error_of(very_deep), err(ErrorKind::kTooDeep, 300000));
  // Empty elements do not count towards depth.
  EXPECT_EQ(error_of("<a><b/><b/></a>", [] { xml::Options o; o.max_depth = 1; return o; }()), "no error");
}

TEST(XmlReader, ByteOrderMarkAndTopLevelContent) {
  // A UTF-8 byte order mark is skipped; the declaration may follow it.
  EXPECT_EQ(read_all("\xEF\xBB\xBF<?xml version=\"1.0\"?><a/>"),
            (std::vector<std::string>{"Decl(xml| version=\"1.0\")", "Empty(a)", "EOF"}));
  // Fragments: several top-level elements and text outside them are read as
  // they stand; checking for one root is the caller's business.
  EXPECT_EQ(read_all("x<a/><b/>y"),
            (std::vector<std::string>{"Text(|x)", "Empty(a)", "Empty(b)", "Text(|y)", "EOF"}));
  EXPECT_EQ(read_all(""), (std::vector<std::string>{"EOF"}));
  // A default string_view has a null data pointer as well as no length, so the reader must reach
  // the end without touching the pointer.
  EXPECT_EQ(read_all(std::string_view()), (std::vector<std::string>{"EOF"}));
}

}  // namespace
