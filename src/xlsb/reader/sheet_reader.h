// The worksheet part reader's record loop and the state it keeps while it
// reads one part (internal to worksheet_part.cpp, sheet_records.cpp and
// sheet_blocks.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/auto_filter.h"
#include "core/conditional_format.h"
#include "core/page_setup.h"
#include "core/shared_text.h"
#include "core/sheet_view.h"
#include "ooxml/skip_tally.h"
#include "xlsb/reader/filter_records.h"
#include "xlsb/reader/worksheet_part.h"

namespace tabvell::xlsb::detail {

// A range list (UncheckedSqRfX): a count, then 16-byte entries of first
// row, last row, first column, last column; the entries that fit.
std::vector<core::CellRange> read_sqrfx(ByteView p, std::size_t& at);
// A 16-byte rectangle (RfX) at `at`.
core::CellRange read_rfx(const std::uint8_t* at);
// A shared or an array formula's record, or a data table's (BrtShrFmla,
// BrtArrFmla, BrtTable), which gives its formula to the cell read just
// before.
inline bool is_group_record(std::uint16_t type) { return type == 427 || type == 426 || type == 428; }

// A block of the sheet data read on a worker, and what reading it gave
// (sheet_blocks.cpp).
struct SheetBlock;

class SheetReader {
 public:
  SheetReader(RecordReader& part, bridge::SheetBuilder& builder, const WorksheetInputs& in);
  XlsbResult<void> run();
  const ooxml::SkipTally& skips() const { return skips_; }

 private:
  enum class Phase : std::uint8_t { kHeader, kData, kTrailer };

  // A cell whose formula names itself: the anchor of a shared or array
  // formula whose record comes next.
  struct PendingAnchor {
    std::uint32_t row = 0;
    std::uint16_t col = 0;
    std::uint32_t style = 0;
    core::CellValue value;
  };
  struct FormulaBytes {
    ByteView tokens;
    ByteView trailing;
  };

  // --- header and sheet data (worksheet_part.cpp) ----------------------------
  void header_record(std::uint16_t type, ByteView p);
  // Tells the sheet the view's selections read so far.
  void flush_selections();
  void data_record(std::uint16_t type, ByteView p);
  void view_settings(ByteView p);
  void property_settings(ByteView p);
  void row_header(ByteView p);
  void column_info(ByteView p);
  void cell(std::uint16_t type, ByteView p);
  void formula_cell(std::uint32_t col, std::uint32_t style, core::CellValue&& value, ByteView p, std::size_t at);
  void shared_formula(ByteView p);
  void array_formula(ByteView p);
  void data_table(ByteView p);
  void flush_anchor();
  std::uint32_t style_of(std::uint32_t xf, std::uint16_t col);
  std::string render(ByteView tokens, ByteView trailing, std::uint32_t row, std::uint16_t col);
  static std::optional<FormulaBytes> formula_bytes(ByteView p, std::size_t at);
  // The first cell of the shared or array formula a cell's formula only
  // refers to, or none for a formula of its own.
  static std::optional<std::pair<std::uint32_t, std::uint16_t>> group_cell(const FormulaBytes& f);

  // Where the cells go: to the builder, or to the block being read.
  void put_cell(std::uint32_t row, std::uint16_t col, std::uint32_t style, core::CellValue&& value);
  void put_plain_cell(std::uint32_t row, std::uint16_t col, std::uint32_t style, std::optional<core::CellValue> value);
  void put_formula_cell(std::uint32_t row, std::uint16_t col, std::uint32_t style, core::CellValue&& value,
                        std::string text);
  void put_row_settings(std::uint32_t row, const bridge::RowSettings& settings);
  // How much of the part is read, up to the end of the record being read.
  std::uint64_t bytes_read() const { return replayed_at_ ? *replayed_at_ : read_shift_ + part_.bytes_read(); }

  // --- the sheet data in blocks side by side (sheet_blocks.cpp) ----------------
  // Reads the sheet data from here on in blocks on the worker pool when it
  // is large, taking the blocks in in order; what is not taken in is handed
  // back to the part, to be read here as ever.
  void read_data_in_blocks();
  // Reads a block as this reader would (on a worker, into the block);
  // false when the block holds what only the sheet's own reading can read.
  bool read_block(SheetBlock& b) const;
  // Stores what a block's reading gave as this reader would have stored it.
  void take_block(SheetBlock& b);
  // A record of a block: one whose reading depends on what the records
  // before it gave is kept whole, to be read when the block is taken in.
  void block_record(std::uint16_t type, ByteView p);
  bool reads_in_order(std::uint16_t type, ByteView p) const;

