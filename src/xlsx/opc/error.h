// The error of the package layer: how opening, reading and writing an OPC
// package fails. Each kind has a fixed prefix in its display text, followed by
// what went wrong; the display text is the message users see.
//
// The kinds are those the XLSX reader and writer share for package work (I/O,
// zip archive, XML reader, invalid content, a missing part), so the XLSX-wide
// error can take one over without losing anything.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/xml/reader.h"

namespace tabvell::xlsx::opc {

enum class XlsxErrorKind : std::uint8_t {
  kIo,             // "IO error: " + text
  kZip,            // "ZIP error: " + text
  kXml,            // "XML error: " + text
  kInvalidFormat,  // "Invalid XLSX format: " + message
  kMissingPart,    // "Missing required part: " + part name without its leading "/"
};

class XlsxError {
 public:
  static XlsxError io(std::string text) { return {XlsxErrorKind::kIo, std::move(text)}; }
  static XlsxError zip(std::string text) { return {XlsxErrorKind::kZip, std::move(text)}; }
  static XlsxError xml(const xml::Error& error);
  static XlsxError invalid_format(std::string message) {
    return {XlsxErrorKind::kInvalidFormat, std::move(message)};
  }
  static XlsxError missing_part(std::string name) {
    return {XlsxErrorKind::kMissingPart, std::move(name)};
  }

  XlsxErrorKind kind() const { return kind_; }
  // The payload: the message, part name or underlying error's text.
  const std::string& text() const { return text_; }
  // Only for kXml: the reader's fault as it came.
  const xml::Error& xml_error() const { return xml_error_; }
  // The prefix of the kind followed by the payload.
  std::string display() const;

  bool operator==(const XlsxError& other) const {
    return kind_ == other.kind_ && text_ == other.text_;
  }

 private:
  XlsxError(XlsxErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  XlsxErrorKind kind_;
  std::string text_;
  xml::Error xml_error_{xml::ErrorKind::kNulByte, 0};
};

template <class T>
using XlsxResult = Result<T, XlsxError>;

inline Unexpected<XlsxError> invalid_format(std::string message) {
  return Unexpected<XlsxError>(XlsxError::invalid_format(std::move(message)));
}

}  // namespace tabvell::xlsx::opc
