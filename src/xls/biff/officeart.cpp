/*
 * Turns OfficeArt drawing records into structs and back, one function pair per record kind,
 * working only on the slice or buffer passed in. Each typed reader first has its header checked
 * for size and type, then checks its own body before touching it, and reports the bytes consumed
 * so the caller can step on. A separate walker steps through nested containers by header alone and
 * hands each record to a callback. Writers append a header whose length is worked out beforehand,
 * then the body; those that can refuse do so before appending anything. The last functions build
 * property lists for the FOPT writer.
 */
#include "xls/biff/officeart.h"

#include <algorithm>

#include "base/utf.h"

namespace tabvell::xls {

namespace {

XlsError invalid(std::string text) { return XlsError::InvalidFormat(std::move(text)); }

// The header, checked to be of the expected type.
Result<OfficeArtRecordHeader, XlsError> expect(ByteView slice, std::uint16_t type, const char* name) {
  // Success guarantees at least 8 bytes in the slice but says nothing about the body, so callers
  // check that themselves before reading past the header.
  auto h = parse_officeart_header(slice);
  if (!h) return h;
  if (h->type != type) {
    return Err(invalid(std::string("expected ") + name + " (" + hex4_upper(type) + "), found " + hex4_upper(h->type)));
  }
  return h;
}

OfficeArtRect read_rect(const std::uint8_t* p) {
  return {static_cast<std::int32_t>(le32(p)), static_cast<std::int32_t>(le32(p + 4)),
          static_cast<std::int32_t>(le32(p + 8)), static_cast<std::int32_t>(le32(p + 12))};
}

void put_rect(Bytes& out, const OfficeArtRect& r) {
  put_i32(out, r.left);
  put_i32(out, r.top);
  put_i32(out, r.right);
  put_i32(out, r.bottom);
}

// Header of a record whose instance is known to fit.
void put_header(Bytes& out, std::uint32_t length, std::uint16_t instance, std::uint16_t type, std::uint8_t version) {
  // The first byte shares the version with the low four bits of the instance; the second holds the
  // upper eight. Instance 0x123 with version 3 gives 0x33 0x12. Bits above the twelfth are dropped
  // silently, which is why the range must be checked before calling.
  out.push_back(static_cast<std::uint8_t>(((instance & 0x0F) << 4) | (version & 0x0F)));
  out.push_back(static_cast<std::uint8_t>((instance >> 4) & 0xFF));
  put_u16(out, type);
  put_u32(out, length);
}

}  // namespace

// Empty text still yields the two terminator bytes, so a property built from it is never without
// data.
Bytes utf16z(std::string_view text) {
  Bytes out;
  for (char16_t u : utf8_to_utf16(text)) put_u16(out, static_cast<std::uint16_t>(u));
  put_u16(out, 0);
  return out;
}

Result<OfficeArtRecordHeader, XlsError> parse_officeart_header(ByteView slice) {
  if (slice.size() < 8) {
    return Err(invalid("OfficeArt header needs 8 bytes, got " + std::to_string(slice.size())));
  }
  return officeart_header_at(slice.data());
}

std::size_t officeart_record_span(const OfficeArtRecordHeader& h, std::size_t slice_size) {
  // The sum is taken in 64 bits because a stated length near 4 GiB would wrap in 32 bits and give
  // a tiny span. For a slice that holds a header the result is at least 8, which keeps the walker
  // moving forward.
  return static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t{8} + h.length, slice_size));
}

Result<OfficeArtParsed<OfficeArtFsp>, XlsError> parse_officeart_fsp(ByteView slice) {
  auto h = expect(slice, kOfficeArtFsp, "FSP");
  if (!h) return Err(std::move(h).error());
  // The stated length and the bytes at hand are separate conditions: a correct length of 8 can
  // still stand in a slice cut short of the 16 bytes read below.
  if (h->length != 8) return Err(invalid("FSP body must be 8 bytes, got " + std::to_string(h->length)));
  if (slice.size() < 16) return Err(invalid("FSP truncated"));
  return OfficeArtParsed<OfficeArtFsp>{{h->instance, le32(slice.data() + 8), le32(slice.data() + 12)}, 16};
}

