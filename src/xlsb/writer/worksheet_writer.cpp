#include "xlsb/writer/worksheet_writer.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "base/log.h"
#include "bridge/sheet_write_plan.h"
#include "core/auto_filter.h"
#include "core/drawing/sheet_drawings.h"
#include "core/page_setup.h"
#include "core/row_window.h"
#include "core/sheet_format.h"
#include "core/address.h"
#include "core/sheet_view.h"
#include "core/table.h"
#include "core/workbook.h"
#include "formula/syntax/biff_tokens.h"
#include "ooxml/sheet_objects.h"
#include "xlsb/records/kept_settings.h"
#include "xlsb/records/record_types.h"
#include "xlsb/records/record_writer.h"

namespace tabvell::xlsb {
namespace {

void warn(const std::string& message) { log(LogLevel::kWarn, kWorksheetWriterLogTarget, message); }

// Rounds half away from zero and clamps into [0, max]; what is no number
// gives 0.
std::uint32_t rounded(double v, std::uint32_t max) {
  if (!(v > 0)) return 0;
  const double r = std::round(v);
  return r >= static_cast<double>(max) ? max : static_cast<std::uint32_t>(r);
}

void put_rfx(Bytes& p, std::uint32_t r1, std::uint32_t r2, std::uint32_t c1, std::uint32_t c2) {
  put_u32(p, r1);
  put_u32(p, r2);
  put_u32(p, c1);
  put_u32(p, c2);
}

// --- before the sheet data -------------------------------------------------------------

// The sheet's properties: what the model holds (fitting to pages, the tab
// colour), the others as an XML read kept them, at their defaults when it
// did not state them.
void write_ws_prop(Bytes& out, const core::Worksheet& sheet, const ooxml::KeptSheet* kept) {
  const KeptAttributes* props = kept ? &kept->properties : nullptr;
  const KeptAttributes* outline = kept && kept->outline_properties ? &*kept->outline_properties : nullptr;
  const KeptAttributes* setup = kept ? &kept->page_setup_properties : nullptr;
  std::uint16_t flags = sheet.page_setup().fit_to_page ? brt::kWsPropFitToPage : 0;
  auto set = [&](std::uint16_t bit, bool on) {
    if (on) flags |= bit;
  };
  set(0x0001, kept_flag(setup, "autoPageBreaks", true));
  set(0x0008, kept_flag(props, "published", true));
  set(0x0020, kept_flag(outline, "applyStyles", false));
  set(0x0040, kept_flag(outline, "summaryBelow", true));
  set(0x0080, kept_flag(outline, "summaryRight", true));
  set(0x0400, kept_flag(outline, "showOutlineSymbols", true));
  set(0x1000, kept_flag(props, "syncHorizontal", false));
  set(0x2000, kept_flag(props, "syncVertical", false));
  set(0x4000, kept_flag(props, "transitionEvaluation", false));
  set(0x8000, kept_flag(props, "transitionEntry", false));
  Bytes p;
  put_u16(p, flags);
  put_u8(p, static_cast<std::uint8_t>((kept_flag(props, "filterMode", false) ? 0x01 : 0) |
                                      (kept_flag(props, "enableFormatConditionsCalculation", true) ? 0x02 : 0)));
  if (sheet.tab_color && sheet.tab_color->type != core::Color::Type::Auto) {
    put_style_color(p, *sheet.tab_color);
  } else {
    p.insert(p.end(), {0x00, 0x40, 0, 0, 0, 0, 0, 0});
  }
  put_u32(p, 0xFFFFFFFFu);
  put_u32(p, 0xFFFFFFFFu);
  const std::string* code_name = kept_value(props, "codeName");
  put_wide_string(p, code_name ? xml_unescaped(*code_name) : std::string());
  append_record(out, brt::kWsProp, p);
}

// The flags of a sheet's view: what the model holds, the others as an XML
// read kept them (each at its default when it did not state it).
std::uint16_t view_flags(const core::Worksheet& sheet, const KeptAttributes* k) {
  std::uint16_t flags = 0;
  auto set = [&](std::uint16_t bit, bool on) {
    if (on) flags |= bit;
  };
  set(0x0001, kept_flag(k, "windowProtection", false));
  set(0x0002, kept_flag(k, "showFormulas", false));
  set(brt::kWsViewGridLines, sheet.view_options().show_grid_lines);
  set(0x0008, kept_flag(k, "showRowColHeaders", true));
  set(0x0010, kept_flag(k, "showZeros", true));
  set(0x0020, kept_flag(k, "rightToLeft", false));
  set(0x0040, sheet.is_selected);
  set(0x0080, kept_flag(k, "showRuler", true));
  set(0x0100, kept_flag(k, "showOutlineSymbols", true));
  set(0x0200, kept_flag(k, "defaultGridColor", true));
  set(0x0400, !kept_flag(k, "showWhiteSpace", true));
  return flags;
}

void write_views(Bytes& out, const core::Worksheet& sheet, const ooxml::KeptSheet* kept) {
  const KeptAttributes* k = kept ? &kept->view : nullptr;
  append_record(out, brt::kBeginWsViews);
  {
    Bytes p;
    const core::SheetViewOptions& view = sheet.view_options();
    put_u16(p, view_flags(sheet, k));
    put_u32(p, static_cast<std::uint32_t>(view.view));
    core::CellAddress top_left{};
    if (view.top_left_cell) {
      if (auto a = core::parse_cell_address(*view.top_left_cell)) top_left = *a;
    }
    put_u32(p, top_left.row);
    put_u32(p, top_left.col);
    put_u8(p, static_cast<std::uint8_t>(kept_uint(k, "colorId", 255).value_or(64)));
    put_u8(p, 0);
    // The zoom shown now, then those of the normal, page break preview and
    // page layout views: 0 (the default) unless stated.
    put_u16(p, sheet.zoom_scale.value_or(100));
    put_u16(p, static_cast<std::uint16_t>(kept_uint(k, "zoomScaleNormal", 400).value_or(0)));
    put_u16(p, static_cast<std::uint16_t>(kept_uint(k, "zoomScaleSheetLayoutView", 400).value_or(0)));
    put_u16(p, static_cast<std::uint16_t>(kept_uint(k, "zoomScalePageLayoutView", 400).value_or(0)));
    put_zeros(p, 6);  // the workbook view 0, and two bytes more
    append_record(out, brt::kBeginWsView, p);
  }
  std::optional<core::FreezePanes> freeze = sheet.freeze_panes();
  if (freeze && freeze->row == 0 && freeze->col == 0) freeze.reset();
  std::uint32_t active = 3;
  if (freeze) {
    active = freeze->col != 0 ? (freeze->row != 0 ? 0 : 1) : 2;
    Bytes p;
    put_f64(p, freeze->col);
    put_f64(p, freeze->row);
    put_u32(p, freeze->top_left_row.value_or(freeze->row));
    put_u32(p, freeze->top_left_col.value_or(freeze->col));
    put_u32(p, active);
    put_u8(p, freeze->frozen_split ? 0x01 : 0x03);  // frozen, after a split or without one
    append_record(out, brt::kPane, p);
  } else if (const std::optional<core::SplitPanes>& split = sheet.split_panes()) {
    active = core::pane_code_of_name(split->active_pane);
    Bytes p;
    put_f64(p, split->x_split);
    put_f64(p, split->y_split);
    put_u32(p, split->top_left_row.value_or(0));
    put_u32(p, std::min<std::uint32_t>(split->top_left_col.value_or(0), core::kMaxColumn));
    put_u32(p, active);
    put_u8(p, 0);
    append_record(out, brt::kPane, p);
  }
  auto selection = [&](std::uint32_t pane, std::uint32_t row, std::uint32_t col,
                       const std::vector<core::CellRange>& ranges) {
    Bytes p;
    put_u32(p, pane);
    put_u32(p, row);
    put_u32(p, col);
    put_u32(p, 0);
    if (ranges.empty()) {
      put_u32(p, 1);
      put_rfx(p, row, row, col, col);
    } else {
      put_u32(p, static_cast<std::uint32_t>(ranges.size()));
      for (const core::CellRange& r : ranges) put_rfx(p, r.start.row, r.end.row, r.start.col, r.end.col);
    }
    append_record(out, brt::kSel, p);
  };
  const std::vector<core::Selection>& selections = sheet.selections();
  if (selections.empty()) {
    selection(active, 0, 0, {});
  } else {
    for (const bridge::ViewSelection& v : bridge::view_selections(selections, core::pane_name_of_code(active))) {
      const core::Selection& s = *v.selection;
      std::uint32_t row = 0, col = 0;
      if (s.active_cell) {
        if (auto a = core::parse_cell_address(*s.active_cell)) {
          row = a->row;
          col = a->col;
        }
      }
      std::vector<core::CellRange> ranges;
      if (s.sqref) {
        std::string_view rest = *s.sqref;
        while (!rest.empty() && ranges.size() < 0xFFFF) {
          const std::size_t blank = rest.find(' ');
          const std::string_view piece = rest.substr(0, blank);
          if (auto r = core::parse_range_address(piece)) ranges.push_back(*r);
          if (blank == std::string_view::npos) break;
          rest.remove_prefix(blank + 1);
        }
      }
      selection(v.pane ? core::pane_code_of_name(std::string(*v.pane)) : 3, row, col, ranges);
    }
  }
  append_record(out, brt::kEndWsView);
  append_record(out, brt::kEndWsViews);
}

void write_format_info(Bytes& out, const core::Worksheet& sheet, const bridge::SheetWritePlan& plan) {
  const core::CellStorage& cells = sheet.cells();
  const core::SheetFormat f = sheet.sheet_format().value_or(core::SheetFormat{});
  Bytes p;
  if (f.default_column_width) {
    put_u32(p, rounded(*f.default_column_width * 256.0, 0xFFFFFFFEu));
  } else if (cells.default_column_width != core::CellStorage::kDefaultColumnWidth) {
    put_u32(p, rounded(cells.default_column_width * 256.0, 0xFFFFFFFEu));
  } else {
    put_u32(p, 0xFFFFFFFFu);
  }
  put_u16(p, static_cast<std::uint16_t>(std::min<std::uint32_t>(f.base_column_width.value_or(8), 255)));
  const double height = f.default_row_height.value_or(cells.default_row_height);
  put_u16(p, static_cast<std::uint16_t>(rounded(height * 20.0, 0xFFFF)));
  // Defaults read from a file say themselves whether the height is custom;
  // a sheet that never had any marks a height other than a new sheet's.
  const bool custom = sheet.sheet_format() ? f.custom_height : std::abs(height - 15.0) > 0.001;
  put_u16(p, static_cast<std::uint16_t>((custom ? 0x01 : 0) | (f.zero_height ? 0x02 : 0) | (f.thick_top ? 0x04 : 0) |
                                        (f.thick_bottom ? 0x08 : 0)));
  put_u8(p, plan.row_outline_depth);
  put_u8(p, plan.column_outline_depth);
  append_record(out, brt::kWsFmtInfo, p);
}

void write_col_infos(Bytes& out, const core::Worksheet& sheet, std::span<const bridge::ColumnRun> columns,
                     std::size_t index, const bridge::StyleTable& styles) {
  if (columns.empty()) return;
  const double default_width = sheet.cells().default_column_width;
  append_record(out, brt::kBeginColInfos);
  for (const bridge::ColumnRun& run : columns) {
    const bridge::ColumnSetting& s = run.setting;
    Bytes p;
    put_u32(p, run.first);
    put_u32(p, run.last);
    put_u32(p, rounded(s.width.value_or(default_width) * 256.0, 0xFFFFFFFFu));
    put_u32(p, s.style != 0 ? styles.cell_xf_index(index, s.style) : 0);
    put_u16(p, static_cast<std::uint16_t>((s.hidden ? 0x0001 : 0) | (s.width ? 0x0002 : 0) |
                                          ((s.outline_level & 7) << 8) | (s.collapsed ? 0x1000 : 0)));
    append_record(out, brt::kColInfo, p);
  }
  append_record(out, brt::kEndColInfos);
}

// --- rows and cells ---------------------------------------------------------------------

// A cell of a legacy array formula's range other than its anchor: written
// as a formula that names the anchor, showing its part of the result.
struct ArrayMember {
  std::uint16_t col = 0;
  std::uint32_t anchor_row = 0;
  std::uint16_t anchor_col = 0;
  const core::CellValue* value = nullptr;  // into the anchor's result; null: empty
};
using ArrayMembers = std::map<std::uint32_t, std::vector<ArrayMember>>;

// The members of the plan's array formulas, row by row; a cell in two
// ranges belongs to the one the plan lists first.
ArrayMembers collect_array_members(const core::Worksheet& sheet, const bridge::SheetWritePlan& plan) {
  ArrayMembers members;
  std::uint64_t budget = core::kMaxSpillCells;
  for (const core::CellRange& a : plan.arrays) {
    const core::CellRange* range = &a;
    const std::uint32_t row = a.start.row;
    const std::uint16_t col = a.start.col;
    const core::Formula* formula = sheet.formula_at(row, col);
    if (!formula) continue;
    const core::Formula& f = *formula;
    const std::uint64_t area = (std::uint64_t{range->end.row} - range->start.row + 1) *
                               (std::uint64_t{range->end.col} - range->start.col + 1);
    if (area > budget) continue;
    budget -= area;
    for (std::uint32_t r = range->start.row; r <= range->end.row; ++r) {
      std::vector<ArrayMember>& list = members[r];
      for (std::uint32_t c = range->start.col; c <= range->end.col; ++c) {
        if (r == row && c == col) continue;
        ArrayMember m{static_cast<std::uint16_t>(c), row, col, nullptr};
        const std::size_t dr = r - row, dc = c - col;
        if (f.array_result && dr < f.array_result->size() && dc < (*f.array_result)[dr].size()) {
          m.value = &(*f.array_result)[dr][dc];
        }
        list.push_back(m);
      }
    }
  }
  for (auto& [r, list] : members) {
    std::stable_sort(list.begin(), list.end(),
                     [](const ArrayMember& a, const ArrayMember& b) { return a.col < b.col; });
    // Overlapping ranges: the first formula met keeps a cell.
    list.erase(std::unique(list.begin(), list.end(),
                           [](const ArrayMember& a, const ArrayMember& b) { return a.col == b.col; }),
               list.end());
  }
  return members;
}

std::uint8_t error_code(core::CellError e) { return formula::error_token_code(e); }

class RowWriter {
 public:
  RowWriter(Bytes& out, const core::Worksheet& sheet, const WorksheetWriteInputs& in, std::size_t first_string,
            const bridge::SheetWritePlan& plan)
      : out_(out),
        sheet_(sheet),
        in_(in),
        styles_(in.plan->styles),
        strings_(in.plan->strings),
        string_indexes_(in.index < strings_.cell_indexes.size() ? &strings_.cell_indexes[in.index] : nullptr),
        next_string_(first_string),
        plan_(plan) {}

