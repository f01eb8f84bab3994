// The loader's per-sheet steps: a worksheet with the parts related to it,
// and a chartsheet. Internal to the loader (loader.cpp drives them).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/workbook_builder.h"
#include "core/drawing/drawing.h"
#include "core/workbook.h"
#include "opc/package.h"
#include "vml/vml_shapes.h"
#include "xlsx/xlsx_error.h"
#include "xlsx/reader/shared_strings_part.h"
#include "xlsx/reader/cell_metadata.h"
#include "ooxml/reader/kept_parts.h"
#include "xlsx/reader/workbook_part.h"
#include "xlsx/reader/worksheet_reader.h"
#include "xlsx/styles/styles_reader.h"

namespace tabvell::xlsx::detail {

using ooxml::KeptPartCollector;
using ooxml::KeptSheet;

// The loader's records of what it passes over go to this target.
inline constexpr std::string_view kLogTarget = "tabvell_xlsx::reader";
void warn(const std::string& message);
// A part related to a sheet (its notes, VML drawing, tables, control
// properties) that cannot be read is passed over with one warning naming
// it, and the sheet loads without what it held; named in `lost` (when
// given) for every save to say so again.
void skip_unreadable(std::string_view what, std::string_view path, std::string_view sheet_name,
                     const XlsxError& error, std::vector<std::string>* lost = nullptr);
// `text` said of the sheet named, in the words of a save's warning.
std::string of_sheet(std::string_view sheet_name, std::string_view text);
std::string concat(std::initializer_list<std::string_view> pieces);
// The last segment of a relationship's Type URI ("printerSettings").
std::string_view type_label(const opc::Relationship& rel);

// What every sheet of one load shares.
struct SheetLoadContext {
  opc::OpcPackage& package;
  bridge::WorkbookBuilder& builder;
  const SharedStringTable& shared_strings;
  const Stylesheet& styles;
  const CellMetadata* cell_metadata = nullptr;
  bool strict = false;
  // Collects what the model does not hold for the next save (none: nothing
  // is kept).
  KeptPartCollector* kept = nullptr;
  // What the open passes over for good, each as the warning every save
  // gives (sheet by sheet, in sheet order).
  std::vector<std::string> lost{};
};

// A worksheet is loaded in three steps, so that the parts of several
// worksheets are read at once: prepare (in sheet order) adds the worksheet
// named by the entry and opens its part; read fills it from the part (on any
// thread, alongside the reads of other worksheets); finish (in sheet order)
// adds the notes read beside the worksheet part, reads its tables, and the
// other related parts go through one dispatch.
struct PreparedWorksheet {
  std::size_t index = 0;  // in the workbook's worksheets
  std::string path;       // of the worksheet part
  opc::SharedRelationships relationships;
  std::optional<opc::PartStream> part;
  KeptSheet kept;  // what the part holds beyond the model
  // The sheet's VML drawing and comments part as opened when prepared, then
  // what they hold (both parts read beside the worksheet part).
  std::optional<opc::PartStream> vml_part;
  std::optional<opc::PartStream> comments_part;
  // The relationship of the VML drawing read, its text and its shapes. A
  // sheet with two VML drawings (one of its header and footer pictures) has
  // its own read once the sheet tells which is which.
  std::string vml_id;
  std::string vml_text;
  std::vector<vml::VmlShape> vml_shapes;
  std::vector<core::CommentEntry> comments;
  // What of the sheet's parts the open passes over for good, as
  // SheetLoadContext::lost (gathered here while sheets are read side by side).
  std::vector<std::string> lost;
};
XlsxResult<PreparedWorksheet> prepare_worksheet(SheetLoadContext& context, const SheetEntry& entry,
                                                const std::string& path);
// Reads the part into the worksheet; touches nothing of the context but the
// worksheet it prepared (and the package's archive, which serialises reads).
XlsxResult<std::vector<ControlEntry>> read_worksheet(const SheetLoadContext& context, PreparedWorksheet& sheet);
XlsxResult<void> finish_worksheet(SheetLoadContext& context, PreparedWorksheet& sheet,
                                  const std::vector<ControlEntry>& controls);

// Adds the chartsheet named by the entry, with its place in the sheet order.
XlsxResult<void> load_chartsheet(SheetLoadContext& context, const SheetEntry& entry, const std::string& path);

}  // namespace tabvell::xlsx::detail
