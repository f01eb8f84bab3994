// The sheet loop's dispatch, and the cell and formula records.
#include <cmath>
#include <cstring>

#include "base/log.h"
#include "formula/syntax/biff_tokens.h"
#include "xls/biff/formula_decode.h"
#include "xls/biff/records.h"
#include "xls/reader/field_reads.h"
#include "xls/reader/rich_runs.h"
#include "xls/reader/page_setup_records.h"
#include "xls/reader/sheet_reader_impl.h"

namespace tabvell::xls {
namespace detail {
namespace {



constexpr std::uint16_t kSharedFlag = 0x0008;

core::CellValue error_value(std::uint8_t code) {
  return core::CellValue::error(formula::cell_error_from_token_code(code));
}


// The reads of a cell record whose body holds every field: without the
// cursor (and its error), which only a short body needs.
struct CellHead {
  std::uint16_t row, col, xf;
};
inline CellHead head_of(const std::uint8_t* p) { return {le16(p), le16(p + 2), le16(p + 4)}; }

// The error of a body too short for its fields (of these widths, in order):
// the first field that does not fit.
XlsError short_body(ByteView body, std::initializer_list<std::size_t> widths) {
  std::size_t at = 0;
  for (const std::size_t w : widths) {
    if (body.size() < at + w) return data_ran_out(at, w);
    at += w;
  }
  return data_ran_out(at, 0);
}

std::string cell_text(std::uint32_t row, std::uint16_t col) {
  return core::cell_ref_to_a1(core::CellAddress{row, col, false, false});
}

}  // namespace

SheetReader::SheetReader(const SheetContext& context, std::optional<core::CellRange> filter_range,
                         core::Worksheet& worksheet)
    : ctx_(context),
      filter_range_(filter_range),
      ws_(worksheet),
      build_(worksheet, bridge::SheetFormats{context.styles, {}, context.data_tables}, kReaderLogTarget) {
  // Every height a ROW record and every width a COLINFO record states is
  // kept, the sheet's default included: the file said it, and a save says
  // it again (see row_settings for the one exception).
  build_.keep_stated_sizes();
  // A sheet without margin records or SETUP has the margins of the format,
  // not those of a new sheet.
  core::PageSetup s = build_.page_setup();
  set_xls_default_margins(s);
  build_.set_page_setup(std::move(s));
}

Result<void, XlsError> SheetReader::record(std::uint16_t type, ByteView body,
                                           std::span<const std::uint32_t> continues) {
  switch (type) {
    // Cells and formulas.
    case kRecordNumber: return number_cell(body);
    case kRecordRk: return rk_cell(body);
    case kRecordMulRk: return mulrk_cells(body);
    case kRecordBlank: return blank_cell(body);
    case kRecordMulBlank: return mulblank_cells(body);
    case kRecordLabel: return label_cell(body);
    case kRecordLabelSst: return labelsst_cell(body);
    case kRecordBoolErr: return boolerr_cell(body);
    case kRecordFormula:
    case kRecordFormulaBiff4: return formula_cell(body);
    case kRecordString: return string_record(body, continues);
    case kRecordShrFmla: return shared_formula(body);
    case kRecordArray: return array_formula(body);
    case kRecordTable: table_formula(body); return {};
    // Rows, columns, views, page setup.
    case kRecordRow: row_record(body); return {};
    case kRecordColInfo: colinfo_record(body); return {};
    case kRecordDefaultRowHeight: default_row_height(body); return {};
    case kRecordDefColWidth: default_column_width(body); return {};
    case kRecordStandardWidth: standard_width(body); return {};
    case kRecordWindow2: window2(body); return {};
    case kRecordPane: pane(body); return {};
    case kRecordSelection: selection(body); return {};
    case kRecordScl: zoom(body); return {};
    case kRecordSheetExt: sheet_ext(body); return {};
    case kRecordCodeName:
      if (ctx_.kept) ctx_.kept->code_name = code_name_of(body);
      return {};
    case kRecordHeader:
    case kRecordFooter:
    case kRecordLeftMargin:
    case kRecordRightMargin:
    case kRecordTopMargin:
    case kRecordBottomMargin:
    case kRecordPrintHeaders:
    case kRecordPrintGridlines:
    case kRecordHCenter:
    case kRecordVCenter:
    case kRecordSetup: page_setup_record(type, body); return {};
    case kRecordWsBool: sheet_options(body); return {};
    case kRecordHorizontalPageBreaks: page_breaks(body, true); return {};
    case kRecordVerticalPageBreaks: page_breaks(body, false); return {};
    // Rules, filters and protection.
    case kRecordProtect: protect(body); return {};
    case kRecordPassword: password(body); return {};
    case kRecordCondFmt: condfmt(body); return {};
    case kRecordCf: cf(body); return {};
    case kRecordCondFmt12: condfmt12(body); return {};
    case kRecordCf12: cf12(body); return {};
    case kRecordCfEx: cfex(body); return {};
    case kRecordDv: dv(body); return {};
    case kRecordAutoFilter: autofilter(body); return {};
    case kRecordAutoFilterInfo: filter_info_ = true; return {};
    case kRecordFeat: feat(body); return {};
    case kRecordFeatHeader: feat_header(body); return {};
    // Drawing objects.
    case kRecordMsoDrawing: objects_.msodrawing(body); return {};
    case kRecordObj: objects_.obj(body, continues); return {};
    case kRecordTxo: objects_.txo(body, continues, ctx_.globals.style_table); return {};
    case kRecordNote: objects_.note(body); return {};
    // Merges and links.
    case kRecordMergeCells: return mergecells(body);
    case kRecordHlink: hlink(body); return {};
    case kRecordHlinkTooltip: hlink_tooltip(body); return {};
    default: return {};
  }
}

Result<void, XlsError> SheetReader::finish() {
  release_held();
  if (cells_outside_ && log_enabled(LogLevel::kWarn)) {
    log(LogLevel::kWarn, kReaderLogTarget,
        "Sheet '" + ws_.name + "': skipping " + std::to_string(cells_outside_) +
            " cells past the last column of the sheet (the first in column " + std::to_string(first_outside_.second + 1) +
            " of row " + std::to_string(first_outside_.first + 1) + ")");
  }
  finish_protection();
  finish_conditional_formats();
  finish_hyperlinks();
  finish_autofilter();
  build_.finish();
  finish_rows();
  assemble_drawings();
  return {};
}

// --- cells ------------------------------------------------------------------------

void SheetReader::count_outside(std::uint32_t row, std::uint32_t col) {
  if (cells_outside_++ == 0) first_outside_ = {row, col};
}

void SheetReader::store_cell_run(const CellRun& run) {
  // What the run's first record would have done first: the formula that
  // waited for a later record is stored, and so is the row being collected.
  release_held();
  build_.flush_row();
  // The ROW records among the cells set what no cell touches.
  for (const RowRecord& r : run.row_records) row_settings(r.first, r.second);
  for (RunRow& r : run.rows) {
    // Styles are met in record order, as the records would have met them;
    // a blank whose XF has no style of its own is no cell.
    auto kept = r.cells.begin();
    for (auto e = r.cells.begin(); e != r.cells.end(); ++e) {
      e->style = style_of(static_cast<std::uint16_t>(e->style));
      if (e->style == 0 && e->value.is_empty()) continue;
      if (kept != e) *kept = std::move(*e);
      ++kept;
    }
    r.cells.erase(kept, r.cells.end());
    (void)ws_.set_row_entries(r.row, std::move(r.cells));
  }
}

Result<void, XlsError> SheetReader::number_cell(ByteView body) {
  release_held();
  if (body.size() >= 14) [[likely]] {
    const CellHead h = head_of(body.data());
    if (outside(h.row, h.col)) [[unlikely]] return {};
    build_.add_cell(h.row, h.col, style_of(h.xf), core::CellValue::number(le_f64(body.data() + 6)));
    return {};
  }
  return Err(short_body(body, {2, 2, 2, 8}));
}

Result<void, XlsError> SheetReader::rk_cell(ByteView body) {
  release_held();
  if (body.size() >= 10) [[likely]] {
    const CellHead h = head_of(body.data());
    if (outside(h.row, h.col)) [[unlikely]] return {};
    build_.add_cell(h.row, h.col, style_of(h.xf), core::CellValue::number(rk_number(le32(body.data() + 6))));
    return {};
  }
  return Err(short_body(body, {2, 2, 2, 4}));
}

Result<void, XlsError> SheetReader::mulrk_cells(ByteView body) {
  release_held();
  if (body.size() < 6) {
    return Err(body.size() < 4 ? short_body(body, {2, 2}) : XlsError::Parse(record_too_short(kRecordMulRk)));
  }
  if (body.size() < 12) return {};
  const std::uint8_t* p = body.data();
  const std::uint16_t row = le16(p), first = le16(p + 2);
  const std::uint16_t last = le16(p + body.size() - 2);
  if (last < first) return {};
  const std::size_t end = body.size() - 2;
  std::uint32_t col = first;
  for (std::size_t at = 4; at + 6 <= end && col <= last; at += 6, ++col) {
    if (outside(row, col)) [[unlikely]] continue;
    build_.add_cell(row, static_cast<std::uint16_t>(col), style_of(le16(p + at)),
                    core::CellValue::number(rk_number(le32(p + at + 2))));
  }
  return {};
}

Result<void, XlsError> SheetReader::blank_cell(ByteView body) {
  release_held();
  if (body.size() < 6) return {};
  const std::uint16_t row = le16(body.data()), col = le16(body.data() + 2);
  const std::uint32_t style = style_of(le16(body.data() + 4));
  if (style == 0) return {};
  if (outside(row, col)) [[unlikely]] return {};
  build_.add_plain_cell(row, col, style, std::nullopt);
  return {};
}

Result<void, XlsError> SheetReader::mulblank_cells(ByteView body) {
  release_held();
  if (body.size() < 8) return {};
  const std::uint16_t row = le16(body.data()), first = le16(body.data() + 2);
  const std::uint16_t last = le16(body.data() + body.size() - 2);
  if (last < first) return {};
  const std::size_t end = body.size() - 2;
  std::uint32_t col = first;
  for (std::size_t at = 4; at + 2 <= end && col <= last; at += 2, ++col) {
    const std::uint32_t style = style_of(le16(body.data() + at));
    if (style == 0) continue;
    if (outside(row, col)) [[unlikely]] continue;
    build_.add_plain_cell(row, static_cast<std::uint16_t>(col), style, std::nullopt);
  }
  return {};
}

Result<void, XlsError> SheetReader::label_cell(ByteView body) {
  release_held();
  ByteCursor c(body);
  TABVELL_TRY(row, read_u16(c));
  TABVELL_TRY(col, read_u16(c));
  TABVELL_TRY(xf, read_u16(c));
  TABVELL_TRY(text, read_rich_extended_string(c));
  if (outside(row, col)) [[unlikely]] return {};
  build_.add_cell(row, col, style_of(xf), core::CellValue::text(core::text_from_string(std::move(text))));
  return {};
}

Result<void, XlsError> SheetReader::labelsst_cell(ByteView body) {
  release_held();
  if (body.size() < 10) [[unlikely]] return Err(short_body(body, {2, 2, 2, 4}));
  const CellHead cell = head_of(body.data());
  const std::uint16_t row = cell.row, col = cell.col, xf = cell.xf;
  const std::uint32_t index = le32(body.data() + 6);
  if (outside(row, col)) [[unlikely]] return {};
  const std::uint32_t style = style_of(xf);
  if (index >= ctx_.texts.size()) {
    build_.add_plain_cell(row, col, style, std::nullopt);
    return {};
  }
  const SstEntry* rich = ctx_.globals.shared_strings.rich_entry(index);
  if (!rich) {
    build_.add_cell(row, col, style, core::CellValue::text(ctx_.texts[index]));
    return {};
  }
  const SstEntry& entry = *rich;
  const XlsStyleTable& table = ctx_.globals.style_table;
  std::vector<RunStart> starts;
  starts.reserve(entry.runs.size());
  for (const SstRun& r : entry.runs) starts.push_back({r.first_char, font_record_to_font(table, r.font)});
  // The text before the first run keeps no font of its own: it shows the
  // cell's, as a run without a font does, and is written back without a run.
  std::vector<core::RichTextRun> runs = rich_runs(entry.text, starts);
  build_.add_cell(row, col, style, core::rich_text_value(std::move(runs)));
  return {};
}

Result<void, XlsError> SheetReader::boolerr_cell(ByteView body) {
  release_held();
  ByteCursor c(body);
  TABVELL_TRY(row, read_u16(c));
  TABVELL_TRY(col, read_u16(c));
  TABVELL_TRY(xf, read_u16(c));
  if (outside(row, col)) [[unlikely]] return {};
  core::CellValue value = core::CellValue::boolean(false);
  if (body.size() >= 8 && body[7] != 0) {
    value = error_value(body[6]);
  } else if (body.size() >= 7) {
    value = core::CellValue::boolean(body[6] != 0);
  }
  build_.add_cell(row, col, style_of(xf), std::move(value));
  return {};
}

// --- formulas -------------------------------------------------------------------------

std::string SheetReader::render(ByteView rgce, ByteView extra,
                                std::optional<std::pair<std::uint32_t, std::uint16_t>> base) {
  if (rgce.empty()) return {};
  if (!base) return biff8_formula_to_text(rgce, extra, ctx_.render);
  formula::FormulaRenderContext c = ctx_.render;
  c.relative_to_cell = true;
  c.base_row = base->first;
  c.base_col = base->second;
  return biff8_formula_to_text(rgce, extra, c);
}

std::string SheetReader::table_text(const std::pair<std::string, std::string>& inputs) {
  bridge::FormulaShape shape;
  shape.kind = bridge::FormulaKind::kDataTable;
  shape.r1 = inputs.first;
  shape.r2 = inputs.second;
  return build_.formula_text(bridge::FormulaCell{0, 0, shape, nullptr}, source_bytes_).value_or(std::string());
}

void SheetReader::warn_unreadable_formula(std::uint32_t row, std::uint16_t col) {
  if (warned_unreadable_ || !log_enabled(LogLevel::kWarn)) return;
  warned_unreadable_ = true;
  log(LogLevel::kWarn, kReaderLogTarget,
      "Sheet '" + ws_.name + "': the formula in " + cell_text(row, col) +
          " holds tokens that cannot be read; such formulas keep only their cached values");
}

void SheetReader::store_held() {
  HeldFormula h = std::move(*held_);
  held_.reset();
  if (h.master) late_ = LateCell{h.row, h.col, *h.master};
  if (h.table) late_tables_.push_back(LateCell{h.row, h.col, *h.table});
  if (h.text) {
    build_.add_formula_cell(h.row, h.col, h.style, std::move(h.value), std::move(*h.text));
  } else {
    build_.add_plain_cell(h.row, h.col, h.style,
                          h.value.is_empty() ? std::nullopt : std::optional<core::CellValue>(std::move(h.value)));
  }
}

// A formula whose cell is already stored gets its text, keeping its value.
void SheetReader::store_late_formula(std::uint32_t row, std::uint16_t col, std::string text) {
  build_.flush_row();
  (void)ws_.set_cell_formula(row, col, std::move(text), ws_.get_cell(row, col));
}

Result<void, XlsError> SheetReader::formula_cell(ByteView body) {
  release_held();
  if (body.size() < 20) return Err(XlsError::Parse(record_too_short(kRecordFormula)));
  const std::uint8_t* p = body.data();
  const std::uint16_t row = le16(p), col = le16(p + 2), xf = le16(p + 4);
  const std::uint16_t flags = le16(p + 14);
  if (outside(row, col)) [[unlikely]] return {};

  HeldFormula h;
  h.row = row;
  h.col = col;
  h.style = style_of(xf);
  // The cached result: a double, or a tagged value when its top bytes are 0xFFFF.
  const std::uint8_t* result = p + 6;
  if (result[6] == 0xFF && result[7] == 0xFF) {
    switch (result[0]) {
      case 0: h.awaiting_string = true; break;  // the STRING record after it
      case 1: h.value = core::CellValue::boolean(result[2] != 0); break;
      case 2: h.value = error_value(result[2]); break;
      case 3: h.value = core::text_from_str(""); break;
      default: break;
    }
  } else {
    h.value = core::CellValue::number(le_f64(result));
  }

  const std::size_t cce = body.size() >= 22 ? le16(p + 20) : 0;
  if (cce != 0 && cce <= body.size() - 22) {
    const ByteView rgce = body.subspan(22, cce);
    const ByteView extra = body.subspan(22 + cce);
    const std::vector<formula::Ptg> tokens = decode_biff8_rgce(rgce, extra);
    const formula::Ptg* first = tokens.empty() ? nullptr : &tokens.front();
    bool unreadable = false;
    for (const formula::Ptg& t : tokens) unreadable = unreadable || t.kind == formula::PtgKind::Unknown;
    if (unreadable) {
      warn_unreadable_formula(row, col);
    } else if (first && first->kind == formula::PtgKind::Exp) {
      const MasterKey key{static_cast<std::uint16_t>(first->row), first->col};
      // A cell of a shared or array formula. The flag says which; a file
      // that sets it wrongly still finds the group it names.
      const bool has_shared = shared_masters_.count(key) != 0;
      const bool has_array = array_masters_.count(key) != 0;
      const bool shared = has_shared && ((flags & kSharedFlag) || !has_array);
      if (shared) {
        bridge::FormulaShape shape;
        shape.kind = bridge::FormulaKind::kShared;
        shape.si = (std::uint32_t{key.first} << 16) | key.second;
        h.text = build_.cell_formula(bridge::FormulaCell{row, col, shape, nullptr}, source_bytes_);
      } else if (!has_array) {
        h.master = key;
      }
      // Otherwise inside an array formula's range: its anchor holds it.
    } else if (first && first->kind == formula::PtgKind::Table) {
      const MasterKey key{static_cast<std::uint16_t>(first->row), first->col};
      if (auto it = tables_.find(key); it != tables_.end()) {
        h.text = table_text(it->second);
      } else {
        h.table = key;
      }
    } else {
      std::string text = formula::render_formula_tokens(tokens, ctx_.render);
      if (!text.empty()) h.text = std::move(text);
    }
  }
  if (h.awaiting_string || h.master || h.table) {
    held_ = std::move(h);
  } else {
    held_ = std::move(h);
    release_held();
  }
  return {};
}

Result<void, XlsError> SheetReader::string_record(ByteView body, std::span<const std::uint32_t> continues) {
  if (!held_ || !held_->awaiting_string) return {};
  ByteCursor c(body);
  TABVELL_TRY(text, read_continued_xl_string(c, continues));
  held_->value = core::CellValue::text(core::text_from_string(std::move(text)));
  held_->awaiting_string = false;
  if (!held_->master && !held_->table) release_held();
  return {};
}

Result<void, XlsError> SheetReader::shared_formula(ByteView body) {
  if (body.size() < 10) return {};
  const std::size_t cce = le16(body.data() + 8);
  if (body.size() < 10 + cce) return {};
  const std::uint16_t first_row = le16(body.data()), last_row = le16(body.data() + 2);
  const std::uint8_t first_col = body[4], last_col = body[5];
  MasterKey key{first_row, first_col};
  // The group's cells point at the first cell that uses it, which some
  // writers place to the right of cells the range covers (a range B5:D9
  // first used at C5): the cell waiting for its group names the key.
  auto inside = [&](const MasterKey& k) {
    return k.first >= first_row && k.first <= last_row && k.second >= first_col && k.second <= last_col;
  };
  if (held_ && held_->master && inside(*held_->master)) {
    key = *held_->master;
  } else if (late_ && inside(late_->master)) {
    key = late_->master;
  }
  const ByteView rgce = body.subspan(10, cce);
  const ByteView extra = body.subspan(10 + cce);
  shared_masters_.insert(key);
  bridge::FormulaShape shape;
  shape.kind = bridge::FormulaKind::kShared;
  shape.si = (std::uint32_t{key.first} << 16) | key.second;
  // The text of the group is made once, relative to its first cell that
  // comes with a text; every other cell of the group takes it moved.
  auto anchor = [&](std::uint32_t row, std::uint16_t col) -> std::optional<std::string> {
    std::string text = render(rgce, extra, std::pair{row, col});
    if (text.empty()) return std::nullopt;
    return build_.cell_formula(bridge::FormulaCell{row, col, shape, &text}, source_bytes_);
  };
  // The group's text is made at its first cell: the one stored before
  // this record waited longest.
  const bool late_waits = late_ && late_->master == key;
  if (late_waits) {
    if (auto text = anchor(late_->row, late_->col)) store_late_formula(late_->row, late_->col, "=" + *text);
  }
  if (held_ && held_->master == key) {
    held_->text = late_waits ? build_.cell_formula(bridge::FormulaCell{held_->row, held_->col, shape, nullptr},
                                                   source_bytes_)
                             : anchor(held_->row, held_->col);
    held_->master.reset();
    if (!held_->awaiting_string) release_held();
  } else if (!late_waits) {
    (void)anchor(key.first, key.second);
  }
  // A group's record settles the cell that waited for its group or not.
  if (held_ && held_->master) {
    held_->master.reset();
    if (!held_->awaiting_string) release_held();
  }
  late_.reset();
  return {};
}

Result<void, XlsError> SheetReader::array_formula(ByteView body) {
  if (body.size() < 14) return {};
  const std::size_t cce = le16(body.data() + 12);
  if (body.size() < 14 + cce) return {};
  const std::uint16_t first_row = le16(body.data()), last_row = le16(body.data() + 2);
  const MasterKey key{first_row, body[4]};
  const ByteView rgce = body.subspan(14, cce);
  const ByteView extra = body.subspan(14 + cce);
  array_masters_.insert(key);
  bridge::FormulaShape shape;
  shape.kind = bridge::FormulaKind::kArray;
  shape.ref = core::range_to_a1(core::cell_range_from_corners(first_row, body[4], last_row, body[5]));
  auto place = [&](std::uint32_t row, std::uint16_t col) -> std::optional<std::string> {
    std::string text = render(rgce, extra, std::nullopt);
    if (text.empty()) return std::nullopt;
    const bridge::FormulaCell cell{row, col, shape, &text};
    build_.range_formula(cell);
    return build_.cell_formula(cell, source_bytes_);
  };
  if (held_ && held_->master == key) {
    held_->text = place(held_->row, held_->col);
    held_->master.reset();
    if (!held_->awaiting_string) release_held();
  } else if (late_ && late_->master == key) {
    if (auto text = place(late_->row, late_->col)) store_late_formula(late_->row, late_->col, std::move(*text));
  }
  if (held_ && held_->master) {
    held_->master.reset();
    if (!held_->awaiting_string) release_held();
  }
  late_.reset();
  return {};
}

void SheetReader::table_formula(ByteView body) {
  if (body.size() < 16) return;
  const std::uint8_t* p = body.data();
  const MasterKey key{le16(p), p[4]};
  const std::uint8_t flags = p[6];
  // The first input cell is a two-input table's row input, else the one
  // input, whether the values run along a row (0x04) or down a column; only
  // a two-input table (0x08) has a second, its column input.
  const std::string first = cell_text(le16(p + 8), le16(p + 10));
  std::pair<std::string, std::string> inputs;
  if (flags & 0x08) {
    inputs = {first, cell_text(le16(p + 12), le16(p + 14))};
  } else if (flags & 0x04) {
    inputs = {first, std::string()};
  } else {
    inputs = {std::string(), first};
  }
  const std::string text = table_text(inputs);
  // The record's range is the table: every cell of it, those the file gives
  // no FORMULA (a result without a value) too, takes the formula at the end.
  bridge::FormulaShape shape;
  shape.kind = bridge::FormulaKind::kDataTable;
  shape.ref = core::range_to_a1(core::cell_range_from_corners(le16(p), p[4], le16(p + 2), p[5]));
  shape.r1 = inputs.first;
  shape.r2 = inputs.second;
  build_.range_formula(bridge::FormulaCell{key.first, key.second, shape, nullptr});
  tables_[key] = std::move(inputs);
  if (held_ && held_->table == key) {
    held_->text = text;
    held_->table.reset();
    if (!held_->awaiting_string && !held_->master) release_held();
  }
  std::erase_if(late_tables_, [&](const LateCell& cell) {
    if (cell.master != key) return false;
    store_late_formula(cell.row, cell.col, "=" + text);
    return true;
  });
}

}  // namespace detail
}  // namespace tabvell::xls
