// Small BIFF8 workbook streams made record by record for the reader tests:
// the globals (BOF, the records given, one BOUNDSHEET per sheet with its
// offset filled in, EOF) and one substream per sheet.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "xls/biff/biff_bytes.h"
#include "xls/biff/records.h"

namespace tabvell::xls::testing {

inline Bytes rec(std::uint16_t type, const Bytes& body) {
  Bytes out;
  out.reserve(4 + body.size());
  put_u16(out, type);
  put_u16(out, static_cast<std::uint16_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Little-endian fields, each an integer of the given width.
struct Field {
  std::uint64_t value;
  int width;
};
inline Field u8(std::uint64_t v) { return {v, 1}; }
inline Field u16(std::uint64_t v) { return {v, 2}; }
inline Field u32(std::uint64_t v) { return {v, 4}; }
inline Bytes fields(std::initializer_list<Field> fs) {
  Bytes out;
  for (const Field& f : fs) {
    for (int i = 0; i < f.width; ++i) out.push_back(static_cast<std::uint8_t>(f.value >> (8 * i)));
  }
  return out;
}
inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
inline Bytes f64(double v) {
  Bytes out;
  put_f64(out, v);
  return out;
}
// An XLUnicodeString of 8-bit characters.
inline Bytes xl_string(const std::string& s) {
  Bytes out = fields({u16(s.size()), u8(0)});
  out.insert(out.end(), s.begin(), s.end());
  return out;
}

inline Bytes bof(std::uint16_t substream, std::uint16_t version = 0x0600) {
  return rec(kRecordBof, fields({u16(version), u16(substream), u16(0), u16(0), u32(0), u32(0)}));
}
inline Bytes eof() { return rec(kRecordEof, {}); }

struct SheetSpec {
  std::string name;
  std::vector<Bytes> records;  // between the sheet's BOF and EOF
  std::uint8_t type = 0;       // BOUNDSHEET sheet type
  std::uint8_t visibility = 0;
  std::uint16_t substream = 0x0010;
};

struct StreamSpec {
  std::vector<Bytes> globals;  // after the globals BOF, before the BOUNDSHEETs
  std::vector<SheetSpec> sheets;
  std::vector<Bytes> between;  // after the globals EOF, before the first sheet
};

inline Bytes boundsheet(std::uint32_t offset, const SheetSpec& s) {
  Bytes b = fields({u32(offset), u8(s.visibility), u8(s.type), u8(s.name.size()), u8(0)});
  b.insert(b.end(), s.name.begin(), s.name.end());
  return rec(0x0085, b);
}

inline Bytes build_stream(const StreamSpec& spec) {
  std::size_t globals_size = bof(5).size() + eof().size();
  for (const Bytes& r : spec.globals) globals_size += r.size();
  for (const SheetSpec& s : spec.sheets) globals_size += boundsheet(0, s).size();
  for (const Bytes& r : spec.between) globals_size += r.size();
  std::vector<std::uint32_t> offsets;
  std::size_t at = globals_size;
  for (const SheetSpec& s : spec.sheets) {
    offsets.push_back(static_cast<std::uint32_t>(at));
    at += bof(s.substream).size() + eof().size();
    for (const Bytes& r : s.records) at += r.size();
  }
  Bytes out = bof(5);
  for (const Bytes& r : spec.globals) out.insert(out.end(), r.begin(), r.end());
  for (std::size_t i = 0; i < spec.sheets.size(); ++i) {
    const Bytes b = boundsheet(offsets[i], spec.sheets[i]);
    out.insert(out.end(), b.begin(), b.end());
  }
  const Bytes e = eof();
  out.insert(out.end(), e.begin(), e.end());
  for (const Bytes& r : spec.between) out.insert(out.end(), r.begin(), r.end());
  for (const SheetSpec& s : spec.sheets) {
    const Bytes b = bof(s.substream);
    out.insert(out.end(), b.begin(), b.end());
    for (const Bytes& r : s.records) out.insert(out.end(), r.begin(), r.end());
    out.insert(out.end(), e.begin(), e.end());
  }
  return out;
}

}  // namespace tabvell::xls::testing
