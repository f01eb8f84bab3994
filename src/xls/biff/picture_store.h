// The OfficeArt picture store of a BIFF8 drawing group: every picture once,
// as an FBSE record with its embedded BLIP (for EMF, WMF and PICT a
// metafile header, then the metafile deflated), inside the store container.
// Picture shapes refer to a stored picture by its one-based position (the
// blip index). The layouts hold in both directions; the XLS reader reads
// the same records. A PICT picture is stored as the Mac writers store it,
// without the 512-byte header of its file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"
#include "xls/biff/biff_bytes.h"
#include "xls/xls_error.h"

namespace tabvell::xls {

// The picture formats a drawing may hold, in this order.
enum class ImageFormat : std::uint8_t { Png, Jpeg, Gif, Bmp, Emf, Wmf, Tiff, Svg, Pict };

// The record types of the BLIP records the store embeds, one per kind of
// stored picture.
inline constexpr std::uint16_t kBlipEmf = 0xF01A;
inline constexpr std::uint16_t kBlipWmf = 0xF01B;
inline constexpr std::uint16_t kBlipPict = 0xF01C;
inline constexpr std::uint16_t kBlipJpeg = 0xF01D;
inline constexpr std::uint16_t kBlipPng = 0xF01E;
inline constexpr std::uint16_t kBlipDib = 0xF01F;
inline constexpr std::uint16_t kBlipTiff = 0xF029;
// The metafile header before an EMF, WMF or PICT picture in its BLIP.
inline constexpr std::size_t kMetafileHeaderSize = 34;

// The bytes of a PICT file from the picture: the 512-byte file header that
// the store leaves out, then the picture (a picture stored with its header
// is kept as it stands).
Bytes pict_file_of(ByteView picture);

struct OfficeArtMetafileHeader {
  std::uint32_t uncompressed_size = 0;
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  std::int32_t size_x = 0, size_y = 0;
  std::uint32_t saved_size = 0;
  std::uint8_t compression = 0xFE;  // 0x00 deflate, 0xFE none
  std::uint8_t filter = 0xFE;
};

struct BlipStoreEntry {
  Bytes data;  // the stored picture bytes (a metafile's deflated)
  bool is_metafile = false;
  OfficeArtMetafileHeader metafile;
  std::uint8_t uid[16] = {};  // MD5 of the picture as stored, before deflating
  std::uint16_t blip_type = 0;
  std::uint16_t blip_instance = 0;
  std::uint32_t ref_count = 1;
  std::uint8_t win32_type = 0;
  std::uint8_t mac_type = 0;
  // An entry kept as read (the FBSE record, header included), written as
  // it stands in place of the fields above: one holding no picture, such
  // as a linked picture's entry, which names its file alone.
  Bytes as_read;
};

// The store entry of a picture: a BMP file loses its 14-byte file header
// (the store keeps the DIB), a PICT file its 512-byte one, GIF and SVG are
// kept under the PNG kind.
BlipStoreEntry build_blip_store_entry(std::span<const std::uint8_t> picture, ImageFormat format);

void write_officeart_metafile_header(Bytes& out, const OfficeArtMetafileHeader& header);
// The BLIP record, and the FBSE record followed by its BLIP; a picture too
// large for the record lengths (4 GiB) is refused.
Result<void, XlsError> write_officeart_blip(Bytes& out, const BlipStoreEntry& entry);
Result<void, XlsError> write_officeart_fbse(Bytes& out, const BlipStoreEntry& entry);
// The store container. Its instance holds the number of pictures, so 4,096
// or more are refused.
Result<void, XlsError> write_officeart_bstore_container(Bytes& out, std::span<const BlipStoreEntry> entries);

// One FBSE as read back: the kinds, the UID, the reference count and the
// BLIP's picture bytes (for metafiles, the bytes after the metafile header).
struct FbseRecord {
  std::uint8_t win32_type = 0;
  std::uint8_t mac_type = 0;
  std::uint8_t uid[16] = {};
  std::uint32_t ref_count = 0;
  std::uint16_t blip_type = 0;      // 0 when the FBSE carries no BLIP
  std::uint16_t blip_instance = 0;
  ByteView picture;                 // a view into the slice
};
// An FBSE record at the start of the slice, with the bytes it occupies.
Result<std::pair<FbseRecord, std::size_t>, XlsError> parse_officeart_fbse(ByteView slice);

}  // namespace tabvell::xls
