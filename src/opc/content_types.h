// Content types: the media type of every part of a package, given by the
// content-types item "[Content_Types].xml" as defaults per file extension
// and overrides per part name.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "opc/diagnostics.h"
#include "opc/part_name.h"
#include "opc/relationships.h"

namespace tabvell::opc {

inline constexpr std::string_view kContentTypesNamespace =
    "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr std::string_view kContentTypesItem = "[Content_Types].xml";
inline constexpr std::string_view kContentTypesPartName = "/[Content_Types].xml";

struct ContentTypes {
  // Extension folded to ASCII lower case -> media type as read.
  std::unordered_map<std::string, std::string, StringHash, std::equal_to<>> defaults;
  // Part name (ASCII case-insensitive) -> media type as read.
  std::unordered_map<PartName, std::string, PartNameHash> overrides;
};

// Reads the content-types item. Problems of single entries become
// diagnostics (errors in a strict list); a document that is not well-formed
// fails in both modes.
PackageResult<ContentTypes> parse_content_types_xml(std::string_view text,
                                                 PackageDiagnostics& diagnostics);

// The part's media type: its override, else the default of its extension
// (the text after the last "." of its last segment, folded), else nothing.
std::optional<std::string_view> content_type_for(const ContentTypes& types, const PartName& name);

// A media type "type/subtype" with optional "; name=value" parameters, made
// of token characters, with no surrounding white space.
bool is_valid_media_type(std::string_view text);
// The closed structure a strict package requires of the content-types item.
PackageResult<void> check_content_types_structure(std::string_view text);

}  // namespace tabvell::opc