Result<OfficeArtParsed<OfficeArtRect>, XlsError> parse_officeart_fspgr(ByteView slice) {
  auto h = expect(slice, kOfficeArtFspgr, "FSPGR");
  if (!h) return Err(std::move(h).error());
  if (slice.size() < 24 || h->length != 16) return Err(invalid("FSPGR truncated"));
  return OfficeArtParsed<OfficeArtRect>{read_rect(slice.data() + 8), 24};
}

Result<OfficeArtParsed<OfficeArtClientAnchor>, XlsError> parse_officeart_client_anchor(ByteView slice) {
  auto h = expect(slice, kOfficeArtClientAnchor, "ClientAnchor");
  if (!h) return Err(std::move(h).error());
  if (slice.size() < 26 || h->length != 18) return Err(invalid("ClientAnchor truncated"));
  const std::uint8_t* p = slice.data() + 8;
  // Positional initialisation: the order follows both the struct's declaration and the stored
  // words, so reordering the struct's members would silently mix up columns, rows and offsets.
  OfficeArtClientAnchor a{le16(p),      le16(p + 2),  le16(p + 4),  le16(p + 6), le16(p + 8),
                          le16(p + 10), le16(p + 12), le16(p + 14), le16(p + 16)};
  return OfficeArtParsed<OfficeArtClientAnchor>{a, 26};
}

Result<OfficeArtParsed<OfficeArtRect>, XlsError> parse_officeart_child_anchor(ByteView slice) {
  auto h = expect(slice, kOfficeArtChildAnchor, "ChildAnchor");
  if (!h) return Err(std::move(h).error());
  if (slice.size() < 24 || h->length != 16) return Err(invalid("ChildAnchor truncated"));
  return OfficeArtParsed<OfficeArtRect>{read_rect(slice.data() + 8), 24};
}

namespace {

// The length of an array property's data. Some writers state only the
// elements' bytes, leaving out the 6-byte header (count, count allocated,
// element size) that comes first: a stated length equal to the elements'
// bytes counts the header too.
std::uint64_t array_property_length(std::uint16_t id, std::uint64_t stated, ByteView data) {
  // Only these ids are examined for a missing header; any other property keeps its stated length,
  // since its first bytes need not be a count and size.
  switch (id) {
    case 0x0145:  // vertices
    case 0x0146:  // segments
    case 0x0151:  // handles
    case 0x0152:  // guides
    case 0x0153:  // text rectangles
    case 0x0156:  // connection sites
    case 0x0157:  // their directions
    case 0x0197:  // shade colours
    case 0x01CF:  // dash style
    case 0x0383:  // wrap polygon
      break;
    default: return stated;
  }
  // A stated length of zero stays empty even if bytes follow, as they belong to the next complex
  // property; with fewer than 6 bytes left there is no array header to judge by.
  if (stated == 0 || data.size() < 6) return stated;
  const std::uint16_t count = le16(data.data()), allocated = le16(data.data() + 2);
  std::uint16_t size = le16(data.data() + 4);
  // A negative size counts quarters of its magnitude: 0xFFF0 is 4 bytes.
  if (size & 0x8000) size = static_cast<std::uint16_t>(-static_cast<std::int16_t>(size) >> 2);
  // Three elements of size 0xFFF0 take 3 * 4 = 12 bytes: a stated 12 becomes 18, while a stated 18
  // already counts the header and is kept. The result may exceed the bytes left, which the caller
  // must check.
  if (allocated >= count && static_cast<std::uint64_t>(count) * size == stated) return stated + 6;
  return stated;
}

}  // namespace

