// Where formula text names another workbook: "[Book.xls]Sheet1!A1",
// "'[C:\Data\Book 1.xls]Q1 2001'!A1", "[1]Sheet1!A1", "[Book.xls]!Total",
// "[Book.xls]!Macro(1)". File formats name such a book either by its path
// (XLS) or by a number that their own list of links resolves (XLSX); a
// writer finds the books here and, where it stores them by number, gets the
// text with each book's number in place of its path.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tabvell::formula {

// A reference's sheet text of another workbook, "[path]sheet" (the sheet
// part may be "first:last"), or a name's "[path]!name", split into its
// path and the rest; none for any other text.
struct BookPart {
  std::string_view path;
  std::string_view rest;
};
std::optional<BookPart> split_book_prefix(std::string_view text);

// Whether the text between the brackets is a book's path rather than a
// number ("[1]", a link of the file's own list, or how the add-in functions
// of a file read).
bool is_book_path(std::string_view book);

// One place a formula names another workbook: the book as written between
// the brackets, and either the sheet (or "First:Last") of a reference or
// the name (or function) after "!".
struct BookMention {
  std::string_view book;
  std::string_view sheet;
  std::string_view name;
};

// Calls `book_text` for each place `formula` (with or without its leading
// "=") names another workbook; where it returns a text, that text stands
// for the book in the text written into `out` (quotes around the sheet
// added or dropped as the new text needs them). Returns whether anything
// was replaced; `out` is left alone when nothing was. Text inside string
// literals and the brackets of table references are never taken for books.
bool replace_external_books(std::string_view formula,
                            const std::function<std::optional<std::string>(const BookMention&)>& book_text,
                            std::string& out);

}  // namespace tabvell::formula
