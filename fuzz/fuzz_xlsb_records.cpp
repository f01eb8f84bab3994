// libFuzzer target for the BIFF12 record layer and the part readers of an
// XLSB package: the input is one part's bytes, read by the record reader and
// handed in turn to the styles, shared strings, workbook, worksheet, table
// and comments readers, and every record's payload to the formula token
// decoder and the string readers. Invariants: nothing crashes, nothing
// allocates beyond what the input can pay for, every error has a text.
#include <cstddef>
#include <cstdint>
#include <span>

#include "bridge/sheet_builder.h"
#include "core/workbook.h"
#include "xlsb/reader/comments_part.h"
#include "xlsb/records/formula_decode.h"
#include "xlsb/records/records.h"
#include "xlsb/reader/shared_strings_part.h"
#include "xlsb/reader/styles_part.h"
#include "xlsb/reader/table_part.h"
#include "xlsb/reader/workbook_part.h"
#include "xlsb/reader/worksheet_part.h"

namespace {

using namespace tabvell;
using namespace tabvell::xlsb;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView bytes(data, size);
  {
    RecordReader r(bytes);
    std::uint64_t records = 0;
    while (true) {
      auto rec = r.next();
      if (!rec) {
        check(!rec.error().display().empty());
        break;
      }
      check(r.payload().size() == rec->size);
      ++records;
      const ByteView p = r.payload();
      formula::FormulaRenderContext ctx;
      (void)biff12_formula_text(p, p, ctx);
      std::size_t at = 0;
      (void)read_nullable_wide_strings(p, at, 6);
      (void)read_wide_string(p, p.empty() ? 0 : p[0]);
      (void)read_dxf_style(p);
      (void)read_brt_color(p, 0);
    }
    check(records <= size);
  }
  XlsbStyles styles;
  {
    RecordReader r(bytes);
    styles = read_xlsb_styles(&r);
    check(!styles.sheet.cell_xf_styles.empty());
  }
  ooxml::SharedStringTable strings;
  {
    RecordReader r(bytes);
    auto read = read_xlsb_shared_strings(&r, styles.fonts);
    if (read) strings = std::move(*read);
    check(strings.size() <= size);
  }
  formula::FormulaRenderContext context;
  {
    RecordReader r(bytes);
    auto info = read_xlsb_workbook(r);
    if (info) context = info->formula_context;
  }
  {
    core::Workbook wb;
    wb.add_worksheet("S");
    bridge::SheetFormats formats{styles.sheet.cell_xf_styles, styles.sheet.dxf_styles};
    bridge::SheetBuilder builder(*wb.worksheet(0), formats, kWorksheetLogTarget);
    HyperlinkTargets links{{"rId1", "https://example.com/"}};
    WorksheetInputs in;
    in.shared_strings = &strings;
    in.fonts = styles.fonts;
    in.formula_context = &context;
    in.hyperlink_targets = &links;
    RecordReader r(bytes);
    auto done = read_xlsb_worksheet(r, builder, in);
    if (!done) check(!done.error().display().empty());
  }
  {
    RecordReader r(bytes);
    (void)read_xlsb_table(r);
  }
  {
    RecordReader r(bytes);
    (void)read_xlsb_comments(r);
  }
  return 0;
}
