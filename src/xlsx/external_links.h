// Links to other workbooks in an XLSX package. Formulas name such a book
// by number ("[1]Sheet1!A1"): the n-th entry of the workbook part's
// externalReferences leads to an externalLink part, which lists the book's
// sheets and the names formulas use of it, and whose own relationship holds
// the book's path. The reader gives the workbook the list of these books
// (core::ExternalBook), while the parts themselves stay kept as read; the
// writer numbers the books formulas name by their path (as XLS files and
// users write them, "'[C:\Data\Book.xls]Sheet1'!A1") after the links kept,
// reusing a kept link of the same path, writes a part for each new one and
// stores those formulas with the number.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/external_book.h"
#include "core/workbook.h"
#include "ooxml/kept_from_file.h"
#include "ooxml/link_paths.h"

namespace tabvell::xlsx {

using ooxml::KeptPackage;

using ooxml::kExternalLinkPathRelationship;
using ooxml::kExternalLinkRelationship;

inline constexpr std::string_view kExternalLinkContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.externalLink+xml";

// The relationship ids of an externalReferences element's entries, in
// order; none for any other markup.
std::optional<std::vector<std::string>> external_reference_ids(std::string_view markup);

// The books the kept externalLink parts name, by number; a link that is no
// book (DDE, OLE) or cannot be followed keeps its place with an empty path.
std::vector<core::ExternalBook> read_external_books(const KeptPackage& kept);

using ooxml::book_path_of_target;
using ooxml::target_of_book_path;

// The numbers of the books of one save.
class ExternalLinks {
 public:
  // The workbook's own links come first; `kept` of them are written back
  // from the package read (the rest get parts of their own here).
  ExternalLinks(const core::Workbook& workbook, std::size_t kept);

  // Notes the books a formula names by path (before anything is written).
  void scan(std::string_view formula);
  // The formula with each book named by path written by its number; false
  // (`out` untouched) when it names none.
  bool renumber(std::string_view formula, std::string& out) const;

  std::size_t kept() const { return kept_; }
  // The links the save writes parts for, numbered from kept() + 1.
  const std::vector<core::ExternalBook>& written() const { return written_; }

 private:
  std::optional<std::size_t> number_of(std::string_view path) const;

  std::size_t kept_ = 0;
  std::vector<std::string> kept_paths_;
  std::vector<core::ExternalBook> written_;
};

// The externalLink part of a book; its relationship to the book's path is
// "rId1".
std::string external_link_part_xml(const core::ExternalBook& book);
// The externalReferences element of these relationship ids.
std::string external_references_xml(const std::vector<std::string>& ids);

}  // namespace tabvell::xlsx
