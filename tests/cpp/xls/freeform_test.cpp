// Freeform outlines: OfficeArt vertices and segments read as paths (both
// element sizes, the simple path kinds without segments, escapes, damaged
// lists) and paths written back as the properties that read the same; the
// array properties whose stated length leaves out their header.
#include <gtest/gtest.h>

#include <vector>

#include "xls/biff/freeform.h"

namespace tabvell::xls {
namespace {

using Command = core::GeometryPath::Command;
using Point = core::GeometryPath::Point;

// An IMsoArray of 16-bit elements pairs (0xFFF0), 32-bit pairs (8) or
// 16-bit values (2).
Bytes points_array(const std::vector<Point>& points, bool wide) {
  // The header is three 16-bit fields, so the elements start at byte 6 and the element size sits
  // at bytes 4 and 5. The count goes in twice because the array states both the elements in use
  // and the elements allocated.
  Bytes out;
  put_u16(out, static_cast<std::uint16_t>(points.size()));
  put_u16(out, static_cast<std::uint16_t>(points.size()));
  // 0xFFF0 is a special mark for pairs of 16-bit numbers, four bytes an element, and not a size to
  // multiply by; 8 is the plain byte size of a 32-bit pair.
  put_u16(out, wide ? 8 : 0xFFF0);
  for (const Point& p : points) {
    if (wide) {
      put_i32(out, static_cast<std::int32_t>(p.x));
      put_i32(out, static_cast<std::int32_t>(p.y));
    } else {
      put_u16(out, static_cast<std::uint16_t>(p.x));
      put_u16(out, static_cast<std::uint16_t>(p.y));
    }
  }
  return out;
}

Bytes infos_array(const std::vector<std::uint16_t>& infos) {
  Bytes out;
  put_u16(out, static_cast<std::uint16_t>(infos.size()));
  put_u16(out, static_cast<std::uint16_t>(infos.size()));
  put_u16(out, 2);
  for (std::uint16_t i : infos) put_u16(out, i);
  return out;
}

// One geometry with the path expected of it. The geometry is filled in order: left, top, right,
// bottom, path kind, vertices, segments. Where there is no segment list, the path kind alone says
// how the vertices are joined.
struct OutlineCase {
  const char* what;
  OfficeArtGeometry geometry;
  std::vector<Command> commands;
  std::vector<Point> points;
  bool filled = true, stroked = true;
  std::int64_t width = 0, height = 0;
};

TEST(Freeform, OutlinesReadAsPaths) {
  const std::vector<Point> square = {{0, 0}, {100, 0}, {100, 50}, {0, 50}};
  // A segment has its kind in the top bits and a count below: 0x4000 moves, 0x0003 is three lines,
  // 0x2001 one curve of three vertices, 0x6001 closes and 0x8000 ends. After the 0xAA00 escape the
  // first line has no current point, so its vertex becomes the MoveTo and three lines use three of
  // the four vertices. In the last case the move and the curve use up all four, and the line after
  // them yields no command.
  const std::vector<OutlineCase> cases = {
      {"lines by segments, short elements",
       {0, 0, 100, 50, 4, points_array(square, false), infos_array({0x4000, 0x0001, 0x0001, 0x0001, 0x6001, 0x8000})},
       {Command::MoveTo, Command::LineTo, Command::LineTo, Command::LineTo, Command::Close},
       square, true, true, 100, 50},
      {"a segment counting three lines",
       {0, 0, 100, 50, 4, points_array(square, false), infos_array({0x4000, 0x0003, 0x8000})},
       {Command::MoveTo, Command::LineTo, Command::LineTo, Command::LineTo},
       square, true, true, 100, 50},
      {"closed lines without segments, wide elements, a box not at 0",
       {-10, 20, 90, 70, 1, points_array({{-10, 20}, {90, 20}, {40, 70}}, true), std::nullopt},
       {Command::MoveTo, Command::LineTo, Command::LineTo, Command::Close},
       {{0, 0}, {100, 0}, {50, 50}}, true, true, 100, 50},
      {"open curves without segments",
       {0, 0, 21600, 21600, 2, points_array({{0, 0}, {10, 20}, {30, 20}, {40, 0}}, false), std::nullopt},
       {Command::MoveTo, Command::CubicBezierTo},
       {{0, 0}, {10, 20}, {30, 20}, {40, 0}}, true, true, 21600, 21600},
      {"drawn without fill, lines starting without a move",
       {0, 0, 100, 50, 4, points_array(square, false), infos_array({0xAA00, 0x0001, 0x0001, 0x0001, 0x8000})},
       {Command::MoveTo, Command::LineTo, Command::LineTo},
       {{0, 0}, {100, 0}, {100, 50}}, false, true, 100, 50},
      {"segments past the vertices stop where the vertices end",
       {0, 0, 100, 50, 4, points_array(square, false), infos_array({0x4000, 0x2001, 0x0001, 0x8000})},
       {Command::MoveTo, Command::CubicBezierTo},
       square, true, true, 100, 50},
  };
  for (const OutlineCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Points come out relative to the box's corner: with left -10 and top 20 the vertex (40, 70)
    // becomes (50, 50), and the size is 90 - (-10) = 100 by 70 - 20 = 50.
    auto path = officeart_geometry_path(c.geometry);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->commands, c.commands);
    EXPECT_EQ(path->points, c.points);
    EXPECT_EQ(path->filled, c.filled);
    EXPECT_EQ(path->stroked, c.stroked);
    EXPECT_EQ(path->width, c.width);
    EXPECT_EQ(path->height, c.height);
  }
  // Nothing to draw: no vertices, an empty list, a segment list that never
  // draws, an element size of no meaning.
  EXPECT_FALSE(officeart_geometry_path(OfficeArtGeometry{}));
  EXPECT_FALSE(officeart_geometry_path({0, 0, 10, 10, 4, points_array({}, false), infos_array({0x4000})}));
  EXPECT_FALSE(officeart_geometry_path({0, 0, 10, 10, 4, points_array(square, false), infos_array({0x8000})}));
  Bytes odd = points_array(square, false);
  odd[4] = 3;
  odd[5] = 0;
  EXPECT_FALSE(officeart_geometry_path({0, 0, 10, 10, 1, odd, std::nullopt}));
}

TEST(Freeform, PathsWrittenReadTheSame) {
  core::GeometryPath open;
  open.width = 3000;
  open.height = 2000;
  open.commands = {Command::MoveTo, Command::LineTo, Command::CubicBezierTo, Command::Close};
  open.points = {{0, 2000}, {1500, 0}, {2000, 100}, {2500, 900}, {3000, 2000}};
  open.stroked = false;
  core::GeometryPath wide = open;
  wide.points[1] = {70000, -5};  // past 16 bits: written in 32
  wide.filled = false;
  wide.stroked = true;
  for (const core::GeometryPath& p : {open, wide}) {
    std::vector<OfficeArtFoptEntry> props;
    append_geometry_properties({p}, props);
    // Five properties with 0x0142 first and 0x0146 last leave out the box's left and top (0x0140
    // and 0x0141), so reading the path back relies on both being 0 in a new OfficeArtGeometry.
    ASSERT_EQ(props.size(), 5u);
    EXPECT_EQ(props.front().id, 0x0142);
    EXPECT_EQ(props.back().id, 0x0146);
    // Through a property table, as a reader meets it.
    Bytes fopt;
    ASSERT_TRUE(write_officeart_fopt(fopt, props));
    auto parsed = parse_officeart_fopt(fopt);
    ASSERT_TRUE(parsed);
    OfficeArtGeometry g;
    for (const OfficeArtFoptEntry& e : parsed->record) EXPECT_TRUE(read_geometry_property(e, g));
    auto back = officeart_geometry_path(g);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, p);
  }
  // A second path is drawn in the first one's box.
  core::GeometryPath half;
  half.width = 1500;
  half.height = 1000;
  half.commands = {Command::MoveTo, Command::LineTo};
  half.points = {{0, 0}, {1500, 1000}};
  std::vector<OfficeArtFoptEntry> props;
  append_geometry_properties({open, half}, props);
  OfficeArtGeometry g;
  for (const OfficeArtFoptEntry& e : props) read_geometry_property(e, g);
  auto both = officeart_geometry_path(g);
  ASSERT_TRUE(both);
  ASSERT_EQ(both->points.size(), 7u);
  // The second box, 1500 by 1000, is stretched by two to fill 3000 by 2000, which takes its end
  // point (1500, 1000) to (3000, 2000). The index is 6 because the first path's five points come
  // before its two.
  EXPECT_EQ(both->points[6], (Point{3000, 2000}));
  EXPECT_EQ(both->commands.back(), Command::LineTo);
}

