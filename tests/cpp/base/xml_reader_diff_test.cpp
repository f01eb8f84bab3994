// Differential tests: on well-formed documents the pull reader must see the
// same elements (expanded names), attributes (unescaped) and text (unescaped,
// CDATA included, concatenated between element boundaries) as expat.
#include <expat.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/xml/reader.h"
#include "../corpus.h"

namespace {

namespace xml = tabvell::xml;

// U+0001 is not a legal XML 1.0 character, so neither a URI nor a name in a well-formed document
// can contain it, and a joined name splits in one way only. expat inserts it itself, through
// XML_ParserCreateNS, so expanded() must join with the same character.
constexpr char kSep = '\x01';  // between namespace URI and local name

// The trace both sides produce: one line per element start ("S name a=v ..."),
// end ("E name") and run of text ("T text").
struct Trace {
  std::vector<std::string> lines;
  // Character data collected since the last element boundary and not yet written as a line.
  std::string text;
  // Runs at each element boundary, so text that arrives in pieces, or on both sides of a comment,
  // becomes one line. An empty run adds nothing: an element with an empty CDATA section gives the
  // same trace as one with no content.
  void flush_text() {
    if (!text.empty()) lines.push_back("T " + text);
    text.clear();
  }
};

void XMLCALL expat_start(void* data, const XML_Char* name, const XML_Char** atts) {
  auto* t = static_cast<Trace*>(data);
  t->flush_text();
  std::string line = std::string("S ") + name;
  // atts holds name and value pointers in turn and ends with a null name, hence the step of two.
  // With namespace processing on, expat leaves xmlns declarations out of this list and delivers
  // the names already expanded.
  for (const XML_Char** a = atts; *a; a += 2) line += std::string(" ") + a[0] + "=" + a[1];
  t->lines.push_back(line);
}
void XMLCALL expat_end(void* data, const XML_Char* name) {
  auto* t = static_cast<Trace*>(data);
  t->flush_text();
  t->lines.push_back(std::string("E ") + name);
}
void XMLCALL expat_text(void* data, const XML_Char* s, int len) {
  // s has no terminating NUL, so the length must be passed on. expat may split one run over
  // several calls and sends CDATA content here too, which is why this appends and leaves the flush
  // to the element handlers.
  static_cast<Trace*>(data)->text.append(s, static_cast<std::size_t>(len));
}

// Returns false (with the message) when expat rejects the document.
bool expat_trace(std::string_view doc, Trace& t, std::string& error) {
  XML_Parser p = XML_ParserCreateNS(nullptr, kSep);
  XML_SetUserData(p, &t);
  XML_SetElementHandler(p, expat_start, expat_end);
  XML_SetCharacterDataHandler(p, expat_text);
  // The final 1 marks this as the last buffer, so a document that stops early is an error instead
  // of a request for more input. The length is passed as an int, which limits the size of a
  // document.
  const bool ok = XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1) == XML_STATUS_OK;
  if (!ok) {
    // The error code and line belong to the parser, so they are read before it is freed.
    error = std::string(XML_ErrorString(XML_GetErrorCode(p))) + " at line " +
            std::to_string(XML_GetCurrentLineNumber(p));
  }
  XML_ParserFree(p);
  t.flush_text();
  return ok;
}

std::string expanded(const xml::Namespace& ns, std::string_view qname) {
  const std::string local(xml::local_name_of(qname));
  // Both kNone and kUnbound give the bare local name. An undeclared prefix would thus vanish from
  // the trace, but expat rejects such documents and expect_same() stops before it gets here.
  if (ns.status != xml::NamespaceStatus::kBound) return local;
  return std::string(ns.uri) + kSep + local;
}