  // The rows of one block: rows with cells, rows with only settings and
  // rows holding members of array formulas.
  // The formula cells kept as their values.
  const bridge::FormulasAsValues& formulas_as_values() const { return as_values_; }

  void write_rows(const bridge::SheetWritePlan& plan, const bridge::RowBlock& block, const ArrayMembers& members) {
    const std::uint32_t first = block.first, last = block.last;
    const std::span<const bridge::RowSetting> setting_rows = plan.rows_of(block);
    core::RowWindowOptions options;
    options.styled_cells = true;
    options.formulas = sheet_.formula_count() > 0;
    options.sorted_formula_positions = plan.parallel() ? &plan.formula_positions : nullptr;
    options.shown_values = in_.plan->shown_values[in_.index];
    core::RowWindow window(sheet_, first, last, options);
    auto member_it = members.lower_bound(first);
    const auto member_end = members.upper_bound(last);
    std::size_t next_setting = 0;
    bool has_window_row = window.next();
    while (true) {
      std::uint64_t row = std::uint64_t{core::kMaxRow} + 1;
      if (has_window_row) row = window.row();
      if (next_setting < setting_rows.size()) row = std::min<std::uint64_t>(row, setting_rows[next_setting].row);
      if (member_it != member_end) row = std::min<std::uint64_t>(row, member_it->first);
      if (row > core::kMaxRow) break;
      const bool cells = has_window_row && window.row() == row;
      const std::vector<ArrayMember>* row_members =
          member_it != member_end && member_it->first == row ? &member_it->second : nullptr;
      const bridge::RowSetting* settings = nullptr;
      if (next_setting < setting_rows.size() && setting_rows[next_setting].row == row) {
        settings = &setting_rows[next_setting++];
      }
      write_row(static_cast<std::uint32_t>(row), settings, cells ? window.cells() : std::span<const core::WindowCell>(),
                row_members);
      if (cells) has_window_row = window.next();
      if (row_members) ++member_it;
    }
  }

