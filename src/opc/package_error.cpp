/*
 * Builds the text shown for a package failure: a prefix chosen by kind, then the stored message,
 * or for an XML fault its description, its offset and, once known, the part it was met in.
 */
#include "opc/package_error.h"

namespace tabvell::opc {

std::string xml_error_text(const xml::Error& error) {
  std::string text(xml::describe(error.kind));
  text += " at offset ";
  text += std::to_string(error.offset);
  return text;
}

std::string PackageError::display() const {
  switch (kind_) {
    case Kind::Io: return "IO error: " + text_;
    case Kind::Zip: return "ZIP error: " + text_;
    case Kind::Xml:
      if (!xml_) return "XML error: " + text_;
      return "XML error: " + xml_error_text(*xml_) + (part_.empty() ? std::string() : " in part " + part_);
    case Kind::InvalidFormat: return "Invalid XLSX format: " + text_;
    case Kind::MissingPart: return "Missing required part: " + text_;
  }
  // Reached only when kind_ holds none of the listed values.
  return text_;
}

}  // namespace tabvell::opc