  // --- after the sheet data (sheet_records.cpp) -------------------------------
  void trailer_record(std::uint16_t type, ByteView p);
  void finish_trailer();
  void page_setup_record(std::uint16_t type, ByteView p);
  void hyperlink(ByteView p);
  void cf_rule(ByteView p);
  void cf_block_end(std::uint16_t type);
  void data_validation(ByteView p);
  void sheet_protection(ByteView p);
  void range_protection(ByteView p);
  void sheet_object(std::uint16_t type, ByteView p);
  std::optional<std::string> rule_formula(ByteView p, std::size_t& at, const core::CellRange* base, bool validation);
  void warn(const std::string& message) const;
  // Whether `cost` more bytes fit the part's budget: what a short record can
  // ask for many times over (copies of a long range list or of a rich
  // text's runs, settings over many columns) stays within a multiple of the
  // bytes read. Past it, the work is skipped with one warning naming `what`.
  bool affordable(std::uint64_t cost, const char* what);
  // `bytes` of the part made cells or rows: they count as work, not as a
  // decompression bomb (see opc::ReadLimits).
  void made(std::uint64_t bytes);

  RecordReader& part_;
  bridge::SheetBuilder& build_;
  const WorksheetInputs& in_;
  formula::FormulaRenderContext context_;  // the workbook's, with this sheet's base cell
  core::TextInterner texts_;

  Phase phase_ = Phase::kHeader;
  std::uint32_t row_ = 0;
  // The sheet's default row height in twips: a row stating it says nothing.
  std::uint16_t default_row_twips_ = 300;
  std::optional<PendingAnchor> anchor_;
  // The view's selections, told to the sheet at the view's end; `default_`:
  // the only one selects the first cell alone, as every sheet does unsaid.
  std::vector<core::Selection> selections_;
  bool selection_default_ = false;
  bool panes_ = false;  // the view has panes (split or frozen)
  bool view_read_ = false;                  // the first view's settings were taken
  std::unordered_map<std::uint64_t, std::uint32_t> shared_;  // anchor position -> group
  std::unordered_map<std::uint64_t, bool> arrays_;           // anchors of array formulas
  std::unordered_map<std::uint64_t, bool> data_tables_;      // first result cells of data tables
  std::uint32_t next_group_ = 0;
  std::uint64_t work_ = 0;
  bool over_budget_ = false;
  // What the read passed over for good (a block's own, added to the sheet's
  // reader's when the block is taken in).
  ooxml::SkipTally skips_;
  std::uint64_t made_ = 0;  // bytes that made cells or rows, not yet told to the part

  // In a block: the block, and the part's offset of its bytes. While a
  // block's kept record is read again: its end's offset in the part.
  SheetBlock* block_ = nullptr;
  std::uint64_t read_shift_ = 0;
  std::optional<std::uint64_t> replayed_at_;
  // In a block: a kept record came last, which may leave a formula's
  // anchor waiting for its group record.
  bool anchor_may_wait_ = false;
  // Rows past this one hold no formula (on a sheet without formulas before
  // the blocks), so storing a block's row needs no formula look-up.
  std::int64_t last_formula_row_ = -1;
  bool sheet_had_formulas_ = false;

  // Page breaks, collected until the trailer ends.
  std::vector<core::PageBreak> row_breaks_, col_breaks_;
  bool in_row_breaks_ = false, in_col_breaks_ = false;

  // The sheet's autofilter, kept here while its columns are read and
  // stored when the trailer ends; the column being read and its lists.
  FilterRecordsReader filter_;

  // Conditional formats: the ranges of the open block, a rule waiting for its
  // colour scale, data bar or icon set, and that sub-block.
  struct PendingRule {
    std::vector<core::CellRange> ranges;
    std::optional<std::uint32_t> dxf_id;
    std::uint32_t priority = 0;
    bool stop_if_true = false;
  };
  struct Threshold {
    std::uint32_t type = 0;
    double value = 0;
    std::optional<std::string> formula;
  };
  enum class Block : std::uint8_t { kNone, kColorScale, kDataBar, kIconSet };
  std::vector<core::CellRange> cf_ranges_;
  std::optional<PendingRule> cf_pending_;
  Block cf_block_ = Block::kNone;
  std::vector<Threshold> cf_thresholds_;
  std::vector<core::Color> cf_colors_;
  std::optional<core::Color> cf_bar_color_;
  bool cf_show_value_ = true;
  std::uint8_t cf_bar_min_length_ = 10, cf_bar_max_length_ = 90;
  bool cf_reverse_ = false;
  core::IconSetType cf_icons_ = core::IconSetType::Arrows3;
};

}  // namespace tabvell::xlsb::detail