bool our_trace(std::string_view doc, Trace& t, std::string& error) {
  xml::Reader reader(doc);
  std::string scratch;
  for (;;) {
    auto ev = reader.next();
    if (!ev) {
      error = ev.error().message();
      return false;
    }
    switch (ev->kind) {
      case xml::EventKind::kStartElement:
      case xml::EventKind::kEmptyElement: {
        t.flush_text();
        std::string line = "S " + expanded(reader.element_namespace(ev->name), ev->name);
        for (const xml::Attribute& a : reader.attributes()) {
          // expat does not report namespace declarations as attributes, so they are left out here
          // to keep the lines equal.
          if (a.is_namespace_declaration()) continue;
          auto v = a.value(scratch);
          if (!v) {
            error = v.error().message();
            return false;
          }
          line += ' ';
          line += expanded(reader.attribute_namespace(a.qname), a.qname);
          line += '=';
          // The text is copied into the line at once, because the next value() call reuses
          // scratch.
          line += v->text;
        }
        t.lines.push_back(line);
        // An empty element has no end event, but expat calls its end handler, so the end line is
        // made from the start line. "S c r=A1" has its next space at 3, giving one character from
        // 2 on and "E c". Without attributes find() returns npos, and substr() cuts the oversized
        // length to the rest of the line.
        if (ev->kind == xml::EventKind::kEmptyElement) t.lines.push_back("E " + line.substr(2, line.find(' ', 2) - 2));
        break;
      }
      case xml::EventKind::kEndElement:
        t.flush_text();
        // The reader still resolves names in the closing element's own scope at this point, so a
        // prefix declared on that element is found.
        t.lines.push_back("E " + expanded(reader.element_namespace(ev->name), ev->name));
        break;
      case xml::EventKind::kText:
        // expat reports character data only inside the root element.
        if (reader.depth() > 0) {
          auto v = xml::unescape_text(ev->content, scratch);
          if (!v) {
            error = v.error().message();
            return false;
          }
          t.text += v->text;
        }
        break;
      case xml::EventKind::kCData:
        // References are not expanded in CDATA, so only line ends are normalized. No depth test is
        // needed, as expat refuses a CDATA section outside the root.
        t.text += xml::normalize_line_ends(ev->content, scratch);
        break;
      case xml::EventKind::kEndOfInput:
        t.flush_text();
        return true;
      // Comments, processing instructions, the declaration and the doctype leave the pending text
      // alone: "a<!--x-->b" gives the single line "T ab", as it does with expat, where no handler
      // is set for them.
      default: break;
    }
  }
}

// Compares the two traces; on a difference reports the first differing line.
void expect_same(std::string_view doc, const std::string& label) {
  Trace want, got;
  std::string expat_error, our_error;
  // A failed ASSERT only returns from this helper, so callers test HasFatalFailure() before they
  // go on.
  ASSERT_TRUE(expat_trace(doc, want, expat_error)) << label << ": expat: " << expat_error;
  ASSERT_TRUE(our_trace(doc, got, our_error)) << label << ": " << our_error;
  // The common lines are compared before the counts, so a failure shows where the traces part and
  // not just that their lengths differ.
  const std::size_t n = std::min(want.lines.size(), got.lines.size());
  for (std::size_t i = 0; i < n; ++i) {
    ASSERT_EQ(want.lines[i], got.lines[i]) << label << ": line " << i;
  }
  ASSERT_EQ(want.lines.size(), got.lines.size()) << label;
}

// A small random generator of well-formed documents with namespaces,
// references, CDATA, comments, processing instructions and literal white
// space in attribute values.
class DocGenerator {
 public:
  // A seed gives the same document again only with the same standard library, since the results of
  // uniform_int_distribution are left to the implementation.
  explicit DocGenerator(unsigned seed) : rng_(seed) {}

  std::string document() {
    out_.clear();
    // The stack starts with one empty list, so the root element has a scope to copy from.
    scopes_.assign(1, {});
    if (coin(2)) out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"" + std::string(coin(2) ? " standalone=\"yes\"" : "") + "?>";
    if (coin(3)) out_ += "\r\n";
    if (coin(4)) out_ += "<!-- prolog -->";
    if (coin(4)) out_ += "<?app data?>\n";
    element(0);
    if (coin(3)) out_ += "\n<!-- trailer -->\n";
    return out_;
  }

