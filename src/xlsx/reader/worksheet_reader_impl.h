// The state of one worksheet read and its handlers, shared by the reader's
// source files (one per group of elements). Not a public interface: callers
// use worksheet_reader.h.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/log.h"
#include "base/xml/stream_reader.h"
#include "bridge/sheet_builder.h"
#include "core/auto_filter.h"
#include "core/conditional_format.h"
#include "core/data_validation.h"
#include "core/feature_enums.h"
#include "core/page_setup.h"
#include "core/shared_text.h"
#include "core/sheet_protection.h"
#include "ooxml/attribute_values.h"
#include "ooxml/kept_markup.h"
#include "ooxml/skip_tally.h"
#include "xlsx/reader/filter_columns.h"
#include "xlsx/reader/worksheet_reader.h"

namespace tabvell::xlsx::sheet {

// The attribute rules and the markup kept as read are those of every part
// of the package.
using ooxml::decode_xstring_escapes;
using ooxml::element_depth;
using ooxml::for_each_attribute;
using ooxml::KeptAttribute;
using ooxml::KeptActiveXControl;
using ooxml::KeptElement;
using ooxml::kept_attributes;
using ooxml::MarkupCapture;
using ooxml::parse_double_attr;
using ooxml::parse_hex_u16_attr;
using ooxml::parse_i16_attr;
using ooxml::parse_u32_attr;
using ooxml::parse_u64_attr;
using ooxml::parse_u8_attr;
using ooxml::parse_xsd_bool;
using ooxml::part_reader_options;
using ooxml::SheetSlot;
using ooxml::ValueMetadataCell;
using ooxml::xsd_bool_or;

inline constexpr std::string_view kLogTarget = "tabvell_xlsx::reader";

inline void warn(std::string_view message) { log(LogLevel::kWarn, kLogTarget, message); }
inline bool warnings_on() { return log_enabled(LogLevel::kWarn); }

// The "t" of a cell, as far as reading its value goes.
enum class CellType : std::uint8_t { kNumber, kShared, kBoolean, kError, kStr, kInline, kDate, kOther };

using bridge::FormulaKind;

struct FormulaAttributes : bridge::FormulaShape {
  // One attribute of the "f" element (unescaped); others are passed over.
  void take(std::string_view name, std::string_view value);

  // A data table's inputs as written: r1 is its row input when it has two
  // (dt2D) or when its one input is a row input (dtr), else its column
  // input; the shape holds them as the row input and the column input.
  std::optional<std::string> input1, input2;
  bool two_inputs = false, row_input = false;
};

// A piece of element text that may arrive in several events (split by a
// comment, a CDATA section or a processing instruction): the events of one
// element are joined, a later element of the same kind replaces it.
struct TextSlot {
  std::string text;
  bool present = false;
  bool fresh = true;  // the next piece starts a new text

  void open() { fresh = true; }
  void add(std::string_view piece) {
    if (fresh) {
      text.assign(piece);
      fresh = false;
    } else {
      text.append(piece);
    }
    present = true;
  }
  void reset() {
    present = false;
    fresh = true;
    text.clear();
  }
};

// The attributes of a "row" tag.
struct RowAttributes {
  std::optional<std::uint32_t> r, style;  // r: a row number of the sheet, 1 to 1,048,576
  std::optional<std::string> bad_r;       // an "r" naming no such row, as written
  std::optional<double> height;
  std::optional<std::uint8_t> outline;
  bool hidden = false, collapsed = false, custom_format = false, custom_height = false;

