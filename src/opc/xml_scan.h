// Small XML helpers shared by the content-types and relationships readers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/xml/reader.h"

namespace tabvell::opc::detail {

// Reader settings of the package readers: they check nesting themselves (to
// report it in their own words), skip repeated attributes (the first counts)
// and treat a value holding an unknown entity as unreadable, not the whole
// document.
xml::Options package_xml_options();

// The attribute's unescaped value, or nothing when it cannot be unescaped
// (a malformed reference or an entity other than the predefined ones).
std::optional<std::string> attribute_text(const xml::Attribute& attribute);

// Raw character data that unescapes to white space only (or nothing).
bool is_blank_text(std::string_view raw);

// The element's namespace URI is exactly `uri`.
bool in_namespace(const xml::Reader& reader, std::string_view qname, std::string_view uri);

}  // namespace tabvell::opc::detail
