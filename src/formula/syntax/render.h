// Rendering of the binary formula tokens of XLS (BIFF8) and XLSB (BIFF12)
// files back to formula text. The readers decode the bytes into Ptg values in
// stored (reverse Polish) order; the renderer rebuilds the infix text, without
// a leading "=", in the form the formula parser reads. It never fails: what
// it cannot resolve becomes a visible placeholder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tabvell::formula {

// The order is the kind's number.
enum class PtgKind : std::uint8_t {
  Add, Subtract, Multiply, Divide, Power, Concat,
  LessThan, LessEqual, Equal, GreaterEqual, GreaterThan, NotEqual,
  Intersect, Union, Range, UnaryPlus, UnaryMinus, Percent, Paren, MissingArg,
  Str, Err, Bool, Int, Num,
  Ref, Area, RefErr, AreaErr, Func, FuncVar,
  AttrVolatile, AttrIf, AttrChoose, AttrGoto, AttrSum, AttrBaxcel, AttrSpace,
  Name, NameX, Ref3d, Area3d, RefErr3d, AreaErr3d, RefN, AreaN,
  Array, Exp, Table, Mem, List, Unknown,
};

// One decoded token. Fields used by each kind:
//   Str, Array: text.  Num: value.  Bool: flag.  Int: number.  Err, Unknown: code.
//   Ref, Ref3d, Exp, Table: row, col (+ relative flags for references).
//   Area, Area3d: row, last_row, col, last_col and the four relative flags.
//   RefN, AreaN: the signed offsets stored as their 32-bit and 16-bit patterns
//     in row/last_row and col/last_col (see ref_n and area_n).
//   Ref3d, Area3d, RefErr3d, AreaErr3d, NameX: ixti (extern-sheet index).
//   Func: number.  FuncVar: number (bit 15 marks a command number), count.
//   Name, NameX: number (defined names counted from 1).
//   AttrIf, AttrGoto: number (jump offset).  AttrChoose: offsets, count.
//   AttrSpace: code (space kind), count.  Mem: number (sub-expression size).
//   List (a structured reference): number (the table's id), code (the rows:
//     kList...), count (the columns: 0 all, 1 the one at col, 2 col to
//     last_col), flag (it names no table of this workbook).
struct Ptg {
  PtgKind kind = PtgKind::Unknown;
  bool flag = false;
  bool row_relative = false;
  bool col_relative = false;
  bool last_row_relative = false;
  bool last_col_relative = false;
  std::uint8_t code = 0;
  std::uint16_t ixti = 0;
  std::uint16_t count = 0;
  std::uint16_t col = 0;
  std::uint16_t last_col = 0;
  std::uint32_t row = 0;
  std::uint32_t last_row = 0;
  std::uint32_t number = 0;
  double value = 0;
  std::string text;
  std::vector<std::uint16_t> offsets;

  static Ptg op(PtgKind kind);
  static Ptg str(std::string text);
  static Ptg err(std::uint8_t code);
  static Ptg boolean(bool value);
  static Ptg integer(std::uint16_t value);
  static Ptg num(double value);
  static Ptg ref(std::uint32_t row, std::uint16_t col, bool row_relative, bool col_relative);
  static Ptg area(std::uint32_t first_row, std::uint32_t last_row, std::uint16_t first_col,
                  std::uint16_t last_col, bool first_row_relative, bool first_col_relative,
                  bool last_row_relative, bool last_col_relative);
  static Ptg ref_3d(std::uint32_t row, std::uint16_t ixti, std::uint16_t col, bool row_relative,
                    bool col_relative);
  static Ptg area_3d(std::uint32_t first_row, std::uint32_t last_row, std::uint16_t ixti,
                     std::uint16_t first_col, std::uint16_t last_col, bool first_row_relative,
                     bool first_col_relative, bool last_row_relative, bool last_col_relative);
  static Ptg ref_n(std::int32_t row_offset, std::int16_t col_offset, bool row_relative,
                   bool col_relative);
  static Ptg area_n(std::int32_t first_row_offset, std::int32_t last_row_offset,
                    std::int16_t first_col_offset, std::int16_t last_col_offset,
                    bool first_row_relative, bool first_col_relative, bool last_row_relative,
                    bool last_col_relative);
  static Ptg func(std::uint16_t number);
  static Ptg func_var(std::uint16_t number, std::uint8_t count);
  static Ptg name(std::uint32_t number);
  static Ptg name_x(std::uint32_t number, std::uint16_t ixti);
  static Ptg array(std::string text);
  static Ptg list(std::uint32_t table, std::uint8_t rows, std::uint8_t columns, std::uint16_t first_col,
                  std::uint16_t last_col);
  static Ptg unknown(std::uint8_t code);
};

// The rows a structured reference selects, one bit each as the files store
// them; none of them set means the data rows, written without a word.
inline constexpr std::uint8_t kListAll = 0x01, kListHeaders = 0x02, kListData = 0x04, kListTotals = 0x08;
inline constexpr std::uint8_t kListThisRow = 0x10;

