// The workbook part (xl/workbook.bin): the sheets in order with the
// relationship ids and visibility states that lead to their parts, the
// defined names with their formulas as text, the active sheet, workbook
// protection and date system, and the formula context (sheet names, the
// external-sheet table, supporting links, defined and placeholder names)
// with which every formula of the package is rendered.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ooxml/kept_from_file.h"

#include "core/external_book.h"
#include "core/named_range.h"
#include "core/sheet_protection.h"
#include "formula/syntax/render.h"
#include "xlsb/external_link_part.h"
#include "xlsb/records/records.h"

namespace tabvell::xlsb {

struct XlsbSheetEntry {
  std::string name;
  std::string relationship_id;
  std::uint32_t state = 0;  // 0 visible, 1 hidden, 2 very hidden
};

struct XlsbWorkbookInfo {
  std::vector<XlsbSheetEntry> sheets;
  formula::FormulaRenderContext formula_context;
  // The names to define, scoped by the position of their sheet among the
  // sheet entries; built-in names under "_xlnm." and their name.
  std::vector<core::NamedRange> names;
  std::uint32_t active_tab = 0;
  // The first book view's window, first tab and flags, stated as an XML
  // book view states them (see kept_settings.h).
  std::vector<ooxml::KeptAttribute> book_view;
  bool has_book_view = false;  // a book view was read, its settings all defaults or not
  // The workbook's properties, stated as an XML package's workbookPr states
  // them: its code name (which its VBA project names it by).
  std::vector<ooxml::KeptAttribute> properties;
  std::optional<core::WorkbookProtection> protection;
  bool date_1904 = false;
  // The linked books, numbered as formulas name them ("[1]Data!A1"): one
  // per link part, in the order the workbook lists them.
  std::vector<core::ExternalBook> external_books;
};

// Reads the part. A part that ends (or breaks) after the sheet list is read
// with what came before; one that ends before it fails, as does a sheet
// entry whose name cannot be read. `load` reads the link parts the
// workbook lists; without it (or where it finds none) a link keeps its
// number with no sheets or names. `tables` are the workbook's tables, which
// structured references in names and cells name by id.
XlsbResult<XlsbWorkbookInfo> read_xlsb_workbook(RecordReader& part, const ExternalLinkLoader& load = {},
                                                std::vector<formula::RenderTable> tables = {});

// The name a built-in name is stored under, by its one-character code or its
// text ("_xlnm." and the name).
std::string builtin_name_text(std::string_view stored);

}  // namespace tabvell::xlsb
