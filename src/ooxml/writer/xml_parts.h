// What the part writers of both package formats share: the relationship
// records a part hands to the package writer, their ids, and the XML writer
// whose texts come back unchanged from any reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/xml/writer.h"

namespace tabvell::ooxml {

inline constexpr std::string_view kRelationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// A writer whose element text and attribute values come back unchanged from
// any reader: the five entities, "_xHHHH_" for what XML cannot hold (with a
// literal escape protected), carriage returns and, in attributes, tabs and
// line breaks as character references.
inline xml::Writer part_xml_writer() {
  return xml::Writer(xml::WriterOptions{xml::kXStringText, xml::kXStringAttribute});
}

// A relationship of a part being written: Id "rId" + number, Type URI,
// Target relative to the part's folder (or the external address).
struct PartRelationship {
  std::string id;
  std::string type;
  std::string target;
  bool external = false;
  // Kept from the package read: dropped (with a warning) rather than failing
  // the save when its target is not in the package.
  bool preserved = false;
};

// "rId" + the number.
std::string relationship_id(std::uint64_t number);
// The number N of an id "rId" + N (an optional "+" before the digits; within
// 64 bits); none for any other id.
std::optional<std::uint64_t> relationship_id_number(std::string_view id);

}  // namespace tabvell::ooxml
