// The OfficeArt shapes of one sheet (its MSODRAWING records joined) as a
// tree: each shape with the properties, anchors and flags the drawing
// builders read, groups holding their children. Damaged data shortens the
// tree and never fails; the walk is bounded in depth and in records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "xls/biff/biff_bytes.h"
#include "xls/biff/freeform.h"
#include "xls/biff/officeart.h"

namespace tabvell::xls {

struct EscherShape {
  std::vector<EscherShape> children;  // a group's shapes after its own
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::uint32_t> rotation;  // 16.16 fixed-point degrees
  std::optional<std::uint32_t> blip_index;  // one-based, into the blip store
  std::optional<std::string> picture_file;  // the file a picture links to
  std::optional<std::uint32_t> fill_color;
  std::optional<std::uint32_t> line_color;
  std::optional<std::uint32_t> line_width;  // EMU
  std::optional<std::uint32_t> line_dash;
  std::optional<OfficeArtRect> child_anchor;
  std::optional<OfficeArtRect> group_rect;
  std::optional<OfficeArtClientAnchor> client_anchor;
  std::uint32_t shape_id = 0;
  std::uint16_t shape_type = 0;
  bool flip_h = false;
  bool flip_v = false;
  bool hidden = false;
  bool has_client_data = false;  // an OBJ record in the sheet belongs to it
  // Where the client data ends, in the bytes the tree was read from: the
  // shape's OBJ record follows the drawing record that ends there.
  std::size_t client_data_end = 0;
  // Where the shape's container lies in those bytes (its header included).
  std::size_t container_begin = 0, container_end = 0;
  bool is_group = false;
  std::optional<bool> filled;
  std::optional<bool> no_line;
  // A freeform's outline.
  OfficeArtGeometry geometry;
  // The text of a text effect (WordArt), its font, its size (16.16
  // points) and its style flags, each with the bit that says it is set.
  std::optional<std::string> gtext;
  std::optional<std::string> gtext_font;
  std::optional<std::uint32_t> gtext_size;
  std::optional<std::uint32_t> gtext_flags;
};

// Appends the shapes found in the bytes to `out`; `budget` records are read
// at most over all nested calls (each call takes from it). A container that
// states more bytes than follow holds those that do (writers get the
// lengths of the outer containers wrong; the shapes inside are whole).
// `origin`: where the offsets of `client_data_end` count from (the start
// of `bytes` when null).
void parse_officeart_shapes(ByteView bytes, int depth, std::vector<EscherShape>& out, std::size_t& budget,
                            const std::uint8_t* origin = nullptr);

// The shapes of the tree that carry client data (each expects an OBJ).
std::size_t count_obj_shapes(const std::vector<EscherShape>& shapes);
// Every shape of the tree, a group before its children.
std::vector<const EscherShape*> flatten_shape_tree(const std::vector<EscherShape>& shapes);

// A name or description property: UTF-16LE without one trailing NUL.
std::string utf16_property_text(ByteView bytes);

}  // namespace tabvell::xls