 private:
  struct Entry {
    std::uint16_t col;
    std::uint32_t xf;
    const core::CellValue* value;
    const core::Formula* formula;
    std::optional<std::uint32_t> shared;  // the shared-string index of a stored text
    const ArrayMember* member;
  };

  void write_row(std::uint32_t row, const bridge::RowSetting* settings, std::span<const core::WindowCell> cells,
                 const std::vector<ArrayMember>* members) {
    entries_.clear();
    std::size_t m = 0;
    auto add_members_before = [&](std::uint32_t col) {
      while (members && m < members->size() && (*members)[m].col < col) {
        const ArrayMember& a = (*members)[m++];
        entries_.push_back({a.col, 0, a.value, nullptr, std::nullopt, &a});
      }
    };
    for (const core::WindowCell& cell : cells) {
      const core::CellValue& value = *cell.value;
      // The shared-string index of a stored Text cell is taken whatever
      // the cell becomes, so that the sequence stays in step with the cells.
      std::optional<std::uint32_t> shared;
      if (cell.stored_value && cell.stored_value->kind() == core::CellValueKind::Text && string_indexes_ &&
          next_string_ < string_indexes_->size()) {
        shared = (*string_indexes_)[next_string_++];
      }
      const std::uint32_t xf = cell.stored && cell.style != 0 ? styles_.cell_xf_index(in_.index, cell.style) : 0;
      add_members_before(cell.col);
      if (cell.spill_target) {
        // A dynamic-array formula is written as a one-cell formula (no cell
        // metadata here), so the cells it spilled into keep their values as
        // plain cells rather than coming back empty.
        entries_.push_back({cell.col, xf, &value, nullptr, strings_.spilled_index_of(value), nullptr});
        continue;
      }
      if (members && m < members->size() && (*members)[m].col == cell.col) {
        const ArrayMember& a = (*members)[m++];
        entries_.push_back({cell.col, xf, a.value, nullptr, std::nullopt, &a});
        continue;
      }
      // An empty cell of the default format is not written (the file has
      // no such cell), nor counted in the row's spans.
      if (!cell.formula && value.is_empty() && xf == 0) continue;
      entries_.push_back({cell.col, xf, &value, cell.formula, shared, nullptr});
    }
    add_members_before(core::kMaxColumn + 1);
    // A row left without cells that states nothing would read back as no
    // row at all.
    if (entries_.empty() &&
        (!settings || bridge::row_says_nothing(*settings, styles_.cell_xf_index(in_.index, settings->style)))) {
      return;
    }

    write_row_header(row, settings);
    for (const Entry& e : entries_) write_cell(row, e);
  }

