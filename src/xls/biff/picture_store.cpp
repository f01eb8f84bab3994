/*
 * Turns picture bytes into entries of an OfficeArt store, writes those entries as nested records
 * and reads one such record back. The container writer runs the FBSE writer over its entries, and
 * that one ends by calling the BLIP writer, so an entry must be fully built before any of them
 * sees it. Record headers carry lengths worked out before the body is written, so the length sums
 * and the bytes appended have to change together. Reading gives a view into the caller's slice and
 * leaves a deflated metafile deflated.
 */
#include "xls/biff/picture_store.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/hash.h"
#include "opc/deflate.h"
#include "xls/biff/officeart.h"

namespace tabvell::xls {

namespace {

XlsError invalid(std::string text) { return XlsError::InvalidFormat(std::move(text)); }

constexpr std::size_t kPictFileHeader = 512;

// Whether a PICT picture (without its file header) starts at `at`: its
// size word and frame, then the version opcode of version 1 (0x1101) or of
// version 2 (0x0011 0x02FF).
bool pict_starts_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  // The 14 bytes are the size word (2), the frame (8) and four bytes for the version, required
  // even for version 1, whose opcode takes two.
  if (bytes.size() < at + 14) return false;
  const std::uint8_t* v = bytes.data() + at + 10;
  return (v[0] == 0x11 && v[1] == 0x01) || (v[0] == 0x00 && v[1] == 0x11 && v[2] == 0x02 && v[3] == 0xFF);
}

// The metafile header of a PICT: its frame (top, left, bottom, right in
// points, big-endian) as the bounds and, in EMU, as the size.
void describe_pict(OfficeArtMetafileHeader& h, std::span<const std::uint8_t> pict) {
  // A picture too short for its size word and frame leaves the bounds and size at zero.
  if (pict.size() < 10) return;
  // The cast to 16 bits keeps the sign, so the bytes FF FF read as -1 and not as 65535.
  auto be16 = [&](std::size_t at) { return static_cast<std::int16_t>((pict[at] << 8) | pict[at + 1]); };
  h.top = be16(2);
  h.left = be16(4);
  h.bottom = be16(6);
  h.right = be16(8);
  constexpr std::int32_t kEmuPerPoint = 12700;
  // A frame 72 points wide gives 72 * 12700 = 914400 EMU, one inch. The widest difference of two
  // 16-bit values, 65535, gives 832294500 and still fits 32 bits.
  h.size_x = (h.right - h.left) * kEmuPerPoint;
  h.size_y = (h.bottom - h.top) * kEmuPerPoint;
}

// The length of a BLIP's body without its 8-byte record header: the UID, then the metafile header
// or one tag byte, then the data. A PNG of 100 bytes gives 16 + 1 + 100 = 117. The sum is kept in
// 64 bits so that the writers can compare it with the 32-bit limit before narrowing it.
std::uint64_t blip_length(const BlipStoreEntry& e) {
  return 16 + (e.is_metafile ? std::uint64_t{kMetafileHeaderSize} : 1) + std::uint64_t{e.data.size()};
}

}  // namespace

Bytes pict_file_of(ByteView picture) {
  // The start is tested first because bytes 512 into a picture without a header could look like a
  // version opcode by chance.
  if (!pict_starts_at(picture, 0) && pict_starts_at(picture, kPictFileHeader)) {
    return Bytes(picture.begin(), picture.end());
  }
  // The added file header is all zeros. Bytes recognised at neither position get it too.
  Bytes out(kPictFileHeader, 0);
  put_bytes(out, picture);
  return out;
}

