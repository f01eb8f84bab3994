/*
 * Turns a number into a relationship id and back; the "rId" prefix must match in case, so "RID7"
 * gives none.
 */
#include "ooxml/writer/xml_parts.h"

#include "base/number_text.h"

namespace tabvell::ooxml {

std::string relationship_id(std::uint64_t number) {
  std::string id = "rId";
  append_uint(id, number);
  return id;
}

std::optional<std::uint64_t> relationship_id_number(std::string_view id) {
  if (id.substr(0, 3) != "rId") return std::nullopt;
  return parse_u64(id.substr(3));
}

}  // namespace tabvell::ooxml
