// The tables the XLS writer builds from the whole workbook before it writes
// its first record, shared by the globals and the sheet substreams: which
// worksheets are written and in which order, the palette, fonts, number
// formats and cell formats (XF), the shared strings with their rich-text
// entries, and the tables formulas are encoded against (external sheets,
// add-in functions, defined names). The format-neutral decisions (sheet
// order, the style table, the plain shared strings, the names with the print
// names the page setups generate) come from the save plan.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "bridge/save_plan.h"
#include "bridge/sheet_write_plan.h"
#include "bridge/style_resolution.h"
#include "bridge/style_keys.h"
#include "core/workbook.h"
#include "xls/biff/formula_encode.h"
#include "xls/biff/strings.h"
#include "xls/biff/styles.h"
#include "xls/writer/drawing_objects.h"
#include "xls/xls_error.h"

namespace tabvell::xls {

inline constexpr std::string_view kXlsWriterLogTarget = "tabvell_xls::writer";

// The BIFF8 grid.
inline constexpr std::uint32_t kXlsLastRow = 65535;
inline constexpr std::uint16_t kXlsLastColumn = 255;
inline constexpr bridge::GridLimits kXlsGrid{kXlsLastRow, kXlsLastColumn};
// A text no LABELSST cell shows.
inline constexpr std::uint32_t kNotListed = 0xFFFFFFFFu;
// The longest text a cell shows, in UTF-16 units: a longer one is cut to it.
inline constexpr std::size_t kMaxCellText = 32767;

// XF 0 to 14 are style formats (0 the "Normal" style), 15 the format of a
// cell without a style of its own, and the cell formats of the style table
// follow from 16 on.
inline constexpr std::uint16_t kStyleXfCount = 15;
inline constexpr std::uint16_t kDefaultCellXf = 15;

// The colour indexes of the palette: the RGB colours the styles use take the
// default palette's entry of the same colour, else an entry no style needs,
// which the PALETTE record then redefines; only when the 56 entries run out
// does a colour take the nearest one.
class XlsPalette {
 public:
  explicit XlsPalette(const core::Workbook& workbook);
  // First pass: every colour a record will name.
  void note(const core::Color& color);
  // Between the passes.
  void assign();
  // Second pass: the index of a colour; `automatic` for an automatic colour
  // (or a theme colour without a theme to resolve it against).
  std::uint16_t index(const core::Color& color, std::uint16_t automatic) const;

  const Biff8Palette& colors() const { return palette_; }
  bool changed() const { return changed_; }

 private:
  std::optional<core::Rgb> rgb_of(const core::Color& color) const;

  const core::Workbook& workbook_;
  Biff8Palette palette_;
  bool changed_ = false;
  bool reserved_[56] = {};
  std::vector<core::Rgb> wanted_;
  std::vector<std::pair<std::uint32_t, std::uint16_t>> assigned_;  // sorted by RGB
};

struct XlsName {
  std::string name;                     // empty for a built-in name
  std::optional<std::uint8_t> builtin;  // its code
  std::uint16_t itab = 0;               // tab + 1 of the scope, 0 for the workbook
  std::uint16_t flags = 0;              // hidden and the function bits
  std::string refers_to;                // compiled once every name is numbered
  Bytes rgce;
  Bytes rgcb;  // array constants, after the tokens
};

// One EXTERNSHEET entry: a SUPBOOK and the first and last tab it spans.
struct XlsXti {
  std::uint16_t supbook = 0;
  std::uint16_t first = 0, last = 0;
};

// Another workbook that formulas refer to: its SUPBOOK lists the sheets
// and its EXTERNNAME records the names that the formulas use. When the
// workbook holds the book as one of its links, the link's sheets and names
// come first, in its order, and what it cached of them goes along (XCT and
// CRN records, the names' definitions), so that formulas over the book
// keep their values until the links are updated.
struct XlsExternalBook {
  std::string path;                 // readable, as formulas write it
  std::vector<std::string> sheets;  // the link's, then in first-use order
  std::vector<std::string> names;   // the link's, then in first-use order
  // Per name: its definition in the book, compiled (its references to the
  // book's sheets go through EXTERNSHEET entries of this SUPBOOK); empty
  // where it is not known, which is written as #REF!.
  std::vector<Biff8Formula> name_definitions;
  std::optional<std::uint16_t> name_xti;  // the EXTERNSHEET entry names go through
  std::size_t body_size = 0;              // of its SUPBOOK record so far
  const core::ExternalBook* link = nullptr;
  // A DDE link ("SERVICE|TOPIC"): `names` are its items, written with the
  // values `link` cached for them.
  bool dde = false;
};

struct XlsWriteContext {
  explicit XlsWriteContext(const core::Workbook& wb) : workbook(&wb), palette(wb) {}

