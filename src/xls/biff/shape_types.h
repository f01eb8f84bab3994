// The OfficeArt shape types of the drawings BIFF8 holds and the preset
// geometries (the DrawingML names the drawing model uses) they draw, both
// ways. OfficeArt numbers the shapes Office drew before DrawingML named
// them; most have a preset of the same drawing, a few (text effects,
// freeforms, some legacy arrows and callouts) none, and presets added since
// (the stars of 6, 7, 10 and 12 points, pies, gears, tabs, math signs and the
// like) have no shape type.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tabvell::xls {

// The rectangle, which stands in for shapes OfficeArt has no type for, and
// the text box, which is read as a rectangle that holds text.
inline constexpr std::uint16_t kShapeTypeRectangle = 1;
inline constexpr std::uint16_t kShapeTypeTextBox = 202;
// A shape drawn from its own vertices (groups carry the type too).
inline constexpr std::uint16_t kShapeTypeFreeform = 0;

// The preset a shape type draws; none for a type without one.
std::optional<std::string_view> officeart_shape_preset(std::uint16_t shape_type);

// The shape type of a preset; none where OfficeArt has none.
std::optional<std::uint16_t> officeart_shape_type(std::string_view preset);

}  // namespace tabvell::xls
