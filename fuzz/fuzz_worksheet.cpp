// libFuzzer target for the worksheet reader: arbitrary bytes as a worksheet
// part, read with shared strings, cell formats, differential formats, a
// hyperlink relationship and dynamic-array metadata, must read or fail with
// an XML error - never crash, hang or allocate without bound - and leave a
// sheet whose spilled cells all belong to a formula's result.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/worksheet.h"
#include "xlsx/reader/worksheet_reader.h"

namespace {

namespace xlsx = tabvell::xlsx;
namespace core = tabvell::core;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

struct Inputs {
  xlsx::SharedStringTable strings;
  std::vector<core::Style> styles;
  std::vector<core::Style> dxfs;
  xlsx::opc::PartRelationships rels;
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
    rels.relationships.push_back({xlsx::opc::ResolvedTarget::external("https://x.test/"), "rId1",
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
  return 0;
}