// Works in two passes, because complex data starts only after the whole table: the first reads the
// 6-byte entries and notes the complex lengths, the second cuts the data out in entry order.
Result<OfficeArtParsed<std::vector<OfficeArtFoptEntry>>, XlsError> parse_officeart_fopt(ByteView slice) {
  auto h = expect(slice, kOfficeArtFopt, "FOPT");
  if (!h) return Err(std::move(h).error());
  const std::size_t count = h->instance;
  const std::size_t table = 6 * count;
  // The subtraction cannot wrap, since the header check has ensured 8 bytes.
  if (slice.size() - 8 < table) {
    return Err(invalid("FOPT truncated: need " + std::to_string(table) + " entry bytes, have " +
                       std::to_string(slice.size() - 8)));
  }
  const std::size_t span = officeart_record_span(*h, slice.size());
  std::vector<OfficeArtFoptEntry> entries;
  entries.reserve(count);
  // Holds one length per complex entry, not per entry, so the second pass advances its index only
  // on complex ones.
  std::vector<std::uint32_t> lengths;
  const std::uint8_t* p = slice.data() + 8;
  for (std::size_t i = 0; i < count; ++i, p += 6) {
    const std::uint16_t id = le16(p);
    OfficeArtFoptEntry e;
    // The stored word packs three things: 0xC380 is property 0x0380 with both the blip bit
    // (0x4000) and the complex bit (0x8000) set.
    e.id = id & 0x3FFF;
    e.blip_id = (id & 0x4000) != 0;
    if (id & 0x8000) {
      // Engaged while still empty, as this marks the entry as complex for the second pass, even
      // when its length is zero.
      e.complex.emplace();
      lengths.push_back(le32(p + 2));
    } else {
      e.value = le32(p + 2);
    }
    entries.push_back(std::move(e));
  }
  // Complex data follows the table back to back, within the record.
  std::size_t at = 8 + table;
  std::size_t k = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].complex) continue;
    std::uint64_t len = lengths[k++];
    // The position can already lie past the span when the stated record length is shorter than the
    // table, so this test, and its counterpart below, keep span - at from wrapping.
    if (at <= span) len = array_property_length(entries[i].id, len, slice.subspan(at, span - at));
    if (at > span || len > span - at) {
      return Err(invalid("FOPT complex trailer for entry " + std::to_string(i) + " overruns payload"));
    }
    entries[i].complex->assign(slice.begin() + at, slice.begin() + at + static_cast<std::size_t>(len));
    at += static_cast<std::size_t>(len);
  }
  return OfficeArtParsed<std::vector<OfficeArtFoptEntry>>{std::move(entries), span};
}

void walk_officeart(ByteView data,
                    const std::function<bool(const OfficeArtRecordHeader&, ByteView record, int depth)>& visit) {
  // The ends of the containers being walked, innermost last.
  std::vector<std::size_t> ends{data.size()};
  std::size_t at = 0;
  while (!ends.empty()) {
    // Finishing a container only pops its end; the position already stands at the next sibling,
    // and several containers ending at the same place are popped one after another.
    if (at >= ends.back()) {
      ends.pop_back();
      continue;
    }
    // Limiting the slice to the innermost container keeps a child with an overlong length from
    // reaching into its parent's later records.
    const ByteView slice = data.subspan(at, ends.back() - at);
    auto h = parse_officeart_header(slice);
    if (!h) {
      // Less than a header left in this container: go on after it.
      at = ends.back();
      continue;
    }
    const std::size_t span = officeart_record_span(*h, slice.size());
    const ByteView record = slice.first(span);
    const int depth = static_cast<int>(ends.size()) - 1;
    // Called for each record, container or not; the answer matters only for containers.
    const bool enter = visit(*h, record, depth);
    if (h->version == 0x0F && enter) {
      // Entering steps over the header alone. With a 24-byte container holding one 16-byte record,
      // the container is visited at depth 0, the ends become 24 and 24, the child is visited at
      // position 8 and depth 1, and both ends are popped at 24.
      ends.push_back(at + span);
      at += 8;
    } else {
      at += span;
    }
  }
}

