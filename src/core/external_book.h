// Another workbook that formulas refer to by number ("[1]Sheet1!A1", the
// form XLSX files store): its path and the sheets and names of it the file
// listed. A reader of such a file fills the workbook's list so that a save
// in a format that writes the book's path in place of its number (XLS) can
// still tell which book a formula means.
#pragma once

#include <string>
#include <vector>

namespace tabvell::core {

struct ExternalBook {
  // Readable, as formulas that name the book by its path write it
  // ("C:\Data\Book.xls", "..\Other.xlsx"); empty for a link that is no
  // workbook (DDE, OLE), which only holds its number.
  std::string path;
  std::vector<std::string> sheets;  // in the file's order
  std::vector<std::string> names;   // defined names of the book the file used

  friend bool operator==(const ExternalBook&, const ExternalBook&) = default;
};

}  // namespace tabvell::core
