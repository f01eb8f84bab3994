// RawDrawing: a drawing-part anchor the readers could not model, kept as read
// (with the relationships its XML names, and the parts behind them) and
// written back unchanged. Only readers make one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/drawing/image.h"

namespace tabvell::core {

struct RawDrawingRelationship {
  std::string id;  // as written in the relationships part and the kept XML
  std::string rel_type;
  std::string target;
  // The target part's bytes as read, shared by every relationship that
  // leads to the same part.
  std::optional<SharedBytes> part_data;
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
