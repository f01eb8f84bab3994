// libFuzzer target for the whole XLSB reader. The first byte picks how the
// rest is used:
//   0: the bytes are the package (a zip archive) itself;
//   otherwise: they are the contents of the parts below, separated by the
//      four bytes FF FE FD FC, stored with fixed relationship parts in a
//      well-formed zip, so that the records of every part are mutated:
//      workbook, worksheet, styles, shared strings, table, comments (binary
//      and XML), the worksheet's relationships, its VML drawing, its drawing
//      part and the drawing's relationships. An empty first part takes a
//      fixed workbook part that lists the sheet.
// Invariants: nothing crashes, an error has a display text, a workbook has a
// sheet, and what was read saves as XLSB and reads back with as many sheets
// and notes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/drawing/sheet_drawings.h"
#include "opc/zip.h"
#include "xlsb/reader.h"
#include "xlsb/writer.h"

namespace {

using namespace tabvell;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

std::string record(std::uint16_t type, std::string_view payload) {
  std::string out;
  if (type < 0x80) {
    out += static_cast<char>(type);
  } else {
    out += static_cast<char>((type & 0x7F) | 0x80);
    out += static_cast<char>(type >> 7);
  }
  out += static_cast<char>(payload.size());
  out += payload;
  return out;
}

std::string workbook_part() {
  std::string sheet;
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) sheet += static_cast<char>(v >> (8 * i));
  };
  u32(0);
  u32(1);
  u32(4);
  for (char c : std::string_view("rId1")) sheet += c, sheet += '\0';
  u32(1);
  sheet += "S";
  sheet += '\0';
  return record(131, "") + record(143, "") + record(156, sheet) + record(144, "") + record(132, "");
}

constexpr std::string_view kBookRels =
    "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.bin\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.bin\"/>"
    "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
    "Target=\"sharedStrings.bin\"/></Relationships>";
constexpr std::string_view kSheetRels =
    "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/table\" "
    "Target=\"../tables/table1.bin\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" "
    "Target=\"https://example.com/\" TargetMode=\"External\"/></Relationships>";

void check_read(const xlsb::XlsbResult<core::Workbook>& wb) {
  if (!wb) {
    check(!wb.error().display().empty());
    return;
  }
  check(wb->worksheet_count() + wb->chartsheets().size() >= 1);
  auto saved = xlsb::write_xlsb_bytes(*wb);
  if (!saved) {
    check(!saved.error().display().empty());
    return;
  }
  auto again = xlsb::open_xlsb_bytes(*saved);
  check(again.has_value());
  check(again->worksheet_count() == wb->worksheet_count());
  for (std::size_t i = 0; i < wb->worksheet_count(); ++i) {
    check(again->worksheet(i)->drawings().comment_count() == wb->worksheet(i)->drawings().comment_count());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] == 0) {
    check_read(xlsb::open_xlsb_bytes(input));
    return 0;
  }
  std::vector<std::string_view> pieces;
  constexpr std::string_view kSeparator("\xFF\xFE\xFD\xFC", 4);
  std::size_t from = 0;
  constexpr std::size_t kPieces = 11;
  while (pieces.size() < kPieces) {
    const std::size_t at = input.find(kSeparator, from);
    pieces.push_back(input.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) break;
    from = at + kSeparator.size();
  }
  pieces.resize(kPieces);
  const char* names[kPieces] = {"xl/workbook.bin",
                                "xl/worksheets/sheet1.bin",
                                "xl/styles.bin",
                                "xl/sharedStrings.bin",
                                "xl/tables/table1.bin",
                                "xl/comments1.bin",
                                "xl/comments1.xml",
                                "xl/worksheets/_rels/sheet1.bin.rels",
                                "xl/drawings/vmlDrawing1.vml",
                                "xl/drawings/drawing1.xml",
                                "xl/drawings/_rels/drawing1.xml.rels"};
  auto writer = opc::ZipWriter::to_memory();
  if (!writer) return 0;
  (void)writer->add("xl/_rels/workbook.bin.rels", std::string(kBookRels));
  for (std::size_t i = 0; i < kPieces; ++i) {
    std::string content(pieces[i]);
    if (i == 0 && content.empty()) content = workbook_part();
    if (i == 7 && content.empty()) content = std::string(kSheetRels);
    (void)writer->add(names[i], std::move(content));
  }
  if (!writer->close()) return 0;
  const std::string zip = writer->take_bytes();
  check_read(xlsb::open_xlsb_bytes(zip));
  return 0;
}
