#include "xls/reader/drawing_group.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/log.h"
#include "opc/inflate.h"
#include "xls/biff/officeart.h"
#include "xls/reader/sheet_reader.h"

namespace tabvell::xls {
namespace {

constexpr std::size_t kMaxRecords = 1'000'000;
// The largest store entry without a picture kept as read: its fixed part
// and a name of up to 32,767 UTF-16 units.
constexpr std::size_t kMaxEntryWithoutPicture = 36 + 65536;
// A metafile inflated from the store never grows past this, whatever its
// header claims.
constexpr std::size_t kMaxMetafileBytes = std::size_t{256} << 20;

// What the metafiles of one store may still inflate to, and how many were
// left out for passing their bounds.
struct MetafileBudget {
  const PictureStoreLimits& limits;
  std::size_t left;
  std::size_t dropped = 0;
};

// The metafile the store deflated: at most the size its header gives (a
// longer stream is cut there), none when the stream is damaged or cut short.
// The header's size is a claim, never an allocation: the bytes grow as they
// come, up to what the compressed size and the store's budget allow; a
// metafile that would pass those is left out.
std::optional<Bytes> inflate_metafile(ByteView compressed, std::size_t declared, MetafileBudget& budget) {
  if (declared == 0 || declared > kMaxMetafileBytes) return std::nullopt;
  const PictureStoreLimits& l = budget.limits;
  const std::size_t by_ratio =
      compressed.size() > SIZE_MAX / std::max<std::size_t>(l.max_ratio, 1) ? SIZE_MAX : compressed.size() * l.max_ratio;
  const std::size_t bound = std::min(std::max(l.ratio_floor, by_ratio), budget.left);
  opc::Inflated out = opc::inflate_zlib(compressed, std::min(declared, bound));
  switch (out.end) {
    case opc::Inflated::End::kComplete: break;
    case opc::Inflated::End::kPastLimit:
      if (declared <= bound) break;
      ++budget.dropped;
      return std::nullopt;
    case opc::Inflated::End::kCutShort:
    case opc::Inflated::End::kDamaged: return std::nullopt;
  }
  budget.left -= out.bytes.size();
  return std::move(out.bytes);
}

// A DIB as a BMP file: the 14-byte file header in front, its pixel-data
// offset past the DIB header and the colour table.
Bytes bmp_of_dib(ByteView dib) {
  std::uint32_t offset = 54;
  if (dib.size() >= 4) {
    const std::uint64_t header = le32(dib.data());
    std::uint64_t palette = 0;
    if (dib.size() >= 36) {
      const std::uint32_t used = le32(dib.data() + 32);
      const std::uint16_t bits = le16(dib.data() + 14);
      palette = used != 0 ? 4ull * used : bits <= 8 ? 4ull << bits : 0;
    }
    offset = static_cast<std::uint32_t>(std::min<std::uint64_t>(14 + header + palette, 0xFFFFFFFFu));
  }
  Bytes out;
  out.reserve(14 + dib.size());
  out.push_back('B');
  out.push_back('M');
  put_u32(out, static_cast<std::uint32_t>(std::min<std::uint64_t>(dib.size() + 14, 0xFFFFFFFFu)));
  put_u32(out, 0);
  put_u32(out, offset);
  put_bytes(out, dib);
  return out;
}

// One FBSE body: its picture, when the embedded blip can be read.
StoredPicture picture_of_fbse(ByteView body, MetafileBudget& budget) {
  StoredPicture out;
  if (body.size() < 36) return out;
  const std::size_t blip_at = 36 + std::size_t{body[33]};
  if (body.size() < blip_at + 8) return out;
  const OfficeArtRecordHeader h = officeart_header_at(body.data() + blip_at);
  if (h.length > body.size() - blip_at - 8) return out;
  const ByteView blip = body.subspan(blip_at + 8, h.length);
  std::size_t skip = 0;
  switch (h.type) {
    case kBlipEmf: out.format = ImageFormat::Emf, skip = kMetafileHeaderSize; break;
    case kBlipWmf: out.format = ImageFormat::Wmf, skip = kMetafileHeaderSize; break;
    case kBlipPict: out.format = ImageFormat::Pict, skip = kMetafileHeaderSize; break;
    case kBlipJpeg: out.format = ImageFormat::Jpeg, skip = 1; break;
    case kBlipPng: out.format = ImageFormat::Png, skip = 1; break;
    case kBlipDib: out.format = ImageFormat::Bmp, skip = 1; break;
    case kBlipTiff: out.format = ImageFormat::Tiff, skip = 1; break;
    default: return out;
  }
  const std::size_t uids = (h.instance & 1) ? 32 : 16;
  if (blip.size() < uids + skip) return out;
  const ByteView picture = blip.subspan(uids + skip);
  if (skip == kMetafileHeaderSize) {
    // Metafiles are stored deflated as a rule: a file of their format is
    // the inflated bytes.
    const std::uint8_t* m = blip.data() + uids;
    if (m[32] == 0x00) {
      out.bytes = inflate_metafile(picture, le32(m), budget);
      // The store keeps a PICT without the header of its file.
      if (out.bytes && out.format == ImageFormat::Pict) out.bytes = pict_file_of(*out.bytes);
      return out;
    }
  }
  if (out.format == ImageFormat::Pict) {
    out.bytes = pict_file_of(picture);
  } else if (out.format == ImageFormat::Bmp) {
    out.bytes = bmp_of_dib(picture);
  } else {
    out.bytes = Bytes(picture.begin(), picture.end());
  }
  return out;
}

void read_blip_store(ByteView body, std::vector<StoredPicture>& out, MetafileBudget& budget) {
  std::size_t at = 0;
  while (body.size() - at >= 8) {
    const OfficeArtRecordHeader h = officeart_header_at(body.data() + at);
    if (h.length > body.size() - at - 8) return;
    if (h.type == kOfficeArtFbse) {
      out.push_back(picture_of_fbse(body.subspan(at + 8, h.length), budget));
      // An entry without a picture is small (its fixed part and a name): it
      // is kept whole, for the shapes that name it.
      if (!out.back().bytes && h.length <= kMaxEntryWithoutPicture) {
        out.back().entry.assign(body.begin() + static_cast<std::ptrdiff_t>(at),
                                body.begin() + static_cast<std::ptrdiff_t>(at + 8 + h.length));
      }
    }
    at += 8 + h.length;
  }
}

}  // namespace

std::vector<StoredPicture> parse_drawing_group_records(ByteView data, const PictureStoreLimits& limits) {
  std::vector<StoredPicture> out;
  MetafileBudget budget{limits, limits.budget};
  struct Frame {
    ByteView bytes;
    std::size_t pos = 0;
  };
  std::vector<Frame> stack{{data, 0}};
  std::size_t visited = 0;
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.bytes.size() - f.pos < 8) {
      stack.pop_back();
      continue;
    }
    if (visited++ == kMaxRecords) break;
    const OfficeArtRecordHeader h = officeart_header_at(f.bytes.data() + f.pos);
    if (h.length > f.bytes.size() - f.pos - 8) {
      stack.pop_back();
      continue;
    }
    const ByteView body = f.bytes.subspan(f.pos + 8, h.length);
    f.pos += 8 + h.length;
    if (h.version != 0x0F) continue;
    if (h.type == kOfficeArtBStoreContainer) {
      read_blip_store(body, out, budget);
    } else {
      stack.push_back({body, 0});
    }
  }
  if (budget.dropped > 0) {
    log(LogLevel::kWarn, kReaderLogTarget,
        "picture store: " + std::to_string(budget.dropped) + " metafile picture" + (budget.dropped == 1 ? "" : "s") +
            " left out, inflating past " + std::to_string(limits.max_ratio) +
            " times the compressed size or past the workbook's budget of " + std::to_string(limits.budget >> 20) +
            " MiB of metafiles");
  }
  return out;
}

void share_stored_pictures(std::vector<StoredPicture>& pictures) {
  for (StoredPicture& p : pictures) {
    if (!p.bytes) continue;
    p.shared.emplace(std::string(p.bytes->begin(), p.bytes->end()));
    p.bytes.reset();
  }
}

}  // namespace tabvell::xls