BlipStoreEntry build_blip_store_entry(std::span<const std::uint8_t> picture, ImageFormat format) {
  BlipStoreEntry e;
  auto kind = [&](std::uint16_t type, std::uint16_t instance, std::uint8_t win32) {
    e.blip_type = type;
    e.blip_instance = instance;
    e.win32_type = win32;
  };
  std::span<const std::uint8_t> stored = picture;
  switch (format) {
    case ImageFormat::Png:
    case ImageFormat::Gif:
    case ImageFormat::Svg:
      kind(kBlipPng, 0x06E0, 6);
      break;
    case ImageFormat::Jpeg:
      kind(kBlipJpeg, 0x046A, 5);
      break;
    case ImageFormat::Bmp:
      // Fifteen bytes leave at least one after the 14 that are dropped. Data without the BM mark
      // is stored whole under the PNG kind.
      if (picture.size() >= 15 && picture[0] == 'B' && picture[1] == 'M') {
        stored = picture.subspan(14);  // the store keeps the DIB without its file header
        kind(kBlipDib, 0x07A8, 7);
      } else {
        kind(kBlipPng, 0x06E0, 6);
      }
      break;
    case ImageFormat::Emf:
      kind(kBlipEmf, 0x03D4, 2);
      e.is_metafile = true;
      break;
    case ImageFormat::Wmf:
      kind(kBlipWmf, 0x0216, 3);
      e.is_metafile = true;
      break;
    case ImageFormat::Tiff:
      kind(kBlipTiff, 0x06E4, 0x11);
      break;
    case ImageFormat::Pict:
      // A PICT file has a header of 512 bytes before the picture; a picture
      // given without it is stored as it stands.
      if (!pict_starts_at(picture, 0) && pict_starts_at(picture, kPictFileHeader)) {
        stored = picture.subspan(kPictFileHeader);
      }
      kind(kBlipPict, 0x0542, 4);
      e.is_metafile = true;
      break;
  }
  e.data.assign(stored.begin(), stored.end());
  // Taken while data still holds the plain bytes; after the deflating below, the UID would depend
  // on the compressor's output.
  const crypto::Bytes digest = crypto::md5_digest(e.data);
  std::memcpy(e.uid, digest.data(), 16);
  e.mac_type = e.win32_type;
  e.ref_count = 1;
  if (e.is_metafile) {
    // The plain size has to be noted before data is replaced by its deflated form.
    e.metafile.uncompressed_size = static_cast<std::uint32_t>(e.data.size());
    if (format == ImageFormat::Pict) describe_pict(e.metafile, e.data);
    // Metafiles are stored deflated, as the format's writers store them:
    // some readers take every metafile of a store for deflated.
    const std::string_view plain(reinterpret_cast<const char*>(e.data.data()), e.data.size());
    // When deflating gives no result, data stays plain and compression keeps its default 0xFE, so
    // the header still describes the bytes.
    if (std::optional<std::string> deflated = opc::deflate_zlib(plain)) {
      e.data.assign(deflated->begin(), deflated->end());
      e.metafile.compression = 0x00;
    }
    // Set after the attempt, so it counts whichever form was kept.
    e.metafile.saved_size = static_cast<std::uint32_t>(e.data.size());
  }
  return e;
}

// Writes 4 + 16 + 8 + 4 + 2 = 34 bytes, the kMetafileHeaderSize that blip_length counts and the
// parser skips. The bounds go out left first, unlike the frame of a PICT, which begins with the
// top.
void write_officeart_metafile_header(Bytes& out, const OfficeArtMetafileHeader& h) {
  put_u32(out, h.uncompressed_size);
  put_i32(out, h.left);
  put_i32(out, h.top);
  put_i32(out, h.right);
  put_i32(out, h.bottom);
  put_i32(out, h.size_x);
  put_i32(out, h.size_y);
  put_u32(out, h.saved_size);
  out.push_back(h.compression);
  out.push_back(h.filter);
}

Result<void, XlsError> write_officeart_blip(Bytes& out, const BlipStoreEntry& e) {
  const std::uint64_t length = blip_length(e);
  // The FBSE around it adds 44 bytes to what its own length counts.
  if (length + 44 > 0xFFFFFFFFu) {
    return Err(invalid("picture of " + std::to_string(e.data.size()) + " bytes exceeds the 4 GiB OfficeArt record"));
  }
  if (auto r = write_officeart_header(out, static_cast<std::uint32_t>(length), e.blip_instance, e.blip_type, 0); !r) {
    return r;
  }
  // A single UID matches the even instances that build_blip_store_entry sets; an odd instance
  // makes parse_officeart_fbse skip a second one.
  out.insert(out.end(), e.uid, e.uid + 16);
  if (e.is_metafile) {
    write_officeart_metafile_header(out, e.metafile);
  } else {
    // The tag byte of a picture that is no metafile, counted as the 1 in blip_length.
    out.push_back(0xFF);
  }
  put_bytes(out, e.data);
  return {};
}

