// Formula text into BIFF12 tokens, for the XLSB writer: the shared encoder
// (formula/syntax/biff_encode.h) over BIFF12's layout, with sheets, defined
// names, functions the catalogue does not know (written by name through
// placeholder name records) and add-in functions resolved through a
// context the writer builds once per save. A volatile formula gets its
// volatile attribute. References to other workbooks go through the
// extern-sheet entries of their links. Structured references without a
// table, references to books or sheets of books the links do not list, and
// unknown defined names are written as error constants after a warning;
// what cannot be written at all fails with a text that says why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/byte_cursor.h"
#include "base/result.h"
#include "core/external_book.h"
#include "core/workbook.h"
#include "formula/catalogue/catalogue.h"
#include "formula/syntax/expr.h"

namespace tabvell::xlsb {

struct Biff12CompileContext {
  std::vector<std::string> sheet_names;  // workbook order
  // The defined names formulas may use, in the order of their name records
  // among the user names, each with its scope (a sheet index; none: the
  // workbook) and its class (0: it refers to a reference, 1: a value).
  struct DefinedName {
    std::string name;
    std::optional<std::size_t> scope;
    std::uint8_t value_class = 1;
    // A function procedure of the workbook's: formulas call it through
    // this name.
    bool procedure = false;
  };
  std::vector<DefinedName> defined_names;
  // Names formulas use that no defined name has (by their text in ASCII
  // lower case) -> the 1-based index of the name record, defining nothing,
  // that the writer adds for each after the defined names.
  std::unordered_map<std::string, std::uint32_t> undefined_names;
  // The functions called by name (formula::called_function_name) -> the
  // 1-based index of the name record each call goes through.
  std::unordered_map<std::string, std::uint32_t> function_names;
  std::unordered_map<std::string, std::uint32_t> external_functions;
  std::uint16_t addin_xti = 0;
  // 1 when the extern-sheet table starts with the add-in entry, else 0.
  std::uint16_t xti_base = 0;
  // The runs of sheets 3-D references name (first and last position, in
  // order), whose extern-sheet entries follow the sheets' own.
  std::vector<std::pair<std::size_t, std::size_t>> sheet_runs;
  bool has_external_functions() const { return !external_functions.empty(); }

  // Other workbooks, by their number - 1 (formulas name a book "[n]" or by
  // its path): the paths, sheets and names their link parts list (without
  // cached cells), and per book the extern-sheet entries of its sheets (a
  // sheet or a run, by its first and last place among the book's sheets)
  // and the entry the book's names go through. A reference the tables do
  // not hold is written as #REF!.
  std::vector<core::ExternalBook> external_books;
  struct ExternalEntries {
    std::map<std::pair<std::size_t, std::size_t>, std::uint16_t> sheets;
    std::optional<std::uint16_t> names;
  };
  std::vector<ExternalEntries> external_entries;
  // A definition of a name of one of these books: the sheets it names
  // without a book are that book's.
  std::optional<std::size_t> own_book;

  // Structured references are written as themselves, through the id of
  // their table (as the area of their table when another table shares
  // that id): the workbook whose tables they name, the worksheet at each
  // sheet position (none for a chartsheet) and the position of each
  // worksheet. Without a workbook they are written as #REF!.
  const core::Workbook* workbook = nullptr;
  std::vector<std::optional<std::size_t>> worksheet_at;
  std::vector<std::size_t> position_of_worksheet;
};

struct Biff12Formula {
  Bytes tokens;
  Bytes trailing;
};

// A formula field of a rule, a validation or a table column: its token
// bytes and trailing bytes with their counts (none: both counts 0).
void put_formula_field(Bytes& p, const std::optional<Biff12Formula>& f);

enum class CompileMode : std::uint8_t {
  kCell,  // cell formulas, conditional formats, validations
  kName,  // defined names, print areas and titles
};

// Compiles formula text ("=" optional). `sheet` is the position of the
// sheet the formula belongs to: a name scoped to it wins over the
// workbook's of the same name. `row` and `col` are the cell it is written
// for (a structured reference without a table name means the table there). The error text is the parser's, or one of "unknown sheet '{}'",
// "function '{}' has too many arguments", "unknown function '{}'",
// "external function '{}' missing placeholder name", "external function
// '{}' missing extern sheet".
Result<Biff12Formula, std::string> compile_biff12_formula(std::string_view text, const Biff12CompileContext& context,
                                                          CompileMode mode,
                                                          std::optional<std::size_t> sheet = std::nullopt,
                                                          std::uint32_t row = 0, std::uint16_t col = 0);

inline constexpr std::string_view kCompilerLogTarget = "tabvell_xlsb::biff12::compiler";

}  // namespace tabvell::xlsb