 private:
  // True once in n calls on average. Like pick(), it needs n of at least 1.
  bool coin(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_) == 0; }
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  std::string escaped_chars() {
    static const char* const kPieces[] = {
        "abc", " ", "&lt;", "&gt;", "&amp;", "&apos;", "&quot;", "&#65;", "&#x42;", "&#233;",
        "&#x20AC;", "&#x1F600;", "\xC3\xA9t\xC3\xA9", "\xE6\x97\xA5", "\t", "\n", "\r\n", "\r", ">",
        "]", "]]", "x=1", "'", "12.5", "&#9;", "&#10;", "&#13;"};
    std::string s;
    // Zero to four pieces, so empty values occur. Neighbouring pieces can also combine: "\r"
    // followed by "\n" counts as one line end.
    const int n = pick(5);
    for (int i = 0; i < n; ++i) s += kPieces[pick(static_cast<int>(std::size(kPieces)))];
    return s;
  }

  void element(int depth) {
    static const char* const kNames[] = {"row", "c", "v", "si", "t", "a.b", "x-y", "_z", "n1"};
    std::vector<std::string> declared;
    std::string decls;
    // New bindings on this element, visible to it and its content.
    const int new_bindings = coin(3) ? pick(3) : 0;
    for (int i = 0; i < new_bindings; ++i) {
      const std::string prefix = std::string("p") += std::to_string(pick(4));
      // Declaring a prefix twice on one tag would be a duplicate attribute, so a repeated pick is
      // dropped and the element gets fewer bindings.
      if (std::find(declared.begin(), declared.end(), prefix) != declared.end()) continue;
      declared.push_back(prefix);
      // The reference in the URI makes both parsers unescape it: "urn:p0:2&amp;" must come out as
      // "urn:p0:2&".
      decls += " xmlns:" + prefix + "=\"urn:" + prefix + ":" + std::to_string(pick(3)) + "&amp;" + "\"";
    }
    if (coin(5)) decls += coin(3) ? " xmlns=\"\"" : " xmlns=\"urn:default:" + std::to_string(pick(3)) + "\"";
    // Only prefixes are tracked. A change of default namespace needs no record, because an
    // unprefixed name is valid under any.
    std::vector<std::string> in_scope = scopes_.back();
    for (const auto& p : declared) {
      if (std::find(in_scope.begin(), in_scope.end(), p) == in_scope.end()) in_scope.push_back(p);
    }
    scopes_.push_back(in_scope);

    std::string name = kNames[pick(static_cast<int>(std::size(kNames)))];
    // Prefixes are drawn from those in scope only, since an unbound one would make expat reject
    // the document.
    if (!in_scope.empty() && coin(2)) name = in_scope[static_cast<std::size_t>(pick(static_cast<int>(in_scope.size())))] + ":" + name;
    out_ += "<" + name + decls;
    // Attribute local names are unique per element so that no two attributes
    // share an expanded name, whatever their prefixes.
    const int n_attrs = pick(4);
    for (int i = 0; i < n_attrs; ++i) {
      std::string attr = std::string("a") += std::to_string(i);
      if (!in_scope.empty() && coin(3)) attr = in_scope[static_cast<std::size_t>(pick(static_cast<int>(in_scope.size())))] + ":" + attr;
      const char q = coin(3) ? '\'' : '"';
      std::string value = escaped_chars();
      // A literal quote of the chosen kind would end the value early. References such as &quot;
      // contain no quote character and stay.
      for (char& ch : value) {
        if (ch == q) ch = '_';
      }
      out_ += std::string(coin(4) ? "\n " : " ") + attr + (coin(4) ? " = " : "=") + q + value + q;
    }
    // Depth 6 is the last level, which bounds the recursion. The root is never written as an empty
    // element, so each document has content.
    if (depth >= 6 || (depth > 0 && coin(4))) {
      out_ += coin(2) ? "/>" : " />";
    } else {
      out_ += ">";
      const int n = pick(6) + (depth < 2 ? 4 : 0);
      for (int i = 0; i < n; ++i) {
        switch (pick(6)) {
          // Both contents look like the end without being it. The first one ends in "]", so the
          // section closes with "]]]>" and the first bracket belongs to the content.
          case 0: out_ += "<![CDATA[" + std::string(coin(2) ? "a<b>&amp;]" : "x]]y\r\n> ") + "]]>"; break;
          case 1: out_ += "<!-- c - m > -->"; break;
          case 2: out_ += "<?pi some data ?>"; break;
          case 3:
          case 4: element(depth + 1); break;
          default: {
            std::string text = escaped_chars();
            // "]]>" may not appear in text.
            for (std::size_t k; (k = text.find("]]>")) != std::string::npos;) text.replace(k, 3, "]] >");
            out_ += text;
            break;
          }
        }
      }
      out_ += "</" + name + (coin(5) ? " >" : ">");
    }
    scopes_.pop_back();
  }

  std::mt19937 rng_;
  std::string out_;
  // One list of usable prefixes per open element, innermost last; element() pushes its own and
  // pops it before returning.
  std::vector<std::vector<std::string>> scopes_;
};

