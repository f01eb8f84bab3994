// The state of the worksheet record loop and its handlers, shared by the
// files that read each family of sheet records (cells and formulas; rows,
// columns, views and page setup; rules, filters and protection; merges and
// links; drawing objects). Internal to the XLS reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bridge/sheet_builder.h"
#include "core/cell_value.h"
#include "xls/biff/formula_decode.h"
#include "xls/biff/obj.h"
#include "xls/client_anchor.h"
#include "xls/reader/cell_runs.h"
#include "xls/reader/chart_substream.h"
#include "xls/reader/object_records.h"
#include "xls/reader/shape_tree.h"
#include "xls/reader/sheet_reader.h"

namespace tabvell::xls {
struct DrawingInputs;
}

namespace tabvell::xls::detail {

// The key of a shared, array or table formula: its first row and column.
using MasterKey = std::pair<std::uint16_t, std::uint16_t>;

// A formula cell whose record is read but which waits for a record after
// it: its text result (STRING), or the SHRFMLA, ARRAY or TABLE record of
// its group. It is stored when what it waits for arrives, or with what is
// known when a later cell comes first.
struct HeldFormula {
  std::uint32_t row = 0;
  std::uint16_t col = 0;
  std::uint32_t style = 0;
  core::CellValue value;
  std::optional<std::string> text;  // as the builder stores it
  bool awaiting_string = false;
  std::optional<MasterKey> master;  // a shared or array formula's first cell
  std::optional<MasterKey> table;   // a data table's first cell
};

// A cell that was stored before the record it waited for came.
struct LateCell {
  std::uint32_t row = 0;
  std::uint16_t col = 0;
  MasterKey master;
};

struct HyperlinkRead {
  std::string target;
  std::optional<std::string> display;
  std::optional<std::string> location;
  std::optional<core::CellRange> range;  // when it covers more than one cell
};

class SheetReader {
 public:
  SheetReader(const SheetContext& context, std::optional<core::CellRange> filter_range, core::Worksheet& worksheet);

  // Handles one record of the sheet substream.
  Result<void, XlsError> record(std::uint16_t type, ByteView body, std::span<const std::uint32_t> continues);
  // After the last record.
  Result<void, XlsError> finish();

  // An embedded chart's substream, which follows its OBJ record: its BOF,
  // each record at its own level, its EOF. A chart's own drawing may hold
  // charts in turn: their substreams nest inside it.
  void begin_chart();
  void chart_record(std::uint16_t type, ByteView body, std::span<const std::uint32_t> continues);
  void end_chart();
  // Ends the charts whose EOF is missing, keeping what their records said.
  void end_open_charts();

  // Stores the rows of a run of plain cell records, decoded ahead, as the
  // records themselves would have been stored at this point of the loop.
  void store_cell_run(const CellRun& run);

  // How many bytes of the substream were read (bounds the texts made for
  // shared formulas).
  void set_source_bytes(std::uint64_t bytes) { source_bytes_ = bytes; }

 private:
  // --- cells and formulas (sheet_cells.cpp) ---
  std::uint32_t style_of(std::uint16_t xf) {
    return xf == 0 || xf >= build_.style_count() ? 0 : build_.style(xf);
  }
  // A cell record past the model's last column (damage: BIFF8 has 256
  // columns) is skipped and counted, as other readers skip such cells,
  // and not the end of the whole workbook.
  bool outside(std::uint32_t row, std::uint32_t col) {
    if (col <= core::kMaxColumn) [[likely]] return false;
    count_outside(row, col);
    return true;
  }
  void count_outside(std::uint32_t row, std::uint32_t col);
  Result<void, XlsError> number_cell(ByteView body);
  Result<void, XlsError> rk_cell(ByteView body);
  Result<void, XlsError> mulrk_cells(ByteView body);
  Result<void, XlsError> blank_cell(ByteView body);
  Result<void, XlsError> mulblank_cells(ByteView body);
  Result<void, XlsError> label_cell(ByteView body);
  Result<void, XlsError> labelsst_cell(ByteView body);
  Result<void, XlsError> boolerr_cell(ByteView body);
  Result<void, XlsError> formula_cell(ByteView body);
  Result<void, XlsError> string_record(ByteView body, std::span<const std::uint32_t> continues);
  Result<void, XlsError> shared_formula(ByteView body);
  Result<void, XlsError> array_formula(ByteView body);
  void table_formula(ByteView body);
  // Stores the formula cell that waits for a later record, if one does:
  // called before every cell record, so the test is inline.
  void release_held() {
    if (held_) [[unlikely]] store_held();
  }
  void store_held();
  std::string table_text(const std::pair<std::string, std::string>& inputs);
  std::string render(ByteView rgce, ByteView extra, std::optional<std::pair<std::uint32_t, std::uint16_t>> base);
  void warn_unreadable_formula(std::uint32_t row, std::uint16_t col);
  void store_late_formula(std::uint32_t row, std::uint16_t col, std::string text);

