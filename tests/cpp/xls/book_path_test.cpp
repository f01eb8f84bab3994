// The paths of other workbooks in SUPBOOK records: the stored forms seen in
// real files read as the paths formulas show, and the paths we write read
// back the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xls/biff/book_path.h"

namespace tabvell::xls {
namespace {

struct Case {
  std::string stored;
  std::string readable;
};

TEST(BookPath, StoredFormsReadAsPaths) {
  const std::vector<Case> cases = {
      // The root of the current drive, then folders.
      {"\x01\x02TCM\x03" "Business Mgmt\x03" "EOL Data.xls", "\\TCM\\Business Mgmt\\EOL Data.xls"},
      // A drive letter stands for its root.
      {"\x01\x01" "Cdir\x03" "a.xls", "C:\\dir\\a.xls"},
      // A server, written either way.
      {"\x01\x01@server\x03share\x03" "a.xls", "\\\\server\\share\\a.xls"},
      {"\x01\x03\x03psf\x03Home\x03\xe5\xa4\xa9.xls", "\\\\psf\\Home\\\xe5\xa4\xa9.xls"},
      // Relative to the workbook's folder.
      {"\x01" "a.xls", "a.xls"},
      {"\x01\x04\x04up.xls", "..\\..\\up.xls"},
      {"\x01sub\x03\x04" "a.xls", "sub\\..\\a.xls"},
      // A long volume: a URL's scheme and host.
      {std::string("\x01\x05\x0bhttp://host" "d\x03" "a.xls"), "http://host/d/a.xls"},
      // The folders that have no name in the file.
      {"\x01\x06" "a.xls", "<startup>\\a.xls"},
      {"\x01\x07" "a.xls", "<alt-startup>\\a.xls"},
      {"\x01\x08" "a.xls", "<library>\\a.xls"},
      // This workbook, and the sheet a formula is used on.
      {"\x02", ""},
      {std::string(1, '\0'), ""},
      // Not encoded: as it stands; a DDE link's application and topic.
      {"C:\\plain.xls", "C:\\plain.xls"},
      {"Excel\x03" "Book1", "Excel|Book1"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_book_path(c.stored), c.readable) << c.readable;
}

TEST(BookPath, WrittenPathsReadBackTheSame) {
  const std::vector<Case> cases = {
      {"\x01\x01" "Cdir\x03" "a.xls", "C:\\dir\\a.xls"},
      {"\x01\x01@server\x03share\x03" "a.xls", "\\\\server\\share\\a.xls"},
      {"\x01\x02TCM\x03" "a.xls", "\\TCM\\a.xls"},
      {"\x01\x04\x04up.xls", "..\\..\\up.xls"},
      {"\x01sub\x03" "a b.xls", "sub\\a b.xls"},
      {"\x01" "Book2.xls", "Book2.xls"},
      {"\x01\x06" "a.xls", "<startup>\\a.xls"},
      {std::string("\x01\x05\x0bhttp://host" "d\x03" "a.xls"), "http://host/d/a.xls"},
      // What Windows does not name keeps its characters.
      {"\x01/srv/books/a.xls", "/srv/books/a.xls"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode_book_path(c.readable), c.stored) << c.readable;
    EXPECT_EQ(decode_book_path(encode_book_path(c.readable)), c.readable);
  }
  EXPECT_EQ(encode_book_path(""), "");
}

}  // namespace
}  // namespace tabvell::xls