// A table that structured references name by its id: its name and its
// columns' names in order.
struct RenderTable {
  std::uint32_t id = 0;
  std::string name;
  std::vector<std::string> columns;
};

struct ExternSheet {
  std::uint16_t book = 0;  // index into supporting_books
  std::uint16_t first_sheet = 0;
  std::uint16_t last_sheet = 0;
};

struct SupportingBook {
  enum class Kind : std::uint8_t { Internal, AddIn, External };
  Kind kind = Kind::Internal;
  std::string path;                      // External only
  std::vector<std::string> sheet_names;  // External only
};

struct ExternName {
  std::string name;
  std::uint16_t book = 0;  // index into supporting_books
  // A name of this workbook reached as an external one: the sheet it is
  // local to, counted from 1; 0 for a name of the workbook.
  std::uint16_t sheet = 0;
};

// What the calling reader knows of the workbook being read.
struct FormulaRenderContext {
  std::vector<std::string> sheet_names;
  std::vector<ExternSheet> extern_sheets;
  std::vector<SupportingBook> supporting_books;
  std::vector<std::string> defined_names;  // stored order; Name numbers count from 1
  // The sheet each defined name is local to (none: the workbook's), in the
  // same order, and the sheet whose formulas are rendered (none: formulas
  // of the workbook as a whole). A name local to another sheet is written
  // after its sheet ("Sheet2!Total"), as a formula there names it.
  std::vector<std::optional<std::uint16_t>> defined_name_sheets;
  std::optional<std::size_t> formula_sheet;
  std::vector<ExternName> extern_names;
  // RefN/AreaN: the offsets of their relative rows and columns are added to
  // base_row/base_col, wrapping around the grid (BIFF8 has 65,536 rows and
  // 256 columns); their absolute rows and columns stand as stored.
  bool relative_to_cell = false;
  std::uint32_t base_row = 0;
  std::uint16_t base_col = 0;
  std::uint32_t grid_rows = 1048576;
  std::uint16_t grid_columns = 16384;
  // A defined name's formula: its relative rows and columns are offsets
  // from the cell using the name, around the file's grid (grid_rows,
  // grid_columns). Written for the largest grid, those in the last quarter
  // of the file's grid count back from the end (column IV of a 256-column
  // grid, one to the left, is written XFD); the others stand where their
  // authors wrote them, forward from the using cell (row 40001 of a
  // 65,536-row grid is 40,000 rows down). An area whose corners stand in
  // order keeps its extent: it counts back only when both corners do.
  bool name_offsets = false;
  std::uint32_t extern_name_base = 0;  // number of a book's first external name (0 or 1)
  // An area over every row of the grid is written as whole columns ("A:C"),
  // one over every column as whole rows ("1:3").
  bool whole_lines = false;
  // A function called by name keeps the file prefixes of its name
  // ("_xlfn.CONCAT"), as XLSX formulas write it.
  bool keep_function_prefixes = false;
  // The workbook's tables in order of id, for structured references: one
  // that names a table or column not here is #REF!.
  std::vector<RenderTable> tables;
};

// The formula text of a token list; empty for an empty list.
std::string render_formula_tokens(const std::vector<Ptg>& tokens,
                                  const FormulaRenderContext& context);

// A structured reference as formulas write it: "Table1[Col]",
// "Table1[[#This Row],[Col]]", "Table1[[#Headers],[A]:[C]]", "Table1[#All]",
// "Table1[]" for the data rows of every column; column names escaped.
std::string structured_reference_text(std::string_view table, std::uint8_t rows,
                                      const std::string* first_column, const std::string* last_column);

// The literal of an error code of the binary formats ("#DIV/0!"; the codes
// of later versions too; "#UNKNOWN!" for a code none defines).
const char* ptg_error_text(std::uint8_t code);
// The text of a number in a formula: whole numbers below 1e15 as integers,
// others as their shortest positional decimal ("NaN", "inf", "-inf").
std::string formula_number_text(double value);

// "$A$1" style text; a relative coordinate has no "$".
std::string format_a1_reference(std::uint32_t row, std::uint16_t col, bool row_relative,
                                bool col_relative);
// Whether a sheet name must be written between apostrophes.
bool sheet_name_needs_quotes(std::string_view name);
// The text between apostrophes, each apostrophe in it doubled.
std::string quote_sheet_text(std::string_view text);
// The text quote_sheet_text quoted, as it was; text not between
// apostrophes as it stands.
std::string unquote_sheet_text(std::string_view text);
// The sheet's name, quoted when needed; "_sheet{index}" when out of range.
std::string render_sheet_name(const std::vector<std::string>& sheet_names, std::uint16_t index);
// The sheet part of a 3-D reference, possibly empty (an add-in's entry,
// and one that names no sheet).
std::string render_sheet_prefix(const FormulaRenderContext& context, std::uint16_t ixti);
// Whether a 3-D reference through the extern-sheet entry names no sheet:
// its sheet was deleted, or it stands for no sheet at all. Such a
// reference is #REF!, as spreadsheet programs read it.
bool extern_sheet_is_gone(const FormulaRenderContext& context, std::uint16_t ixti);

}  // namespace tabvell::formula