  // --- rows, columns, views, page setup (sheet_layout.cpp) ---
  void row_record(ByteView body);
  void row_settings(std::uint16_t row, bridge::RowSettings settings);
  // The row was stated by a ROW record. (Inline: every ROW record of a
  // sheet passes here.)
  void mark_stated(std::uint16_t row) {
    if (stated_rows_.empty()) stated_rows_.resize(std::size_t{0xFFFF} + 1);
    stated_rows_[row] = true;
  }
  // The row's ROW record stated a fitted height at the sheet's default
  // (`twips`, in twentieths of a point) and maybe more.
  void note_default_height(std::uint16_t row, std::uint16_t twips) {
    mark_stated(row);
    default_height_rows_.emplace_back(row, twips);
  }
  // The rows whose ROW record stated no more than a fitted height at the
  // sheet's default keep it only when they have no cells.
  void finish_rows();
  void colinfo_record(ByteView body);
  void default_row_height(ByteView body);
  void default_column_width(ByteView body);
  void standard_width(ByteView body);
  void window2(ByteView body);
  void pane(ByteView body);
  void selection(ByteView body);
  void zoom(ByteView body);
  void sheet_ext(ByteView body);
  // SETUP, margins, header and footer, centring, printed grid and headings.
  void page_setup_record(std::uint16_t type, ByteView body);
  void sheet_options(ByteView body);
  void page_breaks(ByteView body, bool rows);

  // --- rules, filters and protection (sheet_rules.cpp) ---
  void protect(ByteView body);
  void password(ByteView body);
  void condfmt(ByteView body);
  void cf(ByteView body);
  void condfmt12(ByteView body);
  void cf12(ByteView body);
  void cfex(ByteView body);
  // After the last record: the rules, with what CFEX records added to them.
  void finish_conditional_formats();
  // A threshold of a CF12 record at the cursor; `ok` false when it does
  // not fit.
  core::CfValueObject cf_threshold(ByteCursor& c, bool& ok);
  // The first cell of the latest ranges: what rule formulas are relative to.
  std::optional<std::pair<std::uint32_t, std::uint16_t>> cf_base() const;
  void dv(ByteView body);
  void autofilter(ByteView body);
  void feat(ByteView body);
  void feat_header(ByteView body);
  void finish_protection();
  void finish_autofilter();

  // --- drawing objects (sheet_drawings.cpp) ---
  void assemble_drawings();
  // The objects a chart holds (`inner`), drawn over the chart's box on the
  // sheet: the drawing has no place for objects inside a chart.
  void assemble_chart_objects(SheetObjects& inner, const EmuBox& chart_box);
  // The drawing of a top-level shape with its OBJ record (or the object
  // kept as read, or counted as left out); the columns of an autofilter's
  // arrows go to `button_columns`.
  void add_shape_drawing(const EscherShape& shape, const DrawingInputs& in, std::set<std::uint16_t>& button_columns);
  // The objects of the OBJ records of the form before BIFF8 (by their
  // index), each at its own anchor; one warning names those left out.
  void add_legacy_objects(const std::vector<std::optional<LegacyObjRecord>>& legacy, const DrawingInputs& in);
  // Charts and controls of the OBJ records no shape claims: a chart where
  // `unplaced_chart_anchor` puts it, a control at the zero anchor.
  void add_unclaimed_objects(const DrawingInputs& in, const std::vector<bool>& obj_used);
  // The place of the chart of the OBJ record `obj_index` where no shape
  // places it: the box of the chart whose drawing holds it, else the box
  // its own CHART record gives it; A1 alone when neither says.
  core::DrawingAnchor unplaced_chart_anchor(std::size_t obj_index, const core::SheetMetrics& metrics) const;
  // NOTE records no note object took.
  void attach_untaken_notes(const NoteTable& notes);
  // The autofilter's columns without a drop-down arrow hide their button,
  // when the file drew the arrows (`columns`: those that have one).
  void hide_filter_buttons(const std::set<std::uint16_t>& columns);
  // One warning naming the kinds of the sheet's objects that no drawing
  // stands for, with their counts, and why; kept for every save to repeat.
  void warn_objects_left_out(const std::map<std::string, std::size_t>& by_kind, std::string_view why);
  // Keeps the object of the shape and the OBJ record of that index as read,
  // standing after `position` drawings of the sheet; false when the read
  // keeps nothing beyond the model or the shape cannot be cut out.
  // `container`: the shape's container as kept, where it is not as read.
  bool keep_object(XlsKeptObject::Kind kind, const EscherShape& shape, std::size_t obj_index, const ObjRecord& obj,
                   std::size_t position, std::optional<Bytes> container = std::nullopt);
  // Keeps the ActiveX controls met in the top-level group `group` as read,
  // each out of its group at its box on the sheet; counts those it cannot.
  void keep_grouped_controls(const EscherShape& group, const DrawingInputs& in);

