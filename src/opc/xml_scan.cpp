/*
 * Supplies the package readers with lenient parser settings and with tests on attributes, text and
 * namespaces. Failures to unescape come back as an empty optional or false, not as errors.
 */
#include "opc/xml_scan.h"

#include "base/unicode.h"
#include "base/utf.h"

namespace tabvell::opc::detail {

xml::Options package_xml_options() {
  xml::Options o;
  o.check_end_names = false;
  o.allow_unmatched_end_tags = true;
  o.allow_unclosed_elements = true;
  o.allow_duplicate_attributes = true;
  o.allow_unknown_entities = true;
  return o;
}

std::optional<std::string> attribute_text(const xml::Attribute& attribute) {
  std::string scratch;
  auto value = attribute.value(scratch);
  if (!value || value->unknown_entity) return std::nullopt;
  // Copied, so the result does not depend on `scratch`, which ends with this call.
  return std::string(value->text);
}

bool is_blank_text(std::string_view raw) {
  std::string scratch;
  auto text = xml::unescape_text(raw, scratch);
  if (!text || text->unknown_entity) return false;
  // Empty text skips the loop and counts as blank.
  for (const char32_t c : CodePoints(text->text)) {
    if (!is_white_space(c)) return false;
  }
  return true;
}

bool in_namespace(const xml::Reader& reader, std::string_view qname, std::string_view uri) {
  const xml::Namespace ns = reader.element_namespace(qname);
  // An unbound prefix never matches, whatever `uri` is.
  return ns.status == xml::NamespaceStatus::kBound && ns.uri == uri;
}

}  // namespace tabvell::opc::detail
