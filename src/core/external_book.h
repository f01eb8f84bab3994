// Another workbook that formulas refer to by number ("[1]Sheet1!A1", the
// form XLSX files store): its path and the sheets and names of it the file
// listed. A reader of such a file fills the workbook's list so that a save
// in a format that writes the book's path in place of its number (XLS) can
// still tell which book a formula means.
//
// Beside them it keeps what the file cached of that book when its links
// were last updated: the values of the cells formulas read and what each
// name refers to. Until the links are updated a recalculation reads these,
// as spreadsheet programs do, instead of turning every formula over the
// book into an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cell_value.h"

namespace tabvell::core {

// One cell of another workbook as the file cached it.
struct ExternalCell {
  std::uint32_t row = 0;  // zero-based
  std::uint16_t col = 0;
  CellValue value;

  friend bool operator==(const ExternalCell&, const ExternalCell&) = default;
};

// The cached cells of one sheet of another workbook.
struct ExternalSheetCache {
  std::vector<ExternalCell> cells;  // by row, then column; each position once
  // The last update of the link could not read the sheet: its cells stand
  // for #REF!, as the program that wrote the file showed them.
  bool refresh_failed = false;
  // The file holds a cache for the sheet, perhaps of no cells (the cells
  // formulas read were blank): every cell it does not list is blank. A
  // sheet the file cached nothing for at all has no values to stand in.
  bool held = false;

  // The cached value at a position; Empty where nothing was cached.
  const CellValue* find(std::uint32_t row, std::uint16_t col) const;
  // Puts the cells in position order, the last of equal positions kept
  // (readers add them as the file lists them).
  void normalize();

  friend bool operator==(const ExternalSheetCache&, const ExternalSheetCache&) = default;
};

// One item of a DDE link (a cell, a range, a topic's field of the program
// the link talks to) with the values that program last sent for it.
struct DdeItem {
  std::string name{};
  // The link is updated whenever the program's value changes (a hot link),
  // not only on request.
  bool advise = false;
  // The values last sent, by row, `rows` x `cols` of them; none when the
  // file cached nothing for the item.
  std::uint32_t rows = 0;
  std::uint16_t cols = 0;
  std::vector<CellValue> values{};

  friend bool operator==(const DdeItem&, const DdeItem&) = default;
};

// What a link reaches: another workbook, or a DDE conversation with a
// program ("SERVICE|TOPIC!'ITEM'").
enum class ExternalLinkKind : std::uint8_t { Book, Dde };

struct ExternalBook {
  ExternalLinkKind kind = ExternalLinkKind::Book;
  // Readable, as formulas that name the book by its path write it
  // ("C:\Data\Book.xls", "..\Other.xlsx"); for a DDE link its service and
  // topic as formulas name them ("SERVICE|TOPIC"); empty for a link that is
  // neither (OLE), which only holds its number.
  std::string path;
  // A DDE link's program and topic, and the items formulas read of it.
  std::string dde_service;
  std::string dde_topic;
  std::vector<DdeItem> dde_items;
  std::vector<std::string> sheets;  // in the file's order
  std::vector<std::string> names;   // defined names of the book the file used
  // The cells cached per sheet, in the order of `sheets` (shorter when the
  // file cached nothing for the last sheets; see `held`).
  std::vector<ExternalSheetCache> cached_sheets;
  // What each of `names` refers to in that book, as the book writes it
  // ("Sheet1!$A$1", "'My Sheet'!$B$2:$C$9"), in the order of `names`;
  // empty where the file did not say.
  std::vector<std::string> name_refers_to;

  friend bool operator==(const ExternalBook&, const ExternalBook&) = default;
};

// The text formulas name a DDE link by: "SERVICE|TOPIC".
std::string dde_link_text(std::string_view service, std::string_view topic);

// A DDE link of this service and topic (the path set as formulas name it).
ExternalBook dde_link(std::string service, std::string topic);

// The item of a DDE link of this name, without regard to ASCII case; null
// when the link has none.
const DdeItem* find_dde_item(const ExternalBook& link, std::string_view name);

// The book a formula's book text names: a number ("1", the n-th book) or a
// path (without regard to ASCII case; a bare file name also finds a book
// whose path ends in it). Null when none does.
const ExternalBook* find_external_book(const std::vector<ExternalBook>& books, std::string_view book);

// The position of a sheet among a book's sheets, without regard to ASCII
// case.
std::optional<std::size_t> external_sheet_index(const ExternalBook& book, std::string_view sheet);

}  // namespace tabvell::core
