/*
 * Builds the package layer's error from an XML reader fault and turns any stored error into a
 * message. The stored text carries no kind prefix, which is added only for display.
 */
#include "xlsx/opc/error.h"

namespace tabvell::xlsx::opc {

XlsxError XlsxError::xml(const xml::Error& error) {
  std::string text(xml::describe(error.kind));
  text += " at offset ";
  text += std::to_string(error.offset);
  XlsxError e(XlsxErrorKind::kXml, std::move(text));
  // Keeps the fault itself, so its kind and offset need no parsing.
  e.xml_error_ = error;
  return e;
}

std::string XlsxError::display() const {
  std::string_view prefix;
  switch (kind_) {
    case XlsxErrorKind::kIo: prefix = "IO error: "; break;
    case XlsxErrorKind::kZip: prefix = "ZIP error: "; break;
    case XlsxErrorKind::kXml: prefix = "XML error: "; break;
    case XlsxErrorKind::kInvalidFormat: prefix = "Invalid XLSX format: "; break;
    case XlsxErrorKind::kMissingPart: prefix = "Missing required part: "; break;
  }
  std::string out(prefix);
  out += text_;
  return out;
}

}  // namespace tabvell::xlsx::opc
