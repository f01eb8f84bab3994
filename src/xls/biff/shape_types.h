// The OfficeArt shape types of the drawings BIFF8 holds and the preset
// geometries (the DrawingML names the drawing model uses) they draw, both
// ways. OfficeArt numbers the shapes Office drew before DrawingML named
// them; most have a preset of the same drawing, a few older ones (the thick
// arrow, callouts at right angles, the first text shapes) only a near one,
// text effects (WordArt) a rectangle whose text follows a warp, freeforms
// none, and presets added since (the stars of 6, 7, 10 and 12 points, pies,
// gears, tabs, math signs and the like) have no shape type.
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

// The preset a shape type draws, or the nearest one; none for a type
// without one (a freeform, a picture frame, a type no table names).
std::optional<std::string_view> officeart_shape_preset(std::uint16_t shape_type);

// The DrawingML text warp of a text-effect type; none for other types.
std::optional<std::string_view> officeart_text_warp(std::uint16_t shape_type);
// The text-effect type of a warp; none for a name DrawingML has no
// OfficeArt type for.
std::optional<std::uint16_t> officeart_text_warp_type(std::string_view warp);

// The shape type of a preset; none where OfficeArt has none.
std::optional<std::uint16_t> officeart_shape_type(std::string_view preset);

}  // namespace tabvell::xls
