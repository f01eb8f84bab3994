#include <gtest/gtest.h>

#include "xlsb/external_link_part.h"
#include "xlsb/records/records.h"
#include "xlsb_fixture.h"

namespace tabvell::xlsb {
namespace {

using namespace test;

XlsbExternalLink read(const std::string& part, std::string* path_id = nullptr) {
  const std::vector<std::uint8_t> bytes = bytes_of(part);
  RecordReader reader(ByteView(bytes.data(), bytes.size()));
  std::string id;
  XlsbExternalLink link = read_xlsb_external_link(reader, id);
  if (path_id) *path_id = id;
  return link;
}

TEST(XlsbExternalLink, WrittenBookReadsBack) {
  core::ExternalBook book;
  book.path = "C:\\Data\\Book.xlsx";
  book.sheets = {"Data", "Q1 2001", "Gone", "Blank"};
  book.names = {"Rate", "Unknown"};
  book.name_refers_to = {"Data!$B$2", ""};
  book.cached_sheets.resize(4);
  book.cached_sheets[0].held = true;
  book.cached_sheets[0].cells = {{1, 0, core::text_from_str("a & b")},
                                 {1, 1, core::CellValue::number(1.5)},
                                 {1, 2, core::CellValue::boolean(true)},
                                 {1, 3, core::CellValue::error(CellError::Div0)},
                                 {1048575, 16383, core::CellValue::number(-4)}};
  book.cached_sheets[2].refresh_failed = true;
  book.cached_sheets[3].held = true;  // cached, and its cells were blank
  const Bytes tokens{0x3A, 0, 0, 1, 0, 0, 0, 1, 0};  // any token bytes: carried as they are
  const Bytes part = write_xlsb_external_link(book, {{tokens, {}}, {}});
  std::string id;
  const XlsbExternalLink link = read(std::string(part.begin(), part.end()), &id);
  EXPECT_EQ(link.kind, XlsbExternalLink::Kind::Book);
  EXPECT_EQ(id, "rId1");
  EXPECT_EQ(link.sheets, book.sheets);
  ASSERT_EQ(link.names.size(), 2u);
  EXPECT_EQ(link.names[0].name, "Rate");
  EXPECT_EQ(link.names[0].tokens, tokens);
  EXPECT_FALSE(link.names[0].sheet);
  EXPECT_TRUE(link.names[1].tokens.empty());
  // The sheet not cached has no table; the one cached without cells has
  // one of no cells.
  ASSERT_EQ(link.cached_sheets.size(), 4u);
  EXPECT_EQ(link.cached_sheets[0], book.cached_sheets[0]);
  EXPECT_FALSE(link.cached_sheets[1].held);
  EXPECT_TRUE(link.cached_sheets[2].refresh_failed);
  EXPECT_EQ(link.cached_sheets[3], book.cached_sheets[3]);
}

TEST(XlsbExternalLink, DamagedPartsKeepWhatReads) {
  const std::string begin = rec(360, u16(0) + wide("rId7"));
  // A count of sheets beyond the record, a table of a sheet far past any
  // book's, cells before any row, a column past the grid, a text cell whose
  // count overruns its record, then a cell whose column is 16 bits wide.
  const std::string part = begin + rec(359, u32(0xFFFFFFFF) + wide("A") + wide("B")) +
                           rec(363, u32(0x7FFFFFFF) + u8(0)) + rec(368, u32(0) + f64(1)) +
                           rec(363, u32(1) + u8(0)) + rec(368, u32(0) + f64(2)) + rec(366, u32(4)) +
                           rec(368, u32(20000) + f64(3)) + rec(371, u32(1) + u32(50) + u16('x')) +
                           rec(369, u16(2) + u8(1)) + rec(368, u32(3) + f64(5)) +
                           rec(368, u32(5) + f64(6)).substr(0, 6);  // the part ends inside a record
  std::string id;
  const XlsbExternalLink link = read(part, &id);
  EXPECT_EQ(id, "rId7");
  EXPECT_EQ(link.sheets, (std::vector<std::string>{"A", "B"}));
  ASSERT_EQ(link.cached_sheets.size(), 2u);
  const std::vector<core::ExternalCell> cells{{4, 2, core::CellValue::boolean(true)},
                                              {4, 3, core::CellValue::number(5)}};
  EXPECT_EQ(link.cached_sheets[1].cells, cells);
}

TEST(XlsbExternalLink, OtherKindsOfLink) {
  EXPECT_EQ(read(rec(360, u16(1) + wide("app") + wide("topic"))).kind, XlsbExternalLink::Kind::Dde);
  std::string id = "unset";
  EXPECT_EQ(read(rec(360, u16(2) + wide("rId1") + wide("Prog")), &id).kind, XlsbExternalLink::Kind::Ole);
  EXPECT_EQ(id, "");  // an OLE link's relationship is no book's path
  // A name of one of the book's sheets says which, counted from 1.
  const XlsbExternalLink link =
      read(rec(360, u16(0) + wide("rId1")) + rec(577, wide("Local")) + rec(586, u16(0) + u32(2)) + rec(587));
  ASSERT_EQ(link.names.size(), 1u);
  EXPECT_EQ(link.names[0].sheet, 1u);
}

}  // namespace
}  // namespace tabvell::xlsb
