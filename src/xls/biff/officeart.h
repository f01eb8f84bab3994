// OfficeArt (MS-ODRAW) records as BIFF8 carries them in MSODRAWINGGROUP and
// MSODRAWING: the 8-byte record header, the shape (FSP), group rectangle
// (FSPGR), client and child anchors, the drawing-group block (FDGG), the
// drawing record (FDG), the property table (FOPT) with its complex data,
// the split-menu colours and the patriarch shape container, and the fixed
// property tables the XLS writer uses.
//
// Parsers take a slice that starts at a record header and return the record
// with the bytes it occupies, never more than the slice holds, so that a
// caller stepping from record to record always moves forward and stays
// inside. Writers append to a buffer; those whose counts travel in the
// header's 12-bit instance refuse counts it cannot hold.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "xls/biff/biff_bytes.h"
#include "xls/xls_error.h"

namespace tabvell::xls {

// Record types.
inline constexpr std::uint16_t kOfficeArtDggContainer = 0xF000;
inline constexpr std::uint16_t kOfficeArtBStoreContainer = 0xF001;
inline constexpr std::uint16_t kOfficeArtDgContainer = 0xF002;
inline constexpr std::uint16_t kOfficeArtSpgrContainer = 0xF003;
inline constexpr std::uint16_t kOfficeArtSpContainer = 0xF004;
inline constexpr std::uint16_t kOfficeArtFdgg = 0xF006;
inline constexpr std::uint16_t kOfficeArtFbse = 0xF007;
inline constexpr std::uint16_t kOfficeArtFdg = 0xF008;
inline constexpr std::uint16_t kOfficeArtFspgr = 0xF009;
inline constexpr std::uint16_t kOfficeArtFsp = 0xF00A;
inline constexpr std::uint16_t kOfficeArtFopt = 0xF00B;
inline constexpr std::uint16_t kOfficeArtClientTextbox = 0xF00D;
inline constexpr std::uint16_t kOfficeArtChildAnchor = 0xF00F;
inline constexpr std::uint16_t kOfficeArtClientAnchor = 0xF010;
inline constexpr std::uint16_t kOfficeArtClientData = 0xF011;
inline constexpr std::uint16_t kOfficeArtSplitMenuColors = 0xF11E;
// The largest instance the header holds.
inline constexpr std::uint16_t kOfficeArtMaxInstance = 0x0FFF;

struct OfficeArtRecordHeader {
  std::uint8_t version = 0;
  std::uint16_t instance = 0;
  std::uint16_t type = 0;
  std::uint32_t length = 0;  // of the body
};

// FSP flag bits.
inline constexpr std::uint32_t kFspGroup = 0x001;
inline constexpr std::uint32_t kFspChild = 0x002;
inline constexpr std::uint32_t kFspPatriarch = 0x004;
inline constexpr std::uint32_t kFspHaveAnchor = 0x200;
inline constexpr std::uint32_t kFspHaveSpt = 0x800;

struct OfficeArtFsp {
  std::uint16_t shape_type = 0;  // from the header's instance
  std::uint32_t shape_id = 0;
  std::uint32_t flags = 0;
  friend bool operator==(const OfficeArtFsp&, const OfficeArtFsp&) = default;
};

struct OfficeArtRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const OfficeArtRect&, const OfficeArtRect&) = default;
};

struct OfficeArtClientAnchor {
  std::uint16_t flags = 0;
  std::uint16_t col1 = 0, dx1 = 0, row1 = 0, dy1 = 0;
  std::uint16_t col2 = 0, dx2 = 0, row2 = 0, dy2 = 0;
  friend bool operator==(const OfficeArtClientAnchor&, const OfficeArtClientAnchor&) = default;
};

struct OfficeArtFoptEntry {
  std::uint16_t id = 0;  // 14 bits
  bool blip_id = false;
  // A simple value, or complex data (possibly empty).
  std::uint32_t value = 0;
  std::optional<Bytes> complex;
  friend bool operator==(const OfficeArtFoptEntry&, const OfficeArtFoptEntry&) = default;

  static OfficeArtFoptEntry simple(std::uint16_t id, std::uint32_t value, bool blip_id = false) {
    return {id, blip_id, value, std::nullopt};
  }
  static OfficeArtFoptEntry with_data(std::uint16_t id, Bytes data, bool blip_id = false) {
    return {id, blip_id, 0, std::move(data)};
  }
};

