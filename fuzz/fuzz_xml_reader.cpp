// libFuzzer target for the XML pull reader: reads arbitrary bytes under the
// strict and the lenient settings, touches every name, attribute value, text
// and namespace lookup, and checks that events tile the input in order and
// that the reader always comes to an end. The same bytes delivered in small
// pieces must give the same events and the same fault.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/xml/reader.h"
#include "base/xml/stream_reader.h"

namespace {

namespace xml = tabvell::xml;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void walk(std::string_view input, const xml::Options& options) {
  xml::Reader reader(input, options);
  std::string scratch;
  std::size_t at = (input.size() >= 3 && input.substr(0, 3) == "\xEF\xBB\xBF") ? 3 : 0;
  std::size_t sink = 0;
  // Every event but the last consumes at least one byte.
  for (std::size_t guard = 0; guard <= input.size() + 1; ++guard) {
    auto ev = reader.next();
    if (!ev) {
      check(ev.error().offset <= input.size());
      check(!ev.error().message().empty());
      auto again = reader.next();
      check(!again && again.error().offset == ev.error().offset);
      return;
    }
    check(ev->begin == at && ev->end >= ev->begin && ev->end <= input.size());
    check(reader.offset() == ev->end);
    at = ev->end;
    switch (ev->kind) {
      case xml::EventKind::kStartElement:
      case xml::EventKind::kEmptyElement:
      case xml::EventKind::kEndElement:
        sink += reader.element_namespace(ev->name).uri.size() + ev->local_name().size();
        for (const xml::Attribute& a : reader.attributes()) {
          auto v = a.value(scratch);
          if (v) sink += v->text.size();
          sink += reader.attribute_namespace(a.qname).uri.size();
        }
        sink += reader.declared_namespaces().size();
        break;
      case xml::EventKind::kDeclaration:
        for (const xml::Attribute& a : reader.attributes()) {
          auto v = a.value(scratch);
          if (v) sink += v->text.size();
        }
        break;
      case xml::EventKind::kText: {
        auto v = xml::unescape_text(ev->content, scratch);
        if (v) sink += v->text.size();
        break;
      }
      case xml::EventKind::kCData:
        sink += xml::normalize_line_ends(ev->content, scratch).size();
        break;
      case xml::EventKind::kEndOfInput:
        check(at == input.size());
        // The end is sticky.
        check(reader.next()->kind == xml::EventKind::kEndOfInput);
        return;
      default: break;
    }
  }
  (void)sink;
  check(false);  // no end reached: the reader looped
}

 // One line per event (kind, span, name, content, attributes, depth) or
// fault, for comparing the whole-input reader with the streaming one.
template <class R>
std::string describe(const R& reader, const xml::Event& e) {
  std::string line = std::to_string(static_cast<int>(e.kind)) + ":" + std::to_string(e.begin) + "-" +
                     std::to_string(e.end) + ":" + std::string(e.name) + ":" + std::string(e.content) + ":" +
                     std::to_string(reader.depth());
  for (const xml::Attribute& a : reader.attributes()) {
    line += "|" + std::string(a.qname) + "=" + std::string(a.raw_value) + "@" + std::to_string(a.offset);
  }
  return line;
}

void same_in_pieces(std::string_view input, const xml::Options& options, std::size_t piece) {
  xml::Reader whole(input, options);
  std::size_t at = 0;
  xml::StreamReader stream(
      [&](char* out, std::size_t size, std::size_t& got) {
        got = std::min({size, input.size() - at, std::size_t{3}});
        std::copy_n(input.data() + at, got, out);
        at += got;
        return true;
      },
      options, piece);
  for (std::size_t guard = 0; guard <= input.size() + 1; ++guard) {
    const bool a = whole.advance();
    const bool b = stream.advance();
    check(a == b);
    if (!a) {
      check(whole.error().kind == stream.error().kind && whole.error().offset == stream.error().offset);
      return;
    }
    check(describe(whole, whole.event()) == describe(stream.reader(), stream.event()));
    if (whole.event().kind == xml::EventKind::kEndOfInput) return;
  }
  check(false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  walk(input, xml::Options{});
  walk(input, xml::Options::lenient());
  xml::Options shallow;
  shallow.max_depth = 4;
  walk(input, shallow);
  same_in_pieces(input, xml::Options{}, 4 + size % 13);
  same_in_pieces(input, xml::Options::lenient(), 4 + size % 7);
  // The unescape functions on their own, over raw bytes.
  std::string scratch;
  (void)xml::unescape_text(input, scratch);
  (void)xml::unescape_attribute(input, scratch);
  return 0;
}