  // One attribute (unescaped); others are passed over.
  void take(std::string_view name, std::string_view value);
};

// The cell between its start tag and its end tag.
struct PendingCell {
  bool has_reference = false;   // an "r" attribute was given
  std::string reference;        // its text as written
  bool placed = false;          // the position below is inside the sheet
  std::uint32_t row = 0;
  std::uint16_t col = 0;
  CellType type = CellType::kNumber;
  std::optional<std::uint32_t> style;
  std::optional<std::uint32_t> cell_metadata;
  std::optional<std::uint32_t> value_metadata;
  TextSlot value;
  bool value_is_inline_text = false;  // the value came from an inline string
  TextSlot formula;
  bool has_formula_element = false;
  FormulaAttributes formula_attributes;
  std::vector<core::RichTextRun> runs;
  std::string run_text;
  std::optional<core::RunFont> run_font;
};

struct ConditionalFormatState {
  bool in_block = false;
  std::optional<std::string> block_ranges;
  bool in_rule = false;
  std::optional<core::ConditionalFormatRule> rule;
  bool in_formula = false;
  std::vector<std::string> formulas;
  bool formula_fresh = true;
  bool in_color_scale = false, in_data_bar = false, in_icon_set = false;
  std::vector<core::CfValueObject> value_objects;
  std::vector<bool> value_gte;  // per value object
  std::vector<core::Color> scale_colors;
  std::optional<core::Color> bar_color;
  bool bar_shows_value = true;
  std::optional<std::uint8_t> bar_min_length, bar_max_length;
  std::optional<core::IconSetType> icon_set;
  bool icons_show_value = true;
  bool icons_reversed = false;
  // The id that links the rule being read to its refinement in an extension.
  std::optional<std::string> extension_id;
};

struct DataValidationState {
  bool in_validation = false;
  std::optional<core::DataValidation> validation;
  bool in_formula1 = false, in_formula2 = false;
  TextSlot formula1, formula2;
  std::optional<std::string> type_text;
  std::optional<std::string> operator_text;
};

struct ControlState {
  bool in_controls = false;
  std::optional<ControlEntry> open;
  bool in_anchor = false;
  bool move_with_cells = false, size_with_cells = false;
  bool marker_is_to = false;
  core::RawMarker from, to;
  int marker_child = 0;  // 0 col, 1 colOff, 2 row, 3 rowOff
  bool collecting = false;
  std::string marker_text;
  std::vector<ControlEntry> entries;
};

// The 2010 conditional formats and data validations of an extension list,
// read only when read whole.
struct ExtensionState {
  enum class Text : std::uint8_t { kNone, kLinkId, kFormula, kSqref };
  Text text_target = Text::kNone;
  std::string text;
  bool text_failed = false;
  bool in_cf_block = false;
  struct PendingRule {
    core::ConditionalFormatRule rule;
    bool linked = false;  // refines a rule read before
    bool whole = true;    // everything of it was read
    bool has_dxf = false;
    std::optional<core::Style> format;
    std::string kind_element;  // colorScale, dataBar, iconSet, or none
    std::vector<core::CfValueObject> value_objects;
    std::vector<bool> value_gte;  // per value object
    std::vector<core::Color> colors;
    std::vector<std::string> formulas;
    bool show_value = true, reverse = false;
    std::optional<core::IconSetType> icon_set;
  };
  std::optional<PendingRule> rule;
  std::vector<PendingRule> cf_rules;
  std::optional<std::string> sqref;
  bool in_cfvo = false;
  std::string dxf_markup;
  int dxf_depth = 0;
  std::optional<core::DataValidation> validation;
  bool validation_whole = true;
  TextSlot formula1, formula2;
  int in_formula = 0;  // 1 or 2 inside formula1 or formula2
};

struct SheetBlock;

// The source of the part as the sheet's reader reads it, which the reader of
// blocks of rows also takes bytes from straight, and hands back the bytes it
// took but did not use: those are read first, then the source again.
class SourceTap {
 public:
  explicit SourceTap(xml::StreamReader::Source source) : source_(std::move(source)) {}
  bool read(char* out, std::size_t size, std::size_t& got);
  // Only while nothing handed back before is left.
  void hand_back(std::string bytes) {
    back_ = std::move(bytes);
    at_ = 0;
  }

 private:
  xml::StreamReader::Source source_;
  std::string back_;
  std::size_t at_ = 0;
  bool failed_ = false;  // the source failed: it is not asked again
};

// The short texts of cells read side by side: each thread interns into a
// table of its own, so a look-up takes no lock and shares no cache line with
// other threads. A text repeated across the sheet is held at most once per
// thread that met it.
class SharedTextInterner {
 public:
  core::SharedText intern(std::string_view text) { return texts_of_this_thread().intern(text); }

 private:
  core::TextInterner& texts_of_this_thread();