template <class T>
struct OfficeArtParsed {
  T record;
  std::size_t consumed = 0;  // header included, at most the slice
};

// The 8 header bytes at `p`, which the caller has checked are there.
inline OfficeArtRecordHeader officeart_header_at(const std::uint8_t* p) {
  OfficeArtRecordHeader h;
  h.version = p[0] & 0x0F;
  h.instance = static_cast<std::uint16_t>(p[1] * 16 + p[0] / 16);
  h.type = le16(p + 2);
  h.length = le32(p + 4);
  return h;
}

// The header at the start of a slice ("OfficeArt header needs 8 bytes, got
// {}" when shorter).
Result<OfficeArtRecordHeader, XlsError> parse_officeart_header(ByteView slice);
// The bytes a record with this header occupies in a slice of that size: its
// header and body, cut at the end of the slice.
std::size_t officeart_record_span(const OfficeArtRecordHeader& header, std::size_t slice_size);

Result<OfficeArtParsed<OfficeArtFsp>, XlsError> parse_officeart_fsp(ByteView slice);
Result<OfficeArtParsed<OfficeArtRect>, XlsError> parse_officeart_fspgr(ByteView slice);
Result<OfficeArtParsed<OfficeArtClientAnchor>, XlsError> parse_officeart_client_anchor(ByteView slice);
Result<OfficeArtParsed<OfficeArtRect>, XlsError> parse_officeart_child_anchor(ByteView slice);
Result<OfficeArtParsed<std::vector<OfficeArtFoptEntry>>, XlsError> parse_officeart_fopt(ByteView slice);

// Visits the records of OfficeArt data in order, entering containers
// (version 15) and visiting their records after them, with the nesting
// depth (0 at the top). A visit returning false skips the record's
// children. Bytes too few for a header end their container; the walk uses
// no recursion whatever the nesting.
void walk_officeart(ByteView data,
                    const std::function<bool(const OfficeArtRecordHeader&, ByteView record, int depth)>& visit);

// Writers.
Result<void, XlsError> write_officeart_header(Bytes& out, std::uint32_t length, std::uint16_t instance,
                                              std::uint16_t type, std::uint8_t version);
void write_officeart_fspgr(Bytes& out, const OfficeArtRect& rect);
void write_officeart_client_anchor(Bytes& out, const OfficeArtClientAnchor& anchor);
void write_officeart_child_anchor(Bytes& out, const OfficeArtRect& rect);
// FDGG: clusters as (drawing id, last shape id used in it).
void write_officeart_fdgg_block(Bytes& out, std::uint32_t largest_shape_id, std::uint32_t shapes_saved,
                                std::uint32_t drawings_saved,
                                const std::vector<std::pair<std::uint32_t, std::uint32_t>>& clusters);
// FDG: the drawing id is the record's instance, so ids from 4,096 on are
// refused.
Result<void, XlsError> write_officeart_fdg(Bytes& out, std::uint32_t drawing_id, std::uint32_t shape_count,
                                           std::uint32_t last_shape_id);
void write_officeart_split_menu_colors(Bytes& out, const std::uint32_t (&colors)[4]);
// FOPT: the number of properties is the record's instance, so 4,096 or more
// are refused.
Result<void, XlsError> write_officeart_fopt(Bytes& out, const std::vector<OfficeArtFoptEntry>& entries);
// The patriarch's shape container (48 bytes).
void write_officeart_patriarch(Bytes& out, std::uint32_t shape_id);
// A shape record: the shape type (12 bits) as instance.
Result<void, XlsError> write_officeart_fsp(Bytes& out, const OfficeArtFsp& fsp);

// The data of a text property (a shape's name or description): UTF-16LE
// with a two-byte NUL.
Bytes utf16z(std::string_view text);

// The fixed property tables.
std::vector<OfficeArtFoptEntry> textbox_fopt_properties(std::uint32_t text_id);
std::vector<OfficeArtFoptEntry> default_fopt_properties();
std::vector<OfficeArtFoptEntry> picture_fopt_properties(std::uint32_t blip_index, std::string_view name,
                                                        std::optional<std::uint32_t> rotation,
                                                        std::optional<std::string_view> description, bool hidden);

}  // namespace tabvell::xls