  void write_row_header(std::uint32_t row, const bridge::RowSetting* settings) {
    static const bridge::RowSetting kNone;
    const bridge::RowSetting& s = settings ? *settings : kNone;
    Bytes& p = scratch_;
    p.clear();
    put_u32(p, row);
    const std::uint32_t xf = s.style != 0 ? styles_.cell_xf_index(in_.index, s.style) : 0;
    put_u32(p, xf);
    put_u16(p, static_cast<std::uint16_t>(rounded(s.height.value_or(sheet_.cells().default_row_height) * 20.0, 0xFFFF)));
    put_u8(p, 0);
    std::uint8_t flags = s.outline_level & 7;
    if (s.collapsed) flags |= 0x08;
    if (s.hidden) flags |= 0x10;
    if (s.height && !s.fitted) flags |= 0x20;
    if (xf != 0) flags |= 0x40;
    put_u8(p, flags);
    put_u8(p, 0);
    // The columns holding cells, one span per block of 1,024 columns.
    std::size_t count_at = p.size();
    put_u32(p, 0);
    std::uint32_t spans = 0;
    for (std::size_t i = 0; i < entries_.size();) {
      const std::uint32_t block = entries_[i].col / 1024;
      std::size_t j = i;
      while (j + 1 < entries_.size() && entries_[j + 1].col / 1024 == block) ++j;
      put_u32(p, entries_[i].col);
      put_u32(p, entries_[j].col);
      ++spans;
      i = j + 1;
    }
    p[count_at] = static_cast<std::uint8_t>(spans);
    append_record(out_, brt::kRowHdr, p);
  }

