// The small routines the DrawingML part readers share: attribute look-up by
// local name, the number and flag rules of attribute values, and the capture
// of an element (or its content) as the exact bytes it was read from, with
// namespace declarations added where the copy leaves its ancestors behind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/xml/reader.h"
#include "drawingml/parsed_drawing.h"

namespace tabvell::drawingml {

// The readers' settings: the end of input is an event of its own, so that an
// element cut off there is reported in the readers' words.
xml::Options drawing_reader_options();

// Ordered (key, value) declarations, value as written.
using NamespaceDecls = std::vector<std::pair<std::string, std::string>>;
NamespaceDecls collect_declarations(const xml::Reader& reader);
// Replaces same-key entries in place, appends the others.
void merge_declarations(NamespaceDecls& into, const NamespaceDecls& more);

std::optional<std::string> attribute_value(const xml::Reader& reader, std::string_view local);
// True when absent, "1" or "true" in any letter case.
bool attribute_flag(const xml::Reader& reader, std::string_view local);
std::optional<std::int64_t> parse_signed_decimal(std::string_view text);
std::optional<std::int64_t> read_int_attribute(const xml::Reader& reader, std::string_view local);
// "1", "true", "TRUE" or "True".
bool read_bool_attribute(const xml::Reader& reader, std::string_view local);

ChartError xml_error(const xml::Reader& reader);

// The element whose start tag the reader has just delivered, from its start
// tag to its matching end tag, as read; `decls` whose keys the start tag does
// not carry are added to it. `unterminated` is the message when the input ends
// first.
ChartResult<std::string> capture_element_xml(xml::Reader& reader, const NamespaceDecls& decls,
                                             std::string_view unterminated = "unterminated drawing anchor");
// Walks to the end tag matching the start tag just delivered; returns the
// offset just past that tag, or the failure (`unterminated` when the input
// ends first).
ChartResult<std::size_t> walk_to_end(xml::Reader& reader, std::string_view unterminated);
// The content between the start tag just delivered and its end tag.
ChartResult<std::string> capture_inner_xml(xml::Reader& reader);
// Consumes the element whose start tag was just delivered; the end of input
// ends it too.
ChartResult<void> skip_element(xml::Reader& reader);

// A copy of a start tag's bytes with declarations added before its ">" or
// "/>" (those whose key the tag already declares are left out).
std::string start_tag_with_declarations(std::string_view tag, const xml::Reader& reader, const NamespaceDecls& decls);

}  // namespace tabvell::drawingml

namespace tabvell::drawingml {

// The namespace declarations in scope at the reader's current element that
// the drawing part writer's root does not make itself (another prefix, or
// one of its prefixes bound elsewhere), so that XML copied out of its
// ancestors stays bound when it is written back.
NamespaceDecls foreign_declarations(const xml::Reader& reader);

// The prefixes the drawing part writer declares on its root, with their URIs.
struct RootNamespace {
  std::string_view prefix;
  std::string_view uri;
};
inline constexpr RootNamespace kRootNamespaces[] = {
    {"xdr", "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"},
    {"a", "http://schemas.openxmlformats.org/drawingml/2006/main"},
    {"r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"},
    {"mc", "http://schemas.openxmlformats.org/markup-compatibility/2006"},
    {"a14", "http://schemas.microsoft.com/office/drawing/2010/main"},
};

}  // namespace tabvell::drawingml