  const core::Workbook* workbook;
  bridge::SavePlan plan;

  // --- sheets: the worksheets written, in order, and each one's tab ---------
  std::vector<std::size_t> sheets;
  std::vector<std::uint16_t> tab_of;  // per worksheet index
  std::uint16_t active_tab = 0;
  // Every sheet written, in the workbook's order: the worksheets and the
  // chartsheets whose chart has a BIFF8 form. A tab is a place in it.
  std::vector<core::SheetSlot> tabs;

  // --- styles -------------------------------------------------------------------
  XlsPalette palette;
  std::vector<Biff8Font> fonts;                      // FONT records in order
  bridge::StyleIndexMap font_indexes;                // font_key -> FONT index
  std::vector<std::pair<std::uint16_t, std::string>> formats;  // FORMAT records
  Biff8Xf default_xf;                                // the look of XF 0 to 15
  std::uint16_t default_cell_font = 0;               // XF 15's font, when not the Normal style's
  std::vector<Biff8Xf> cell_xfs;                     // XF 16 on
  // Per entry of the plan's cell formats from 1 on: its XF (entries of one
  // look share one).
  std::vector<std::uint16_t> xf_of_entry;
  bool xfs_capped = false;                           // styles past the XF limit share XF 15

  // --- shared strings ------------------------------------------------------------
  // The plan's plain texts that some LABELSST cell shows, in the plan's
  // order, then the rich texts, each (text, runs) once.
  std::vector<std::string_view> sst_texts;
  std::deque<std::string> runless_texts;  // rich texts without runs, which sst_texts may view
  std::vector<SstEntry> rich_entries;
  // Per plan text index: its SST index, kNotListed when no cell lists it.
  std::vector<std::uint32_t> sst_of_text;
  // Per worksheet index: for each stored Text cell in row order, whether it
  // is written as a LABELSST cell; empty when every one is.
  std::vector<std::vector<bool>> listed_texts;
  // Per worksheet index: the SST index of each RichText cell in row order
  // (kNotListed for a cell not written as LABELSST).
  std::vector<std::vector<std::uint32_t>> rich_cells;
  std::uint32_t sst_total = 0;  // the LABELSST cells
  // The SST entries cut to kMaxCellText, in order (their cells are named by
  // the save's warnings), and the cut plain texts sst_texts views.
  std::vector<std::uint32_t> cut_texts;
  std::deque<std::string> cut_storage;

  // --- formulas ---------------------------------------------------------------------
  Biff8FormulaMaps maps;
  std::vector<std::string> extern_functions;  // EXTERNNAME records, in order
  std::vector<XlsXti> xti;                    // EXTERNSHEET entries
  bool addin_supbook = false;
  // After this workbook's SUPBOOK, in first-use order.
  std::vector<XlsExternalBook> external_books;
  std::vector<XlsName> names;                 // NAME records, in order
  // The NAME record of each control macro, by its ASCII lower-cased text.
  std::unordered_map<std::string, std::uint16_t> macro_names;

  // --- drawings ---------------------------------------------------------------------
  DrawingCollection drawings;

  // --- filled in while writing ---------------------------------------------------
  std::vector<std::size_t> boundsheet_offsets;  // of each BOUNDSHEET's lbPlyPos

  // The XF of a cell of the worksheet with the given pool index.
  std::uint16_t xf_of(std::size_t sheet, std::uint32_t pool_index) const;
  // The FONT index of a font (0 when the table does not hold it).
  std::uint16_t font_of(const core::FontStyle& font) const;
  std::uint16_t tab(std::size_t sheet) const { return tab_of[sheet]; }
};

// The font a rich-text run or a drawing text shows.
using bridge::run_font_to_font_style;

// Everything above, for the workbook; it must have a worksheet. Fails only
// on a limit of BIFF8 that ends the save.
Result<void, XlsError> build_write_context(XlsWriteContext& ctx);

}  // namespace tabvell::xls
