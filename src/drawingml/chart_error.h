// The one error of the DrawingML readers (drawing parts, chart parts and
// the parts read with them): what failed, and for malformed markup the XML
// reader's own fault so that a loader can report it as such.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/error_code.h"
#include "base/result.h"
#include "base/xml/reader.h"

namespace tabvell::drawingml {

struct ChartError {
  enum class Kind : std::uint8_t { Xml, Parse, Io };
  Kind kind = Kind::Parse;
  std::string message;
  std::optional<xml::Error> xml_fault;  // set for an Xml error of the reader

  static ChartError xml(const xml::Error& e) { return {Kind::Xml, e.message(), e}; }
  static ChartError xml(std::string m) { return {Kind::Xml, std::move(m), std::nullopt}; }
  static ChartError parse(std::string m) { return {Kind::Parse, std::move(m), std::nullopt}; }
  static ChartError io(std::string m) { return {Kind::Io, std::move(m), std::nullopt}; }
  // "XML error: ...", "Parse error: ..." or "IO error: ...".
  std::string display() const;
  // Malformed markup and content are damage; Io the system's refusal.
  ErrorCode code() const { return kind == Kind::Io ? ErrorCode::Io : ErrorCode::Corrupt; }
};
template <class T>
using ChartResult = Result<T, ChartError>;

}  // namespace tabvell::drawingml
