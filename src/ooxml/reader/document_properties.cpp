#include "ooxml/reader/document_properties.h"

#include <limits>
#include <string>
#include <string_view>

#include "base/number_text.h"
#include "base/unicode.h"
#include "base/xml/reader.h"
#include "ooxml/attribute_values.h"

namespace tabvell::ooxml {
namespace {

// The bytes of the part a package relationship of one of the two type
// endings (transitional, strict) leads to; none when it was not kept.
const std::string* part_bytes(const KeptPackage& kept, std::string_view tail, std::string_view strict_tail) {
  for (const KeptRelationship& rel : kept.package_relationships) {
    if (rel.external || !(rel.rel_type.ends_with(tail) || rel.rel_type.ends_with(strict_tail))) continue;
    for (const KeptPart& part : kept.parts) {
      if (part.path == rel.part) return &part.bytes;
    }
  }
  return nullptr;
}

// Walks a properties part: `start(local name, reader)` at each element's
// start, `end(local name, text)` at its end with the text it held directly
// (unescaped). Stops quietly at the first fault: what was read stays.
template <class Start, class End>
void walk(std::string_view bytes, Start&& start, End&& end) {
  xml::Reader reader(bytes);
  std::string text, scratch;
  while (reader.advance()) {
    const xml::Event& e = reader.event();
    switch (e.kind) {
      case xml::EventKind::kEndOfInput: return;
      case xml::EventKind::kStartElement:
        text.clear();
        start(e.local_name(), reader);
        break;
      case xml::EventKind::kEmptyElement:
        text.clear();
        start(e.local_name(), reader);
        end(e.local_name(), std::string_view());
        break;
      case xml::EventKind::kEndElement:
        end(e.local_name(), std::string_view(text));
        text.clear();
        break;
      case xml::EventKind::kText: {
        auto v = xml::unescape_text(e.content, scratch);
        if (!v) return;
        text += v->text;
        break;
      }
      case xml::EventKind::kCData: text += xml::normalize_line_ends(e.content, scratch); break;
      default: break;
    }
  }
}

// The writer protects these texts as it does the workbook's own (what XML
// cannot hold, and a literal escape): they are decoded once here.
void set_text(std::optional<std::string>& field, std::string_view text) {
  if (!text.empty()) field = decode_xstring_escapes(text);
}

void read_core(std::string_view bytes, core::DocumentProperties& p) {
  walk(
      bytes, [](std::string_view, const xml::Reader&) {},
      [&](std::string_view name, std::string_view text) {
        if (name == "title") set_text(p.title, text);
        else if (name == "subject") set_text(p.subject, text);
        else if (name == "creator") set_text(p.creator, text);
        else if (name == "keywords") set_text(p.keywords, text);
        else if (name == "description") set_text(p.description, text);
        else if (name == "lastModifiedBy") set_text(p.last_modified_by, text);
        else if (name == "category") set_text(p.category, text);
        else if (name == "revision") set_text(p.revision, text);
        else if (name == "created") p.created = core::property_time_from_iso(trim_white_space(text));
        else if (name == "modified") p.modified = core::property_time_from_iso(trim_white_space(text));
        else if (name == "lastPrinted") p.last_printed = core::property_time_from_iso(trim_white_space(text));
      });
}

void read_extended(std::string_view bytes, core::DocumentProperties& p) {
  // Only the document's own elements: the heading pairs and titles of parts
  // hold vectors of the same names.
  int depth = 0;
  walk(
      bytes, [&](std::string_view, const xml::Reader&) { ++depth; },
      [&](std::string_view name, std::string_view text) {
        if (depth-- != 2) return;
        if (name == "Application") set_text(p.application, text);
        else if (name == "Company") set_text(p.company, text);
        else if (name == "Manager") set_text(p.manager, text);
        else if (name == "Template") set_text(p.template_name, text);
        else if (name == "TotalTime") {
          // Minutes of editing.
          if (auto minutes = parse_i64(trim_white_space(text));
              minutes && *minutes >= 0 && *minutes <= std::numeric_limits<std::int64_t>::max() / 600'000'000) {
            p.editing_time = *minutes * 600'000'000;
          }
        }
      });
}

// A custom property's value by its variant type; none for types the model
// does not hold (vectors, blobs, clipboard data, ...).
std::optional<decltype(core::CustomProperty::value)> custom_value(std::string_view type, std::string_view text) {
  using Value = decltype(core::CustomProperty::value);
  if (type == "lpwstr" || type == "lpstr" || type == "bstr") return Value(decode_xstring_escapes(text));
  if (type == "bool") {
    const std::string_view t = trim_white_space(text);
    return Value(t == "true" || t == "1");
  }
  if (type == "i1" || type == "i2" || type == "i4" || type == "int" || type == "ui1" || type == "ui2") {
    if (auto v = parse_i32(trim_white_space(text))) return Value(*v);
    return std::nullopt;
  }
  if (type == "r4" || type == "r8" || type == "decimal" || type == "i8" || type == "ui4" || type == "ui8" ||
      type == "uint") {
    if (auto v = parse_double(trim_white_space(text))) return Value(*v);
    return std::nullopt;
  }
  if (type == "filetime" || type == "date") {
    if (auto t = core::property_time_from_iso(trim_white_space(text))) return Value(*t);
  }
  return std::nullopt;
}

void read_custom(std::string_view bytes, core::DocumentProperties& p) {
  std::optional<std::string> name;
  bool has_value = false;
  std::string scratch;
  walk(
      bytes,
      [&](std::string_view element, const xml::Reader& reader) {
        if (element != "property") return;
        name.reset();
        has_value = false;
        for (const xml::Attribute& a : reader.attributes()) {
          if (a.local_name() != "name") continue;
          if (auto v = a.value(scratch)) name = decode_xstring_escapes(v->text);
        }
      },
      [&](std::string_view element, std::string_view text) {
        if (element == "property") {
          name.reset();
          return;
        }
        if (!name || has_value) return;
        if (auto value = custom_value(element, text)) {
          p.custom.push_back({*name, std::move(*value)});
          has_value = true;
        }
      });
}

}  // namespace

core::DocumentProperties read_document_properties(const KeptPackage& kept) {
  core::DocumentProperties p;
  if (const std::string* b = part_bytes(kept, "/metadata/core-properties", "/metadata/core-properties")) {
    read_core(*b, p);
  }
  if (const std::string* b = part_bytes(kept, "/extended-properties", "/extendedProperties")) read_extended(*b, p);
  if (const std::string* b = part_bytes(kept, "/custom-properties", "/customProperties")) read_custom(*b, p);
  return p;
}

}  // namespace tabvell::ooxml
