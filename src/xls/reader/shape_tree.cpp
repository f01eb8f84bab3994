/*
 * Walks the nested OfficeArt containers of a sheet's drawing bytes and turns them into a tree of
 * shapes. parse_officeart_shapes recurses through containers and hands each shape container to
 * shape_of, which gathers that shape's records and properties into one node. When a group
 * container closes, its first node becomes the parent of the rest. Depth and a record budget
 * shared by the nested calls bound the walk, and damaged bytes end it early with what was read so
 * far kept. The remaining functions count or flatten the finished tree.
 */
#include "xls/reader/shape_tree.h"

#include "base/utf.h"

namespace tabvell::xls {
namespace {

// Also bounds how deep the tree can grow, and so the recursion of count_into and flatten_into.
constexpr int kMaxDepth = 64;

// A container by its version, or by its type: some writers leave the
// version of the drawing's own containers at 0.
bool is_container(const OfficeArtRecordHeader& h) {
  return h.version == 0x0F || h.type == kOfficeArtDgContainer || h.type == kOfficeArtSpgrContainer ||
         h.type == kOfficeArtSpContainer;
}

// A later entry overwrites an earlier one of the same id, also across several property tables of
// one shape.
void apply_properties(EscherShape& s, const std::vector<OfficeArtFoptEntry>& entries) {
  for (const OfficeArtFoptEntry& e : entries) {
    if (read_geometry_property(e, s.geometry)) continue;
    if (e.complex) {
      if (e.id == 0x0380) s.name = utf16_property_text(*e.complex);
      if (e.id == 0x0381) s.description = utf16_property_text(*e.complex);
      if (e.id == 0x0105) s.picture_file = utf16_property_text(*e.complex);
      if (e.id == 0x00C0) s.gtext = utf16_property_text(*e.complex);
      if (e.id == 0x00C5) s.gtext_font = utf16_property_text(*e.complex);
      continue;
    }
    switch (e.id) {
      case 0x0004: s.rotation = e.value; break;
      case 0x00C3: s.gtext_size = e.value; break;
      case 0x00FF: s.gtext_flags = e.value; break;
      case 0x0104: s.blip_index = e.value; break;
      case 0x0181: s.fill_color = e.value; break;
      case 0x01C0: s.line_color = e.value; break;
      case 0x01CB: s.line_width = e.value; break;
      case 0x01CE: s.line_dash = e.value; break;
      // The high half says which low bits are set, so both must be on: 0x00020002 hides the shape,
      // 0x00000002 alone does not.
      case 0x03BF: s.hidden = (e.value & 0x00020002u) == 0x00020002u; break;
      case 0x01BF:
        // Without the high bit the fill stays unset rather than false: 0x00100000 gives false,
        // 0x00100010 gives true.
        if (e.value & 0x00100000u) s.filled = (e.value & 0x10u) != 0;
        break;
      case 0x01FF:
        // The stored bit means "has a line", so the sense is turned round: 0x00080000 gives
        // no_line true.
        if (e.value & 0x00080000u) s.no_line = (e.value & 0x08u) == 0;
        break;
      default: break;
    }
  }
}

// One shape container's node; none for a container without a shape record
// or with the patriarch's or a deleted shape's.
std::optional<EscherShape> shape_of(ByteView body, const std::uint8_t* origin) {
  if (body.size() < 8) return std::nullopt;
  EscherShape s;
  bool has_fsp = false, dropped = false;
  std::size_t at = 0;
  while (body.size() - at >= 8) {
    const OfficeArtRecordHeader h = officeart_header_at(body.data() + at);
    // Keeps `at` within the body, so the unsigned subtraction above cannot wrap. A shape record
    // already read still yields a node.
    if (h.length > body.size() - at - 8) break;
    const ByteView record = body.subspan(at, 8 + h.length);
    at += 8 + h.length;
    switch (h.type) {
      case kOfficeArtFspgr:
        if (auto r = parse_officeart_fspgr(record)) s.group_rect = r->record;
        break;
      case kOfficeArtFsp:
        if (auto r = parse_officeart_fsp(record)) {
          has_fsp = true;
          s.shape_id = r->record.shape_id;
          s.shape_type = r->record.shape_type;
          s.flip_h = (r->record.flags & 0x40) != 0;
          s.flip_v = (r->record.flags & 0x80) != 0;
          dropped = (r->record.flags & 0x0C) != 0;
        }
        break;
      case kOfficeArtFopt:
        if (auto r = parse_officeart_fopt(record)) apply_properties(s, r->record);
        break;
      case kOfficeArtChildAnchor:
        if (auto r = parse_officeart_child_anchor(record)) s.child_anchor = r->record;
        break;
      case kOfficeArtClientAnchor:
        if (auto r = parse_officeart_client_anchor(record)) s.client_anchor = r->record;
        break;
      case kOfficeArtClientData:
        s.has_client_data = true;
        // `origin` must point into the same buffer as the body, since the offset is a pointer
        // difference.
        s.client_data_end = static_cast<std::size_t>(record.data() + record.size() - origin);
        break;
      default: break;
    }
  }
  if (!has_fsp || dropped) return std::nullopt;
  return s;
}

void count_into(const std::vector<EscherShape>& shapes, std::size_t& n) {
  for (const EscherShape& s : shapes) {
    if (s.has_client_data) ++n;
    count_into(s.children, n);
  }
}

void flatten_into(const std::vector<EscherShape>& shapes, std::vector<const EscherShape*>& out) {
  for (const EscherShape& s : shapes) {
    out.push_back(&s);
    flatten_into(s.children, out);
  }
}

}  // namespace

void parse_officeart_shapes(ByteView bytes, int depth, std::vector<EscherShape>& out, std::size_t& budget,
                            const std::uint8_t* origin) {
  if (!origin) origin = bytes.data();
  if (depth > kMaxDepth || bytes.size() < 8 || budget == 0) return;
  std::size_t at = 0;
  while (bytes.size() - at >= 8 && budget != 0) {
    --budget;
    const std::size_t start = static_cast<std::size_t>(bytes.data() + at - origin);
    const OfficeArtRecordHeader h = officeart_header_at(bytes.data() + at);
    std::size_t length = h.length;
    if (length > bytes.size() - at - 8) {
      // An atom cut short ends the walk; a container holds what follows.
      if (!is_container(h)) return;
      length = bytes.size() - at - 8;
    }
    const ByteView body = bytes.subspan(at + 8, length);
    at += 8 + length;
    if (h.type == kOfficeArtSpgrContainer) {
      std::vector<EscherShape> group;
      parse_officeart_shapes(body, depth + 1, group, budget, origin);
      // The group's own shape comes first and carries the group rectangle. Where that shape was
      // dropped, as the patriarch is, the first node left may itself be a finished nested group;
      // the is_group test keeps it from adopting its siblings.
      if (!group.empty() && !group.front().is_group && group.front().group_rect) {
        EscherShape node = std::move(group.front());
        node.children.assign(std::make_move_iterator(group.begin() + 1), std::make_move_iterator(group.end()));
        node.is_group = true;
        out.push_back(std::move(node));
      } else {
        // Without a shape to head them, the shapes move up to the enclosing level in their order.
        for (EscherShape& s : group) out.push_back(std::move(s));
      }
    } else if (h.type == kOfficeArtSpContainer) {
      if (auto s = shape_of(body, origin)) {
        s->container_begin = start;
        // Uses the clipped length: a container at 100 with 50 bytes of body ends at 158.
        s->container_end = start + 8 + length;
        out.push_back(std::move(*s));
      }
    } else if (is_container(h)) {
      parse_officeart_shapes(body, depth + 1, out, budget, origin);
    }
  }
}

std::size_t count_obj_shapes(const std::vector<EscherShape>& shapes) {
  std::size_t n = 0;
  count_into(shapes, n);
  return n;
}

// The pointers refer into `shapes`, which must outlive them and stay unchanged.
std::vector<const EscherShape*> flatten_shape_tree(const std::vector<EscherShape>& shapes) {
  std::vector<const EscherShape*> out;
  flatten_into(shapes, out);
  return out;
}

std::string utf16_property_text(ByteView bytes) {
  // An odd last byte is dropped first: 7 bytes become 6, and a closing NUL unit leaves 4.
  std::size_t n = bytes.size() & ~std::size_t{1};
  if (n >= 2 && bytes[n - 2] == 0 && bytes[n - 1] == 0) n -= 2;
  return utf16le_to_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), n));
}

}  // namespace tabvell::xls
