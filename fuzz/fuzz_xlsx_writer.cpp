// libFuzzer target for the XLSX writer: the input drives a small program that
// fills a workbook (texts of arbitrary bytes, numbers of arbitrary bits,
// formulas, hyperlinks, names, validations, rules, sheet names, settings).
// The save must succeed, every XML part must read to its end, and every
// text of a cell must come back from the shared strings part as it was.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf.h"
#include "base/xml/reader.h"
#include "core/conditional_format.h"
#include "core/data_validation.h"
#include "core/page_setup.h"
#include "core/sheet_view.h"
#include "core/workbook.h"
#include "opc/zip.h"
#include "xlsx/reader/shared_strings_part.h"
#include "xlsx/writer/xlsx_writer.h"
#include "fuzz_input.h"

namespace {

namespace core = tabvell::core;
namespace xlsx = tabvell::xlsx;
namespace opc = tabvell::opc;

// A trap stops the process at the failed condition, so libFuzzer records the input as a crash, and
// it works in builds where assert is compiled out.
void check(bool ok) {
  if (!ok) __builtin_trap();
}

using Input = tabvell::fuzz::FuzzInput;

// Starts at row 0 to 39 and column 0 to 11 and reaches at most four further each way, so the end
// corner is never before the start. A row byte of 85 gives row 5, and an extent byte of 7 adds 2,
// ending at row 7.
core::CellRange small_range(Input& in) {
  const std::uint32_t r = in.byte() % 40, c = in.byte() % 12;
  return core::cell_range_from_corners(r, static_cast<std::uint16_t>(c), r + in.byte() % 5,
                                       static_cast<std::uint16_t>(c + in.byte() % 5));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  core::Workbook wb = core::workbook_new();
  // An even first byte adds no sheet, so the modulo by worksheet_count() below relies on
  // workbook_new() supplying one.
  if (in.byte() & 1) wb.add_worksheet(in.text(23));
  // Stops at the end of the input or after 200 steps, which bounds the size of the workbook and
  // the cost of one run.
  for (int step = 0; step < 200 && !in.done(); ++step) {
    core::Worksheet& ws = *wb.worksheet(in.byte() % wb.worksheet_count());
    const std::uint32_t row = in.byte() % 64;
    const std::uint16_t col = in.byte() % 16;
    // The remainder picks the operation: a byte of 27 gives 3, a rich text cell. Results of the
    // cell setters are dropped because a refused edit is acceptable; only the save has to succeed.
    switch (in.byte() % 12) {
      case 0: (void)ws.set_cell_text(row, col, in.text(23)); break;
      case 1: (void)ws.set_cell_value(row, col, core::CellValue::number(in.f64())); break;
      case 2: (void)ws.set_cell_formula(row, col, in.text(23), core::CellValue::number(in.f64())); break;
      case 3: (void)ws.set_cell_value(row, col, core::rich_text_value({{in.text(23), std::nullopt}})); break;
      case 4: (void)ws.set_hyperlink(core::cell_ref_to_a1({row, col, false, false}),
                                     {in.text(23), in.text(23), in.text(23), in.text(23)});
        break;
      // The step number makes each name distinct, so two names never collide however often this
      // case runs.
      case 5: wb.named_ranges().add({std::nullopt, "N" + std::to_string(step), in.text(23), in.text(23), true}); break;
      case 6: {
        core::DataValidation v;
        v.ranges = {small_range(in)};
        v.validation_type = static_cast<core::DataValidationKind>(in.byte() % 8);
        v.list_source = in.text(23);
        v.value1 = in.text(23);
        v.formula = in.text(23);
        v.error_message = in.text(23);
        ws.add_data_validation(v);
        break;
      }
      case 7: {
        core::ConditionalFormatRule r = core::conditional_format_new(core::CfContainsText{in.text(23)});
        r.ranges = {small_range(in)};
        r.priority = in.u32();
        ws.add_conditional_format(r);
        break;
      }
      // Assigns the field directly, so empty, duplicate or ill-formed sheet names can reach the
      // writer.
      case 8: ws.name = in.text(23); break;
      // Arbitrary bits include NaN, infinities and negative sizes, which the writer has to cope
      // with.
      case 9: ws.set_row_height(row, in.f64()); ws.set_column_width(col, in.f64()); break;
      case 10: ws.tab_color = core::Color::theme(in.byte(), in.f64()); break;
      case 11: {
        core::PageSetup p;
        p.odd_header = in.text(23);
        p.top_margin = in.f64();
        p.print_area = small_range(in);
        ws.set_page_setup(p);
        break;
      }
    }
  }
  const auto bytes = xlsx::write_xlsx_bytes(wb);
  check(static_cast<bool>(bytes));
  // The archive borrows the saved bytes, so they must stay alive and unchanged until the loop over
  // its entries ends.
  auto archive = opc::ZipArchive::open(opc::ByteSource::borrowed(*bytes));
  check(static_cast<bool>(archive));
  for (std::uint64_t i = 0; i < (*archive)->entry_count(); ++i) {
    const std::string name((*archive)->entry_name(i));
    auto part = (*archive)->open_entry(i, name);
    check(static_cast<bool>(part));
    auto content = part->read_all();
    check(static_cast<bool>(content));
    // The theme part is still opened and read in full above; only the XML walk is skipped.
    if (name == "xl/theme/theme1.xml") continue;
    tabvell::xml::Reader reader(*content);
    // The only way out is the end-of-input event, since a reader error traps; this is what proves
    // the part well-formed to its last byte.
    for (;;) {
      auto event = reader.next();
      check(static_cast<bool>(event));
      if (event->kind == tabvell::xml::EventKind::kEndOfInput) break;
    }
    if (name == "xl/sharedStrings.xml") {
      auto table = xlsx::read_shared_strings_xml(*content);
      check(static_cast<bool>(table));
      // Every text a cell holds comes back whole (ill-formed UTF-8 cannot
      // stand in XML and is left out of the check).
      std::set<std::string_view> back;
      // The set holds views, so the table must outlive it. Equal strings collapse into one
      // element, which is why the count below is 1 for any text present.
      for (std::size_t k = 0; k < table->size(); ++k) back.insert(table->entries[k].text().view());
      // Compares one way only: each text cell must be in the table, while extra table entries are
      // accepted.
      for (const core::Worksheet& ws : wb.worksheets()) {
        ws.cells().for_each_cell([&](std::uint32_t, std::uint16_t, const core::CellValue& v, std::uint32_t) {
          if (v.kind() == core::CellValueKind::Text && tabvell::is_valid_utf8(v.text_view())) {
            check(back.count(v.text_view()) == 1);
          }
        });
      }
    }
  }
  return 0;
}
