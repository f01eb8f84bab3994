/*
 * Turns OfficeArt vertex and segment arrays into a GeometryPath and back. Reading has two stages:
 * read_geometry_property gathers the properties entry by entry into an OfficeArtGeometry, and once
 * they are in, officeart_geometry_path decodes the arrays and replays the segments against the
 * vertices with one cursor that moves forward. Writing flattens the paths into one point list and
 * one list of 16-bit infos. Both directions share the info layout, so a change to it has to be
 * made on both sides.
 */
#include "xls/biff/freeform.h"

#include <algorithm>
#include <limits>

namespace tabvell::xls {
namespace {

using Command = core::GeometryPath::Command;
using Point = core::GeometryPath::Point;

// Path infos: the kind in the top three bits, a count below.
constexpr std::uint16_t kLineTo = 0, kCurveTo = 1, kMoveTo = 2, kClose = 3, kEnd = 4, kEscape = 5,
                        kClientEscape = 6;
// The code sits in bits 8 to 12 of an info of kind kEscape: no fill is 5 << 13 | 0x0A << 8 =
// 0xAA00, no line is 0xAB00.
constexpr std::uint16_t kEscapeNoFill = 0x0A, kEscapeNoLine = 0x0B;
// Written beside an explicit segment list; the reader here looks at the path kind only when that
// list is absent.
constexpr std::uint16_t kShapePathComplex = 4;
// An array element stored in 4 bytes: two 16-bit coordinates.
constexpr std::uint16_t kShortElements = 0xFFF0;

// The elements of an IMsoArray: count, allocated count and element size,
// then the elements.
struct MsoArray {
  std::uint16_t count = 0;
  std::uint16_t element = 0;
  ByteView data;
};

// Needs the full 6-byte header. The count is taken as stored and not checked against the data, so
// callers must cap it. The result views the bytes of b, which has to outlive it.
std::optional<MsoArray> mso_array(const Bytes& b) {
  if (b.size() < 6) return std::nullopt;
  MsoArray a;
  a.count = le16(b.data());
  a.element = le16(b.data() + 4);
  a.data = ByteView(b).subspan(6);
  return a;
}

std::vector<Point> points_of(const Bytes& bytes) {
  std::vector<Point> out;
  const auto a = mso_array(bytes);
  if (!a) return out;
  // An unknown element size becomes 0 and gives an empty list, which also keeps the division below
  // from dividing by zero.
  const std::size_t size = a->element == 8 ? 8 : (a->element == 4 || a->element == kShortElements) ? 4 : 0;
  if (size == 0) return out;
  // The stored count is capped by what the data holds: a count of 10 over 24 bytes of 8-byte
  // elements gives 3 points.
  const std::size_t n = std::min<std::size_t>(a->count, a->data.size() / size);
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = a->data.data() + i * size;
    if (size == 8) {
      out.push_back({static_cast<std::int32_t>(le32(p)), static_cast<std::int32_t>(le32(p + 4))});
    } else {
      out.push_back({le16(p), le16(p + 2)});
    }
  }
  return out;
}

std::vector<std::uint16_t> infos_of(const Bytes& bytes) {
  std::vector<std::uint16_t> out;
  const auto a = mso_array(bytes);
  if (!a) return out;
  // Infos take 2 bytes unless the array declares 4-byte elements; then the first 16 bits of each
  // are used.
  const std::size_t size = a->element == 4 || a->element == kShortElements ? 4 : 2;
  const std::size_t n = std::min<std::size_t>(a->count, a->data.size() / size);
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(le16(a->data.data() + i * size));
  return out;
}

// The segments a path of the simple kinds draws: lines or curves through
// every vertex, closed or not.
std::vector<std::uint16_t> simple_infos(std::uint32_t shape_path, std::size_t points) {
  std::vector<std::uint16_t> out;
  if (points == 0) return out;
  // Kinds 2 and 3 are curves, 1 and 3 are closed; other values fall to open lines.
  const bool curves = shape_path == 2 || shape_path == 3;
  const std::size_t rest = points - 1;
  out.push_back(static_cast<std::uint16_t>(kMoveTo << 13));
  // After the starting vertex a curve uses three more: 7 points give 6 / 3 = 2 curves, and one or
  // two left over stay undrawn.
  const std::size_t n = curves ? rest / 3 : rest;
  for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint16_t>((curves ? kCurveTo : kLineTo) << 13 | 1));
  if (shape_path == 1 || shape_path == 3) out.push_back(static_cast<std::uint16_t>(kClose << 13 | 1));
  return out;
}

