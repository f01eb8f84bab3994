// Drawing: one object floating over a sheet's cells (picture, chart, chartEx
// chart, form control, shape, cell note, group of drawings, or an anchor kept
// as read), with its metadata and its placement: a sheet anchor at the top
// level, a child transform inside a group. A sheet's drawings form a tree
// whose top-level list order is the z-order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/drawing/box.h"
#include "core/drawing/chart_model.h"
#include "core/drawing/comment.h"
#include "core/drawing/drawing_anchor.h"
#include "core/drawing/form_control.h"
#include "core/drawing/image.h"
#include "core/drawing/raw_drawing.h"
#include "core/drawing/shape.h"
#include "core/enum_names.h"
#include "core/optional_box.h"

namespace tabvell::core {

// Groups nest at most this deep (a top-level group is level 1); deeper trees
// are refused, so every walk over a tree is bounded.
inline constexpr std::size_t kMaxDrawingDepth = 64;

// The texts sit behind pointers: a sheet may hold a million notes, which
// have none of them.
struct DrawingMeta {
  OptionalBox<std::string> name;
  OptionalBox<std::string> title;
  OptionalBox<std::string> alt_text;
  bool locked = true;
  bool printable = true;
  // Unset: the kind's default (notes hidden, everything else shown).
  std::optional<bool> hidden;

  friend bool operator==(const DrawingMeta&, const DrawingMeta&) = default;
};

// The placement of a group child in its group's child coordinate space.
struct ChildTransform {
  std::int64_t x_emu = 0, y_emu = 0, cx_emu = 0, cy_emu = 0;
  std::int32_t rotation = 0;  // 60,000ths of a degree
  bool flip_h = false, flip_v = false;

  friend bool operator==(const ChildTransform&, const ChildTransform&) = default;
};

// A group's frame on the sheet and the coordinate space of its children.
struct GroupTransform {
  std::int64_t x_emu = 0, y_emu = 0, cx_emu = 0, cy_emu = 0;
  std::int64_t child_x_emu = 0, child_y_emu = 0, child_cx_emu = 0, child_cy_emu = 0;
  std::int32_t rotation = 0;
  bool flip_h = false, flip_v = false;

  friend bool operator==(const GroupTransform&, const GroupTransform&) = default;
};

struct DrawingGroup;

// What a drawing is; the variant index is the kind's code. Every kind but
// the note is held behind a pointer, so that a note (of which a sheet may
// hold a million) costs no more than its own fields.
using DrawingPayload = std::variant<Box<EmbeddedImage>, ChartBox, ChartExBox, Box<FormControl>, Box<Shape>,
                                    DrawingComment, Box<DrawingGroup>, RawDrawing>;

enum class DrawingKind : std::uint8_t { Image = 0, Chart, ChartEx, FormControl, Shape, Comment, Group, Raw };
template <>
inline constexpr std::string_view kEnumNames<DrawingKind>[] = {"image", "chart",   "chart_ex", "form_control",
                                                               "shape", "comment", "group",    "raw"};

struct Drawing {
  std::variant<DrawingAnchor, ChildTransform> placement;
  DrawingMeta meta;
  DrawingPayload payload;

  DrawingKind kind() const { return static_cast<DrawingKind>(payload.index()); }
  // The sheet anchor of a top-level drawing; null inside a group.
  const DrawingAnchor* anchor() const { return std::get_if<DrawingAnchor>(&placement); }
  DrawingAnchor* anchor() { return std::get_if<DrawingAnchor>(&placement); }
  // The child transform of a drawing inside a group; null at the top level.
  const ChildTransform* child_transform() const { return std::get_if<ChildTransform>(&placement); }

  // The payload of one kind, or null.
  const DrawingComment* comment() const { return std::get_if<DrawingComment>(&payload); }
  DrawingComment* comment() { return std::get_if<DrawingComment>(&payload); }
  const FormControl* form_control() const;
  FormControl* form_control();
  const EmbeddedImage* image() const;
  const Shape* shape() const;
  const DrawingGroup* group() const;
  DrawingGroup* group();
};

struct DrawingGroup {
  GroupTransform transform;
  std::vector<Drawing> children;  // each placed by a ChildTransform
};

inline const FormControl* Drawing::form_control() const {
  const auto* c = std::get_if<Box<FormControl>>(&payload);
  return c ? c->get() : nullptr;
}
inline FormControl* Drawing::form_control() {
  auto* c = std::get_if<Box<FormControl>>(&payload);
  return c ? c->get() : nullptr;
}
inline const EmbeddedImage* Drawing::image() const {
  const auto* i = std::get_if<Box<EmbeddedImage>>(&payload);
  return i ? i->get() : nullptr;
}
inline const Shape* Drawing::shape() const {
  const auto* s = std::get_if<Box<Shape>>(&payload);
  return s ? s->get() : nullptr;
}
inline const DrawingGroup* Drawing::group() const {
  const auto* g = std::get_if<Box<DrawingGroup>>(&payload);
  return g ? g->get() : nullptr;
}
inline DrawingGroup* Drawing::group() {
  auto* g = std::get_if<Box<DrawingGroup>>(&payload);
  return g ? g->get() : nullptr;
}

// A drawing's address in the tree: the top-level index, then one child index
// per group level. Written "[0, 2]" in messages.
using DrawingPath = std::vector<std::size_t>;
std::string drawing_path_text(const DrawingPath& path);

}  // namespace tabvell::core
