// The record loop of one worksheet substream: from its BOF to the EOF that
// closes it, every record of the sheet handed to its handler (an embedded
// chart's substream to the chart reader), the cells and formulas stored
// through the sheet builder, and the sheet's pictures, shapes, notes,
// controls and embedded charts assembled at the end.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"
#include "bridge/data_table_budget.h"
#include "core/address.h"
#include "core/shared_text.h"
#include "core/style.h"
#include "core/worksheet.h"
#include "formula/syntax/render.h"
#include "xls/biff/biff_bytes.h"
#include "xls/kept_from_file.h"
#include "xls/reader/drawing_group.h"
#include "xls/reader/file_storages.h"
#include "xls/reader/globals.h"
#include "xls/xls_error.h"

namespace tabvell::xls {

inline constexpr std::string_view kReaderLogTarget = "tabvell_xls::reader";

// What a read meets that the model does not hold, logged once per kind for
// the whole workbook (its sheets are read side by side).
class UnreadKinds {
 public:
  enum Kind : std::uint8_t {
    kDrawingObjects,
    kCharts,
    kOleObjects,
    kShapeGeometries,
    kChartTypes,
    kChartExtraTrendlines,
    kChartErrorBarDirections,
    kChartCustomErrorBars,
    kChartBubbleSizes,
    kChartAxisScaling,
    kActiveXControls,
    kLinkedPictures,
    kDocumentsWithoutStorage,
    kCount
  };
  // Logs the message (a warning under the reader's target) the first time
  // the kind is met.
  void note(Kind kind, const std::string& message);
  // What was left out or simplified inside the objects read (charts'
  // details, what pictures stood for), as logged, in the order of the
  // kinds; the objects left out whole are named by their sheets' warnings.
  // Once the sheets are read.
  std::vector<std::string> simplified() const;

 private:
  std::array<std::atomic<bool>, kCount> logged_{};
  // Each written by the one thread that first met its kind.
  std::array<std::string, kCount> messages_;
};

// What every sheet of one workbook reads against, made once.
struct SheetContext {
  const WorkbookGlobals& globals;
  std::span<const core::Style> styles;       // one per XF record
  std::span<const core::SharedText> texts;   // one per shared string
  const formula::FormulaRenderContext& render;
  std::span<const StoredPicture> pictures;   // the drawing group's blip store
  UnreadKinds& unread;
  // Where the sheet's options word (WSBOOL) goes as read, for a save that
  // keeps the flags the model does not hold.
  std::optional<std::uint16_t>* sheet_options = nullptr;
  bridge::DataTableBudget* data_tables = nullptr;  // the workbook's
  // Where what the sheet's window and links say beyond the model goes.
  XlsSheetKept* kept = nullptr;
  // The storages of the embedded documents of the file; null: none.
  const EmbeddedStorages* embedded = nullptr;
};

// How the cells of a large sheet are split to be read side by side: a sheet
// substream of at least `min_bytes` is cut into parts of `part_bytes` or
// more, at most `max_parts` of them (0: one per worker thread). Tests set
// small sizes, to read small sheets in many parts.
struct SheetSplit {
  std::size_t min_bytes = 1u << 20;
  std::size_t part_bytes = 128u << 10;
  std::size_t max_parts = 0;
};
void set_sheet_split(const SheetSplit& split);
SheetSplit sheet_split();

// Reads the substream whose BOF is at `offset` of the stream into the
// worksheet. `filter_range` is the range of the sheet's "_FilterDatabase"
// name. Fails on a cell record it cannot read, a cell the model refuses,
// and a record that runs past the end of the stream.
Result<void, XlsError> read_sheet_substream(ByteView stream, std::size_t offset, const SheetContext& context,
                                            std::optional<core::CellRange> filter_range, core::Worksheet& worksheet);

}  // namespace tabvell::xls