Result<void, XlsError> write_officeart_header(Bytes& out, std::uint32_t length, std::uint16_t instance,
                                              std::uint16_t type, std::uint8_t version) {
  if (instance > kOfficeArtMaxInstance) {
    return Err(invalid("OfficeArt record instance " + std::to_string(instance) + " of record " + hex4_upper(type) +
                       " does not fit its 12 bits (at most 4095)"));
  }
  put_header(out, length, instance, type, version);
  return {};
}

void write_officeart_fspgr(Bytes& out, const OfficeArtRect& rect) {
  put_header(out, 16, 0, kOfficeArtFspgr, 1);
  put_rect(out, rect);
}

void write_officeart_client_anchor(Bytes& out, const OfficeArtClientAnchor& a) {
  put_header(out, 18, 0, kOfficeArtClientAnchor, 0);
  for (std::uint16_t v : {a.flags, a.col1, a.dx1, a.row1, a.dy1, a.col2, a.dx2, a.row2, a.dy2}) put_u16(out, v);
}

void write_officeart_child_anchor(Bytes& out, const OfficeArtRect& rect) {
  put_header(out, 16, 0, kOfficeArtChildAnchor, 0);
  put_rect(out, rect);
}

void write_officeart_fdgg_block(Bytes& out, std::uint32_t largest_shape_id, std::uint32_t shapes_saved,
                                std::uint32_t drawings_saved,
                                const std::vector<std::pair<std::uint32_t, std::uint32_t>>& clusters) {
  // The body is 16 fixed bytes plus 8 per cluster, and the count stored is one more than the
  // clusters listed: two clusters give length 32 and count 3.
  put_header(out, static_cast<std::uint32_t>(16 + 8 * clusters.size()), 0, kOfficeArtFdgg, 0);
  put_u32(out, largest_shape_id);
  put_u32(out, static_cast<std::uint32_t>(clusters.size() + 1));
  put_u32(out, shapes_saved);
  put_u32(out, drawings_saved);
  for (const auto& [drawing, last_shape] : clusters) {
    put_u32(out, drawing);
    put_u32(out, last_shape);
  }
}

Result<void, XlsError> write_officeart_fdg(Bytes& out, std::uint32_t drawing_id, std::uint32_t shape_count,
                                           std::uint32_t last_shape_id) {
  if (drawing_id > kOfficeArtMaxInstance) {
    return Err(invalid("OfficeArt drawing id " + std::to_string(drawing_id) +
                       " does not fit the 12-bit record instance (at most 4095 drawings)"));
  }
  // The body holds just the two numbers below, as the drawing id travels in the header; the check
  // above keeps the cast from losing bits.
  put_header(out, 8, static_cast<std::uint16_t>(drawing_id), kOfficeArtFdg, 0);
  put_u32(out, shape_count);
  put_u32(out, last_shape_id);
  return {};
}

void write_officeart_split_menu_colors(Bytes& out, const std::uint32_t (&colors)[4]) {
  put_header(out, 16, 4, kOfficeArtSplitMenuColors, 0);
  for (std::uint32_t c : colors) put_u32(out, c);
}

Result<void, XlsError> write_officeart_fopt(Bytes& out, const std::vector<OfficeArtFoptEntry>& entries) {
  if (entries.size() > kOfficeArtMaxInstance) {
    return Err(invalid("OfficeArt FOPT of " + std::to_string(entries.size()) +
                       " properties does not fit its 12-bit record instance (at most 4095)"));
  }
  // Summed in 64 bits so that the limit below can be tested before narrowing. One simple entry and
  // one with 10 bytes of data give 12 + 10 = 22.
  std::uint64_t length = 6 * entries.size();
  for (const OfficeArtFoptEntry& e : entries) {
    if (e.complex) length += e.complex->size();
  }
  if (length > 0xFFFFFFFFu) return Err(invalid("OfficeArt FOPT data exceeds 4 GiB"));
  put_header(out, static_cast<std::uint32_t>(length), static_cast<std::uint16_t>(entries.size()), kOfficeArtFopt, 3);
  for (const OfficeArtFoptEntry& e : entries) {
    put_u16(out, static_cast<std::uint16_t>((e.id & 0x3FFF) | (e.blip_id ? 0x4000 : 0) | (e.complex ? 0x8000 : 0)));
    // The same four bytes hold either the value or the size of the data; the total checked above
    // guarantees that each size fits.
    put_u32(out, e.complex ? static_cast<std::uint32_t>(e.complex->size()) : e.value);
  }
  // The data must follow in table order, as nothing but that order and the sizes tells a reader
  // which bytes belong to which entry.
  for (const OfficeArtFoptEntry& e : entries) {
    if (e.complex) put_bytes(out, *e.complex);
  }
  return {};
}

