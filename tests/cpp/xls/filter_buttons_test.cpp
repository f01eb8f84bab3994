// The drop-down arrows of an autofilter, which an XLS file draws as objects
// of their own: an XLS save writes one over each column of the filter range
// whose button shows, as Excel does, and a read takes a column the file
// drew none for as one whose button is hidden.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "biff_fixture.h"
#include "core/auto_filter.h"
#include "core/workbook.h"
#include "stream_builder.h"
#include "xls/biff/obj.h"
#include "xls/biff/officeart.h"
#include "xls/biff/records.h"
#include "xls/reader/xls_reader.h"
#include "xls/writer/xls_writer.h"

namespace tabvell::xls {
namespace {

struct Button {
  std::uint16_t col1, row1, col2, row2, dx2, dy2;
  friend bool operator==(const Button&, const Button&) = default;
};

// The drop-down arrows of the n-th sheet of a workbook stream: where each
// one's shape is anchored, in drawing order, each checked to be the
// autofilter's (a combo box of the user interface, the autofilter's list).
std::vector<Button> buttons_of(const Bytes& stream, std::size_t sheet) {
  Bytes officeart;
  std::vector<ObjRecord> objs;
  std::size_t bofs = 0;
  for (const OwnedBiff8Record& r : read_biff8_records(stream)) {
    if (r.type == kRecordBof) ++bofs;
    if (bofs != sheet + 2) continue;
    if (r.type == kRecordMsoDrawing) officeart.insert(officeart.end(), r.body.begin(), r.body.end());
    if (r.type == kRecordObj) {
      auto obj = parse_obj_record(r.body);
      EXPECT_TRUE(obj);
      if (obj) objs.push_back(std::move(*obj));
    }
  }
  std::vector<Button> out;
  walk_officeart(officeart, [&](const OfficeArtRecordHeader& h, ByteView record, int) {
    if (h.type == kOfficeArtClientAnchor) {
      auto a = parse_officeart_client_anchor(record);
      EXPECT_TRUE(a);
      if (a) {
        const OfficeArtClientAnchor& x = a->record;
        out.push_back({x.col1, x.row1, x.col2, x.row2, x.dx2, x.dy2});
      }
    }
    return true;
  });
  EXPECT_EQ(objs.size(), out.size());
  for (const ObjRecord& o : objs) {
    EXPECT_EQ(o.object_type, kObjDropDown);
    EXPECT_EQ(o.flags & 0x0100, 0x0100);
    EXPECT_TRUE(o.list && o.list->high_flags == 3);
  }
  return out;
}

core::Workbook filtered(core::CellRange range, std::vector<core::FilterColumn> columns) {
  core::Workbook wb;
  wb.add_worksheet("Data");
  core::Worksheet& ws = *wb.worksheet(0);
  (void)ws.set_cell_value(range.start.row, range.start.col, core::CellValue::number(1));
  core::AutoFilter filter;
  filter.range = range;
  filter.filter_columns = std::move(columns);
  ws.set_auto_filter(filter);
  return wb;
}

Bytes file_of(const core::Workbook& wb) {
  auto file = build_xls_file(wb);
  EXPECT_TRUE(file) << (file ? "" : xls_error_display(file.error()));
  return file ? *file : Bytes{};
}

TEST(XlsFilterButtons, OneArrowOverEachColumnWhoseButtonShows) {
  core::FilterColumn hidden{2, true, true, core::FilterValues{}};
  core::FilterColumn unseen{3, false, false, core::FilterValues{}};
  core::FilterColumn valued{0, false, true, core::FilterValues{{"a"}, false}};
  const core::Workbook wb = filtered(core::cell_range_from_corners(2, 1, 9, 5), {valued, hidden, unseen});
  const Bytes file = file_of(wb);
  EXPECT_EQ(buttons_of(testing::workbook_stream(file), 0),
            (std::vector<Button>{{1, 2, 2, 3, 0, 0}, {2, 2, 3, 3, 0, 0}, {5, 2, 6, 3, 0, 0}}));

  // Read back: the same filter, the columns drawn without an arrow hiding
  // their button.
  auto back = read_xls_bytes(file, {});
  ASSERT_TRUE(back);
  const auto& filter = back->worksheet(0)->auto_filter();
  ASSERT_TRUE(filter);
  EXPECT_EQ(filter->range, core::cell_range_from_corners(2, 1, 9, 5));
  std::set<std::uint32_t> hidden_ids, shown_ids;
  for (const core::FilterColumn& c : filter->filter_columns) {
    (c.hidden_button ? hidden_ids : shown_ids).insert(c.col_id);
  }
  EXPECT_EQ(hidden_ids, (std::set<std::uint32_t>{2, 3}));
  EXPECT_EQ(shown_ids, (std::set<std::uint32_t>{0}));
  // And a second save draws the same arrows.
  EXPECT_EQ(buttons_of(testing::workbook_stream(file_of(*back)), 0), buttons_of(testing::workbook_stream(file), 0));
}

TEST(XlsFilterButtons, ArrowsStopAtTheGridAndComeToFilesThatDrewNone) {
  // A range reaching past the last column: arrows over the columns the grid
  // has, the last one reaching its far edge; on the last row likewise.
  const Bytes edge = file_of(filtered(core::cell_range_from_corners(65535, 254, 65535, 300), {}));
  EXPECT_EQ(buttons_of(testing::workbook_stream(edge), 0),
            (std::vector<Button>{{254, 65535, 255, 65535, 0, 255}, {255, 65535, 255, 65535, 1023, 255}}));
  // A range past the grid has no arrows at all.
  const Bytes past = file_of(filtered(core::cell_range_from_corners(70000, 0, 70010, 3), {}));
  EXPECT_TRUE(buttons_of(testing::workbook_stream(past), 0).empty());
  // A workbook read from a file without arrows (an XLS writer that draws
  // none) gets them from a save, every column shown.
  using namespace testing;
  StreamSpec spec;
  // The sheet's "_FilterDatabase" name over A1:B5 (a built-in name, code 13).
  const Bytes name = rec(0x0018, cat({fields({u16(0x21), u8(0), u8(1), u16(11), u16(0), u16(1), u32(0), u8(0), u8(0x0D)}),
                                      fields({u8(0x3B), u16(0), u16(0), u16(4), u16(0), u16(1)})}));
  spec.globals = {rec(0x01AE, fields({u16(1), u16(0x0401)})), rec(0x0017, fields({u16(1), u16(0), u16(0), u16(0)})),
                  name};
  spec.sheets.push_back({"Data", {rec(kRecordAutoFilterInfo, fields({u16(2)}))}});
  auto plain = read_xls_stream(testing::build_stream(spec), {});
  ASSERT_TRUE(plain);
  ASSERT_TRUE(plain->worksheet(0)->auto_filter());
  for (const core::FilterColumn& c : plain->worksheet(0)->auto_filter()->filter_columns) EXPECT_FALSE(c.hidden_button);
  EXPECT_EQ(buttons_of(testing::workbook_stream(file_of(*plain)), 0),
            (std::vector<Button>{{0, 0, 1, 1, 0, 0}, {1, 0, 2, 1, 0, 0}}));

  // The same name on a sheet that says it is not filtered: the range an
  // advanced filter last used. The name stays; the sheet has no autofilter.
  spec.sheets[0].records.clear();
  auto advanced = read_xls_stream(testing::build_stream(spec), {});
  ASSERT_TRUE(advanced);
  EXPECT_FALSE(advanced->worksheet(0)->auto_filter());
  EXPECT_TRUE(core::find_named_range(*advanced, "_xlnm._FilterDatabase", 0));
  EXPECT_TRUE(buttons_of(testing::workbook_stream(file_of(*advanced)), 0).empty());
}

}  // namespace
}  // namespace tabvell::xls
