// The workbook globals of a BIFF8 stream: what the records before the first
// sheet say about the whole workbook (the sheets and where each begins, the
// shared strings, fonts, formats and cell formats, the external references
// and defined names that formulas name, the date system, the active tab,
// the protection and the pictures of the drawing group), gathered in one
// walk and then turned into what the sheets need.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/address.h"
#include "core/external_book.h"
#include "core/shared_text.h"
#include "formula/syntax/render.h"
#include "xls/biff/biff_bytes.h"
#include "xls/biff/strings.h"
#include "xls/biff/styles.h"
#include "xls/xls_error.h"

namespace tabvell::xls {

// One BOUNDSHEET record.
struct BoundSheetEntry {
  std::uint32_t stream_offset = 0;  // of the sheet's BOF in the workbook stream
  std::uint8_t visibility = 0;      // 0 visible, 1 hidden, 2 very hidden
  std::uint8_t sheet_type = 0;      // 0 worksheet or dialog, 1 macro sheet, 2 chart, 6 module
  std::string name;
};

// One NAME record.
struct XlsDefinedName {
  std::string name;  // a built-in name by its own text ("Print_Area")
  Bytes formula;     // the tokens
  Bytes extra;       // what follows them (array constants)
  std::optional<std::uint32_t> sheet_index;  // position among all sheets; none: the workbook
  bool builtin = false;
  bool hidden = false;
  bool function = false;      // a function (else a command) of a macro
  bool vb_procedure = false;  // of the workbook's VBA code
  bool procedure = false;     // a macro's (VBA or macro sheet)
  std::uint8_t function_group = 0;  // a function's category, 0 none
};

// The shared strings as the sheets read them: each one's text, made once
// for every cell that shows it, and the entries of those with formatting
// runs, kept apart (a plain string costs its text alone).
struct SharedStrings {
  std::vector<core::SharedText> texts;
  std::vector<std::pair<std::uint32_t, SstEntry>> rich;  // by ascending index

  std::size_t size() const { return texts.size(); }
  // The entry of a string with runs; null for a plain one.
  const SstEntry* rich_entry(std::uint32_t index) const {
    if (rich.empty()) return nullptr;
    auto it = std::lower_bound(rich.begin(), rich.end(), index,
                               [](const std::pair<std::uint32_t, SstEntry>& e, std::uint32_t i) { return e.first < i; });
    return it != rich.end() && it->first == index ? &it->second : nullptr;
  }
};

// The cells another workbook's sheet had when the file last updated its
// link (the CRN records after an XCT), by SUPBOOK and its sheet.
struct CachedExternalSheet {
  std::size_t supbook = 0;
  std::size_t sheet = 0;
  core::ExternalSheetCache cache;
};

// What an EXTERNNAME of another workbook defines: the sheet of that book
// it is local to (none: the book's) and its tokens.
struct ExternNameDefinition {
  std::optional<std::uint16_t> sheet;
  Bytes formula;
  bool plain = true;  // a name of the book, not a DDE or OLE item
  bool ole = false;   // an OLE item (or the link's document name)
  // A DDE item: its name and the values the program last sent.
  core::DdeItem dde;
};

struct WorkbookGlobals {
  bool protect = false;
  bool window_protect = false;
  std::optional<std::uint16_t> password_hash;
  bool date_1904 = false;
  std::uint16_t active_tab = 0;
  std::vector<BoundSheetEntry> sheets;
  SharedStrings shared_strings;
  XlsStyleTable style_table = new_xls_style_table();
  std::vector<formula::ExternSheet> xti;
  std::vector<formula::SupportingBook> supbooks;
  std::vector<XlsDefinedName> names;
  std::vector<formula::ExternName> extern_names;
  std::vector<ExternNameDefinition> extern_name_definitions;  // beside extern_names
  std::vector<CachedExternalSheet> external_caches;
  Bytes drawing_group;  // the MSODRAWINGGROUP bodies, joined
  // The file says it holds a VBA project (OBPROJ), and the name the
  // project knows the workbook by (CODENAME).
  bool vba_project = false;
  std::optional<std::string> code_name;
};

// The name of a CODENAME record (the workbook's in the globals, a sheet's
// in its substream); none when it cannot be read or is empty.
std::optional<std::string> code_name_of(ByteView body);

// The text of a built-in name's code: "Print_Area" for 6, "_builtin20" for
// a code no name has.
std::string builtin_name_text(std::uint8_t code);

// Record handlers; each fails with a Parse error when the body is too short
// or its text cannot be read.
Result<BoundSheetEntry, XlsError> parse_boundsheet_record(ByteView body);
Result<XlsDefinedName, XlsError> parse_name_record(ByteView body);
Result<std::vector<formula::ExternSheet>, XlsError> parse_externsheet_record(ByteView body);
Result<formula::SupportingBook, XlsError> parse_supbook_record(ByteView body);
Result<formula::ExternName, XlsError> parse_externname_record(ByteView body);

// The globals walked from the stream's first record to the end of the
// globals substream, and where that end is (the offset just past its EOF;
// the stream's end when there is none).
struct GlobalsRead {
  WorkbookGlobals globals;
  std::size_t end = 0;
};
Result<GlobalsRead, XlsError> read_globals(ByteView stream);

// The other workbooks the SUPBOOK records name, in their order, with the
// sheets, names and cached cells the file holds of each.
std::vector<core::ExternalBook> external_books_of(const WorkbookGlobals& globals);

// What formulas render against: every sheet's name, the external sheets,
// books and names, the defined names, BIFF8's grid. `sheet` is the sheet
// (a position among all sheets) the formulas stand on, none for formulas
// of the workbook: a name local to another sheet is written after that
// sheet's name ("Sheet1!Total"), as a formula elsewhere must name it.
formula::FormulaRenderContext render_context_of(const WorkbookGlobals& globals,
                                                std::optional<std::size_t> sheet = std::nullopt);

// Whether a name is local to a sheet, so that formulas of different sheets
// see it differently.
bool has_sheet_local_names(const WorkbookGlobals& globals);

// The text of a defined name's formula. A 3-D reference whose extern-sheet
// index lies outside the table (some writers store 0xFFFF in the built-in
// names of a sheet) points, in a name local to a sheet, into that sheet.
std::string defined_name_text(const XlsDefinedName& name, const formula::FormulaRenderContext& context);

// The sheet range of the name "_FilterDatabase" of the sheet at `position`
// (among all sheets): a single 3-D area token.
std::optional<core::CellRange> filter_database_range(const WorkbookGlobals& globals, std::size_t position);

}  // namespace tabvell::xls