Result<void, XlsError> write_officeart_fbse(Bytes& out, const BlipStoreEntry& e) {
  if (!e.as_read.empty()) {
    put_bytes(out, e.as_read);
    return {};
  }
  // The 8 is the BLIP's own record header. Adding 36 gives the same sum as length + 44 in
  // write_officeart_blip, so a picture accepted here is not refused there after the FBSE fields
  // are already written.
  const std::uint64_t blip_record = 8 + blip_length(e);
  if (blip_record + 36 > 0xFFFFFFFFu) {
    return Err(invalid("picture of " + std::to_string(e.data.size()) + " bytes exceeds the 4 GiB OfficeArt record"));
  }
  // The length covers the 36 fixed bytes and the whole BLIP record: for a PNG of 100 bytes, 36 + 8
  // + 117 = 161.
  if (auto r = write_officeart_header(out, static_cast<std::uint32_t>(36 + blip_record), e.win32_type,
                                      kOfficeArtFbse, 2);
      !r) {
    return r;
  }
  out.push_back(e.win32_type);
  out.push_back(e.mac_type);
  out.insert(out.end(), e.uid, e.uid + 16);
  put_u16(out, 0x00FF);
  put_u32(out, static_cast<std::uint32_t>(blip_record));
  put_u32(out, e.ref_count);
  put_u32(out, 0);
  // The second of these bytes, at body offset 33, is the name length the parser reads. Zero puts
  // the BLIP directly after the fixed fields.
  put_zeros(out, 4);
  return write_officeart_blip(out, e);
}

Result<void, XlsError> write_officeart_bstore_container(Bytes& out, std::span<const BlipStoreEntry> entries) {
  if (entries.size() > kOfficeArtMaxInstance) {
    return Err(invalid("OfficeArt picture store of " + std::to_string(entries.size()) +
                       " pictures does not fit its 12-bit record instance (at most 4095)"));
  }
  // Collected apart because the container's header needs the total length first. An entry that
  // fails also leaves the caller's buffer untouched.
  Bytes body;
  for (const BlipStoreEntry& e : entries) {
    if (auto r = write_officeart_fbse(body, e); !r) return r;
  }
  if (body.size() > 0xFFFFFFFFu) return Err(invalid("OfficeArt picture store exceeds 4 GiB"));
  if (auto r = write_officeart_header(out, static_cast<std::uint32_t>(body.size()),
                                      static_cast<std::uint16_t>(entries.size()), kOfficeArtBStoreContainer, 15);
      !r) {
    return r;
  }
  put_bytes(out, body);
  return {};
}

Result<std::pair<FbseRecord, std::size_t>, XlsError> parse_officeart_fbse(ByteView slice) {
  auto h = parse_officeart_header(slice);
  if (!h) return Err(std::move(h).error());
  if (h->type != kOfficeArtFbse) {
    return Err(invalid("expected FBSE (" + hex4_upper(kOfficeArtFbse) + "), found " + hex4_upper(h->type)));
  }
  const std::size_t span = officeart_record_span(*h, slice.size());
  // The 44 bytes are the record header and the 36 fixed bytes, so the fixed offsets read below lie
  // inside the body.
  if (h->length < 36 || span < 44) return Err(invalid("FBSE truncated"));
  const ByteView body = slice.subspan(8, span - 8);
  FbseRecord r;
  r.win32_type = body[0];
  r.mac_type = body[1];
  std::memcpy(r.uid, body.data() + 2, 16);
  r.ref_count = le32(body.data() + 24);
  const std::size_t name_bytes = body[33];
  // A name lies between the fixed fields and the BLIP: with 10 name bytes the BLIP starts at body
  // offset 46.
  const std::size_t blip_at = 36 + name_bytes;
  if (blip_at > body.size()) return Err(invalid("FBSE truncated"));
  const ByteView rest = body.subspan(blip_at);
  // An FBSE may end here without a BLIP; its picture stays empty and its BLIP type 0.
  if (rest.empty()) return std::pair<FbseRecord, std::size_t>{r, span};
  auto bh = parse_officeart_header(rest);
  if (!bh) return Err(std::move(bh).error());
  const ByteView blip = rest.first(officeart_record_span(*bh, rest.size())).subspan(8);
  r.blip_type = bh->type;
  r.blip_instance = bh->instance;
  // One UID, a second for the odd instances, then the metafile header or
  // the tag byte.
  std::size_t skip = 16 + ((bh->instance & 1) ? 16 : 0);
  const bool metafile = bh->type == kBlipEmf || bh->type == kBlipWmf || bh->type == kBlipPict;
  // A PNG of instance 0x06E0 skips 16 + 1 = 17 bytes, one of 0x06E1 skips 33, and a PICT of 0x0542
  // skips 16 + 34 = 50.
  skip += metafile ? kMetafileHeaderSize : 1;
  if (blip.size() < skip) return Err(invalid("BLIP truncated"));
  r.picture = blip.subspan(skip);
  return std::pair<FbseRecord, std::size_t>{r, span};
}

}  // namespace tabvell::xls