  void cell_header(Bytes& p, std::uint16_t col, std::uint32_t xf) {
    p.clear();
    put_u32(p, col);
    put_u32(p, xf & 0x00FFFFFFu);
  }

  void write_cell(std::uint32_t row, const Entry& e) {
    if (e.member) {
      write_member(row, e);
      return;
    }
    if (e.formula) {
      write_formula_cell(row, e);
      return;
    }
    using K = core::CellValueKind;
    const core::CellValue& v = *e.value;
    Bytes& p = scratch_;
    switch (v.kind()) {
      case K::Empty:
        if (e.xf == 0) return;
        cell_header(p, e.col, e.xf);
        append_record(out_, brt::kCellBlank, p);
        return;
      case K::Boolean:
        cell_header(p, e.col, e.xf);
        put_u8(p, v.as_boolean() ? 1 : 0);
        append_record(out_, brt::kCellBool, p);
        return;
      case K::Number:
        cell_header(p, e.col, e.xf);
        if (!std::isfinite(v.as_number())) {
          // What is no number is the error a calculation gives for it.
          put_u8(p, error_code(core::CellError::Num));
          append_record(out_, brt::kCellError, p);
          return;
        }
        put_f64(p, v.as_number());
        append_record(out_, brt::kCellReal, p);
        return;
      case K::Text:
        cell_header(p, e.col, e.xf);
        if (e.shared) {
          put_u32(p, *e.shared);
          append_record(out_, brt::kCellIsst, p);
        } else {
          put_wide_string(p, v.text_view());
          append_record(out_, brt::kCellSt, p);
        }
        return;
      case K::RichText:
        cell_header(p, e.col, e.xf);
        if (const auto index = strings_.rich_index_of(v)) {
          put_u32(p, *index);
          append_record(out_, brt::kCellIsst, p);
        } else {
          put_wide_string(p, core::rich_text_plain(v.rich_runs()));
          append_record(out_, brt::kCellSt, p);
        }
        return;
      case K::Error:
        cell_header(p, e.col, e.xf);
        put_u8(p, error_code(v.as_error()));
        append_record(out_, brt::kCellError, p);
        return;
      case K::SpillTarget: return;
    }
  }

  // The cached value of a formula record, then its record type. A value a
  // formula record cannot show (none, a spilled array, rich text as its
  // plain text) is written as the number 0 or the text.
  std::uint16_t put_cached(Bytes& p, const core::CellValue* value) {
    using K = core::CellValueKind;
    if (!value) {
      put_f64(p, 0.0);
      return brt::kFmlaNum;
    }
    switch (value->kind()) {
      case K::Boolean: put_u8(p, value->as_boolean() ? 1 : 0); return brt::kFmlaBool;
      case K::Number:
        if (!std::isfinite(value->as_number())) {
          put_u8(p, error_code(core::CellError::Num));
          return brt::kFmlaError;
        }
        put_f64(p, value->as_number());
        return brt::kFmlaNum;
      case K::Text: put_wide_string(p, value->text_view()); return brt::kFmlaString;
      case K::RichText: put_wide_string(p, core::rich_text_plain(value->rich_runs())); return brt::kFmlaString;
      case K::Error: put_u8(p, error_code(value->as_error())); return brt::kFmlaError;
      default: put_f64(p, 0.0); return brt::kFmlaNum;
    }
  }

  static void put_formula_tail(Bytes& p, ByteView tokens, ByteView trailing) {
    put_u16(p, 0);
    put_u32(p, static_cast<std::uint32_t>(tokens.size()));
    put_bytes(p, tokens);
    put_u32(p, static_cast<std::uint32_t>(trailing.size()));
    put_bytes(p, trailing);
  }

  // A cell of an array formula names the formula's first cell (a cell of a
  // data table's results, token 02, the table's): its row in the token, its
  // column in the trailing data.
  static void put_exp_formula(Bytes& p, std::uint32_t row, std::uint16_t col, std::uint8_t kind = 0x01) {
    std::uint8_t token[5] = {kind};
    std::uint8_t column[4] = {};
    for (int i = 0; i < 4; ++i) {
      token[1 + i] = static_cast<std::uint8_t>(row >> (8 * i));
      column[i] = static_cast<std::uint8_t>(std::uint32_t{col} >> (8 * i));
    }
    put_formula_tail(p, token, column);
  }

