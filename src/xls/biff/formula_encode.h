// Formula text into BIFF8 tokens, for the XLS writer: the shared encoder
// (formula/syntax/biff_encode.h) over BIFF8's layout, with the workbook's
// sheets, names and functions looked up in the maps below. Also the scans the writer makes over
// all formulas before it writes the globals: the functions that must be
// written as external names and the sheets that 3-D references name.
//
// Functions without a BIFF8 function number are written by name, as other
// programs write and read them: an add-in function (catalogue numbers 384
// to 476) through its EXTERNNAME in the add-in SUPBOOK, a function of a
// later version through a hidden NAME "_xlfn." + its name; the pre-scans
// below tell the writer which records to write.
//
// References into other workbooks ("'[C:\Data\Book.xls]Sheet 1'!A1",
// "[Book.xls]!Name", "[Book.xls]!Macro(1)") go through the EXTERNSHEET
// entries and EXTERNNAME records of those books' SUPBOOKs; the pre-scan
// lists what they need. A call through a book written as a number
// ("[1]!F(1)") stays with the add-in functions.
//
// Compiling reports only success or failure: the writer then stores the
// formula another way. Failure means a name, sheet or function the maps do
// not know, a limit of BIFF8 (rows above 65,536, columns above 256, more
// than 127 arguments, strings over 255 characters, arrays over 256 x 65,536
// or ragged), something BIFF8 cannot express (the "@" and "#" operators, a
// structured reference outside a cell's formula or to a table on a sheet
// the other formulas do not name), a range between operands that are not
// references, or a formula nested deeper than the parser allows.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/workbook.h"
#include "formula/catalogue/catalogue.h"
#include "formula/syntax/biff_encode.h"
#include "formula/syntax/external_books.h"
#include "formula/syntax/expr.h"
#include "formula/syntax/parser.h"
#include "xls/biff/biff_bytes.h"

