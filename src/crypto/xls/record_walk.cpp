/*
 * Walks a workbook stream as a chain of records, each a 2-byte type, a 2-byte body size and the
 * body, and sorts its bytes into clear and transformed ones. plan_record_cipher fills three arrays
 * of the stream's length; a cipher runs over working, and restore_clear_bytes then lays
 * clear_values over it wherever is_clear is set. The arrays are matched by index, so a cipher must
 * not change the length of working. find_filepass makes the same walk without a plan and stops
 * early.
 */
#include "crypto/xls/record_walk.h"

#include <algorithm>

namespace tabvell::crypto {

namespace {

// Records whose whole body stays readable in an encrypted stream.
bool body_in_clear(std::uint16_t type) {
  // FilePass and BoundSheet8 are left out because plan_record_cipher handles them itself: one
  // depends on the direction, the other is clear only in part.
  switch (type) {
    case kXlsBof:
    case 0x00E1:  // InterfaceHdr
    case 0x0138:  // RRDHead
    case 0x0194:  // UsrExcl
    case 0x0195:  // FileLock
    case 0x0196:  // RRDInfo
      return true;
    default:
      return false;
  }
}

}  // namespace

CryptoResult<RecordCipherPlan> plan_record_cipher(ByteView stream, bool for_encryption) {
  const std::size_t n = stream.size();
  RecordCipherPlan plan;
  plan.working.assign(stream.begin(), stream.end());
  plan.is_clear.assign(n, 0);
  plan.clear_values.assign(n, 0);
  auto keep = [&](std::size_t at, std::size_t count) {
    for (std::size_t i = at; i < at + count; ++i) {
      plan.is_clear[i] = 1;
      plan.clear_values[i] = stream[i];
      plan.working[i] = 0;
    }
  };
  auto zero = [&](std::size_t at, std::size_t count) {
    for (std::size_t i = at; i < at + count; ++i) {
      plan.is_clear[i] = 1;
      plan.clear_values[i] = 0;
      plan.working[i] = 0;
    }
  };
  std::size_t at = 0;
  while (n - at >= 4) {
    const std::uint16_t type = read_u16le(stream, at);
    const std::uint16_t size = read_u16le(stream, at + 2);
    // The loop condition gives n - at >= 4, so the subtraction cannot wrap; with n = 20 and at =
    // 12 the largest size accepted is 4.
    if (size > n - at - 4) {
      return Err(CryptoError::InvalidFormat("record at offset " + hex_short(static_cast<std::uint32_t>(at)) +
                                            " extends past stream end: type=" + hex4(type) +
                                            " size=" + std::to_string(size)));
    }
    const std::size_t body = at + 4;
    // Only the size field survives: a FilePass 2F 00 06 00 with its 6-byte body becomes 00 00 06
    // 00 and six zeros, so a later walk still steps over 10 bytes.
    if (type == kXlsFilePass && !for_encryption) {
      zero(at, 2);
      keep(at + 2, 2);
      zero(body, size);
    } else {
      keep(at, 4);
      if (body_in_clear(type) || type == kXlsFilePass) {
        keep(body, size);
      } else if (type == kXlsBoundSheet8 && size >= 4) {
        keep(body, 4);  // lbPlyPos: where the sheet's substream begins
      }
    }
    at = body + size;
  }
  return plan;
}

Bytes restore_clear_bytes(RecordCipherPlan&& plan) {
  Bytes out = std::move(plan.working);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (plan.is_clear[i]) out[i] = plan.clear_values[i];
  }
  return out;
}

CryptoResult<FilePassRecord> find_filepass(ByteView stream) {
  const std::size_t n = stream.size();
  std::size_t at = 0;
  while (n - at >= 4) {
    const std::uint16_t type = read_u16le(stream, at);
    const std::uint16_t size = read_u16le(stream, at + 2);
    if (size > n - at - 4) {
      return Err(CryptoError::InvalidFormat("record at " + hex_short(static_cast<std::uint32_t>(at)) +
                                            " extends past stream end"));
    }
    // The BOF at offset 0 opens the globals themselves and must not end the search.
    if (type == kXlsBof && at != 0) break;
    if (type == kXlsFilePass) return FilePassRecord{stream.subspan(at + 4, size), size, at};
    at += 4 + static_cast<std::size_t>(size);
  }
  return Err(CryptoError::InvalidFormat("no FilePass record found in Workbook stream"));
}

}  // namespace tabvell::crypto
