// Where a link to another workbook leads, in both OOXML formats: a link
// part's relationship holds the book's path as a URI ("file:///C:/Data/
// a%20b.xls", "../b.xlsx"), while formulas and the model write it as a
// readable path ("C:\Data\a b.xls", "..\b.xlsx").
#pragma once

#include <string>
#include <string_view>

namespace tabvell::ooxml {

// The workbook's relationship to a link part, and the link part's to the
// book's path.
inline constexpr std::string_view kExternalLinkRelationship =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/externalLink";
inline constexpr std::string_view kExternalLinkPathRelationship =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/externalLinkPath";

// A link's target as a readable path, in the form formulas write it
// ("file:///C:\Data\a.xls" and "file:///C:/Data/a%20b.xls" both read
// "C:\Data\a.xls" resp. "C:\Data\a b.xls"; "../b.xlsx" reads "..\b.xlsx"),
// and the target written for a readable path.
std::string book_path_of_target(std::string_view target);
std::string target_of_book_path(std::string_view path);

}  // namespace tabvell::ooxml