void write_officeart_patriarch(Bytes& out, std::uint32_t shape_id) {
  // The length covers the two records that follow: 24 bytes of group rectangle and 16 of shape.
  // Version 15 marks the container, and changing its contents means changing the 40.
  put_header(out, 40, 0, kOfficeArtSpContainer, 15);
  write_officeart_fspgr(out, {});
  put_header(out, 8, 0, kOfficeArtFsp, 2);
  put_u32(out, shape_id);
  put_u32(out, kFspGroup | kFspPatriarch);
}

Result<void, XlsError> write_officeart_fsp(Bytes& out, const OfficeArtFsp& fsp) {
  // A shape type over 12 bits is refused here, before the buffer is touched.
  if (auto r = write_officeart_header(out, 8, fsp.shape_type, kOfficeArtFsp, 2); !r) return r;
  put_u32(out, fsp.shape_id);
  put_u32(out, fsp.flags);
  return {};
}

std::vector<OfficeArtFoptEntry> textbox_fopt_properties(std::uint32_t text_id) {
  using E = OfficeArtFoptEntry;
  // Ids are listed in ascending order; the FOPT writer does not sort, so a new property has to be
  // put in its place here.
  return {E::simple(0x0080, text_id),     E::simple(0x008B, 2),          E::simple(0x00BF, 0x00080008),
          E::simple(0x0158, 0),           E::simple(0x0181, 0x08000050), E::simple(0x0183, 0x08000050),
          E::simple(0x0185, 0x100000F4), E::simple(0x01BF, 0x00100010), E::simple(0x01C0, 0x08000051),
          E::simple(0x01C3, 0x100000F4), E::simple(0x0201, 0x08000051), E::simple(0x0203, 0x100000F4),
          E::simple(0x023F, 0x00030001), E::simple(0x033F, 0x00020002)};
}

std::vector<OfficeArtFoptEntry> default_fopt_properties() {
  using E = OfficeArtFoptEntry;
  return {E::simple(0x00BF, 0x00080008), E::simple(0x0181, 0x08000041), E::simple(0x01C0, 0x08000040)};
}

std::vector<OfficeArtFoptEntry> picture_fopt_properties(std::uint32_t blip_index, std::string_view name,
                                                        std::optional<std::uint32_t> rotation,
                                                        std::optional<std::string_view> description,
                                                        bool hidden) {
  using E = OfficeArtFoptEntry;
  std::vector<E> out;
  // Comes first because its id is the lowest, keeping the list ascending with or without it.
  if (rotation) out.push_back(E::simple(0x0004, *rotation));
  out.push_back(E::simple(0x007F, 0x01FB0000));
  // The blip flag marks the value as a picture reference, so the id is stored as 0x4104.
  out.push_back(E::simple(0x0104, blip_index, true));
  out.push_back(E::simple(0x013F, 0x00060000));
  out.push_back(E::simple(0x01BF, 0x00100000));
  out.push_back(E::simple(0x01FF, 0x00080000));
  out.push_back(E::simple(0x033F, 0x00180010));
  out.push_back(E::with_data(0x0380, utf16z(name), true));
  // An absent description leaves the property out, whereas an empty one is written as a bare
  // terminator.
  if (description) out.push_back(E::with_data(0x0381, utf16z(*description), true));
  out.push_back(E::simple(0x03BF, 0x00020000 | (hidden ? 2u : 0u)));
  return out;
}

}  // namespace tabvell::xls