  const std::uint64_t id_ = next_id();  // never reused, unlike an address
  static std::uint64_t next_id();
  std::mutex mutex_;  // guards the list, not the tables
  std::vector<std::pair<std::thread::id, std::unique_ptr<core::TextInterner>>> per_thread_;
};

// The shared strings the cells of a block took, counted on the block's
// thread and added to each text's count once, when the block is read (see
// SharedText::uncounted_copy): threads reading blocks side by side would
// otherwise wait on one another for the counts of the strings they share,
// once per cell. The table keeps every text alive meanwhile.
class SharedStringUses {
 public:
  void use(std::size_t index) {
    if (index >= counts_.size()) counts_.resize(index + 1 + index / 2);
    if (counts_[index]++ == 0) touched_.push_back(index);
  }
  // Adds the counts to the table's texts and starts again from none.
  void settle(const SharedStringTable& table) {
    for (const std::size_t i : touched_) {
      table.entries[i].text().retain_many(counts_[i]);
      counts_[i] = 0;
    }
    touched_.clear();
  }

 private:
  std::vector<std::uint32_t> counts_;
  std::vector<std::size_t> touched_;
};

// A formula cell (or one with cell metadata) of a block read on a worker:
// what it stores depends on the formulas before it in the sheet (a shared
// formula's anchor, the budget of the texts made for shared formulas), so
// it is finished by the sheet's own reader when the block is taken in.
struct DeferredCell {
  PendingCell cell;
  bool rich = false;          // it has runs of rich text
  std::uint64_t offset = 0;   // of its end in the part, as the budget counts it
};

class WorksheetReader {
 public:
  // `scan_cells` off: every cell is read through its events (for tests that
  // compare the two ways).
  WorksheetReader(core::Worksheet& worksheet, const WorksheetReadInputs& inputs, bool scan_cells = true);

  // Reads every event; an XML fault (or a failure of the source, which the
  // caller reports itself) ends the read.
  XlsxResult<std::vector<ControlEntry>> run(xml::StreamReader& xml);

  // A large sheetData is read in blocks of rows side by side on the worker
  // pool, about `block_bytes` each, taking its bytes from `tap` (the source
  // of the reader given to run()); see sheet_blocks.cpp.
  void read_rows_in_blocks(SourceTap* tap, std::size_t block_bytes) {
    tap_ = tap;
    block_bytes_ = block_bytes;
  }
  std::size_t blocks_taken() const { return blocks_taken_; }
  const ooxml::SkipTally& skips() const { return skips_; }

 private:
  const xml::Reader& reader() const { return xml_->reader(); }
  // f(local name, unescaped value) for each attribute of the current tag
  // (a repeated one counts once; one that cannot be unescaped not at all).
  template <class F>
  void attributes(F&& f) {
    for_each_attribute(reader(), scratch_, std::forward<F>(f));
  }

  // Dispatch. Every element the reader acts on has one row in a table of
  // routes (worksheet_reader.cpp): its local name, the handler of its start
  // or empty tag, which says whether it took the tag where it stands, and
  // the handler of its end tag.
  using StartHandler = bool (WorksheetReader::*)(std::string_view name, bool empty);
  using EndHandler = void (WorksheetReader::*)(std::string_view name);
  struct Route {
    std::string_view name;
    StartHandler start = nullptr;
    EndHandler end = nullptr;
  };
  static const Route* route_of(std::string_view name);
  void on_start(std::string_view name, bool empty);
  void on_end(std::string_view name);
  void on_text(std::string_view text, bool raw);
  bool handle_start(std::string_view name, bool empty);

