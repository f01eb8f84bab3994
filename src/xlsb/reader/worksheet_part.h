// The worksheet part (xl/worksheets/sheetN.bin), record by record, into the
// sheet builder: the view records before the sheet data; rows, columns and
// cells (values, rich strings, formulas with their shared and array forms)
// in the sheet data; after it merges, hyperlinks, the autofilter,
// conditional formats, validations, protection, page setup and page breaks.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "bridge/sheet_builder.h"
#include "core/page_setup.h"
#include "core/style.h"
#include "formula/syntax/render.h"
#include "xlsb/records/records.h"
#include "ooxml/shared_string_table.h"
#include "ooxml/sheet_objects.h"
#include "ooxml/skip_tally.h"

namespace tabvell::xlsb {

// Hyperlink relationship id -> target.
using HyperlinkTargets = std::unordered_map<std::string, std::string>;

// The records that name the sheet's VML drawings (of its notes and controls,
// of its header and footer pictures), its OLE objects and its ActiveX
// controls, as read; whether the sheet states its margins (which a save
// states again, default or not); and the view and property flags the model
// does not hold.
struct SheetObjectRecords {
  std::optional<std::string> legacy_drawing_id;
  std::optional<std::string> legacy_drawing_hf_id;
  std::vector<ooxml::OleObjectEntry> ole_objects;
  std::vector<ooxml::ActiveXEntry> activex;
  bool margins = false;
  // Linked OLE objects, whose source the open does not read: none is kept.
  std::size_t linked_objects_not_read = 0;
  // What the read passed over in the sheet (rows and cells off the sheet,
  // ...), for every save to name.
  ooxml::SkipTally skips;
  // The settings of the first view, the properties and the page setup that
  // the model does not hold, stated as an XML sheet states them where they
  // differ from their defaults (see kept_settings.h).
  ooxml::KeptSheet settings;
};

struct WorksheetInputs {
  const ooxml::SharedStringTable* shared_strings = nullptr;
  std::span<const core::FontStyle> fonts;  // of rich strings' runs
  const formula::FormulaRenderContext* formula_context = nullptr;
  std::size_t position = 0;  // of the sheet among the workbook's sheet entries
  const HyperlinkTargets* hyperlink_targets = nullptr;
  std::string_view part;  // the part's name, for messages
  SheetObjectRecords* objects = nullptr;  // filled when given
};

// Reads the part. The part ending (or breaking) before the end of its sheet
// data fails the read; after it, the trailing records read so far count,
// with a warning naming the part when it ends before its end record or
// breaks inside a record.
// Calls builder.finish() on success.
//
// Large sheet data is read in blocks of records side by side on the worker
// pool, with the result, the warnings and the failures of reading it record
// by record.
XlsbResult<void> read_xlsb_worksheet(RecordReader& part, bridge::SheetBuilder& builder, const WorksheetInputs& in);

namespace detail {
// Applies one print-settings record of a worksheet or chartsheet part
// (margins, print options, page setup, a chartsheet's page setup, header
// and footer) to `setup`; false for a record of another type or one too
// short to read.
bool read_page_setup_record(std::uint16_t type, ByteView p, core::PageSetup& setup);
}  // namespace detail

// How the sheet data is read in blocks: once at least `min_bytes` of it
// are there, in blocks of about `block_bytes` (0: record by record), when
// the pool has more than one worker or `min_bytes` is 0. Process-wide;
// tests set small sizes, to read small sheets in many blocks.
struct SheetBlocks {
  std::size_t min_bytes = 1u << 20;
  std::size_t block_bytes = 256u << 10;
};
void set_sheet_blocks(const SheetBlocks& blocks);
SheetBlocks sheet_blocks();

inline constexpr std::string_view kWorksheetLogTarget = "tabvell_xlsb::reader::worksheet";

}  // namespace tabvell::xlsb
