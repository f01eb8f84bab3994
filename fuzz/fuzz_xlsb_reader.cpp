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
// and notes. Every package is read twice, its sheet data record by record
// and in tiny blocks side by side: the same workbook or the same error.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/drawing/sheet_drawings.h"
#include "opc/zip.h"
#include "xlsb/reader/xlsb_reader.h"
#include "xlsb/reader/worksheet_part.h"
#include "xlsb/writer/xlsb_writer.h"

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

bool same_value(const core::CellValue& a, const core::CellValue& b) {
  // Numbers by their bits: a NaN read from the file equals itself.
  if (a.kind() != b.kind()) return false;
  if (a.kind() == core::CellValueKind::Number) {
    return std::bit_cast<std::uint64_t>(a.as_number()) == std::bit_cast<std::uint64_t>(b.as_number());
  }
  return a == b;
}

// The cells, formulas, styles and row settings of two reads of a sheet.
void check_same_sheet(const core::Worksheet& a, const core::Worksheet& b) {
  const core::CellStorage& x = a.cells();
  const core::CellStorage& y = b.cells();
  check(x.cell_count() == y.cell_count() && x.style_pool().size() == y.style_pool().size());
  x.for_each_cell([&](std::uint64_t row, std::uint64_t col, const core::CellValue& v, std::uint32_t style) {
    const core::CellValue* other = y.value_at(row, col);
    check(other && same_value(v, *other) && y.style_index_at(row, col) == style);
  });
  check(x.formulas().size() == y.formulas().size());
  for (const auto& [key, f] : x.formulas()) {
    auto it = y.formulas().find(key);
    check(it != y.formulas().end() && it->second.text.view() == f.text.view() && it->second.legacy == f.legacy);
  }
  for (std::uint32_t s = 0; s < x.style_pool().size(); ++s) check(*x.style_pool().get(s) == *y.style_pool().get(s));
  check(x.row_heights() == y.row_heights() && x.hidden_rows() == y.hidden_rows() &&
        x.row_outline_levels() == y.row_outline_levels() && x.collapsed_rows() == y.collapsed_rows() &&
        x.row_styles() == y.row_styles());
}

// Reads the package record by record and in blocks: the same either way.
xlsb::XlsbResult<core::Workbook> read_both_ways(std::string_view package, std::size_t block) {
  xlsb::set_sheet_blocks({static_cast<std::size_t>(-1), 0});
  auto one_by_one = xlsb::open_xlsb_bytes(package);
  xlsb::set_sheet_blocks({0, block});
  auto in_blocks = xlsb::open_xlsb_bytes(package);
  xlsb::set_sheet_blocks({static_cast<std::size_t>(-1), 0});
  check(one_by_one.has_value() == in_blocks.has_value());
  if (!one_by_one) {
    check(one_by_one.error().display() == in_blocks.error().display());
    return one_by_one;
  }
  check(one_by_one->worksheet_count() == in_blocks->worksheet_count());
  for (std::size_t i = 0; i < one_by_one->worksheet_count(); ++i) {
    check_same_sheet(*one_by_one->worksheet(i), *in_blocks->worksheet(i));
  }
  return one_by_one;
}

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
  const std::size_t block = 1 + size % 97;
  if (data[0] == 0) {
    check_read(read_both_ways(input, block));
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
  check_read(read_both_ways(zip, block));
  return 0;
}