  void write_member(std::uint32_t, const Entry& e) {
    Bytes& p = scratch_;
    cell_header(p, e.col, e.xf);
    const std::uint16_t type = put_cached(p, e.value);
    put_exp_formula(p, e.member->anchor_row, e.member->anchor_col);
    append_record(out_, type, p);
  }

  // A result cell of a data table names the table's first result cell;
  // after that cell, the table record gives the range, the inputs (row and
  // column each; the first is the row input of a table with two, else its
  // one input, which the second repeats) and the flags (bit 0: the one
  // input is a row input; bit 1: two inputs).
  //
  // A formula record always carries a result. A result cell without a
  // value is left without one (the table record's range holds it in the
  // table) rather than given a made-up value; the first cell, which the
  // table record follows, shows an empty text then, as in the other binary
  // format, not a number never calculated.
  void write_data_table_cell(std::uint32_t row, const Entry& e, const bridge::DataTable& t) {
    const bool first = row == t.range.start.row && e.col == t.range.start.col;
    const bool no_value = e.value == nullptr || e.value->is_empty();
    if (no_value && !first) {
      static const core::CellValue kNone;
      Entry plain = e;
      plain.formula = nullptr;
      plain.value = &kNone;
      write_cell(row, plain);
      return;
    }
    Bytes& p = scratch_;
    cell_header(p, e.col, e.xf);
    std::uint16_t type = brt::kFmlaString;
    if (no_value) put_wide_string(p, {});
    else type = put_cached(p, e.value);
    put_exp_formula(p, t.range.start.row, t.range.start.col, 0x02);
    append_record(out_, type, p);
    if (!first) return;
    Bytes& a = array_scratch_;
    a.clear();
    put_rfx(a, t.range.start.row, t.range.end.row, t.range.start.col, t.range.end.col);
    const core::CellAddress& one = t.first_input();
    const core::CellAddress& two = t.column_input ? *t.column_input : *t.row_input;
    put_u32(a, one.row);
    put_u32(a, one.col);
    put_u32(a, two.row);
    put_u32(a, two.col);
    put_u8(a, t.two_inputs() ? 0x02 : t.row_input ? 0x01 : 0x00);
    append_record(out_, brt::kTable, a);
  }

  void write_formula_cell(std::uint32_t row, const Entry& e) {
    if (const bridge::DataTable* t = plan_.data_table_at(row, e.col)) {
      write_data_table_cell(row, e, *t);
      return;
    }
    const core::Formula& f = *e.formula;
    Bytes& p = scratch_;
    if (const bridge::FormulaAsText* typed = strings_.formula_as_text(in_.index, row, e.col)) {
      // A text that does not read as a formula keeps what was typed, as a
      // text cell.
      as_values_.note_text(row, e.col, typed->typed);
      cell_header(p, e.col, e.xf);
      put_u32(p, typed->text);
      append_record(out_, brt::kCellIsst, p);
      return;
    }
    std::string_view text = f.text;
    const core::CellRange* array = plan_.array_at(row, e.col);
    if (array) {
      text.remove_prefix(1);
      if (text.ends_with("}")) text.remove_suffix(1);
    }
    auto compiled = compile_biff12_formula(text, in_.formulas->context, CompileMode::kCell, in_.position, row, e.col);
    cell_header(p, e.col, e.xf);
    if (!compiled) {
      // A formula that reads but has no tokens here keeps its value, as a
      // plain cell: a formula record without tokens is no formula a
      // program can read.
      as_values_.note(row, e.col, f.text);
      Entry plain = e;
      plain.formula = nullptr;
      plain.shared.reset();
      write_cell(row, plain);
      return;
    }
    const std::uint16_t type = put_cached(p, e.value);
    if (!array) {
      put_formula_tail(p, compiled->tokens, compiled->trailing);
      append_record(out_, type, p);
      return;
    }
    put_exp_formula(p, row, e.col);
    append_record(out_, type, p);
    Bytes& a = array_scratch_;
    a.clear();
    put_rfx(a, array->start.row, array->end.row, array->start.col, array->end.col);
    put_u8(a, 0);
    put_u32(a, static_cast<std::uint32_t>(compiled->tokens.size()));
    put_bytes(a, compiled->tokens);
    put_u32(a, static_cast<std::uint32_t>(compiled->trailing.size()));
    put_bytes(a, compiled->trailing);
    append_record(out_, brt::kArrFmla, a);
  }