// Rescales v from one span to another and drops the fraction towards zero: 50 in a width of 100
// becomes 10800 in 21600. A source span of zero or less leaves v as it is, which avoids the
// division.
std::int64_t scaled(std::int64_t v, std::int64_t to, std::int64_t from) {
  if (from <= 0 || to == from) return v;
  return static_cast<std::int64_t>(static_cast<long double>(v) * to / from);
}

}  // namespace

bool read_geometry_property(const OfficeArtFoptEntry& e, OfficeArtGeometry& g) {
  // The arrays are taken only from complex entries, the box and the path kind only from simple
  // ones. An entry in the other form returns false and leaves g unchanged.
  if (e.complex) {
    if (e.id == 0x0145) g.vertices = *e.complex;
    if (e.id == 0x0146) g.segments = *e.complex;
    return e.id == 0x0145 || e.id == 0x0146;
  }
  switch (e.id) {
    case 0x0140: g.left = static_cast<std::int32_t>(e.value); return true;
    case 0x0141: g.top = static_cast<std::int32_t>(e.value); return true;
    case 0x0142: g.right = static_cast<std::int32_t>(e.value); return true;
    case 0x0143: g.bottom = static_cast<std::int32_t>(e.value); return true;
    case 0x0144: g.shape_path = e.value; return true;
    default: return false;
  }
}

std::optional<core::GeometryPath> officeart_geometry_path(const OfficeArtGeometry& g) {
  if (!g.vertices) return std::nullopt;
  const std::vector<Point> vertices = points_of(*g.vertices);
  if (vertices.empty()) return std::nullopt;
  // An explicit segment list wins even when it decodes to nothing; then no command results and the
  // function returns none.
  const std::vector<std::uint16_t> infos =
      g.segments ? infos_of(*g.segments) : simple_infos(g.shape_path, vertices.size());
  core::GeometryPath path;
  // Widened before subtracting, so extreme 32-bit edges cannot overflow. An empty or inverted box
  // still gives a size of 1.
  path.width = std::max<std::int64_t>(1, static_cast<std::int64_t>(g.right) - g.left);
  path.height = std::max<std::int64_t>(1, static_cast<std::int64_t>(g.bottom) - g.top);
  std::size_t next = 0;
  bool open = false;  // a current point
  // Moves n vertices into the path, relative to the box's corner, or none at all: when fewer
  // remain, neither the path nor next changes. next stays within vertices.size(), so the
  // subtraction cannot wrap.
  auto take = [&](std::size_t n) -> bool {
    if (vertices.size() - next < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
      const Point& v = vertices[next + i];
      path.points.push_back({v.x - g.left, v.y - g.top});
    }
    next += n;
    return true;
  };
  for (const std::uint16_t info : infos) {
    const std::uint16_t kind = info >> 13;
    const std::uint16_t count = info & 0x1FFF;
    bool ok = true;
    switch (kind) {
      case kMoveTo:
        ok = take(1);
        if (ok) path.commands.push_back(Command::MoveTo);
        open = ok;
        break;
      case kLineTo:
      case kCurveTo: {
        const std::size_t each = kind == kLineTo ? 1 : 3;
        // A count of 0 still draws one segment.
        for (std::size_t i = 0; ok && i < std::max<std::uint16_t>(count, 1); ++i) {
          if (!open) {
            // A path that starts drawing without moving starts at its
            // first vertex.
            ok = take(1);
            if (ok) path.commands.push_back(Command::MoveTo);
            open = ok;
            // For lines the vertex just moved to uses up one counted segment: a count of 3 without
            // a current point gives MoveTo, LineTo, LineTo from three vertices. A curve goes on to
            // take its own three in the same turn.
            if (kind == kLineTo) continue;
          }
          ok = ok && take(each);
          if (ok) path.commands.push_back(kind == kLineTo ? Command::LineTo : Command::CubicBezierTo);
        }
        break;
      }
      case kClose:
        // A close without a current point adds no command. After it a line or curve begins a new
        // figure at the next vertex.
        if (open) path.commands.push_back(Command::Close);
        open = false;
        break;
      case kEnd: open = false; break;
      case kEscape:
      case kClientEscape: {
        const std::uint16_t code = (info >> 8) & 0x1F;
        // Both flags hold for the whole returned path, not just for the segments after the escape.
        if (kind == kEscape && code == kEscapeNoFill) path.filled = false;
        if (kind == kEscape && code == kEscapeNoLine) path.stroked = false;
        // The low byte counts vertices that belong to the escape. They are stepped over, at most
        // to the end of the list, so that later segments keep their own vertices.
        next = std::min(vertices.size(), next + (info & 0xFF));
        break;
      }
      default: ok = false; break;
    }
    // Running out of vertices or meeting kind 7 ends the replay, but the commands gathered so far
    // are kept.
    if (!ok) break;
  }
  if (path.commands.empty()) return std::nullopt;
  return path;
}

