/*
 * Reads attribute values from the pull reader and copies elements out of the input as text that
 * can stand away from its ancestors. A capture works on byte offsets: it notes where the start tag
 * lies, advances the reader while counting depth, and slices the input up to the matching end tag.
 * Namespace declarations, gathered from one tag or from the whole scope, are spliced into the
 * copied start tag. The walking functions expect the reader to stand on a start tag that has an
 * end tag, and they leave it on that end tag when they succeed.
 */
#include "drawingml/xml_capture.h"

#include <charconv>

namespace tabvell::drawingml {

std::string ChartError::display() const {
  switch (kind) {
    case Kind::Xml: return "XML error: " + message;
    case Kind::Parse: return "Parse error: " + message;
    case Kind::Io: return "IO error: " + message;
  }
  return message;
}

xml::Options drawing_reader_options() {
  xml::Options o;
  o.allow_unclosed_elements = true;
  return o;
}

ChartError xml_error(const xml::Reader& reader) { return ChartError::xml(reader.error()); }

// Values are taken raw, still escaped, so they can be put back into a tag without another escaping
// step.
NamespaceDecls collect_declarations(const xml::Reader& reader) {
  NamespaceDecls out;
  for (const xml::Attribute& a : reader.attributes()) {
    if (a.is_namespace_declaration()) out.emplace_back(std::string(a.qname), std::string(a.raw_value));
  }
  return out;
}

// The later declaration wins but keeps the earlier position: merging a=3, c=4 into a=1, b=2 gives
// a=3, b=2, c=4.
void merge_declarations(NamespaceDecls& into, const NamespaceDecls& more) {
  for (const auto& d : more) {
    bool replaced = false;
    for (auto& e : into) {
      if (e.first == d.first) {
        e.second = d.second;
        replaced = true;
        break;
      }
    }
    if (!replaced) into.push_back(d);
  }
}

// Prefixes are ignored, so `r:id` and `id` both answer to "id" and the first in the tag wins. A
// value that cannot be decoded gives the same empty result as a missing attribute.
std::optional<std::string> attribute_value(const xml::Reader& reader, std::string_view local) {
  for (const xml::Attribute& a : reader.attributes()) {
    if (a.local_name() != local) continue;
    std::string scratch;
    auto v = a.value(scratch);
    if (!v) return std::nullopt;
    return std::string(v->text);
  }
  return std::nullopt;
}

namespace {
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}
}  // namespace

bool attribute_flag(const xml::Reader& reader, std::string_view local) {
  const auto v = attribute_value(reader, local);
  // An undecodable value also arrives here as absent and so counts as true. An empty one counts as
  // false.
  return !v || *v == "1" || ascii_iequals(*v, "true");
}

// Accepts one optional sign and then digits only: "+7" gives 7, while "", "-", " 7" and "7.0" give
// nothing.
std::optional<std::int64_t> parse_signed_decimal(std::string_view t) {
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return std::nullopt;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Accumulate negatively so that the most negative value parses.
  std::int64_t v = 0;
  for (char c : t) {
    const int d = c - '0';
    // Tests before multiplying, since signed overflow is undefined. With v at -922337203685477580,
    // a digit 8 gives a bound of -922337203685477580 and passes, reaching INT64_MIN exactly; a
    // digit 9 gives -922337203685477579 and is refused.
    if (v < (INT64_MIN + d) / 10) return std::nullopt;
    v = v * 10 - d;
  }
  if (!negative) {
    // 9223372036854775808 without a minus sign gets this far, but its positive form does not fit
    // in 64 bits.
    if (v == INT64_MIN) return std::nullopt;
    v = -v;
  }
  return v;
}

std::optional<std::int64_t> read_int_attribute(const xml::Reader& reader, std::string_view local) {
  const auto v = attribute_value(reader, local);
  if (!v) return std::nullopt;
  return parse_signed_decimal(*v);
}

// Unlike `attribute_flag`, a missing attribute is false here, and "tRUE" is not accepted.
bool read_bool_attribute(const xml::Reader& reader, std::string_view local) {
  const auto v = attribute_value(reader, local);
  return v && (*v == "1" || *v == "true" || *v == "TRUE" || *v == "True");
}

