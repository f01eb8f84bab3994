// RawDrawingRelationship: a relationship of a drawing-related part kept as
// read, with the bytes of its target part, so that content the model does
// not understand is written back unchanged.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tabvell::core {

struct RawDrawingRelationship {
  std::string id;
  std::string rel_type;  // the Type URI
  std::string target;    // the Target text as written
  std::vector<RawDrawingRelationship> children;
  std::optional<std::string> part;  // the target part's bytes, when the part exists
  bool external = false;            // target mode External

  bool has_part() const { return part.has_value(); }
  friend bool operator==(const RawDrawingRelationship&, const RawDrawingRelationship&) = default;
};

}  // namespace tabvell::core
