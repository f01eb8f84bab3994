// The sheet settings the model does not hold but an XML package read keeps
// as attributes of the sheet's view, properties and page setup (right to
// left, shown zeros, the zooms of the other views, the code name, ...).
// The binary records carry most of them as flags: the writer takes them
// from the attributes kept, the reader states them as attributes again, so
// that they pass through a binary save as through an XML one.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/xml/reader.h"
#include "base/xml/writer.h"
#include "ooxml/kept_from_file.h"

namespace tabvell::xlsb {

using KeptAttributes = std::vector<ooxml::KeptAttribute>;

inline const std::string* kept_value(const KeptAttributes* attributes, std::string_view name) {
  if (!attributes) return nullptr;
  for (const ooxml::KeptAttribute& a : *attributes) {
    if (a.qname == name) return &a.value;
  }
  return nullptr;
}

// An XML boolean as kept; `otherwise` when not stated or not a boolean.
inline bool kept_flag(const KeptAttributes* attributes, std::string_view name, bool otherwise) {
  const std::string* v = kept_value(attributes, name);
  if (!v) return otherwise;
  if (*v == "1" || *v == "true") return true;
  if (*v == "0" || *v == "false") return false;
  return otherwise;
}

// An unsigned number as kept, when it is one and at most `max`.
inline std::optional<std::uint32_t> kept_uint(const KeptAttributes* attributes, std::string_view name,
                                              std::uint32_t max) {
  const std::string* v = kept_value(attributes, name);
  if (!v) return std::nullopt;
  std::uint32_t n = 0;
  const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
  if (ec != std::errc() || end != v->data() + v->size() || n > max) return std::nullopt;
  return n;
}

// A kept value as text (kept values are still escaped as XML wrote them);
// a value that does not unescape stands as it is.
inline std::string xml_unescaped(const std::string& value) {
  std::string scratch;
  auto r = xml::unescape_attribute(value, scratch);
  return r ? std::string(r->text) : value;
}

// A text stated as a kept value.
inline void state_text(KeptAttributes& out, std::string_view name, std::string_view text) {
  out.push_back(ooxml::KeptAttribute{std::string(name), xml::escape(text, xml::kAttributeEscape)});
}

// States a flag that differs from its default.
inline void state_flag(KeptAttributes& out, std::string_view name, bool value, bool default_value) {
  if (value != default_value) out.push_back(ooxml::KeptAttribute{std::string(name), value ? "1" : "0"});
}

}  // namespace tabvell::xlsb
