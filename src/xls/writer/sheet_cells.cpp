// The cell table of a worksheet: DIMENSIONS, the ROW records of rows with
// settings of their own or cells, and the cells in row-then-column order:
// one record per cell, but runs of adjacent numbers (in RK form) and of
// adjacent blank cells, one record per run.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "base/byte_cursor.h"
#include "core/address.h"
#include "core/worksheet.h"
#include "formula/syntax/biff_tokens.h"
#include "xls/biff/records.h"
#include "xls/biff/strings.h"
#include "xls/kept_from_file.h"
#include "xls/writer/formulas.h"
#include "xls/writer/sheet_writer.h"
#include "xls/writer/write_context.h"

namespace tabvell::xls {

namespace {

// A label written in place holds a one-byte count in practice.
constexpr std::size_t kMaxLabelText = 255;

constexpr std::uint8_t kErrValue = 0x0F;
constexpr std::uint8_t kErrNum = 0x24;

// Formula options: calculate when the file is opened.
constexpr std::uint16_t kFormulaFlags = 0x0002;

void header(Bytes& out, std::uint16_t type, std::size_t length) {
  put_u16(out, type);
  put_u16(out, static_cast<std::uint16_t>(length));
}

// A cell record at `r` (room for 18 bytes, of which the record takes
// 10 + `tail_bytes`): the header, then the cell's row, column and format,
// then the low `tail_bytes` bytes of `tail` (at most 8). A record whose body
// goes on after the tail is given its whole `length`.
void put_cell(std::uint8_t* r, std::uint16_t type, std::uint32_t row, std::uint16_t col, std::uint16_t xf,
              std::uint64_t tail = 0, std::size_t tail_bytes = 0, std::size_t length = 0) {
  if (length == 0) length = 6 + tail_bytes;
  const std::uint16_t head[5] = {type, static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(row), col, xf};
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(r, head, sizeof head);
    std::memcpy(r + 10, &tail, sizeof tail);  // the room holds 18 bytes
  } else {
    for (std::size_t i = 0; i < 5; ++i) {
      r[2 * i] = static_cast<std::uint8_t>(head[i]);
      r[2 * i + 1] = static_cast<std::uint8_t>(head[i] >> 8);
    }
    for (std::size_t i = 0; i < tail_bytes; ++i) r[10 + i] = static_cast<std::uint8_t>(tail >> (8 * i));
  }
}

std::uint64_t bits_of(double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

// An array formula or a spilled result, written as the array formula over
// its range: its anchor's tokens in an ARRAY record, every cell of the range
// a FORMULA that points at the anchor.
struct ArrayRange {
  std::uint32_t r1, r2;
  std::uint16_t c1, c2;
  CellFormula formula;
};

// The kinds of cells written in runs, and a cell of a run: its format, and
// a number's RK form and value.
enum class Run : std::uint8_t { Rk, Blank };
struct RunCell {
  std::uint16_t xf;
  std::uint32_t rk;
  double number;
};

class CellTable {
 public:
  explicit CellTable(SheetOut& s)
      : s_(s),
        ctx_(s.ctx),
        sheet_(s.sheet),
        out_(s.out),
        texts_(ctx_.plan.strings.cell_indexes[s.index]),
        listed_(ctx_.listed_texts[s.index]),
        rich_(ctx_.rich_cells[s.index]),
        shown_(ctx_.plan.shown_values[s.index]) {}

  void write() {
    // Room for the records of a sheet of plain cells (most take 14 to 18
    // bytes), so that the stream is not moved again and again as it grows.
    // (Growing at least twofold, as the stream would: many small sheets
    // must not move it once each.)
    const std::size_t need = out_.size() + sheet_.cells().cell_count() * 16;
    if (out_.capacity() < need) out_.reserve(std::max(need, out_.capacity() * 2));
    write_dimensions();
    write_rows();
    plan_formulas();
    plan_shown_values();
    sheet_.cells().for_each_cell([&](std::uint64_t row, std::uint64_t col, const core::CellValue& v,
                                     std::uint32_t style) {
      std::uint32_t sst = kNotListed;
      if (v.kind() == core::CellValueKind::Text) {
        if (text_k_ < texts_.size() && texts_[text_k_] != bridge::SaveStringTable::kNoText &&
            (listed_.empty() || listed_[text_k_])) {
          sst = ctx_.sst_of_text[texts_[text_k_]];
        }
        ++text_k_;
      } else if (v.kind() == core::CellValueKind::RichText) {
        if (rich_k_ < rich_.size()) sst = rich_[rich_k_];
        ++rich_k_;
      }
      // The plan counts what lies past the grid.
      if (row > kXlsLastRow || col > kXlsLastColumn) return;
      const auto r = static_cast<std::uint32_t>(row);
      const auto c = static_cast<std::uint16_t>(col);
      if (next_virtual_ < virtual_.size()) flush_virtual(r, c);
      const core::CellValue* shown = shown_at(r, c);
      styled_ = style != 0;
      // Neighbouring cells mostly share a format.
      if (style != last_style_) {
        last_style_ = style;
        last_xf_ = ctx_.xf_of(s_.index, style);
      }
      write_cell(r, c, shown ? *shown : v, last_xf_, shown ? kNotListed : sst);
      styled_ = false;
    });
    flush_virtual(kXlsLastRow + 1, 0);
    flush_run();
    settle();
  }

 private:
  // DIMENSIONS: the used range within the grid, its ends one past the last
  // row and column; all zeros for a sheet without cells.
  void write_dimensions() {
    header(out_, kRecordDimensions, 14);
    const std::optional<core::CellRange>& used = s_.plan.used;
    if (!used) {
      put_zeros(out_, 14);
      return;
    }
    put_u32(out_, used->start.row);
    put_u32(out_, used->end.row + 1);
    put_u16(out_, used->start.col);
    put_u16(out_, static_cast<std::uint16_t>(used->end.col + 1));
    put_u16(out_, 0);
  }

  // ROW records: every row within the grid with settings of its own, and
  // every row of cells, as other programs write them (a reader takes such a
  // row at the sheet's default height, fitted to its contents).
  // A sheet read from a file leaves out the records its file did not have.
  void write_rows() {
    auto settings = s_.plan.rows.begin();
    const auto end = s_.plan.rows.end();
    const XlsSheetKept* kept = sheet_kept(s_);
    const std::vector<std::pair<std::uint16_t, std::uint16_t>> none;
    const auto& unstated = kept ? kept->rows_without_record : none;
    auto skip = unstated.begin();
    if (kept) {
      room_ = kept->row_border_room.begin();
      room_end_ = kept->row_border_room.end();
    }
    sheet_.cells().for_each_stored_row(0, kXlsLastRow, [&](std::uint32_t row, auto) {
      for (; settings != end && settings->row < row; ++settings) write_row(*settings);
      if (settings != end && settings->row == row) {
        write_row(*settings++);
        return true;
      }
      while (skip != unstated.end() && skip->second < row) ++skip;
      if (skip != unstated.end() && skip->first <= row) return true;
      bridge::RowSetting plain;
      plain.row = row;
      write_row(plain);
      return true;
    });
    for (; settings != end; ++settings) write_row(*settings);
  }

  void write_row(const bridge::RowSetting& r) {
    const double points = r.height && *r.height > 0 ? *r.height : sheet_.cells().default_row_height;
    const double twips = std::round(points * 20.0);
    // Heights run from 2 twips to 409.6 points; a row of no height at all
    // is stated as such, as readers take it (it shows as hidden).
    const bool zero = r.height && *r.height == 0;
    const auto miy = static_cast<std::uint16_t>(zero ? 0 : !(twips >= 2) ? 2 : twips > 8192 ? 8192 : twips);
    std::uint16_t flags = static_cast<std::uint16_t>((r.outline_level & 7) | 0x0100);
    if (r.collapsed) flags |= 0x0010;
    if (r.hidden) flags |= 0x0020;
    // A fitted height is stated without the custom mark (fUnsynced).
    if (r.height && !r.fitted) flags |= 0x0040;
    std::uint16_t xf = 0;
    if (r.style != 0) {
      const std::uint16_t ixfe = ctx_.xf_of(s_.index, r.style);
      if (ixfe != kDefaultCellXf) {
        flags |= 0x0080;
        xf = ixfe & 0x0FFF;
      }
    }
    // Room for thick borders, as the file marked it (rows come in order).
    while (room_ != room_end_ && room_->first < r.row) ++room_;
    if (room_ != room_end_ && room_->first == r.row) xf = static_cast<std::uint16_t>(xf | (room_->second & 0x03) << 12);
    // One append: a sheet may have a ROW record for each of 65,536 rows.
    const std::uint16_t fields[10] = {kRecordRow, 16, static_cast<std::uint16_t>(r.row), 0, 0, miy, 0, 0, flags, xf};
    std::uint8_t* record = room(20);
    for (std::size_t i = 0; i < 10; ++i) {
      record[2 * i] = static_cast<std::uint8_t>(fields[i]);
      record[2 * i + 1] = static_cast<std::uint8_t>(fields[i] >> 8);
    }
  }

  // The array ranges, and the positions that need a record without a
  // stored cell: formulas stored alone, and the cells of an array range
  // that hold nothing. The legacy array formulas are the plan's; a spilled
  // result, which BIFF8 cannot hold as such, is written as an array formula
  // over its range too.
  void plan_formulas() {
    if (sheet_.formula_count() == 0) return;
    const core::CellStorage& cells = sheet_.cells();
    auto add_array = [&](std::uint32_t row, std::uint16_t col, std::uint64_t rows, std::uint64_t cols,
                         const std::string& text) {
      // A range past the grid cannot be an array formula here: its cells
      // keep their values.
      if (row + rows - 1 > kXlsLastRow || col + cols - 1 > kXlsLastColumn) return;
      auto compiled = compile_cell_formula(text, ctx_.maps, ctx_.tab(s_.index), {ctx_.workbook, s_.index, row, col});
      if (!compiled) return;
      ArrayRange a{row, static_cast<std::uint32_t>(row + rows - 1), col, static_cast<std::uint16_t>(col + cols - 1),
                   std::move(*compiled)};
      for (std::uint32_t r = a.r1; r <= a.r2; ++r) {
        for (std::uint32_t c = a.c1; c <= a.c2; ++c) {
          if ((r != row || c != col) && !cells.has_cell(r, c)) virtual_.push_back(core::position_key(r, c));
        }
      }
      arrays_.push_back(std::move(a));
    };
    for (const core::CellRange& range : s_.plan.arrays) {
      const core::Formula* f = sheet_.formula_at(range.start.row, range.start.col);
      if (!f) continue;
      add_array(range.start.row, range.start.col, range.end.row - range.start.row + 1,
                std::uint64_t{range.end.col} - range.start.col + 1, f->text.str());
    }
    sheet_.formula_cells_iter([&](std::uint32_t row, std::uint16_t col, const core::Formula& f) {
      if (row > kXlsLastRow || col > kXlsLastColumn) return;
      if (!cells.has_cell(row, col)) virtual_.push_back(core::position_key(row, col));
      if (f.text.starts_with("{=")) return;  // a legacy array formula: the plan's
      if (const auto spill = sheet_.spill_range_at(row, col)) {
        add_array(row, col, std::max<std::uint32_t>(spill->rows, 1), std::max<std::uint16_t>(spill->cols, 1),
                  "{" + f.text.str() + "}");
      }
    });
    std::sort(virtual_.begin(), virtual_.end());
    virtual_.erase(std::unique(virtual_.begin(), virtual_.end()), virtual_.end());
    std::sort(arrays_.begin(), arrays_.end(), [](const ArrayRange& x, const ArrayRange& y) {
      return x.r1 != y.r1 ? x.r1 < y.r1 : x.c1 < y.c1;
    });
  }

  // The values the save shows where no cell is stored are written as cells
  // of their own.
  void plan_shown_values() {
    if (shown_.empty()) return;
    const core::CellStorage& cells = sheet_.cells();
    for (const core::PositionedValue& v : shown_) {
      if (v.row <= kXlsLastRow && v.col <= kXlsLastColumn && !cells.has_cell(v.row, v.col)) {
        virtual_.push_back(core::position_key(v.row, v.col));
      }
    }
    std::sort(virtual_.begin(), virtual_.end());
    virtual_.erase(std::unique(virtual_.begin(), virtual_.end()), virtual_.end());
  }

  // The value the save shows at a position in place of what is stored.
  const core::CellValue* shown_at(std::uint32_t row, std::uint16_t col) const {
    if (shown_.empty()) return nullptr;
    const auto it = std::lower_bound(shown_.begin(), shown_.end(), core::CellPosition{row, col},
                                     [](const core::PositionedValue& v, const core::CellPosition& p) {
                                       return core::CellPosition{v.row, v.col} < p;
                                     });
    return it != shown_.end() && it->row == row && it->col == col ? &it->value : nullptr;
  }

  void flush_virtual(std::uint32_t row, std::uint16_t col) {
    const std::uint64_t until = core::position_key(row, col);
    while (next_virtual_ < virtual_.size() && virtual_[next_virtual_] < until) {
      const std::uint64_t k = virtual_[next_virtual_++];
      const auto r = static_cast<std::uint32_t>(k >> 16);
      const auto c = static_cast<std::uint16_t>(k & 0xFFFF);
      const core::CellValue* shown = shown_at(r, c);
      write_cell(r, c, shown ? *shown : core::CellValue(), kDefaultCellXf, kNotListed);
    }
    if (next_virtual_ < virtual_.size() && virtual_[next_virtual_] == until) ++next_virtual_;
  }

  // The array range holding the position, if any.
  const ArrayRange* array_at(std::uint32_t row, std::uint16_t col) {
    if (arrays_.empty()) return nullptr;
    if (row != active_row_) {
      active_row_ = row;
      std::erase_if(active_, [&](const ArrayRange* a) { return a->r2 < row; });
      while (next_array_ < arrays_.size() && arrays_[next_array_].r1 <= row) {
        if (arrays_[next_array_].r2 >= row) active_.push_back(&arrays_[next_array_]);
        ++next_array_;
      }
    }
    for (const ArrayRange* a : active_) {
      if (col >= a->c1 && col <= a->c2) return a;
    }
    return nullptr;
  }

  std::uint8_t error_code(core::CellError e) {
    // Errors of later versions have no BIFF8 code.
    if (e == core::CellError::Spill || e == core::CellError::Calc) {
      ++s_.errors_replaced;
      return kErrValue;
    }
    return formula::error_token_code(e);
  }

  void write_cell(std::uint32_t row, std::uint16_t col, const core::CellValue& stored, std::uint16_t xf,
                  std::uint32_t sst) {
    if (const bridge::DataTable* t = s_.plan.data_table_at(row, col)) {
      const core::CellValue& v = sheet_.resolved_value(stored);
      // A FORMULA record always carries a result; a result cell without a
      // value is left without one (the TABLE record's range holds it in the
      // table) rather than given a made-up value. The first cell carries
      // the TABLE record, so it is written whatever it holds.
      if (v.is_empty() && (row != t->range.start.row || col != t->range.start.col)) {
        write_value(row, col, xf, v, kNotListed);
        return;
      }
      write_formula(row, col, xf, v, nullptr, nullptr, t);
      return;
    }
    if (const ArrayRange* a = array_at(row, col)) {
      write_formula(row, col, xf, sheet_.resolved_value(stored), a, nullptr);
      return;
    }
    if (!arrays_.empty() || sheet_.formula_count() != 0) {
      if (const core::Formula* f = sheet_.formula_at(row, col)) {
        // A text that does not read as a formula keeps what was typed, as a
        // text cell; one BIFF8 cannot express keeps its value.
        if (const bridge::FormulaAsText* typed = ctx_.plan.strings.formula_as_text(s_.index, row, col)) {
          s_.formulas_as_values.note_text(row, col, typed->typed);
          const std::uint32_t sst = ctx_.sst_of_text[typed->text];
          if (sst != kNotListed) {
            write_sst_cell(row, col, xf, sst);
          } else {
            write_label(row, col, xf, std::string(typed->typed));
          }
          return;
        }
        if (auto compiled = compile_cell_formula(f->text, ctx_.maps, ctx_.tab(s_.index), {ctx_.workbook, s_.index, row, col})) {
          write_formula(row, col, xf, stored, nullptr, &*compiled);
          return;
        }
        s_.formulas_as_values.note(row, col, f->text);
      }
    }
    // A text the SST does not list (a formula's or an array member's kept
    // as a value, or one the save's string table keeps no entry for) is
    // written in the cell.
    write_value(row, col, xf, sheet_.resolved_value(stored),
                stored.is_spill_target() || sst == bridge::SaveStringTable::kNoText ? kNotListed : sst);
  }

  // A cell showing the SST's text `sst`.
  void write_sst_cell(std::uint32_t row, std::uint16_t col, std::uint16_t xf, std::uint32_t sst) {
    cell(kRecordLabelSst, row, col, xf, sst, 4);
    if (!ctx_.cut_texts.empty()) [[unlikely]] note_if_cut(row, col, sst);
  }

  // Counts the cell among those whose text the save cut, if its text is one.
  [[gnu::noinline]] void note_if_cut(std::uint32_t row, std::uint16_t col, std::uint32_t sst) {
    if (!std::binary_search(ctx_.cut_texts.begin(), ctx_.cut_texts.end(), sst)) return;
    if (s_.cell_texts_cut++ == 0) s_.first_cut_text = core::cell_ref_to_a1(core::CellAddress{row, col, false, false});
  }

  // A value cell; `sst` is the shared string of a stored text, kNotListed
  // for none (a plain number: an optional passed here went through memory
  // in a way the processor stalls on, once per cell).
  void write_value(std::uint32_t row, std::uint16_t col, std::uint16_t xf, const core::CellValue& v,
                   std::uint32_t sst) {
    using K = core::CellValueKind;
    switch (v.kind()) {
      case K::Empty:
      case K::SpillTarget:
        // A blank cell is written when it has a format of its own, even one
        // that looks as the default cell format (a file's blank cells in its
        // Normal look are blank cells again).
        if (xf == kDefaultCellXf && !styled_) return;
        add_to_run(Run::Blank, row, col, RunCell{xf, 0, 0});
        break;
      case K::Boolean:
        cell(kRecordBoolErr, row, col, xf, v.as_boolean() ? 1 : 0, 2);
        break;
      case K::Number:
        if (!std::isfinite(v.as_number())) {
          cell(kRecordBoolErr, row, col, xf, kErrNum | 0x0100, 2);
          break;
        }
        if (const std::optional<std::uint32_t> rk = rk_from_number(v.as_number())) {
          add_to_run(Run::Rk, row, col, RunCell{xf, *rk, v.as_number()});
          break;
        }
        write_number(row, col, xf, v.as_number());
        break;
      case K::Error:
        cell(kRecordBoolErr, row, col, xf, error_code(v.as_error()) | 0x0100, 2);
        break;
      case K::Text:
      case K::RichText:
        if (sst != kNotListed) {
          write_sst_cell(row, col, xf, sst);
          break;
        }
        write_label(row, col, xf, v.kind() == K::Text ? std::string(v.text_view()) : core::rich_text_plain(v.rich_runs()));
        break;
    }
  }

  void write_number(std::uint32_t row, std::uint16_t col, std::uint16_t xf, double number) {
    cell(kRecordNumber, row, col, xf, bits_of(number), 8);
  }

  // A cell record that is no part of a run (put_cell): the run before it is
  // written first.
  void cell(std::uint16_t type, std::uint32_t row, std::uint16_t col, std::uint16_t xf, std::uint64_t tail = 0,
            std::size_t tail_bytes = 0) {
    if (!run_.empty()) flush_run();
    batch_cell(type, row, col, xf, tail, tail_bytes);
  }
  void batch_cell(std::uint16_t type, std::uint32_t row, std::uint16_t col, std::uint16_t xf, std::uint64_t tail,
                  std::size_t tail_bytes) {
    put_cell(room(18), type, row, col, xf, tail, tail_bytes);
    batch_len_ -= 8 - tail_bytes;
  }
  // The head of a cell record whose body of `length` bytes goes on, written
  // to the stream itself.
  void cell_head(std::uint16_t type, std::size_t length, std::uint32_t row, std::uint16_t col, std::uint16_t xf) {
    if (!run_.empty()) flush_run();
    settle();
    std::uint8_t head[18];
    put_cell(head, type, row, col, xf, 0, 0, length);
    out_.insert(out_.end(), head, head + 10);
  }

  // Records of cells, rows and runs gather in a batch that goes to the
  // stream in one append, when it is full or before a record written to
  // the stream itself (cell_head) or the end of the cells: a sheet writes
  // up to millions of such small records.
  std::uint8_t* room(std::size_t n) {
    if (batch_len_ + n > kBatchBytes) settle();
    std::uint8_t* p = batch_.get() + batch_len_;
    batch_len_ += n;
    return p;
  }
  void settle() {
    out_.insert(out_.end(), batch_.get(), batch_.get() + batch_len_);
    batch_len_ = 0;
  }

  // A number with an RK form or a blank cell joins the run of its kind that
  // ends just before it in its row, or starts one.
  void add_to_run(Run kind, std::uint32_t row, std::uint16_t col, const RunCell& cell) {
    if (!run_.empty() && (kind != run_kind_ || row != run_row_ || col != run_col_ + run_.size())) flush_run();
    if (run_.empty()) {
      run_kind_ = kind;
      run_row_ = row;
      run_col_ = col;
    }
    run_.push_back(cell);
  }

  // A run of two or more cells is one MULRK or MULBLANK: the row, the first
  // column, each cell's format (and RK number), the last column. A cell on
  // its own is a NUMBER or a BLANK. (A row has at most 256 columns, so a
  // run's record stays below the record size limit.)
  void flush_run() {
    const std::size_t n = run_.size();
    if (n == 0) return;
    const std::uint32_t row = run_row_;
    const std::uint16_t col = run_col_;
    const bool rk = run_kind_ == Run::Rk;
    if (n == 1) {
      const RunCell c = run_[0];
      run_.clear();
      if (rk) {
        batch_cell(kRecordNumber, row, col, c.xf, bits_of(c.number), 8);
      } else {
        batch_cell(kRecordBlank, row, col, c.xf, 0, 0);
      }
      return;
    }
    const std::size_t each = rk ? 6 : 2;
    const std::size_t length = 6 + each * n;
    std::uint8_t* p = room(4 + length);
    const auto put16 = [&p](std::uint32_t v) {
      *p++ = static_cast<std::uint8_t>(v);
      *p++ = static_cast<std::uint8_t>(v >> 8);
    };
    put16(rk ? kRecordMulRk : kRecordMulBlank);
    put16(static_cast<std::uint32_t>(length));
    put16(row);
    put16(col);
    for (const RunCell& c : run_) {
      put16(c.xf);
      if (rk) {
        put16(c.rk);
        put16(c.rk >> 16);
      }
    }
    put16(static_cast<std::uint32_t>(col + n - 1));
    run_.clear();
  }

  // A text that is not in the shared strings (an element of a spilled
  // result that could not be written as an array).
  void write_label(std::uint32_t row, std::uint16_t col, std::uint16_t xf, std::string text) {
    if (utf16_length(text) > kMaxLabelText) {
      text = cut_to_utf16_units(text, kMaxLabelText);
      ++s_.texts_cut;
    }
    Bytes body;
    (void)write_xl_unicode_string(body, text);
    cell_head(kRecordLabel, 6 + body.size(), row, col, xf);
    put_bytes(out_, body);
  }

  // A FORMULA: its own tokens, or a pointer to the array or the data table
  // it belongs to (then the first cell carries the array's ARRAY record or
  // the table's TABLE record).
  void write_formula(std::uint32_t row, std::uint16_t col, std::uint16_t xf, const core::CellValue& v,
                     const ArrayRange* array, const CellFormula* own, const bridge::DataTable* table = nullptr) {
    using K = core::CellValueKind;
    std::uint8_t result[8] = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    std::string text;
    bool has_text = false;
    switch (v.kind()) {
      case K::Number:
        if (std::isfinite(v.as_number())) {
          const double d = v.as_number();
          std::memcpy(result, &d, 8);
        } else {
          result[0] = 2;
          result[2] = kErrNum;
        }
        break;
      case K::Boolean:
        result[0] = 1;
        result[2] = v.as_boolean() ? 1 : 0;
        break;
      case K::Error:
        result[0] = 2;
        result[2] = error_code(v.as_error());
        break;
      case K::Text:
      case K::RichText:
        text = v.kind() == K::Text ? std::string(v.text_view()) : core::rich_text_plain(v.rich_runs());
        // An empty text is its own result kind, with no STRING record after
        // it; a reader gives it back as the empty text.
        has_text = !text.empty();
        if (!has_text) result[0] = 3;
        break;
      default:
        result[0] = 3;  // no result: written as the empty text, the nearest the record has
        break;
    }
    Bytes exp;
    if (array) {
      exp = {0x01};
      put_u16(exp, static_cast<std::uint16_t>(array->r1));
      put_u16(exp, array->c1);
    } else if (table) {
      exp = {0x02};
      put_u16(exp, static_cast<std::uint16_t>(table->range.start.row));
      put_u16(exp, table->range.start.col);
    }
    const Bytes& rgce = array || table ? exp : own->rgce;
    const Bytes* rgcb = array || table ? nullptr : &own->rgcb;
    const std::size_t extra = rgcb ? rgcb->size() : 0;
    cell_head(kRecordFormula, 22 + rgce.size() + extra, row, col, xf);
    out_.insert(out_.end(), result, result + 8);
    put_u16(out_, kFormulaFlags);
    put_u32(out_, 0);
    put_u16(out_, static_cast<std::uint16_t>(rgce.size()));
    put_bytes(out_, rgce);
    if (rgcb) put_bytes(out_, *rgcb);
    if (array && row == array->r1 && col == array->c1) {
      const CellFormula& f = array->formula;
      header(out_, kRecordArray, 14 + f.rgce.size() + f.rgcb.size());
      put_u16(out_, static_cast<std::uint16_t>(array->r1));
      put_u16(out_, static_cast<std::uint16_t>(array->r2));
      out_.push_back(static_cast<std::uint8_t>(array->c1));
      out_.push_back(static_cast<std::uint8_t>(array->c2));
      put_u16(out_, 0x0001);
      put_u32(out_, 0);
      put_u16(out_, static_cast<std::uint16_t>(f.rgce.size()));
      put_bytes(out_, f.rgce);
      put_bytes(out_, f.rgcb);
    }
    if (table && row == table->range.start.row && col == table->range.start.col) write_table(*table);
    if (has_text) {
      if (utf16_length(text) > kMaxCellText) {
        text = cut_to_utf16_units(text, kMaxCellText);
        ++s_.texts_cut;
      }
      write_continued_string_record(out_, kRecordString, text);
    }
  }

  // The range, the flags (0x04: the one input is a row input; 0x08: two
  // inputs) and the inputs: the row input of a table with two, else its one
  // input, then the column input of a table with two (a one-input table
  // repeats its input there).
  void write_table(const bridge::DataTable& t) {
    header(out_, kRecordTable, 16);
    put_u16(out_, static_cast<std::uint16_t>(t.range.start.row));
    put_u16(out_, static_cast<std::uint16_t>(t.range.end.row));
    out_.push_back(static_cast<std::uint8_t>(t.range.start.col));
    out_.push_back(static_cast<std::uint8_t>(t.range.end.col));
    put_u16(out_, t.two_inputs() ? 0x0008 : t.row_input ? 0x0004 : 0x0000);
    const core::CellAddress& one = t.first_input();
    const core::CellAddress& two = t.column_input ? *t.column_input : *t.row_input;
    put_u16(out_, static_cast<std::uint16_t>(one.row));
    put_u16(out_, one.col);
    put_u16(out_, static_cast<std::uint16_t>(two.row));
    put_u16(out_, two.col);
  }

  SheetOut& s_;
  XlsWriteContext& ctx_;
  const core::Worksheet& sheet_;
  Bytes& out_;
  const std::vector<std::uint32_t>& texts_;
  const std::vector<bool>& listed_;
  const std::vector<std::uint32_t>& rich_;
  std::size_t text_k_ = 0, rich_k_ = 0;
  bool styled_ = false;  // the cell being written has a format of its own
  std::uint32_t last_style_ = 0xFFFFFFFFu;  // the style of the cell written last, and its XF
  std::uint16_t last_xf_ = 0;
  std::span<const core::PositionedValue> shown_;

  std::vector<ArrayRange> arrays_;
  std::size_t next_array_ = 0;
  std::vector<const ArrayRange*> active_;
  std::uint32_t active_row_ = 0xFFFFFFFFu;
  std::vector<std::uint64_t> virtual_;
  // The run of cells not yet written.
  Run run_kind_ = Run::Rk;
  std::uint32_t run_row_ = 0;
  std::uint16_t run_col_ = 0;  // its first column
  std::vector<RunCell> run_;
  // The batch of records not yet in the stream (room, settle). A record
  // written here is at most a MULRK of 256 cells.
  static constexpr std::size_t kBatchBytes = 16384;
  std::unique_ptr<std::uint8_t[]> batch_ = std::make_unique<std::uint8_t[]>(kBatchBytes);
  std::size_t batch_len_ = 0;
  // The rows the file marked with room for thick borders, from the next
  // row to write on.
  std::vector<std::pair<std::uint16_t, std::uint8_t>>::const_iterator room_{}, room_end_{};
  std::size_t next_virtual_ = 0;
};

}  // namespace

void write_cells(SheetOut& s) { CellTable(s).write(); }

}  // namespace tabvell::xls