  // The routes' handlers of the elements that have no group of their own
  // below (worksheet_reader.cpp).
  bool start_cell(std::string_view name, bool empty);
  bool start_value(std::string_view name, bool empty);
  bool start_formula(std::string_view name, bool empty);
  bool start_run(std::string_view name, bool empty);
  bool start_text(std::string_view name, bool empty);
  bool start_inline_string(std::string_view name, bool empty);
  bool start_run_properties(std::string_view name, bool empty);
  bool start_phonetic(std::string_view name, bool empty);
  bool start_row(std::string_view name, bool empty);
  bool start_column(std::string_view name, bool empty);
  bool start_marker(std::string_view name, bool empty);
  bool start_marker_part(std::string_view name, bool empty);
  bool start_anchor(std::string_view name, bool empty);
  bool start_controls(std::string_view name, bool empty);
  bool start_extension_list(std::string_view name, bool empty);
  bool start_custom_views(std::string_view name, bool empty);
  // An element of the sheet the model does not hold, kept as markup.
  bool start_kept(std::string_view name, bool empty);
  void kept_element_done();
  // legacyDrawing and legacyDrawingHF: the ids that tell the sheet's two VML
  // drawings apart (the second is kept as markup as well).
  bool start_legacy_drawing(std::string_view name, bool empty);
  // An ActiveX control of the controls block, kept as markup; false when
  // the control is not one (a form control's entry).
  bool start_activex_control(bool empty);
  // The rules and validations the extension entry just kept holds.
  void note_extension_entries();
  bool start_protected_range(std::string_view name, bool empty);
  bool start_security_descriptor(std::string_view name, bool empty);
  bool start_header_footer_text(std::string_view name, bool empty);
  bool start_breaks(std::string_view name, bool empty);
  bool start_break(std::string_view name, bool empty);
  // An element read whole from its tag by `Handler`.
  template <void (WorksheetReader::*Handler)()>
  bool start_tag(std::string_view, bool) {
    (this->*Handler)();
    return true;
  }
  void end_cell(std::string_view name);
  void end_value(std::string_view name);
  void end_formula(std::string_view name);
  void end_run(std::string_view name);
  void end_text(std::string_view name);
  void end_inline_string(std::string_view name);
  void end_run_properties(std::string_view name);
  void end_phonetic(std::string_view name);
  void end_row_or_column(std::string_view name);
  void end_protected_range(std::string_view name);
  void end_security_descriptor(std::string_view name);
  void end_header_footer_text(std::string_view name);
  void end_breaks(std::string_view name);
  void end_sheet_data(std::string_view name);
  bool start_sheet_data(std::string_view name, bool empty);

  // Blocks of rows (sheet_blocks.cpp). The sheet's reader cuts sheetData
  // into blocks, each read by a reader of its own (in block mode: `block_`
  // set) into the block, and takes the blocks in, in order; from the first
  // block that cannot be read so, the rest is read here as usual.
  void read_sheet_data_in_blocks(std::string_view qname);
  bool read_block(SheetBlock& block) const;
  void take_block(SheetBlock& block);
  // Whether an element may be read in block mode (false ends the block).
  bool block_allows(std::string_view name) const;
  void fail_block() { block_failed_ = true; }
  void defer_cell(PendingCell& cell);
  // A cell's value stored (through the block in block mode).
  void put_plain_cell(std::uint32_t row, std::uint16_t col, std::uint32_t style, std::optional<core::CellValue> value);
  void put_cell(std::uint32_t row, std::uint16_t col, std::uint32_t style, core::CellValue&& value);
  void put_row_settings(std::uint32_t row, const bridge::RowSettings& settings);
  // The reader's offset in the part (a block's reader counts its own bytes).
  std::uint64_t part_offset() const;

  // Rows and cells (cells.cpp).
  void row_start();
  void apply_row(const RowAttributes& attributes);
  void cell_start();
  void reset_cell();
  void cell_empty();
  void empty_cell_end(PendingCell& cell);
  void cell_end();
  // The cells that follow in their common forms, read from the XML reader's
  // window without its events (cell_scan.cpp).
  void scan_cells();
  bool scan_quiet() const;
  // The rows' start and end tags the scanner meets between cells.
  bool scan_row_tag(const char* start, const char* p, const char* end);
  bool locate_cell(PendingCell& cell);
  // A cell with no place on the sheet counted as passed over.
  void note_unplaced(const PendingCell& cell);
  void run_end();
  // A placed cell at its end: stored, with its formula.
  void finish_cell(PendingCell& cell, bool rich, std::uint64_t offset);
  bool place_cell(PendingCell& cell);
  void store_cell(PendingCell& cell, std::optional<std::string> formula);
  void store_rich_cell(PendingCell& cell, std::uint64_t offset);
  // A cell's value by its type from its value text (`present`: a text was
  // given); `reference` as written names the cell in warnings.
  std::optional<core::CellValue> value_of(CellType type, bool present, std::string_view v,
                                          std::string_view reference, bool cached);
  core::CellValue shared_string_value(std::uint64_t index);
  core::CellValue text_value(std::string_view text);
  // The text of a cell read from the part is work its bytes did: counted
  // here, and handed to the part's stream in batches by the sheet's reader
  // (a block's reader leaves its count to the block, handed on when the
  // block is taken in, so that a block read again is not counted twice).
  void credit_text(std::uint64_t bytes) {
    text_credit_ += opc::text_credit(bytes);
    if (!block_ && text_credit_ >= kTextCreditBatch) flush_text_credit();
  }
  void flush_text_credit() {
    if (in_.part && text_credit_ != 0) in_.part->credit(text_credit_);
    text_credit_ = 0;
  }
  static constexpr std::uint64_t kTextCreditBatch = std::uint64_t{1} << 20;
  std::string cell_label(const PendingCell& cell) const;