void append_geometry_properties(const std::vector<core::GeometryPath>& paths, std::vector<OfficeArtFoptEntry>& out) {
  if (paths.empty()) return;
  const std::int64_t width = std::max<std::int64_t>(1, paths.front().width);
  const std::int64_t height = std::max<std::int64_t>(1, paths.front().height);
  std::vector<Point> points;
  std::vector<std::uint16_t> infos;
  for (const core::GeometryPath& p : paths) {
    std::size_t at = 0;
    for (const Command c : p.commands) {
      const std::size_t n = core::geometry_command_points(c);
      // A path whose points run short loses this command and its remaining ones; the next path is
      // still written.
      if (p.points.size() - at < n) break;
      for (std::size_t i = 0; i < n; ++i) {
        const Point& v = p.points[at + i];
        points.push_back({scaled(v.x, width, p.width), scaled(v.y, height, p.height)});
      }
      at += n;
      switch (c) {
        case Command::MoveTo:
          infos.push_back(kMoveTo << 13);
          // What the path draws without applies from its start.
          if (!p.filled) infos.push_back(static_cast<std::uint16_t>(kEscape << 13 | kEscapeNoFill << 8));
          if (!p.stroked) infos.push_back(static_cast<std::uint16_t>(kEscape << 13 | kEscapeNoLine << 8));
          break;
        case Command::LineTo: infos.push_back(kLineTo << 13 | 1); break;
        case Command::CubicBezierTo: infos.push_back(kCurveTo << 13 | 1); break;
        case Command::Close: infos.push_back(kClose << 13 | 1); break;
      }
    }
  }
  // One end info closes the list for all the paths together.
  infos.push_back(kEnd << 13);
  // The arrays count their elements in 16 bits.
  constexpr std::size_t kMaxElements = std::numeric_limits<std::uint16_t>::max();
  // Nothing has been appended yet, so out stays unchanged for an outline too large to count.
  if (points.size() > kMaxElements || infos.size() > kMaxElements) return;
  // The element size is declared once for the array, so a single point outside 0 to 0x7FFF moves
  // all of them to 8-byte elements.
  const bool short_form = std::all_of(points.begin(), points.end(), [](const Point& v) {
    return v.x >= 0 && v.x <= 0x7FFF && v.y >= 0 && v.y <= 0x7FFF;
  });
  Bytes vertices;
  put_u16(vertices, static_cast<std::uint16_t>(points.size()));
  put_u16(vertices, static_cast<std::uint16_t>(points.size()));
  put_u16(vertices, short_form ? kShortElements : 8);
  for (const Point& v : points) {
    if (short_form) {
      put_u16(vertices, static_cast<std::uint16_t>(v.x));
      put_u16(vertices, static_cast<std::uint16_t>(v.y));
    } else {
      // A coordinate beyond 32 bits sticks at the limit instead of wrapping to the other side.
      put_i32(vertices, static_cast<std::int32_t>(std::clamp<std::int64_t>(v.x, INT32_MIN, INT32_MAX)));
      put_i32(vertices, static_cast<std::int32_t>(std::clamp<std::int64_t>(v.y, INT32_MIN, INT32_MAX)));
    }
  }
  Bytes segments;
  put_u16(segments, static_cast<std::uint16_t>(infos.size()));
  put_u16(segments, static_cast<std::uint16_t>(infos.size()));
  put_u16(segments, 2);
  for (const std::uint16_t i : infos) put_u16(segments, i);
  const auto clamp32 = [](std::int64_t v) { return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, INT32_MAX)); };
  out.push_back(OfficeArtFoptEntry::simple(0x0142, clamp32(width)));
  out.push_back(OfficeArtFoptEntry::simple(0x0143, clamp32(height)));
  out.push_back(OfficeArtFoptEntry::simple(0x0144, kShapePathComplex));
  out.push_back(OfficeArtFoptEntry::with_data(0x0145, std::move(vertices)));
  out.push_back(OfficeArtFoptEntry::with_data(0x0146, std::move(segments)));
}

}  // namespace tabvell::xls
