// Builds BIFF12 record streams and XLSB packages in memory for the tests:
// record framing, little-endian fields, wide strings, and a package of the
// parts a test names (the workbook relationships and a workbook part listing
// the sheets are made when not given).
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/utf.h"
#include "opc/zip.h"

namespace tabvell::xlsb::test {

inline std::string u8(std::uint8_t v) { return std::string(1, static_cast<char>(v)); }
inline std::string u16(std::uint16_t v) { return u8(v & 0xFF) + u8(v >> 8); }
inline std::string u32(std::uint32_t v) { return u16(v & 0xFFFF) + u16(v >> 16); }
inline std::string f64(double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, 8);
  return u32(static_cast<std::uint32_t>(bits)) + u32(static_cast<std::uint32_t>(bits >> 32));
}
// Bytes written as hexadecimal digit pairs, blanks ignored ("1E 05 00").
inline std::string hex(std::string_view digits) {
  std::string out;
  int high = -1;
  for (char c : digits) {
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out += static_cast<char>(high * 16 + v);
      high = -1;
    }
  }
  return out;
}
// An XLWideString of UTF-8 text.
inline std::string wide(std::string_view text) {
  std::string units;
  append_utf8_as_utf16le(units, text);
  return u32(static_cast<std::uint32_t>(units.size() / 2)) + units;
}
// One record: type and size in 7-bit groups, then the payload.
inline std::string rec(std::uint16_t type, std::string_view payload = {}) {
  std::string out;
  if (type < 0x80) {
    out += u8(static_cast<std::uint8_t>(type));
  } else {
    out += u8(static_cast<std::uint8_t>((type & 0x7F) | 0x80));
    out += u8(static_cast<std::uint8_t>(type >> 7));
  }
  std::uint32_t size = static_cast<std::uint32_t>(payload.size());
  do {
    std::uint8_t b = size & 0x7F;
    size >>= 7;
    out += u8(b | (size ? 0x80 : 0));
  } while (size);
  out += payload;
  return out;
}
inline std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// The 8-byte cell header.
inline std::string cell(std::uint32_t col, std::uint32_t style = 0) {
  return u32(col) + u8(style & 0xFF) + u8((style >> 8) & 0xFF) + u8((style >> 16) & 0xFF) + u8(0);
}
inline std::string row_hdr(std::uint32_t row, std::uint16_t twips = 0, std::uint8_t flags = 0) {
  return rec(0, u32(row) + u32(0) + u16(twips) + u8(0) + u8(flags) + u8(0) + u32(0));
}
// The formula field of a cell formula record.
inline std::string fmla(std::string_view tokens, std::string_view trailing = {}) {
  return u16(0) + u32(static_cast<std::uint32_t>(tokens.size())) + std::string(tokens) +
         u32(static_cast<std::uint32_t>(trailing.size())) + std::string(trailing);
}
// A worksheet part: header records, the sheet data, trailer records.
inline std::string sheet_part(std::string_view data, std::string_view header = {}, std::string_view trailer = {}) {
  return rec(129) + std::string(header) + rec(145) + std::string(data) + rec(146) + std::string(trailer) + rec(130);
}
inline std::string bundle_sheet(std::string_view name, std::string_view rel_id, std::uint32_t state = 0) {
  return rec(156, u32(state) + u32(1) + wide(rel_id) + wide(name));
}

inline std::string relationships(const std::vector<std::pair<std::string, std::pair<std::string, std::string>>>& rels) {
  std::string out =
      "<?xml version=\"1.0\"?><Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const auto& [id, type_target] : rels) {
    out += "<Relationship Id=\"" + id + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
           "relationships/" + type_target.first + "\" Target=\"" + type_target.second + "\"";
    if (type_target.first == "hyperlink") out += " TargetMode=\"External\"";
    out += "/>";
  }
  return out + "</Relationships>";
}

inline std::string zip(const std::map<std::string, std::string>& parts) {
  auto w = opc::ZipWriter::to_memory();
  EXPECT_TRUE(w);
  for (const auto& [name, data] : parts) EXPECT_TRUE(w->add(name, data));
  EXPECT_TRUE(w->close());
  return w->take_bytes();
}

// A package of worksheets given by their parts, with `extra` parts (which
// replace the made ones of the same name) and `book_records` after the
// sheet list.
inline std::string book(const std::vector<std::pair<std::string, std::string>>& sheets,
                        std::map<std::string, std::string> extra = {}, std::string_view book_records = {}) {
  std::map<std::string, std::string> parts;
  std::vector<std::pair<std::string, std::pair<std::string, std::string>>> rels;
  std::string list;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const std::string id = "rId" + std::to_string(i + 1);
    const std::string target = "worksheets/sheet" + std::to_string(i + 1) + ".bin";
    rels.push_back({id, {"worksheet", target}});
    list += bundle_sheet(sheets[i].first, id);
    parts["xl/" + target] = sheets[i].second;
  }
  parts["xl/_rels/workbook.bin.rels"] = relationships(rels);
  parts["xl/workbook.bin"] = rec(131) + rec(143) + list + rec(144) + std::string(book_records) + rec(132);
  for (auto& [name, data] : extra) parts[name] = std::move(data);
  return zip(parts);
}

}  // namespace tabvell::xlsb::test