  // --- merges and links (sheet_links.cpp) ---
  Result<void, XlsError> mergecells(ByteView body);
  void hlink(ByteView body);
  void hlink_tooltip(ByteView body);
  void finish_hyperlinks();

  std::string formula_text(ByteView rgce) {
    return rgce.empty() ? std::string() : biff8_formula_to_text(rgce, {}, ctx_.render);
  }

  const SheetContext& ctx_;
  std::optional<core::CellRange> filter_range_;
  // The sheet says it is filtered (AUTOFILTERINFO): its "_FilterDatabase"
  // name is then the autofilter's, not the range of an advanced filter.
  bool filter_info_ = false;
  core::Worksheet& ws_;
  bridge::SheetBuilder build_;
  std::uint64_t source_bytes_ = 0;

  // Formulas.
  std::optional<HeldFormula> held_;
  std::optional<LateCell> late_;
  std::vector<LateCell> late_tables_;
  std::set<MasterKey> shared_masters_;
  std::set<MasterKey> array_masters_;
  std::map<MasterKey, std::pair<std::string, std::string>> tables_;
  bool warned_unreadable_ = false;
  std::size_t cells_outside_ = 0;
  std::pair<std::uint32_t, std::uint32_t> first_outside_;

  // Views.
  bool frozen_ = false;
  bool frozen_split_ = false;  // frozen after a split
  bool panes_ = false;  // a PANE record gave the window frozen or split panes
  bool standard_width_ = false;  // STANDARDWIDTH seen: it, not DEFCOLWIDTH, gives the default width
  // Rows (and the height in twentieths of a point) whose ROW record stated
  // a fitted height at the sheet's default.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> default_height_rows_;
  // The rows a ROW record was read for (sized on the first).
  std::vector<bool> stated_rows_;

  // Rules, filters, protection.
  std::vector<core::CellRange> cf_ranges_;
  // The rules as read, kept until the substream ends: a CFEX record
  // (which may come after them) adds a rule's priority, its stop flag and
  // the parts of its format the CF record does not hold. `block` and
  // `index` place a CF rule in its CONDFMT (by the block's id); a CF12
  // rule has no place.
  struct PendingRule {
    core::ConditionalFormatRule rule;
    std::vector<std::string> formulas;
    Biff8Dxf dxf;
    std::optional<std::pair<std::uint16_t, std::uint16_t>> place;
  };
  std::vector<PendingRule> pending_rules_;
  std::uint16_t cf_block_ = 0;
  std::uint16_t cf_next_index_ = 0;
  std::vector<core::FilterColumn> filter_columns_;
  bool protected_ = false;
  std::optional<std::uint16_t> password_hash_;
  // What users of the protected sheet may still do, as FEATHEADER states it.
  std::optional<std::uint32_t> allowed_;

  // Drawing objects.
  SheetObjects objects_;
  // The embedded charts whose substreams are being read, the innermost
  // last: each with its OBJ record among the objects around it, and the
  // objects of its own drawing.
  struct OpenChart {
    ChartSubstreamReader reader;
    std::optional<std::size_t> owner;
    SheetObjects objects;
    // The box the chart's CHART record gives it, from the sheet's corner.
    std::optional<core::AbsoluteAnchor> frame;
  };
  std::vector<OpenChart> charts_open_;
  // While the objects of a chart's own drawing are assembled: that chart's
  // box, which an object of it read without a place takes.
  const EmuBox* container_box_ = nullptr;
  // The objects the records read now belong to: the innermost open chart's,
  // or the sheet's.
  SheetObjects& objects_now() { return charts_open_.empty() ? objects_ : charts_open_.back().objects; }

  // Links.
  std::map<std::pair<std::uint32_t, std::uint16_t>, HyperlinkRead> hyperlinks_;
  std::map<std::pair<std::uint16_t, std::uint16_t>, std::string> tooltips_;
};

}  // namespace tabvell::xls::detail