TEST(Freeform, ArrayLengthsWithoutTheirHeader) {
  // Vertices stated as their elements' 8 bytes (two 4-byte points), then
  // a name: both read whole.
  const Bytes vertices = points_array({{1, 2}, {3, 4}}, false);
  const Bytes name = {'a', 0, 0, 0};
  Bytes fopt;
  // The record's length counts the bytes really there: two entries of 6 bytes, 6 + 2 * 4 = 14 for
  // the vertices and 4 for the name, 30 in all. The 2 is the number of entries.
  ASSERT_TRUE(write_officeart_header(fopt, static_cast<std::uint32_t>(12 + vertices.size() + name.size()), 2,
                                     kOfficeArtFopt, 3));
  // The 0x8000 bit marks a property whose value is the length of data placed after all the
  // entries, in the entries' order.
  put_u16(fopt, 0x8145);
  // States 8 where 14 bytes follow. A reader that took this at its word would start the name six
  // bytes early, inside the vertices, and both comparisons at the end would fail.
  put_u32(fopt, static_cast<std::uint32_t>(vertices.size() - 6));
  put_u16(fopt, 0x8380);
  put_u32(fopt, static_cast<std::uint32_t>(name.size()));
  put_bytes(fopt, vertices);
  put_bytes(fopt, name);
  auto parsed = parse_officeart_fopt(fopt);
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->record.size(), 2u);
  EXPECT_EQ(parsed->record[0].complex, vertices);
  EXPECT_EQ(parsed->record[1].complex, name);
}

}  // namespace
}  // namespace tabvell::xls
