// Workbook streams built record by record for the XLS encryption tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "crypto/crypto_error.h"
#include "crypto/xls/record_walk.h"

namespace tabvell::crypto::xlstest {

// Builds an unencrypted workbook stream as a chain of records, each a little-endian type, a
// little-endian body size and the body, and lists or shifts the sheet positions held in such a
// chain. sample_stream writes the globals first with the sheet positions left at zero, then fills
// them in once the sheets' offsets are known. with_filepass turns such a stream into the one
// expected after decryption. The size field has 16 bits, so a body must stay within 65535 bytes.
inline Bytes record(std::uint16_t type, Bytes body) {
  Bytes out;
  out.reserve(4 + body.size());  // also keeps GCC 12 from a false -Wstringop-overread
  append_u16le(out, type);
  append_u16le(out, static_cast<std::uint16_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

inline void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

inline std::uint16_t u16(const Bytes& b, std::size_t at) { return read_u16le(b, at); }

inline Bytes bof(std::uint16_t substream) {
  Bytes body;
  append_u16le(body, 0x0600);
  append_u16le(body, substream);
  append_u16le(body, 0x0DBB);
  append_u16le(body, 0x07CC);
  append_u32le(body, 0x000100C1);
  append_u32le(body, 0x00000406);
  return record(kXlsBof, body);
}

// A count byte, then a flag byte of 0 for one byte per character. The count limits the text to 255
// bytes.
inline Bytes short_string(const std::string& text) {
  Bytes out = {static_cast<std::uint8_t>(text.size()), 0};
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

// A globals substream with two sheets and a shared string table larger than
// one cipher block, then the two sheets.
inline Bytes sample_stream() {
  Bytes globals = bof(0x0005);
  append(globals, record(0x0042, Bytes{0xB0, 0x04}));  // CODEPAGE 1200
  append(globals, record(0x00E1, Bytes{0xB0, 0x04}));  // InterfaceHdr
  const std::size_t sheets_at = globals.size();
  for (const char* name : {"Data", "Summary"}) {
    // The first four bytes hold the substream's position, which is not known yet and is filled in
    // at the end.
    Bytes body(4, 0);
    body.push_back(0);
    body.push_back(0);
    append(body, short_string(name));
    append(globals, record(kXlsBoundSheet8, body));
  }
  Bytes sst;
  append_u32le(sst, 2);
  append_u32le(sst, 2);
  const std::string first = "Quarterly report";
  append_u16le(sst, static_cast<std::uint16_t>(first.size()));
  sst.push_back(0);
  sst.insert(sst.end(), first.begin(), first.end());
  const std::string second(3000, 'x');
  append_u16le(sst, static_cast<std::uint16_t>(second.size()));
  sst.push_back(0);
  sst.insert(sst.end(), second.begin(), second.end());
  append(globals, record(0x00FC, sst));
  append(globals, record(0x000A, {}));

  Bytes stream = globals;
  std::vector<std::size_t> starts;
  for (int sheet = 0; sheet < 2; ++sheet) {
    starts.push_back(stream.size());
    append(stream, bof(0x0010));
    Bytes label;
    append_u16le(label, 0);
    append_u16le(label, 0);
    append_u16le(label, 15);
    // The string's index in the shared table: sheet 0 shows the short text, sheet 1 the 3000
    // letters.
    append_u32le(label, static_cast<std::uint32_t>(sheet));
    append(stream, record(0x00FD, label));  // LABELSST
    append(stream, record(0x000A, {}));
  }
  // Point the BoundSheet8 records at their substreams.
  std::size_t at = sheets_at;
  for (std::size_t start : starts) {
    for (int i = 0; i < 4; ++i) stream[at + 4 + i] = static_cast<std::uint8_t>(start >> (8 * i));
    // The two BoundSheet8 records are adjacent, so the step over "Data", 4 + 12 bytes, lands on
    // "Summary".
    at += 4 + u16(stream, at + 2);
  }
  return stream;
}

inline std::vector<std::uint32_t> boundsheet_positions(const Bytes& stream) {
  std::vector<std::uint32_t> out;
  // Needs whole records: the walk then ends with at equal to the size, while a record running past
  // the end would wrap the unsigned difference.
  for (std::size_t at = 0; stream.size() - at >= 4;) {
    const std::uint16_t size = u16(stream, at + 2);
    if (u16(stream, at) == kXlsBoundSheet8) out.push_back(read_u32le(stream, at + 4));
    at += 4 + size;
  }
  return out;
}

// What decrypting an encrypted copy of `plain` gives: a zero record of the
// FilePass's size after the first BOF, and the sheet positions moved.
inline Bytes with_filepass(const Bytes& plain, std::size_t filepass_length) {
  const std::size_t bof_end = 4 + u16(plain, 2);
  Bytes out(plain.begin(), plain.begin() + bof_end);
  Bytes zero(filepass_length, 0);
  // The size field leaves out the 4-byte header, so a length of 58 stores 54. The length must be
  // at least 4.
  zero[2] = static_cast<std::uint8_t>(filepass_length - 4);
  zero[3] = static_cast<std::uint8_t>((filepass_length - 4) >> 8);
  append(out, zero);
  out.insert(out.end(), plain.begin() + bof_end, plain.end());
  for (std::size_t at = 0; out.size() - at >= 4;) {
    const std::uint16_t size = u16(out, at + 2);
    if (u16(out, at) == kXlsBoundSheet8) {
      // Both sheets start after the inserted record, so their positions grow by its full length,
      // header included.
      const std::uint32_t moved = read_u32le(out, at + 4) + static_cast<std::uint32_t>(filepass_length);
      for (int i = 0; i < 4; ++i) out[at + 4 + i] = static_cast<std::uint8_t>(moved >> (8 * i));
    }
    at += 4 + size;
  }
  return out;
}

}  // namespace tabvell::crypto::xlstest