  // Formulas (formulas.cpp).
  void formula_tag(bool empty);
  // The cell's formula as the sheet builder takes it.
  bridge::FormulaCell formula_cell(const PendingCell& cell) const;
  CellMetadataKind cell_metadata_kind(std::uint32_t cm) const;

  // Sheet features (sheet_features.cpp).
  void merge_cell();
  void hyperlink();
  void sheet_view();
  void sheet_properties();
  void outline_properties();
  void page_setup_properties();
  void pane();
  void selection();
  void column();
  void sheet_format();
  void tab_color();
  void sheet_protection();
  std::optional<core::ProtectedRange> protected_range();
  void print_options();
  void page_margins();
  void page_setup();
  void header_footer();
  void page_break();
  void page_breaks_end(bool rows);
  void control_start(std::string_view name);
  void control_end(std::string_view name);

  // Auto filter (filters.cpp).
  bool filter_start(std::string_view name, bool empty);
  void filter_end(std::string_view name);
  void filter_skipped(std::string_view message);

  // Conditional formats and validations (rules.cpp).
  bool rule_start(std::string_view name, bool empty);
  void rule_end(std::string_view name);
  void finish_rule();
  void finish_validation();

  // Extension lists (extensions.cpp).
  void ext_start(std::string_view name, bool empty);
  void ext_end(std::string_view name);
  void ext_text(std::string_view text, bool raw);
  void finish_extension_rules();
  void finish_extension_validation();

  const WorksheetReadInputs& in_;
  bridge::SheetBuilder build_;
  xml::StreamReader* xml_ = nullptr;
  std::string scratch_;
  std::string scratch2_;
  core::TextInterner interner_;

  // Where the reader is.
  bool in_cell_ = false, in_value_ = false, in_formula_ = false, in_inline_string_ = false;
  bool in_run_ = false, in_run_properties_ = false, in_run_text_ = false, in_inline_text_ = false;
  bool in_phonetic_ = false;
  bool cell_has_runs_ = false;
  std::size_t skip_depth_ = 0;  // inside a subtree passed over whole (0: none)
  std::size_t ext_depth_ = 0;   // inside an extension list (0: none)
  ExtensionState ext_;
  // Markup being kept: an element of the sheet, an entry of its extension
  // list.
  MarkupCapture capture_;
  SheetSlot capture_slot_ = SheetSlot::kAfterSheetData;
  // The capture is an ActiveX control's entry (its shape id), not an element.
  std::optional<std::uint32_t> capture_activex_;
  bool capture_plain_ = false;
  // The relationship id of the control captured, and of each control kept
  // so far (in the order of the sheet's kept ActiveX controls).
  std::string capture_activex_id_;
  std::vector<std::string> activex_ids_;
  MarkupCapture ext_capture_;
  std::size_t extension_rules_from_ = 0;        // the sheet's rules before an extension entry
  std::size_t extension_validations_from_ = 0;  // and its validations
  bool view_seen_ = false;
  std::unordered_set<std::string> linked_rule_ids_;
  std::int64_t row_counter_ = -1;
  std::int64_t col_counter_ = -1;
  // The current row is outside the sheet: it was skipped with a warning, and
  // so are its cells that have no reference of their own.
  bool row_skipped_ = false;
  // What the read passed over for good (a block's own, added to the sheet's
  // reader's when the block is taken in).
  ooxml::SkipTally skips_;
  // Cells may follow the last event (a row's start, a cell's end): the
  // event loop first reads what it can of them straight from the window.
  bool scan_cells_next_ = false;
  bool scan_enabled_ = true;
  std::string scan_formula_scratch_, scan_value_scratch_;

  PendingCell cell_;

