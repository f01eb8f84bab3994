// libFuzzer target for the worksheet reader: arbitrary bytes as a worksheet
// part, read with shared strings, cell formats, differential formats, a
// hyperlink relationship and dynamic-array metadata, must read or fail with
// an XML error - never crash, hang or allocate without bound - and leave a
// sheet whose spilled cells all belong to a formula's result. The same part
// read with every cell through its events (without the cell scanner) must
// leave the same cells, formulas and spills and end the same way, also when
// the reader's window is only a few bytes and when sheetData is read in
// blocks of rows side by side.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <algorithm>
#include <vector>

#include "core/worksheet.h"
#include "xlsx/reader/worksheet_reader.h"
#include "xlsx/reader/worksheet_reader_impl.h"

namespace {

namespace xlsx = tabvell::xlsx;
namespace opc = tabvell::opc;
namespace core = tabvell::core;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

struct Inputs {
  xlsx::SharedStringTable strings;
  std::vector<core::Style> styles;
  std::vector<core::Style> dxfs;
  opc::PartRelationships rels;
  xlsx::CellMetadata metadata;
  xlsx::WorksheetReadInputs in;

  Inputs() {
    strings.entries.push_back(xlsx::SharedStringEntry::plain(core::shared_text_from_bytes("one")));
    strings.entries.push_back(xlsx::SharedStringEntry::rich({core::RichTextRun{"two", core::RunFont{}}}));
    styles.resize(3);
    styles[1].font.bold = true;
    styles[2].number_format = core::NumberFormat::custom("0.00");
    dxfs.resize(2);
    dxfs[1].font.italic = true;
    rels.relationships.push_back({opc::ResolvedTarget::external("https://x.test/"), "rId1",
                                  "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink",
                                  "https://x.test/"});
    rels.by_id.emplace("rId1", 0);
    metadata.kinds = {xlsx::CellMetadataKind::kDynamicArray, xlsx::CellMetadataKind::kCollapsed};
    in.shared_strings = &strings;
    in.styles = styles;
    in.differential_formats = dxfs;
    in.relationships = &rels;
    in.cell_metadata = &metadata;
  }
};

// What the cell path of the reader writes, as text.
std::string describe(const core::Worksheet& ws) {
  std::string out;
  ws.cells_in_rows(0, core::kMaxRow, [&](std::uint32_t row, std::uint16_t col, const core::CellValue& v,
                                         std::uint32_t style) {
    out += std::to_string(row) + "," + std::to_string(col) + ":" + std::to_string(static_cast<int>(v.kind())) + ":" +
           std::to_string(style) + ":" + core::cell_value_to_text(v) + "\n";
  });
  std::vector<std::string> formulas;
  ws.formula_cells_iter([&](std::uint32_t row, std::uint16_t col, const core::Formula& f) {
    std::string line = std::to_string(row) + "," + std::to_string(col) + "=" + f.text.str();
    if (f.array_result) line += "#" + std::to_string(f.array_result->size());
    formulas.push_back(std::move(line));
  });
  std::sort(formulas.begin(), formulas.end());
  for (const std::string& f : formulas) out += f + "\n";
  out += std::to_string(ws.cells().spills().size()) + " " + std::to_string(ws.cells().style_pool().size());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Inputs inputs;
  const std::string_view part(reinterpret_cast<const char*>(data), size);
  core::Worksheet ws("Fuzz");
  auto result = xlsx::read_worksheet_xml(part, ws, inputs.in);
  if (!result) {
    check(result.error().kind() == xlsx::XlsxError::Kind::Xml);
    check(!result.error().display().empty());
  }
  // Every spill target names a formula that holds a result.
  ws.cells_in_rows(0, core::kMaxRow, [&](std::uint32_t row, std::uint16_t col, const core::CellValue& v, std::uint32_t) {
    if (!v.is_spill_target()) return;
    const auto s = v.as_spill_target();
    check(ws.has_formula_at(s.source_row, s.source_col));
    (void)ws.get_cell(row, col);
  });
  for (const auto& rule : ws.conditional_formats()) check(!rule.dxf_id || *rule.dxf_id >= 2 || rule.format);

  core::Worksheet by_events("Fuzz");
  auto events = xlsx::sheet::read_worksheet_xml_by_events(part, by_events, inputs.in);
  check(static_cast<bool>(events) == static_cast<bool>(result));
  if (!result) check(events.error().display() == result.error().display());
  check(describe(by_events) == describe(ws));

  // And with a window of a few bytes, which cuts cells everywhere.
  core::Worksheet in_pieces("Fuzz");
  auto pieces = xlsx::sheet::read_worksheet_xml_in_pieces(part, in_pieces, inputs.in, 4 + size % 13);
  check(static_cast<bool>(pieces) == static_cast<bool>(result));
  if (!result) check(pieces.error().display() == result.error().display());
  check(describe(in_pieces) == describe(ws));

  // And with sheetData read in blocks of a few rows side by side.
  core::Worksheet in_blocks("Fuzz");
  auto blocks = xlsx::sheet::read_worksheet_xml_in_blocks(part, in_blocks, inputs.in, 1 + size % 97, 8 + size % 29);
  check(static_cast<bool>(blocks) == static_cast<bool>(result));
  if (!result) check(blocks.error().display() == result.error().display());
  check(describe(in_blocks) == describe(ws));
  return 0;
}