TEST(XmlReaderDiff, GeneratedDocumentsMatchExpat) {
  for (unsigned seed = 1; seed <= 400; ++seed) {
    DocGenerator gen(seed);
    const std::string doc = gen.document();
    expect_same(doc, "seed " + std::to_string(seed) + ": " + doc.substr(0, 200));
    if (HasFatalFailure()) return;
  }
}

// Every event's span starts where the previous one ended: the events cover
// the document byte for byte (after a byte order mark).
TEST(XmlReaderDiff, GeneratedDocumentSpansTileTheInput) {
  for (unsigned seed = 1; seed <= 100; ++seed) {
    const std::string doc = "\xEF\xBB\xBF" + DocGenerator(seed).document();
    xml::Reader reader(doc);
    // The reader does not report the three bytes of the byte order mark, so the first event must
    // begin at 3.
    std::size_t at = 3;
    for (;;) {
      auto ev = reader.next();
      ASSERT_TRUE(ev) << ev.error().message();
      ASSERT_EQ(ev->begin, at) << "seed " << seed;
      ASSERT_LE(ev->end, doc.size());
      at = ev->end;
      if (ev->kind == xml::EventKind::kEndOfInput) break;
    }
    EXPECT_EQ(at, doc.size());
  }
}

struct Part {
  std::string name;
  std::string bytes;
};

// The XML parts (*.xml, *.rels, *.vml) of a zip package, read through libzip.
std::vector<Part> xml_parts(const std::filesystem::path& file) {
  std::vector<Part> parts;
  int err = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_RDONLY, &err);
  if (!z) return parts;
  const zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* raw_name = zip_get_name(z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (!raw_name) continue;
    // Copied because libzip owns the name, while the part is used after the archive is closed.
    const std::string name = raw_name;
    auto ends_with = [&](std::string_view s) {
      // The size test must come first: with a shorter name the subtraction would wrap and
      // compare() would throw.
      return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
    };
    if (!ends_with(".xml") && !ends_with(".rels") && !ends_with(".vml")) continue;
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    if (!f) continue;
    std::string bytes;
    char buf[65536];
    // zip_fread returns 0 at the end and -1 on failure, and both stop the loop, so a failed read
    // keeps the bytes read so far. A part that reaches 256 MiB is cut off there.
    zip_int64_t got;
    // Bounded: corpus parts are small, and a runaway entry must not exhaust memory.
    while ((got = zip_fread(f, buf, sizeof buf)) > 0 && bytes.size() < (256u << 20)) {
      bytes.append(buf, static_cast<std::size_t>(got));
    }
    zip_fclose(f);
    parts.push_back({name, std::move(bytes)});
  }
  zip_close(z);
  return parts;
}

TEST(XmlReaderDiff, CorpusPartsMatchExpat) {
  const std::filesystem::path dir = tabvell::test_corpus::corpus_dir("real");
  TABVELL_SKIP_WITHOUT_CORPUS(dir);
  std::size_t compared = 0;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) files.push_back(entry.path());
  // Directory order is unspecified; sorting gives the same sequence on every run.
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    const std::string ext = path.extension().string();
    if (ext != ".xlsx" && ext != ".xlsm") continue;
    for (const Part& part : xml_parts(path)) {
      const std::string label = path.filename().string() + ":" + part.name;
      Trace want;
      std::string expat_error;
      if (!expat_trace(part.bytes, want, expat_error)) {
        // Not well-formed: the reader must still come to an end (either
        // way) in both its strict and its lenient settings.
        for (const xml::Options& opt : {xml::Options{}, xml::Options::lenient()}) {
          xml::Reader reader(part.bytes, opt);
          for (std::size_t guard = 0; guard <= part.bytes.size() + 1; ++guard) {
            auto ev = reader.next();
            if (!ev || ev->kind == xml::EventKind::kEndOfInput) break;
          }
        }
        std::printf("  [expat rejects %s: %s]\n", label.c_str(), expat_error.c_str());
        continue;
      }
      expect_same(part.bytes, label);
      if (HasFatalFailure()) return;
      ++compared;
    }
  }
  // Keeps a directory without usable packages from passing as a success.
  EXPECT_GT(compared, 0u);
  std::printf("  compared %zu parts\n", compared);
}

}  // namespace