  // Blocks of rows: the source to take them from and their size (none: not
  // read so), and, in a block's reader, the block and where its content
  // lies in the part.
  SourceTap* tap_ = nullptr;
  std::size_t block_bytes_ = 0;
  SheetBlock* block_ = nullptr;
  std::uint64_t text_credit_ = 0;  // not yet handed on
  std::int64_t offset_shift_ = 0;
  bool block_failed_ = false;
  bool block_done_ = false;  // its sheetData has ended
  std::size_t block_end_tag_at_ = 0;  // where its end tag begins, in the block's bytes
  // The interner of the texts of every block and, from the first block on,
  // of the sheet's reader too (the sheet's reader owns it).
  SharedTextInterner* shared_texts_ = nullptr;
  std::unique_ptr<SharedTextInterner> own_shared_texts_;
  // In a block's reader: the shared strings its cells took, not yet counted.
  SharedStringUses* shared_string_uses_ = nullptr;
  std::size_t blocks_taken_ = 0;
  // Whether a row taken in from a block may hold a formula to replace.
  bool sheet_had_formulas_ = true;
  std::int64_t last_deferred_row_ = -1;

  // Auto filter.
  bool in_auto_filter_ = false;
  std::optional<core::CellRange> auto_filter_range_;
  FilterColumnsReader filter_columns_;

  ConditionalFormatState cf_;
  DataValidationState dv_;
  ControlState controls_;

  // Protected ranges, header and footer texts, page breaks.
  std::optional<core::ProtectedRange> open_protected_range_;
  bool in_security_descriptor_ = false;
  TextSlot security_descriptor_;
  int header_footer_element_ = -1;  // 0..5: odd header .. first footer
  TextSlot header_footer_text_;
  bool in_row_breaks_ = false, in_col_breaks_ = false;
  std::vector<core::PageBreak> breaks_;  // of the open rowBreaks or colBreaks
};

// Whether a short text holds a byte that XML unescaping (or attribute
// white-space folding) would change.
inline bool needs_unescape(std::string_view text, bool attribute) {
  for (char c : text) {
    if (c == '&' || c == '\r' || (attribute && (c == '\t' || c == '\n'))) return true;
  }
  return false;
}

// The value of one to nine decimal digits (an index as files write it);
// false for any other text, which the general parsers then read.
inline bool plain_digits(std::string_view text, std::uint64_t& value) {
  if (text.empty() || text.size() > 9) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  value = v;
  return true;
}

// The row number that a row's start tag, from just after its name to the
// end of the bytes, states in a plain "r" attribute (its only attribute of
// that local name), with the tag read as the cell scanner reads tags; 0 for
// anything else (a tag not whole in the bytes or not of the plain form).
std::uint32_t plain_row_number(const char* p, const char* end);

// White space between the pieces of a range list.
inline bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The usual read, with sheetData read in blocks of about `block_bytes` from
// the first piece of `piece_size` bytes on, so that tests meet every way a
// block is cut and taken in on small parts; `taken` counts the blocks read
// alone and taken in.
XlsxResult<std::vector<ControlEntry>> read_worksheet_xml_in_blocks(std::string_view part, core::Worksheet& worksheet,
                                                                   const WorksheetReadInputs& inputs,
                                                                   std::size_t block_bytes, std::size_t piece_size,
                                                                   std::size_t* taken = nullptr);

// The worksheet read with every cell taken through its XML events, none by
// the cell scanner: what the fast path must match, for tests and fuzzing.
XlsxResult<std::vector<ControlEntry>> read_worksheet_xml_by_events(std::string_view part, core::Worksheet& worksheet,
                                                                   const WorksheetReadInputs& inputs);
// The usual read with the XML reader's window filled `piece_size` bytes at
// a time (at least 4), so that tests meet the cell scanner at every place a
// window can end.
XlsxResult<std::vector<ControlEntry>> read_worksheet_xml_in_pieces(std::string_view part, core::Worksheet& worksheet,
                                                                   const WorksheetReadInputs& inputs,
                                                                   std::size_t piece_size);

// Shared parsing helpers.
core::ConditionalFormatRule rule_from_attributes(const xml::Reader& reader, std::string& scratch,
                                                 const std::optional<std::string>& block_ranges);
core::DataValidation validation_from_attributes(const xml::Reader& reader, std::string& scratch);
CellType cell_type_of(std::string_view t);
std::optional<core::CellAddress> parse_reference(std::string_view text);
std::vector<core::CellRange> parse_sqref_ranges(std::string_view text);
std::optional<double> parse_iso_date(std::string_view text, bool date_1904);

}  // namespace tabvell::xlsx::sheet
