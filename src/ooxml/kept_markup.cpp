/*
 * Copies elements out of a streaming reader as markup that can stand alone, and later patches
 * single attribute values in such markup. MarkupCapture gathers an element's bytes event by event,
 * notes the prefixes they use, and adds the missing namespace declarations when the text is taken.
 * The renaming functions share one routine that parses the markup to find values but splices
 * replacements into the original bytes, so everything else stays as written. Plain attribute lists
 * are kept and written separately, with their values still escaped.
 */
#include "ooxml/kept_markup.h"

#include <map>

#include "opc/part_kind.h"

namespace tabvell::ooxml {

bool is_relationships_namespace(std::string_view uri) {
  return uri == "http://schemas.openxmlformats.org/officeDocument/2006/relationships" ||
         uri == "http://purl.oclc.org/ooxml/officeDocument/relationships";
}

std::string_view event_bytes(const xml::Reader& reader) {
  const xml::Event& ev = reader.event();
  // The result borrows the reader's buffer; MarkupCapture copies it at once, before the reader
  // moves on.
  const std::size_t size = ev.end - ev.begin;
  // The reader stands right after the event, inside the piece that holds it.
  return std::string_view(reader.unread().data() - size, size);
}

namespace {

// A value for a double-quoted attribute: an apostrophe-quoted value may hold
// a double quote.
void append_attribute_value(std::string& out, std::string_view raw) {
  // The raw text is already escaped, so ampersands are left alone and just the double quote is
  // replaced.
  for (const char c : raw) {
    if (c == '"') out += "&quot;";
    else out += c;
  }
}

}  // namespace

// Needs the reader at a start tag or an empty element. True means the element is already complete
// and take() can follow; after false, each later event goes to add() until that returns true.
bool MarkupCapture::start(const xml::Reader& reader) {
  xml_.clear();
  scope_.clear();
  used_.clear();
  const xml::Event& ev = reader.event();
  const std::string_view bytes = event_bytes(reader);
  // For an element named "ext" this is 4. The offset stays valid during the capture because later
  // events are appended behind it.
  declarations_at_ = 1 + ev.name.size();  // after "<" and the name
  // The declarations in scope that the element does not make itself, the
  // innermost of each prefix.
  std::map<std::string_view, std::string_view> scope;
  for (const xml::NamespaceBinding& b : reader.namespace_bindings()) scope[b.prefix] = b.uri;
  // A prefix the element declares itself is left out, since inserting it again would repeat an
  // attribute in the same tag, which is not well-formed XML.
  for (const xml::NamespaceBinding& b : reader.declared_namespaces()) scope.erase(b.prefix);
  for (const auto& [prefix, uri] : scope) scope_.emplace_back(prefix, uri);
  xml_.append(bytes);
  note_prefixes(reader);
  depth_ = ev.kind == xml::EventKind::kEmptyElement ? 0 : 1;
  return depth_ == 0;
}

// Text and empty elements leave the depth as it is. A start tag holding one empty child goes 1, 1,
// 0, and the end tag that brings 0 is already appended when this returns true.
bool MarkupCapture::add(const xml::Reader& reader) {
  const xml::EventKind kind = reader.event().kind;
  xml_.append(event_bytes(reader));
  if (kind == xml::EventKind::kStartElement || kind == xml::EventKind::kEmptyElement) note_prefixes(reader);
  if (kind == xml::EventKind::kStartElement) ++depth_;
  else if (kind == xml::EventKind::kEndElement) --depth_;
  return depth_ == 0;
}

void MarkupCapture::note_prefixes(const xml::Reader& reader) {
  auto use = [&](std::string_view prefix) {
    // XML reserves these two prefixes, so they need no declaration.
    if (prefix == "xml" || prefix == "xmlns") return;
    for (const std::string& u : used_) {
      if (u == prefix) return;
    }
    used_.emplace_back(prefix);
  };
  // An empty prefix is recorded as well: an element without a prefix depends on the default
  // namespace. Attributes without a prefix do not, so they are passed over below.
  use(reader.event().prefix());
  for (const xml::Attribute& a : reader.attributes()) {
    if (a.is_namespace_declaration()) continue;
    if (!a.prefix().empty()) use(a.prefix());
    // Markup compatibility names prefixes in its values ("Requires",
    // "Ignorable").
    const std::string_view local = a.local_name();
    // These names count as uses even if no element or attribute carries the prefix; without them
    // the markup could name an undeclared prefix. "x14 xr" yields "x14", then "xr", and a blank at
    // position 0 is stepped over without recording an empty prefix.
    if (local == "Requires" || local == "Ignorable") {
      std::string_view v = a.raw_value;
      while (!v.empty()) {
        const std::size_t blank = v.find(' ');
        if (blank != 0) use(v.substr(0, blank));
        if (blank == std::string_view::npos) break;
        v.remove_prefix(blank + 1);
      }
    }
  }
}

// Call it once start() or add() has returned true. It moves the text out, so another capture has
// to begin with start().
std::string MarkupCapture::take() {
  depth_ = 0;
  std::string declarations;
  for (const auto& [prefix, declared] : scope_) {
    bool used = false;
    for (const std::string& u : used_) used = used || u == prefix;
    // Declarations in scope that nothing in the element uses are dropped.
    if (!used) continue;
    const std::string_view uri = opc::transitional_namespace(declared).value_or(declared);
    // With this declaration left out, unprefixed names take the default namespace of the place
    // where the markup is inserted, which must therefore be the spreadsheet one.
    if (prefix.empty() && uri == "http://schemas.openxmlformats.org/spreadsheetml/2006/main") continue;
    declarations += prefix.empty() ? " xmlns" : " xmlns:";
    declarations += prefix;
    declarations += "=\"";
    xml::append_escaped(declarations, uri, xml::kAttributeEscape);
    declarations += '"';
  }
  xml_.insert(declarations_at_, declarations);
  // The element's own declarations, and its descendants'.
  if (xml_.find(opc::kStrictNamespaceStem) != std::string::npos) xml_ = transitional_markup(xml_);
  return std::move(xml_);
}

namespace {

// The markup with the value of each attribute that `select` picks (given
// the reader at its tag) and `rename` maps to a new value given the value.
std::string renamed_attributes(std::string_view xml,
                               const std::function<bool(const xml::Reader&, const xml::Attribute&)>& select,
                               const std::function<std::optional<std::string>(std::string_view)>& rename) {
  // Positions are offsets into xml, which works because raw_value is a view into that same buffer.
  // Edits are collected in document order and do not overlap, so one forward pass can apply them.
  struct Edit {
    std::size_t at, size;
    std::string value;
  };
  std::vector<Edit> edits;
  xml::Reader reader(xml, xml::Options::lenient());
  std::string scratch;
  for (;;) {
    // If parsing fails, the edits found so far are discarded and the input comes back unchanged,
    // never half renamed.
    if (!reader.advance()) return std::string(xml);
    const xml::EventKind kind = reader.event().kind;
    if (kind == xml::EventKind::kEndOfInput) break;
    if (kind != xml::EventKind::kStartElement && kind != xml::EventKind::kEmptyElement) continue;
    for (const xml::Attribute& a : reader.attributes()) {
      if (!select(reader, a)) continue;
      auto value = a.value(scratch);
      if (!value) continue;
      // The callback sees the unescaped value and its answer is escaped again before it is stored;
      // an empty answer leaves the original bytes alone.
      if (auto renamed = rename(value->text)) {
        std::string escaped;
        xml::append_escaped(escaped, *renamed, xml::kAttributeEscape);
        edits.push_back({static_cast<std::size_t>(a.raw_value.data() - xml.data()), a.raw_value.size(),
                         std::move(escaped)});
      }
    }
  }
  if (edits.empty()) return std::string(xml);
  std::string out;
  out.reserve(xml.size() + 16 * edits.size());
  std::size_t at = 0;
  for (const Edit& e : edits) {
    // With an edit at 9 of size 4 that puts rId12 in place of rId1, bytes 0 to 8 are copied, then
    // the new value, and copying goes on from 13.
    out.append(xml.substr(at, e.at - at));
    out += e.value;
    at = e.at + e.size;
  }
  out.append(xml.substr(at));
  return out;
}

}  // namespace

bool names_relationship(const xml::Reader& reader, const xml::Attribute& a, bool vml) {
  // An attribute without a prefix is in no namespace, so a plain "id" is never a relationship id.
  if (a.prefix().empty() || a.is_namespace_declaration()) return false;
  if (vml && a.local_name() == "relid") return true;
  // The prefix is resolved rather than compared with "r", since a file may bind any prefix to the
  // relationships namespace.
  const xml::Namespace ns = reader.attribute_namespace(a.qname);
  return ns.status == xml::NamespaceStatus::kBound && is_relationships_namespace(ns.uri);
}

std::string renumber_relationship_ids(std::string_view xml,
                                      const std::function<std::optional<std::string>(std::string_view)>& rename) {
  return renamed_attributes(
      xml, [](const xml::Reader& reader, const xml::Attribute& a) { return names_relationship(reader, a, false); },
      rename);
}

std::string renumber_vml_relationship_ids(std::string_view xml,
                                          const std::function<std::optional<std::string>(std::string_view)>& rename) {
  return renamed_attributes(
      xml, [](const xml::Reader& reader, const xml::Attribute& a) { return names_relationship(reader, a, true); },
      rename);
}

std::string renumber_shape_ids(std::string_view xml, const std::map<std::uint32_t, std::uint64_t>& ids) {
  if (ids.empty()) return std::string(xml);
  return renamed_attributes(
      xml,
      [](const xml::Reader& reader, const xml::Attribute& a) {
        if (a.is_namespace_declaration()) return false;
        const std::string_view name = a.local_name();
        if (name == "spid") return true;
        if (a.prefix().empty() && name == "shapeId") return true;
        // A plain "id" is a shape id just on a shape element; on other elements it is left
        // untouched.
        return a.qname == "id" && reader.event().local_name() == "shape";
      },
      [&](std::string_view value) -> std::optional<std::string> {
        // "1025", "_x0000_s1025": the digits at the end are the id.
        std::size_t digits = value.size();
        while (digits > 0 && value[digits - 1] >= '0' && value[digits - 1] <= '9') --digits;
        // Nine digits reach at most 999999999, which fits 32 bits, while ten could overflow.
        // Values with no digits at the end, or more than nine, stay as they are.
        if (digits == value.size() || value.size() - digits > 9) return std::nullopt;
        std::uint32_t old = 0;
        for (const char c : value.substr(digits)) old = old * 10 + static_cast<std::uint32_t>(c - '0');
        const auto it = ids.find(old);
        if (it == ids.end()) return std::nullopt;
        // With 1025 mapped to 2049, "_x0000_s1025" splits after its first eight characters and
        // becomes "_x0000_s2049".
        return std::string(value.substr(0, digits)) + std::to_string(it->second);
      });
}

// Changes the URIs that prefixes are bound to; the prefixes themselves stay, so element and
// attribute names need no edit.
std::string renamed_namespaces(std::string_view xml,
                               const std::function<std::optional<std::string>(std::string_view)>& rename) {
  return renamed_attributes(
      xml, [](const xml::Reader&, const xml::Attribute& a) { return a.is_namespace_declaration(); }, rename);
}

std::string transitional_markup(std::string_view xml) {
  if (xml.find(opc::kStrictNamespaceStem) == std::string_view::npos) return std::string(xml);
  return renamed_namespaces(xml, [](std::string_view uri) -> std::optional<std::string> {
    if (auto transitional = opc::transitional_namespace(uri)) return std::string(*transitional);
    return std::nullopt;
  });
}

// Acts on the first element with that local name. If it lacks the attribute, the markup is
// returned unchanged: nothing is added and later elements are not tried.
std::string replace_attribute(std::string_view xml, std::string_view element, std::string_view attribute,
                              std::string_view value) {
  xml::Reader reader(xml, xml::Options::lenient());
  for (;;) {
    if (!reader.advance()) return std::string(xml);
    const xml::Event& e = reader.event();
    if (e.kind == xml::EventKind::kEndOfInput) return std::string(xml);
    if ((e.kind != xml::EventKind::kStartElement && e.kind != xml::EventKind::kEmptyElement) ||
        e.local_name() != element) {
      continue;
    }
    for (const xml::Attribute& a : reader.attributes()) {
      if (a.local_name() != attribute || a.is_namespace_declaration()) continue;
      const std::size_t at = static_cast<std::size_t>(a.raw_value.data() - xml.data());
      std::string out(xml.substr(0, at));
      xml::append_escaped(out, value, xml::kAttributeEscape);
      out.append(xml.substr(at + a.raw_value.size()));
      return out;
    }
    return std::string(xml);
  }
}

std::vector<KeptAttribute> kept_attributes(const xml::Reader& reader, std::initializer_list<std::string_view> skip) {
  std::vector<KeptAttribute> out;
  for (const xml::Attribute& a : reader.attributes()) {
    // A prefixed attribute belongs to an extension whose namespace the part
    // written may not declare.
    if (a.duplicate || a.is_namespace_declaration() || !a.prefix().empty()) continue;
    bool skipped = false;
    for (const std::string_view s : skip) skipped = skipped || a.qname == s;
    if (skipped) continue;
    KeptAttribute k;
    k.qname.assign(a.qname);
    // Kept in escaped form, ready for write_kept_attributes, with double quotes replaced because
    // the file may have used apostrophes around the value.
    append_attribute_value(k.value, a.raw_value);
    out.push_back(std::move(k));
  }
  return out;
}

void write_kept_attributes(xml::Writer& w, const std::vector<KeptAttribute>& attributes,
                           std::initializer_list<std::string_view> skip) {
  for (const KeptAttribute& a : attributes) {
    bool skipped = false;
    for (const std::string_view s : skip) skipped = skipped || a.qname == s;
    // Written raw because the value is still escaped; a second escaping would turn "&amp;" into
    // "&amp;amp;".
    if (!skipped) w.attribute_raw(a.qname, a.value);
  }
}

// A null list counts as stating nothing, so the result of a lookup such as KeptTable::column can
// be passed straight in.
bool stated(const std::vector<KeptAttribute>* attributes, std::string_view qname) {
  if (!attributes) return false;
  for (const KeptAttribute& a : *attributes) {
    if (a.qname == qname) return true;
  }
  return false;
}

}  // namespace tabvell::ooxml