  Bytes& out_;
  const core::Worksheet& sheet_;
  const WorksheetWriteInputs& in_;
  const bridge::StyleTable& styles_;
  const bridge::SaveStringTable& strings_;
  const std::vector<std::uint32_t>* string_indexes_;
  std::size_t next_string_;
  std::vector<Entry> entries_;
  Bytes scratch_;
  Bytes array_scratch_;
  const bridge::SheetWritePlan& plan_;
  bridge::FormulasAsValues as_values_;
};

void write_sheet_data(std::vector<Bytes>& segments, const core::Worksheet& sheet, const WorksheetWriteInputs& in,
                      const bridge::SheetWritePlan& plan) {
  const ArrayMembers members = plan.arrays.empty() ? ArrayMembers{} : collect_array_members(sheet, plan);
  Bytes& head = segments.back();
  append_record(head, brt::kBeginSheetData);
  const std::uint64_t cells = sheet.cell_count();
  const bridge::SaveStringTable& strings = in.plan->strings;
  bridge::FormulasAsValues as_values;
  if (!plan.parallel()) {
    head.reserve(head.size() + static_cast<std::size_t>(cells) * 18);
    RowWriter writer(head, sheet, in, strings.first_index_at(in.index, 0), plan);
    writer.write_rows(plan, plan.blocks.front(), members);
    as_values = writer.formulas_as_values();
  } else {
    const std::size_t blocks = plan.blocks.size();
    std::vector<Bytes> parts(blocks);
    // What a block's worker logs is logged here, block by block, on the
    // saving thread: in row order, and where the save's caller collects it.
    std::vector<std::vector<MemoryLogSink::Entry>> logs(blocks);
    std::vector<bridge::FormulasAsValues> block_values(blocks);
    tbb::parallel_for(std::size_t{0}, blocks, [&](std::size_t b) {
      ThreadLogCapture capture(logs[b]);
      const bridge::RowBlock& block = plan.blocks[b];
      parts[b].reserve(static_cast<std::size_t>(cells / blocks * 18));
      RowWriter writer(parts[b], sheet, in, strings.first_index_at(in.index, block.first), plan);
      writer.write_rows(plan, block, members);
      block_values[b] = writer.formulas_as_values();
    });
    for (const auto& block_logs : logs) CapturedLogReplay(block_logs).rest();
    for (const bridge::FormulasAsValues& b : block_values) as_values.add(b);
    for (Bytes& part : parts) segments.push_back(std::move(part));
    segments.emplace_back();
  }
  append_record(segments.back(), brt::kEndSheetData);
  for (const std::string& warning : bridge::formulas_as_values_warnings(sheet.name, as_values, "XLSB")) warn(warning);
}

// The header and footer pictures, OLE objects and ActiveX controls the
// sheet kept from the package read, each naming its kept part by its new
// relationship id (`ids`, by the id read) and its VML shape by the shape's
// new id.
void write_sheet_objects(Bytes& out, const WorksheetWriteInputs& in,
                         const std::unordered_map<std::string, std::string>& ids) {
  if (!in.kept) return;
  const ooxml::KeptSheet& kept = *in.kept;
  auto new_id = [&](const std::string& id) -> const std::string* {
    const auto it = ids.find(id);
    return it == ids.end() ? nullptr : &it->second;
  };
  auto shape_id = [&](std::uint32_t id) {
    const auto it = in.kept_shape_ids.find(id);
    return it == in.kept_shape_ids.end() ? id : static_cast<std::uint32_t>(it->second);
  };
  Bytes p;
  if (const std::string* id = kept.legacy_drawing_hf_id ? new_id(*kept.legacy_drawing_hf_id) : nullptr) {
    put_wide_string(p, *id);
    append_record(out, brt::kLegacyDrawingHF, p);
  }
  Bytes block;
  if (const ooxml::KeptElement* element = ooxml::ole_objects_element(kept)) {
    for (const ooxml::OleObjectEntry& o : ooxml::ole_objects_of(element->xml)) {
      if (o.link) {
        log(LogLevel::kWarn, kWorksheetWriterLogTarget,
            "the linked object of shape " + std::to_string(o.shape_id) + " is not saved: its source is not written");
        continue;
      }
      const std::string* id = new_id(o.relationship_id);
      if (!id) continue;
      // Shown as its content or as an icon; updated when asked (an embedded
      // object has no source to follow); its shape; loaded on open.
      p.clear();
      put_u32(p, o.icon ? 4 : 1);
      put_u32(p, o.update_always ? 1 : 3);
      put_u32(p, shape_id(o.shape_id));
      put_u16(p, o.auto_load ? 0x0002 : 0);
      put_nullable_wide_string(p, o.prog_id.empty() ? std::nullopt : std::optional<std::string>(o.prog_id));
      put_nullable_wide_string(p, *id);
      append_record(block, brt::kOleObject, p);
    }
  }
  if (!block.empty()) {
    append_record(out, brt::kBeginOleObjects);
    out.insert(out.end(), block.begin(), block.end());
    append_record(out, brt::kEndOleObjects);
  }
  block.clear();
  for (const ooxml::KeptActiveXControl& c : kept.activex_controls) {
    const std::optional<ooxml::ActiveXEntry> entry = ooxml::activex_of(c);
    const std::string* id = entry ? new_id(entry->relationship_id) : nullptr;
    if (!id) continue;
    p.clear();
    put_u32(p, shape_id(entry->shape_id));
    put_wide_string(p, *id);
    put_wide_string(p, entry->name);
    append_record(block, brt::kActiveX, p);
  }
  if (!block.empty()) {
    append_record(out, brt::kBeginActiveXControls);
    out.insert(out.end(), block.begin(), block.end());
    append_record(out, brt::kEndActiveXControls);
  }
}

void write_sheet_tail(Bytes& out, const core::Worksheet& sheet, const WorksheetWriteInputs& in) {
  static const ooxml::SheetRelationshipPlan kNoRelationships;
  const ooxml::SheetRelationshipPlan& relationships = in.relationships ? *in.relationships : kNoRelationships;
  detail::write_protection(out, sheet);
  detail::write_autofilter(out, sheet, in.index, in.plan->styles);
  detail::write_merge_cells(out, sheet);
  detail::write_conditional_formats(out, sheet, in);
  detail::write_data_validations(out, sheet, in);
  using ooxml::SheetPartKind;
  detail::write_hyperlinks(out, sheet, relationships.ids(SheetPartKind::kHyperlink));
  detail::write_print_settings(out, sheet.page_setup(), in.kept);
  detail::write_page_breaks(out, sheet);
  if (const std::string* id = relationships.id(SheetPartKind::kDrawing)) {
    Bytes p;
    put_wide_string(p, *id);
    append_record(out, brt::kDrawing, p);
  }
  if (const std::string* id = relationships.id(SheetPartKind::kVmlDrawing)) {
    Bytes p;
    put_wide_string(p, *id);
    append_record(out, brt::kLegacyDrawing, p);
  }
  write_sheet_objects(out, in, relationships.kept);
  const std::vector<std::string>& table_ids = relationships.ids(SheetPartKind::kTable);
  if (!table_ids.empty()) {
    Bytes p;
    put_u32(p, static_cast<std::uint32_t>(table_ids.size()));
    append_record(out, brt::kBeginListParts, p);
    for (const std::string& id : table_ids) {
      p.clear();
      put_wide_string(p, id);
      append_record(out, brt::kListPart, p);
    }
    append_record(out, brt::kEndListParts);
  }
  append_record(out, brt::kEndSheet);
}

}  // namespace

WorksheetPartOut write_xlsb_worksheet(const core::Worksheet& sheet, const WorksheetWriteInputs& in) {
  WorksheetPartOut out;
  Bytes& head = out.segments.emplace_back();
  append_record(head, brt::kBeginSheet);
  write_ws_prop(head, sheet, in.kept);
  bridge::SheetWriteOptions plan_options;
  plan_options.parallel_cells = in.parallel_cells;
  plan_options.styles = &in.plan->styles;
  plan_options.sheet_position = in.index;
  plan_options.shown_values = in.plan->shown_values[in.index];
  const bridge::SheetWritePlan plan = bridge::plan_sheet_write(sheet, in.plan->used_ranges[in.index], plan_options);
  {
    Bytes p;
    if (const std::optional<core::CellRange>& used = plan.used) {
      put_rfx(p, used->start.row, used->end.row, used->start.col, used->end.col);
    } else {
      put_zeros(p, 16);
    }
    append_record(head, brt::kWsDim, p);
  }
  write_views(head, sheet, in.kept);
  write_format_info(head, sheet, plan);
  write_col_infos(head, sheet, plan.columns, in.index, in.plan->styles);
  write_sheet_data(out.segments, sheet, in, plan);
  write_sheet_tail(out.segments.back(), sheet, in);
  return out;
}

Bytes write_xlsb_chartsheet(const core::ChartSheet& sheet, bool selected, bool has_drawing) {
  Bytes out;
  append_record(out, brt::kBeginSheet);
  {
    // No flags and the automatic tab colour, written as one piece: built up
    // two bytes at a time, GCC 12 (inlining the whole writer into one unit)
    // reports the vector's growth as a read past the end.
    Bytes p = {0, 0, 0, 0, 0x00, 0x40, 0, 0, 0, 0, 0, 0};
    put_wide_string(p, sheet.code_name.value_or(""));
    append_record(out, brt::kCsProp, p);
  }
  append_record(out, brt::kBeginCsViews);
  {
    Bytes p;
    // Zoomed to fit the window, as a new chartsheet is, unless the sheet
    // says otherwise.
    const bool fit = sheet.zoom_to_fit.value_or(true);
    put_u16(p, static_cast<std::uint16_t>((fit ? 0x0002 : 0) | (selected || sheet.is_selected ? 0x0001 : 0)));
    put_u32(p, sheet.zoom.value_or(100));
    put_u32(p, 0);
    append_record(out, brt::kBeginCsView, p);
  }
  append_record(out, brt::kEndCsView);
  append_record(out, brt::kEndCsViews);
  // A chartsheet that says nothing of its page gets the default margins and
  // leaves the paper and the orientation to the program that prints.
  core::PageSetup unstated;
  unstated.printer_settings_unset = true;
  detail::write_chartsheet_print_settings(out, sheet.page_setup ? *sheet.page_setup : unstated);
  if (has_drawing) {
    Bytes p;
    put_wide_string(p, ooxml::chartsheet_drawing_id());
    append_record(out, brt::kDrawing, p);
  }
  append_record(out, brt::kEndSheet);
  return out;
}

}  // namespace tabvell::xlsb