namespace tabvell::xls {

struct Biff8NameRef {
  std::uint16_t index = 0;  // one-based among the NAME records
  // The name's own definition is not a reference expression: in a value
  // context it is written with the value class.
  bool value = false;
};

// A name defined in another workbook: the EXTERNSHEET entry of that book
// and the name's place among its EXTERNNAME records (from 1).
struct Biff8BookNameRef {
  std::uint16_t xti = 0;
  std::uint16_t index = 0;
};

struct Biff8FormulaMaps {
  // Sheet name in ASCII lower case -> its XTI index in EXTERNSHEET; a run
  // of sheets is keyed "first:last", a sheet of another workbook
  // "[path]sheet" (or "[path]first:last").
  std::unordered_map<std::string, std::uint16_t> extern_sheets;
  // Sheet name in ASCII lower case -> its tab.
  std::unordered_map<std::string, std::uint16_t> sheet_tabs;
  // "[path]!name" in ASCII lower case: a name of another workbook.
  std::unordered_map<std::string, Biff8BookNameRef> book_names;
  // Workbook-level names by biff8_name_key, the hidden names of functions
  // called by name included.
  std::unordered_map<std::string, Biff8NameRef> names;
  // Names local to a sheet, by (the sheet's tab, biff8_name_key).
  std::map<std::pair<std::uint16_t, std::string>, Biff8NameRef> local_names;
  // The XTI index of the EXTERNSHEET entry that stands for this workbook
  // as a whole: a name local to another sheet than the formula's is
  // written through it (NameX), as other programs write and read it.
  std::optional<std::uint16_t> workbook_xti;
  // Function name in ASCII upper case -> index of its EXTERNNAME record.
  std::unordered_map<std::string, std::uint16_t> extern_names;
  // The XTI index of the EXTERNSHEET entry that points at the add-in
  // SUPBOOK holding those EXTERNNAME records; the NameX tokens carry it.
  std::uint16_t extern_names_xti = 0;
};

// The key of a defined name in the maps: names differ only beyond case.
std::string biff8_name_key(std::string_view name);

// Where a formula stands. `sheet`: the tab of the sheet whose own names
// the formula sees before the workbook's (a cell's sheet, a sheet-level
// name's sheet); none for a workbook-level name or a formula of no sheet.
// `name_definition`: a defined name's formula, whose relative rows and
// columns are offsets from the cell that uses the name and wrap around the
// grid; an area written with a relative row or column pair the other way
// round ("IV1:B1") keeps that order, which is what it means there.
struct Biff8FormulaPlace {
  std::optional<std::uint16_t> sheet;
  bool name_definition = false;
  // The defined name's own NAME record (from 1): a name is never defined as
  // itself, so that its spelling in its definition means the workbook's
  // name of that spelling (a local name defined as the global one).
  std::optional<std::uint16_t> name_index;
  // The definition of a name of this workbook: a list of areas goes inside
  // a memory-function token.
  bool own_name = false;
  // A built-in name's: its areas are absolute.
  bool builtin_name = false;
  // The workbook, the worksheet (its index among the workbook's
  // worksheets) and the cell of a cell's formula, which a structured
  // reference needs to find its table and is written as that table's area;
  // a name's definition gives the workbook alone.
  const core::Workbook* workbook = nullptr;
  std::size_t worksheet = 0;
  std::uint32_t row = 0;
  std::uint16_t col = 0;
};

// The parser's reading of formula text for BIFF8: a defined name after a
// sheet ("Sheet1!Total") is a name of that sheet; a linked book's sheet may
// stand unquoted before an area ("[1]Data!$A:$A").
inline constexpr formula::ParseOptions kBiff8ParseOptions{.sheet_qualified_names = true, .external_sheet_areas = true};

// The cell that relative references of a formula without a cell of its
// own count from (the first cell of a conditional format's or a
// validation's range).
using Biff8BaseCell = formula::BiffBaseCell;

// `array_formula`: the tokens of an array formula (its ARRAY record), whose
// operands wanted as values take the array class. With a `base`, references
// of this sheet that are relative in a row or column are written as offsets
// from it (the tokens RefN and AreaN).
bool compile_biff8_expr(const formula::Expr& expr, Bytes& rgce, Bytes& rgcb, const Biff8FormulaMaps& maps,
                        formula::OperandClass operand_class, bool array_formula = false,
                        std::optional<Biff8BaseCell> base = std::nullopt, const Biff8FormulaPlace& place = {});

struct Biff8Formula {
  Bytes rgce;
  Bytes rgcb;
};
// Parses formula text ("=" optional) and compiles it; none when either
// fails.
std::optional<Biff8Formula> compile_biff8_formula(std::string_view text, const Biff8FormulaMaps& maps,
                                                  formula::OperandClass operand_class,
                                                  const Biff8FormulaPlace& place = {});

// Adds the functions of the formula that BIFF8 writes as external names of
// the add-in SUPBOOK: the add-in functions of the catalogue (key: the
// catalogue's name upper cased, value: that name) and calls through a book
// written as a number (key: the name upper cased, value: as written). An
// existing key keeps its value; text that does not parse adds nothing.
void collect_extern_function_names(std::string_view text, std::map<std::string, std::string>& names);

// Adds the name of every function of the formula that BIFF8 calls through
// a hidden NAME record: "_xlfn." + the catalogue's name for catalogue
// numbers from 477 on, formula::called_function_name for functions without
// a number (newer ones, and those the catalogue does not know); text that
// does not parse adds nothing.
void collect_future_function_names(std::string_view text, std::set<std::string>& names);

// Appends the sheets that the formula's references name, unless the list
// holds them already (compared without regard to ASCII case; the first
// spelling stays). A run of sheets is appended as "First:Last".
void collect_formula_sheet_refs(std::string_view text, std::vector<std::string>& sheets);

// The three scans above over a tree already parsed, in one walk.
struct FormulaNeeds {
  std::map<std::string, std::string> extern_names;
  std::set<std::string> future_names;
  // Sheets named by references, in first-use order; those of other
  // workbooks as "[path]sheet".
  std::vector<std::string> sheets;
  std::set<std::string> sheet_keys;  // of `sheets`, ASCII lower-cased
  // Names of other workbooks, "[path]!name", in first-use order (the
  // functions called from them too).
  std::vector<std::string> book_names;
  std::set<std::string> book_name_keys;  // of `book_names`, ASCII lower-cased
  bool sheet_qualified_names = false;  // a name after a sheet ("Sheet1!Total")
  // Plain names cell formulas and names use (formula::collect_used_names),
  // collected while `with_used_names` is set.
  std::map<std::string, std::string> used_names;
  bool with_used_names = false;
};

using formula::BookPart;
using formula::split_book_prefix;
void collect_formula_needs(const formula::Expr& expr, FormulaNeeds& needs);
// Whether collect_formula_needs may find anything in formula text, told
// without a parse: only a text naming a sheet or a book (a "!" or a "["),
// calling a function the format has no number of its own for, or naming a
// name (with `used_names`) has needs.
bool formula_may_have_needs(std::string_view text, bool used_names);

}  // namespace tabvell::xls
