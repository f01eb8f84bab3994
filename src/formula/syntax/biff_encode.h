// Formula trees into the binary token forms of BIFF8 (XLS) and BIFF12
// (XLSB): one compiler writes a parsed formula in reverse Polish order into
// token bytes (the rgce) and the values of its array constants into the
// trailing data (the rgcb), in the byte layout of the format's TokenLayout,
// which its decoder reads back. IF and CHOOSE get their jump attributes,
// SUM of one argument its sum attribute.
//
// What only the format knows (the extern-sheet entries of its sheets, its
// defined names, the functions it calls by name, the tables of structured
// references) is looked up through the format's BiffTargets. A lookup that
// fails either ends the compilation with its text or, where the format
// chooses so, puts an error constant in the item's place.
//
// The compilation fails, with a text that says why, on what the layout
// cannot hold (rows and columns beyond its grid, too many arguments,
// strings or arrays too long, ragged arrays or elements that are not
// constants), a range between operands that are not references, an
// omitted argument outside an argument list, or a tree nested deeper than
// the parser allows. Then what was appended is to be dropped.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/byte_cursor.h"
#include "base/result.h"
#include "formula/catalogue/catalogue.h"
#include "formula/syntax/biff_tokens.h"
#include "formula/syntax/expr.h"

namespace tabvell::formula {

// What a lookup of the format's found. When it found nothing, either
// `stand_in` is the error constant written in the item's place (the format
// has told the user why), or `error` ends the compilation.
struct BiffLookup {
  bool found = false;
  std::optional<CellError> stand_in;
  std::string error;
};

// The extern-sheet entry of a 3-D reference's sheets.
struct BiffSheetTarget : BiffLookup {
  std::uint16_t xti = 0;
};

// A defined name: its place among the name records (from 1), reached
// through an extern-sheet entry (`xti`, written as NameX) or directly.
// `value`: the name's own definition is not a reference expression, so
// that where a value is wanted it is written in the value class.
struct BiffNameTarget : BiffLookup {
  std::uint32_t index = 0;
  std::optional<std::uint16_t> xti;
  bool value = false;
};

// How a function is called: by its number, or by a name (a name record,
// or an external name through an extern-sheet entry) that the call token
// of number 255 takes as its first operand.
struct BiffCallTarget : BiffLookup {
  enum class Form : std::uint8_t { Number, Name, NameX };
  Form form = Form::Number;
  std::uint16_t number = 0;  // Number
  std::uint32_t index = 0;   // Name and NameX: the name's place, from 1
  std::uint16_t xti = 0;     // NameX
};

// A structured reference kept as one: the table by its id and the columns
// by their places in it (none: every column), through an extern-sheet
// entry of the workbook that holds the table. Its rows are the reference's
// own specifiers, so that it reads back as it was written.
struct BiffListTarget {
  std::uint16_t xti = 0;
  std::uint32_t table_id = 0;
  std::optional<std::pair<std::uint16_t, std::uint16_t>> columns;
};

// The area a structured reference stands for, absolute; on another sheet
// than the formula's through that sheet's extern-sheet entry. A format
// with a token of its own for structured references gives `list` instead.
struct BiffTableTarget : BiffLookup {
  std::optional<std::uint16_t> xti;
  std::uint32_t first_row = 0, last_row = 0;
  std::uint16_t first_col = 0, last_col = 0;
  std::optional<BiffListTarget> list;
};

// The sheets a 3-D reference names: one (`last` empty) or a run of them;
// of another workbook when `book` is not empty.
struct BiffSheetRef {
  std::string_view book;
  std::string_view first;
  std::string_view last;
};

// The format's lookups. Each call may warn through the logging facade.
class BiffTargets {
 public:
  virtual ~BiffTargets() = default;
  virtual BiffSheetTarget sheet(const BiffSheetRef& ref) = 0;
  // A name as written: "Total", "Sheet2!Total", "[Book.xls]!Total".
  virtual BiffNameTarget name(std::string_view written) = 0;
  // `number`: the catalogue's function number for the name, if any.
  virtual BiffCallTarget call(const FunctionCallExpr& f, std::optional<std::uint16_t> number) = 0;
  // A call of another workbook's or an add-in's function ("[1]!F(1)").
  virtual BiffCallTarget external_call(const ExternalCallExpr& x) = 0;
  virtual BiffTableTarget table(const TableRefExpr& t) = 0;
};

// The cell that relative references are written as offsets from (the
// tokens RefN and AreaN), for formulas stored without a cell of their own.
struct BiffBaseCell {
  std::uint32_t row = 0;
  std::uint16_t col = 0;
};

struct BiffEncodeOptions {
  OperandClass root_class = OperandClass::Value;
  // The tokens of an array formula: operands wanted as values take the
  // array class.
  bool array_formula = false;
  // With a base cell, references of the formula's own sheet that are
  // relative in a row or column are written as offsets from it.
  std::optional<BiffBaseCell> base;
  // A defined name's formula: its relative rows and columns are offsets
  // from the cell that uses the name and wrap around the grid, so an area
  // written the other way round ("IV1:B1") keeps that order.
  bool name_definition = false;
  // A defined name's list of areas (a union at the root, as print titles
  // are) written inside a memory-function token, as programs expect of
  // such names.
  bool union_in_memory_function = false;
  // The 3-D areas written absolute whatever rows or columns they hold
  // relative: a built-in name holds absolute areas (a print title of whole
  // rows has no relative column).
  bool absolute_areas = false;
};

// Appends the tokens of `expr` to `rgce` and its array constants to
// `rgcb`.
Result<void, std::string> encode_binary_formula(const Expr& expr, const TokenLayout& layout, BiffTargets& targets,
                                                const BiffEncodeOptions& options, Bytes& rgce, Bytes& rgcb);

// Whether a formula's root stands for a reference (a cell, an area, whole
// rows or columns, a name, or a range, union or intersection): a defined
// name so defined is written in the reference class.
bool is_reference_root(const Expr& expr);

// The name a call of a function the format has no number for goes
// through, as other programs store and look it up: a function of the
// catalogue under the name its files give it ("_xlfn.CONCAT",
// "_xlfn._xlws.SORT"); any other upper-cased, with the prefixes it was
// written with ("MYUDF" stays the workbook's own function, "_xlfn.MYUDF" a
// newer one).
std::string called_function_name(const FunctionCallExpr& f);

// Whether a name so stored stands for a function newer than the format.
bool is_future_function_name(std::string_view name);

// Whether the tokens of a name flagged as a function make it a stand-in for
// the calls that go through it (nothing, or an error constant, as
// spreadsheet programs write it), rather than a macro function the workbook
// defines (a reference to a macro sheet), which is a name of the workbook
// to keep.
bool is_function_name_stand_in(ByteView tokens);

// Whether a name record only stands in for something formulas write by
// name, and is no name of the user's: a function's name as above, a
// function newer than the format, or a parameter a LET or LAMBDA binds
// ("_xlpm.x", defining nothing). A save writes each again for the formulas
// that use it. `procedure`: the record is flagged as a macro procedure, so
// that with no tokens it is defined by the macros' code, a name to keep. A
// function name the user sees (not `hidden`) or listed in a category
// (`function_group` not 0) is a procedure of the workbook's, whatever it
// is defined as: programs write the names they call through hidden and
// in no category.
bool is_stand_in_name(bool function, bool procedure, bool hidden, std::uint16_t function_group,
                      std::string_view name, ByteView tokens);

// Adds the plain names a formula uses (not another book's, not after a
// sheet) to `names`, keyed by their text in ASCII lower case, each as a
// binary format writes its name record: a parameter a LET or LAMBDA binds
// with its "_xlpm." prefix. A writer gives those no defined name has a
// record that defines nothing, so that the formula keeps them.
void collect_used_names(const Expr& root, std::map<std::string, std::string>& names);

// The attribute token that marks a formula volatile, which goes first.
inline constexpr std::uint8_t kVolatileAttribute[4] = {0x19, 0x01, 0x00, 0x00};

}  // namespace tabvell::formula