// `tag` must be the tag the reader stands on, because the keys already present are looked up in
// the reader's attributes. Values are inserted without escaping, so they must come in escaped
// form.
std::string start_tag_with_declarations(std::string_view tag, const xml::Reader& reader, const NamespaceDecls& decls) {
  std::string extra;
  for (const auto& d : decls) {
    bool present = false;
    for (const xml::Attribute& a : reader.attributes()) {
      if (a.qname == d.first) {
        present = true;
        break;
      }
    }
    if (present) continue;
    extra += ' ';
    extra += d.first;
    extra += "=\"";
    extra += d.second;
    extra += '"';
  }
  if (extra.empty()) return std::string(tag);
  std::size_t cut = tag.size() - 1;  // before ">"
  // Steps back over the slash of an empty element. For `<a:sp>` the cut is 5; for `<a:sp/>` it
  // goes from 6 to 5, so both insert right after the name.
  if (cut > 0 && tag[cut - 1] == '/') --cut;
  std::string out;
  out.reserve(tag.size() + extra.size());
  out.append(tag.substr(0, cut));
  out += extra;
  out.append(tag.substr(cut));
  return out;
}

ChartResult<std::size_t> walk_to_end(xml::Reader& reader, std::string_view unterminated) {
  // Starts at 1 for the element already opened. Empty elements arrive as a different event kind
  // and leave the depth alone, as no end tag follows them.
  std::size_t depth = 1;
  while (true) {
    if (!reader.advance()) return Err(xml_error(reader));
    const xml::Event& e = reader.event();
    switch (e.kind) {
      case xml::EventKind::kStartElement: ++depth; break;
      case xml::EventKind::kEndElement:
        if (--depth == 0) return e.end;
        break;
      case xml::EventKind::kEndOfInput: return Err(ChartError::parse(std::string(unterminated)));
      default: break;
    }
  }
}

ChartResult<std::string> capture_element_xml(xml::Reader& reader, const NamespaceDecls& decls,
                                             std::string_view unterminated) {
  // Copied by value, because the offsets are needed after the walk has moved the reader on.
  const xml::Event start = reader.event();
  const std::string_view input = reader.input();
  // Must run before the walk, while the reader still holds this tag's attributes.
  std::string head = start_tag_with_declarations(input.substr(start.begin, start.end - start.begin), reader, decls);
  TABVELL_TRY(end, walk_to_end(reader, unterminated));
  head.append(input.substr(start.end, end - start.end));
  return head;
}

ChartResult<std::string> capture_inner_xml(xml::Reader& reader) {
  const std::size_t from = reader.event().end;
  const std::string_view input = reader.input();
  std::size_t depth = 1;
  while (true) {
    if (!reader.advance()) return Err(xml_error(reader));
    const xml::Event& e = reader.event();
    if (e.kind == xml::EventKind::kStartElement) {
      ++depth;
    } else if (e.kind == xml::EventKind::kEndElement) {
      // Stops at the beginning of the end tag, so neither tag is included: `<x>ab</x>` gives "ab".
      if (--depth == 0) return std::string(input.substr(from, e.begin - from));
    } else if (e.kind == xml::EventKind::kEndOfInput) {
      return Err(ChartError::parse("unterminated mc element in drawing"));
    }
  }
}

ChartResult<void> skip_element(xml::Reader& reader) {
  std::size_t depth = 1;
  while (true) {
    if (!reader.advance()) return Err(xml_error(reader));
    const xml::Event& e = reader.event();
    if (e.kind == xml::EventKind::kStartElement) {
      ++depth;
    } else if (e.kind == xml::EventKind::kEndElement) {
      if (--depth == 0) return {};
    } else if (e.kind == xml::EventKind::kEndOfInput) {
      // Running out of input counts as success here, unlike in `walk_to_end`; only a reader error
      // fails.
      return {};
    }
  }
}

}  // namespace tabvell::drawingml

#include "base/xml/writer.h"

namespace tabvell::drawingml {

NamespaceDecls foreign_declarations(const xml::Reader& reader) {
  NamespaceDecls out;
  const auto bindings = reader.namespace_bindings();
  for (std::size_t i = 0; i < bindings.size(); ++i) {
    const xml::NamespaceBinding& b = bindings[i];
    bool shadowed = false;
    // A later binding of the same prefix overrides an earlier one, so only the last is considered.
    for (std::size_t j = i + 1; j < bindings.size(); ++j) {
      if (bindings[j].prefix == b.prefix) {
        shadowed = true;
        break;
      }
    }
    // The `xml` prefix is bound by the XML standard itself and needs no declaration.
    if (shadowed || b.prefix == "xml") continue;
    bool root = false;
    for (const RootNamespace& r : kRootNamespaces) {
      // Both parts must match: `a` bound to some other URI is kept, since the root's own `a` would
      // give the copied XML a different meaning.
      if (r.prefix == b.prefix && r.uri == b.uri) {
        root = true;
        break;
      }
    }
    if (root) continue;
    std::string key = b.prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(b.prefix);
    // The binding's URI is escaped here to fit the as-written form that
    // `start_tag_with_declarations` inserts; an ampersand becomes `&amp;`.
    out.emplace_back(std::move(key), xml::escape(b.uri, xml::kFiveEntities));
  }
  return out;
}

}  // namespace tabvell::drawingml
