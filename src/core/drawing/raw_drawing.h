// RawDrawing: a drawing-part anchor the readers could not model, kept as read
// (with the relationships its XML names, and the parts behind them) and
// written back unchanged. Only readers make one.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tabvell::core {

struct RawDrawingRelationship {
  std::string id;  // as written in the relationships part and the kept XML
  std::string rel_type;
  std::string target;
  std::optional<std::string> part_data;  // the target part's bytes as read
  std::string content_type;              // the target part's, as the package gave it
  bool external = false;
  // The relationships of the target part that its own XML names.
  std::vector<RawDrawingRelationship> nested_relationships;

  friend bool operator==(const RawDrawingRelationship&, const RawDrawingRelationship&) = default;
};

struct RawDrawing {
  std::string xml;  // the whole anchor element, with the namespaces it needs declared
  std::vector<RawDrawingRelationship> relationships;

  friend bool operator==(const RawDrawing&, const RawDrawing&) = default;
};

}  // namespace tabvell::core
