// The workbook part of an XLSB save (xl/workbook.bin) and the formula
// context every part of the save compiles its formulas against: the sheets
// in the plan's order, the functions the catalogue does not know (written
// by name through placeholder names), the add-in functions, and the
// defined names, compiled once, in the order their records are written.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/byte_cursor.h"
#include "bridge/save_plan.h"
#include "core/external_book.h"
#include "core/workbook.h"
#include "ooxml/writer/package_plan.h"
#include "xlsb/external_link_part.h"
#include "xlsb/records/formula_compile.h"

namespace tabvell::xlsb {

struct XlsbFormulaPlan {
  Biff12CompileContext context;
  // The names of the functions called by name (those the catalogue has no
  // number for), as stored, in the order of their indexes.
  std::vector<std::string> function_names;
  // The add-in functions' names, in the order of their indexes.
  std::vector<std::string> external_functions;
  // A defined name as written: the model's name, its record name and
  // built-in flag, the position of the sheet it is scoped to, its tokens.
  struct Name {
    const core::NamedRange* name = nullptr;
    std::string text;
    bool builtin = false;
    std::optional<std::size_t> position;
    Biff12Formula formula;
  };
  std::vector<Name> names;
  // Names formulas use that the workbook does not define (a LET or LAMBDA
  // parameter with its "_xlpm." prefix among them), as written: each gets
  // a name record that defines nothing, after the defined names, so that
  // the formula keeps the name rather than becoming #NAME?.
  std::vector<std::string> undefined_names;
  // The linked books, each written as a link part, numbered as formulas
  // name them: the workbook's links, then the books formulas name by a
  // path none of them has (with the sheets and names those formulas use).
  // Per book, the compiled definition of each of its names.
  std::vector<core::ExternalBook> external_books;
  std::vector<std::vector<XlsbNameDefinition>> external_definitions;
  // The extern-sheet entries of the linked books (supporting link, first
  // and last sheet; -2 for the book itself), after the runs' entries.
  struct ExternalEntry {
    std::size_t book = 0;
    std::int32_t first = 0, last = 0;
  };
  std::vector<ExternalEntry> external_entries;
};

// Scans every formula of the workbook for the functions it calls, compiles
// the defined names (a name whose text does not compile is left out, with a
// warning) and builds the context. Never fails.
XlsbFormulaPlan plan_xlsb_formulas(const core::Workbook& workbook, const bridge::SavePlan& plan);

// The relationship ids the workbook part names: the sheets', in the plan's
// order, and the linked books' link parts', in the order of the formula
// plan's books.
using ooxml::WorkbookRelationshipIds;

// The part's records.
Bytes write_xlsb_workbook(const core::Workbook& workbook, const bridge::SavePlan& plan,
                          const XlsbFormulaPlan& formulas, const WorkbookRelationshipIds& ids);

inline constexpr std::string_view kWorkbookWriterLogTarget = "tabvell_xlsb::writer::workbook";

}  // namespace tabvell::xlsb
