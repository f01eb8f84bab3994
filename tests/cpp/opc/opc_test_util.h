// Test helpers for the package layer: a raw zip builder that writes exactly
// the entry names it is given (duplicates, backslashes, leading slashes,
// empty names - what a writer library refuses to produce), and short
// constructors for packages and part names.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "opc/package.h"

namespace tabvell::opc::test {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Table-driven CRC-32 in the reflected form zip uses, so bits shift right. The table is a
// function-local static, built on the first call and shared afterwards. The register starts as all
// ones and is inverted at the end, so empty data gives 0xFFFFFFFF ^ 0xFFFFFFFF = 0.
inline std::uint32_t crc32(std::string_view data) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (const char ch : data) c = table[(c ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// A zip archive of stored (uncompressed) entries, in the order given.
inline std::string raw_zip(const Entries& entries) {
  // Low byte first, as zip requires: 0x0014 becomes 14 00. Bits above the sixteenth are dropped
  // silently, so names and entry counts must stay below 65536.
  auto u16 = [](std::string& s, std::uint32_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
  };
  // Two little-endian halves, low half first: 0x04034b50 comes out as the bytes 50 4B 03 04, the
  // "PK" signature of a local header.
  auto u32 = [&](std::string& s, std::uint32_t v) {
    u16(s, v & 0xFFFF);
    u16(s, v >> 16);
  };
  // The central directory grows alongside the local entries because each of its records repeats
  // the same CRC, sizes and name; it is appended once the last entry is written.
  std::string out, central;
  for (const auto& [name, data] : entries) {
    // Taken before the header is written, since the central record must point at the start of the
    // local header. Being 32-bit, it limits the archive to 4 GiB; no zip64 records are produced.
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = crc32(data);
    const auto size = static_cast<std::uint32_t>(data.size());
    u32(out, 0x04034b50);
    // Version 2.0, no flags, method 0 (stored), time 0, then the date: 0x21 is month 1 << 5 | day
    // 1 with year offset 0, which is 1 January 1980. Fixed values keep the bytes identical from
    // run to run.
    u16(out, 20); u16(out, 0); u16(out, 0); u16(out, 0); u16(out, 0x21);
    // Compressed and uncompressed sizes are the same number because the data is stored as is.
    u32(out, crc); u32(out, size); u32(out, size);
    u16(out, static_cast<std::uint32_t>(name.size())); u16(out, 0);
    out += name;
    out += data;
    u32(central, 0x02014b50);
    u16(central, 20); u16(central, 20); u16(central, 0); u16(central, 0); u16(central, 0);
    u16(central, 0x21);
    u32(central, crc); u32(central, size); u32(central, size);
    u16(central, static_cast<std::uint32_t>(name.size()));
    // Extra field length, comment length, starting disk and internal attributes, all zero; the
    // external attributes and the local header offset follow.
    u16(central, 0); u16(central, 0); u16(central, 0); u16(central, 0);
    u32(central, 0); u32(central, offset);
    central += name;
  }
  // Must be read before the directory is appended, or the end record would point past it.
  const auto cd_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  // The end record, with the entry count given for this disk and again for the whole archive. With
  // no entries these 22 bytes are the entire file.
  u32(out, 0x06054b50);
  u16(out, 0); u16(out, 0);
  u16(out, static_cast<std::uint32_t>(entries.size()));
  u16(out, static_cast<std::uint32_t>(entries.size()));
  u32(out, static_cast<std::uint32_t>(central.size()));
  u32(out, cd_offset);
  u16(out, 0);
  return out;
}

inline constexpr std::string_view kWorkbookType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
inline constexpr std::string_view kWorksheetType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
inline constexpr std::string_view kStylesType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
inline constexpr std::string_view kRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr std::string_view kCtNs = "http://schemas.openxmlformats.org/package/2006/content-types";
// A std::string, not a view like its neighbours, because rel() joins it to another string with +.
inline const std::string kRelTypeBase =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// "<Types xmlns=...>" + body + "</Types>".
inline std::string content_types(std::string_view body) {
  // The body goes in unescaped, so a test can pass any fragment, malformed ones included.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"" + std::string(kCtNs) + "\">" +
         std::string(body) + "</Types>";
}
inline std::string ct_default(std::string_view ext, std::string_view type) {
  return "<Default Extension=\"" + std::string(ext) + "\" ContentType=\"" + std::string(type) + "\"/>";
}
// The part name is written as given; package part names start with a slash ("/xl/workbook.xml")
// while the matching zip entry does not.
inline std::string ct_override(std::string_view part, std::string_view type) {
  return "<Override PartName=\"" + std::string(part) + "\" ContentType=\"" + std::string(type) + "\"/>";
}
// "<Relationships xmlns=...>" + body + "</Relationships>".
inline std::string rels(std::string_view body) {
  return "<Relationships xmlns=\"" + std::string(kRelNs) + "\">" + std::string(body) +
         "</Relationships>";
}
// A relationship; `type` without the transitional prefix when it has no ':'.
inline std::string rel(std::string_view id, std::string_view type, std::string_view target,
                       std::string_view mode = {}) {
  std::string t = type.find(':') == std::string_view::npos ? kRelTypeBase + std::string(type)
                                                           : std::string(type);
  std::string out = "<Relationship Id=\"" + std::string(id) + "\" Type=\"" + t + "\" Target=\"" +
                    std::string(target) + "\"";
  // With no mode the attribute is left out, which the package format reads as an internal target.
  if (!mode.empty()) out += " TargetMode=\"" + std::string(mode) + "\"";
  return out + "/>";
}

// The usual minimal workbook: rels, content types, workbook, one sheet.
inline Entries minimal_workbook() {
  // Targets resolve against the folder of their source: the root relationship gives
  // /xl/workbook.xml, and "worksheets/sheet1.xml" from the workbook gives
  // /xl/worksheets/sheet1.xml.
  return {
      {"[Content_Types].xml",
       content_types(ct_default("rels", "application/vnd.openxmlformats-package.relationships+xml") +
                     ct_default("xml", "application/xml") +
                     ct_override("/xl/workbook.xml", kWorkbookType) +
                     ct_override("/xl/worksheets/sheet1.xml", kWorksheetType))},
      {"_rels/.rels", rels(rel("rId1", "officeDocument", "xl/workbook.xml"))},
      {"xl/workbook.xml", "<workbook/>"},
      {"xl/_rels/workbook.xml.rels", rels(rel("rId1", "worksheet", "worksheets/sheet1.xml"))},
      {"xl/worksheets/sheet1.xml", "<worksheet/>"},
  };
}

// Takes the value without checking for failure, so pass only text that forms a valid part name.
inline PartName pn(std::string_view text) { return part_name_from_path(text).value(); }

// Opens a raw zip of `entries`; the bytes are owned by the package.
inline PackageResult<OpcPackage> open_entries(const Entries& entries, bool strict = false,
                                           ReadLimits limits = {}) {
  return open_package(ByteSource::owned(raw_zip(entries)), strict, limits);
}

// "Kind in part: message" lines, to compare diagnostics in one assertion.
inline std::vector<std::string> describe(const std::vector<PackageDiagnostic>& items) {
  // Order is kept, so comparisons also check the sequence of diagnostics. Only info severity is
  // marked, as in "CanonicalPartFallback(info): ..."; other severities look alike here.
  std::vector<std::string> out;
  for (const PackageDiagnostic& d : items) {
    std::string line(package_diagnostic_kind_name(d.kind));
    if (d.severity == DiagnosticSeverity::kInfo) line += "(info)";
    line += ": " + d.message;
    out.push_back(std::move(line));
  }
  return out;
}

}  // namespace tabvell::opc::test
