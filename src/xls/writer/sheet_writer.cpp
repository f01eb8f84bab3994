#include "xls/writer/sheet_writer.h"

#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "base/number_text.h"
#include "base/utf.h"
#include "bridge/conditional_format_codes.h"
#include "core/conditional_format.h"
#include "core/data_validation.h"
#include "core/page_setup.h"
#include "core/sheet_format.h"
#include "core/sheet_view.h"
#include "core/worksheet.h"
#include "xls/biff/records.h"
#include "xls/biff/strings.h"
#include "xls/kept_from_file.h"
#include "xls/writer/drawing_objects.h"
#include "xls/writer/formulas.h"
#include "xls/writer/globals.h"
#include "xls/writer/style_records.h"
#include "xls/writer/write_context.h"

namespace tabvell::xls {

namespace {

void header(Bytes& out, std::uint16_t type, std::size_t length) {
  put_u16(out, type);
  put_u16(out, static_cast<std::uint16_t>(length));
}

void u16_record(Bytes& out, std::uint16_t type, std::uint16_t value) {
  header(out, type, 2);
  put_u16(out, value);
}

void f64_record(Bytes& out, std::uint16_t type, double value) {
  header(out, type, 8);
  put_f64(out, value);
}

bool in_grid(std::uint64_t row, std::uint64_t col) { return row <= kXlsLastRow && col <= kXlsLastColumn; }

void put_ref8(Bytes& out, const core::CellRange& r) {
  put_u16(out, static_cast<std::uint16_t>(r.start.row));
  put_u16(out, static_cast<std::uint16_t>(r.end.row));
  put_u16(out, r.start.col);
  put_u16(out, r.end.col);
}

std::uint16_t clamp_u16(double v, double lo, double hi) {
  if (!(v >= lo)) return static_cast<std::uint16_t>(lo);
  if (v > hi) return static_cast<std::uint16_t>(hi);
  return static_cast<std::uint16_t>(v);
}

void log_left_out(const SheetOut& s) {
  if (!log_enabled(LogLevel::kWarn)) return;
  const std::string& name = s.sheet.name;
  auto warn = [](const std::string& message) { TABVELL_LOG(LogLevel::kWarn, kXlsWriterLogTarget, message); };
  if (auto past = bridge::past_grid_warning(name, s.plan.past_grid, kXlsGrid, "XLS")) warn(*past);
  if (s.breaks_over_limit) {
    warn("sheet '" + name + "': " + std::to_string(s.breaks_over_limit) +
         " page breaks past the first 1,026 of their kind are not written: XLS holds no more");
  }
  for (const auto& [n, kind] : {std::pair{s.links_too_long, "hyperlinks"}, std::pair{s.validations_too_long, "data validations"},
                                std::pair{s.protected_ranges_too_long, "protected ranges"}}) {
    if (n) {
      warn("sheet '" + name + "': " + std::to_string(n) + " " + kind +
           " are not written: their records would be longer than an XLS record holds");
    }
  }
  if (s.errors_replaced) {
    warn("sheet '" + name + "': " + std::to_string(s.errors_replaced) +
         " #SPILL! or #CALC! errors are written as #VALUE!: XLS files have no such errors");
  }
  for (const std::string& formulas : bridge::formulas_as_values_warnings(name, s.formulas_as_values, "XLS")) {
    warn(formulas);
  }
  if (s.cell_texts_cut) {
    warn("sheet '" + name + "': " + std::to_string(s.cell_texts_cut) +
         " cell texts longer than an XLS cell holds are cut to its 32,767 characters (the first " + s.first_cut_text +
         ")");
  }
  if (s.texts_cut) {
    warn("sheet '" + name + "': " + std::to_string(s.texts_cut) +
         " texts are cut to the length their XLS record holds (header and footer 255, cell results 32767)");
  }
}

}  // namespace

const XlsSheetKept* sheet_kept(const SheetOut& s) {
  if (const auto* kept = dynamic_cast<const XlsKeptFromFile*>(s.ctx.workbook->kept_from_file.get())) {
    if (auto it = kept->sheets.find(s.sheet.id()); it != kept->sheets.end()) return &it->second;
  }
  return nullptr;
}

// --- print and outline settings ---------------------------------------------------------

void write_sheet_settings(SheetOut& s) {
  const core::Worksheet& sheet = s.sheet;
  const core::PageSetup& setup = sheet.page_setup();
  if (setup.print_headings) u16_record(s.out, kRecordPrintHeaders, 1);
  if (setup.print_gridlines) u16_record(s.out, kRecordPrintGridlines, 1);
  // The outline gutters, which make the outline buttons show.
  const std::uint8_t row_levels = s.plan.row_outline_depth, col_levels = s.plan.column_outline_depth;
  if (row_levels || col_levels) {
    header(s.out, kRecordGuts, 8);
    put_u16(s.out, static_cast<std::uint16_t>(row_levels ? 5 + 12 * (row_levels + 1) : 0));
    put_u16(s.out, static_cast<std::uint16_t>(col_levels ? 5 + 12 * (col_levels + 1) : 0));
    put_u16(s.out, static_cast<std::uint16_t>(row_levels ? row_levels + 1 : 0));
    put_u16(s.out, static_cast<std::uint16_t>(col_levels ? col_levels + 1 : 0));
  }
  // Without the record a reader takes the height of FONT 0's line: only
  // the default font's is the model's default height. A sheet read from a
  // file states it as the file did, with its flags; another sheet's height
  // is one set by hand.
  const double default_height = sheet.cells().default_row_height;
  const bool own_font = s.ctx.workbook->normal_font && !bridge::font_eq(*s.ctx.workbook->normal_font, core::default_font());
  const std::optional<core::SheetFormat>& format = sheet.sheet_format();
  const bool stated = format && format->default_row_height;
  // A file that stated other defaults but no height left its rows to FONT
  // 0's line, as the save does.
  const bool left_to_font = format && !stated;
  const bool own_height = own_font || std::abs(default_height - core::CellStorage::kDefaultRowHeight) > 0.001;
  if ((stated || (!left_to_font && own_height)) && default_height > 0) {
    std::uint16_t flags = 0x0001;
    if (format) {
      flags = static_cast<std::uint16_t>((format->custom_height ? 0x01 : 0) | (format->zero_height ? 0x02 : 0) |
                                         (format->thick_top ? 0x04 : 0) | (format->thick_bottom ? 0x08 : 0));
    }
    header(s.out, kRecordDefaultRowHeight, 4);
    put_u16(s.out, flags);
    put_u16(s.out, clamp_u16(std::round(default_height * 20), 2, 8192));
  }
  // Fit-to-page scaling takes effect only with this flag; the sizes alone
  // (which SETUP always carries) do not turn it on. The other flags (where
  // outline summaries go, automatic page breaks, ...) are the file's as read.
  std::uint16_t options = kDefaultSheetOptions;
  if (const auto* kept = dynamic_cast<const XlsKeptFromFile*>(s.ctx.workbook->kept_from_file.get())) {
    if (auto it = kept->sheet_options.find(sheet.id()); it != kept->sheet_options.end()) options = it->second;
  }
  options = static_cast<std::uint16_t>((options & ~kSheetOptionFitToPage) | (setup.fit_to_page ? kSheetOptionFitToPage : 0));
  u16_record(s.out, kRecordWsBool, options);
  // Page breaks: at most 1,026 of each kind, inside the grid.
  auto breaks = [&](std::uint16_t type, const std::vector<core::PageBreak>& list, std::uint32_t span_max) {
    Bytes body;
    std::uint16_t n = 0;
    put_u16(body, 0);
    for (const core::PageBreak& b : list) {
      // A break past the grid parts no cells a reader has.
      if (b.id > 0xFFFF) continue;
      if (n == 1026) {
        ++s.breaks_over_limit;
        continue;
      }
      put_u16(body, static_cast<std::uint16_t>(b.id));
      put_u16(body, static_cast<std::uint16_t>(std::min(b.min, span_max)));
      put_u16(body, static_cast<std::uint16_t>(std::min(b.max, span_max)));
      ++n;
    }
    if (n == 0) return;
    body[0] = static_cast<std::uint8_t>(n);
    body[1] = static_cast<std::uint8_t>(n >> 8);
    write_record(s.out, type, body);
  };
  breaks(kRecordHorizontalPageBreaks, sheet.row_breaks(), kXlsLastColumn);
  breaks(kRecordVerticalPageBreaks, sheet.col_breaks(), kXlsLastRow);
}

// --- page setup ------------------------------------------------------------------------------

std::size_t write_page_setup_records(Bytes& out, const core::PageSetup& p) {
  std::size_t cut = 0;
  // Headers and footers hold 255 characters.
  auto text = [&](std::uint16_t type, const std::optional<std::string>& t) {
    if (!t) return;
    std::string v = *t;
    if (utf16_length(v) > 255) {
      v = cut_to_utf16_units(v, 255);
      ++cut;
    }
    Bytes body;
    (void)write_xl_unicode_string(body, v);
    write_record(out, type, body);
  };
  text(kRecordHeader, p.odd_header);
  text(kRecordFooter, p.odd_footer);
  u16_record(out, kRecordHCenter, p.horizontal_centered ? 1 : 0);
  u16_record(out, kRecordVCenter, p.vertical_centered ? 1 : 0);
  f64_record(out, kRecordLeftMargin, p.left_margin);
  f64_record(out, kRecordRightMargin, p.right_margin);
  f64_record(out, kRecordTopMargin, p.top_margin);
  f64_record(out, kRecordBottomMargin, p.bottom_margin);
  std::uint16_t flags = 0;
  if (p.page_order == core::PageOrder::OverThenDown) flags |= 0x0001;
  if (p.orientation == core::PageOrientation::Portrait) flags |= 0x0002;
  // Printer settings never set are marked so: what stands in for them is
  // not to be taken.
  if (p.printer_settings_unset) flags |= 0x0004;
  if (p.black_and_white) flags |= 0x0008;
  if (p.draft) flags |= 0x0010;
  if (p.cell_comments != core::PrintedComments::None) flags |= 0x0020;
  if (p.use_first_page_number) flags |= 0x0080;
  if (p.cell_comments == core::PrintedComments::AtEnd) flags |= 0x0200;
  flags |= static_cast<std::uint16_t>((static_cast<unsigned>(p.errors) & 0x03) << 10);
  auto u16_of = [](std::uint32_t v) { return static_cast<std::uint16_t>(std::min<std::uint32_t>(v, 0xFFFF)); };
  header(out, kRecordSetup, 34);
  put_u16(out, p.paper_size);
  put_u16(out, clamp_u16(p.scale, 10, 400));
  put_u16(out, u16_of(p.first_page_number.value_or(1)));
  // Without sizes of its own a sheet fits to one page each way.
  put_u16(out, p.fit_to_width.value_or(1));
  put_u16(out, p.fit_to_height.value_or(1));
  put_u16(out, flags);
  put_u16(out, u16_of(p.horizontal_dpi.value_or(600)));
  put_u16(out, u16_of(p.vertical_dpi.value_or(600)));
  put_f64(out, p.header_margin);
  put_f64(out, p.footer_margin);
  put_u16(out, u16_of(p.copies));
  return cut;
}

void write_page_setup(SheetOut& s) { s.texts_cut += write_page_setup_records(s.out, s.sheet.page_setup()); }

void write_sheet_protection(SheetOut& s) {
  const auto& prot = s.sheet.protection();
  if (!prot || !prot->is_protected) return;
  u16_record(s.out, kRecordProtect, 1);
  u16_record(s.out, kRecordPassword, prot->password_hash.value_or(0));
}

// --- columns ------------------------------------------------------------------------------------

void write_columns(SheetOut& s) {
  const core::CellStorage& cells = s.sheet.cells();
  // The sheet's own default width: in whole characters for DEFCOLWIDTH (the
  // count the file stated, when it did), and exactly for STANDARDWIDTH,
  // which programs prefer; but not where the exact width is only that whole
  // count, as it is for a file that stated no more.
  const double default_width = cells.default_column_width;
  const std::optional<core::SheetFormat>& format = s.sheet.sheet_format();
  const std::optional<std::uint32_t> base = format ? format->base_column_width : std::nullopt;
  const bool own = std::abs(default_width - core::CellStorage::kDefaultColumnWidth) > 0.001 && default_width >= 0.5 &&
                   default_width < 255.5;
  if (base && *base > 0) {
    u16_record(s.out, kRecordDefColWidth, static_cast<std::uint16_t>(std::min<std::uint32_t>(*base, 255)));
  } else if (own) {
    u16_record(s.out, kRecordDefColWidth, static_cast<std::uint16_t>(std::lround(default_width)));
  }
  const bool whole_count_only = base && !format->default_column_width &&
                                std::abs(default_width - static_cast<double>(*base)) < 0.001;
  // A whole count written beside a default width that is not that count
  // (8 characters beside the usual 8.43) needs the exact width too: a
  // reader would take the count for the width.
  const bool count_differs = base && *base > 0 && std::abs(default_width - static_cast<double>(*base)) >= 0.001 &&
                             default_width >= 0.5 && default_width < 255.5;
  if ((own || count_differs) && !whole_count_only) {
    u16_record(s.out, kRecordStandardWidth, static_cast<std::uint16_t>(std::lround(default_width * 256)));
  }
  // Neighbouring columns that say the same are one record.
  for (const bridge::ColumnRun& run : s.plan.columns) {
    const bridge::ColumnSetting& c = run.setting;
    // A column with flags but no width of its own keeps the default width.
    const double width = c.width.value_or(cells.default_column_width);
    const std::uint16_t xf = c.style != 0 ? s.ctx.xf_of(s.index, c.style) : kDefaultCellXf;
    std::uint16_t flags = static_cast<std::uint16_t>((c.outline_level & 7) << 8);
    if (c.hidden) flags |= 0x0001;
    if (c.collapsed) flags |= 0x1000;
    header(s.out, kRecordColInfo, 12);
    put_u16(s.out, static_cast<std::uint16_t>(run.first));
    put_u16(s.out, static_cast<std::uint16_t>(run.last));
    put_u16(s.out, width > 0 ? clamp_u16(std::round(width * 256), 0, 65535) : 0);
    put_u16(s.out, xf);
    put_u16(s.out, flags);
    put_u16(s.out, 0);
  }
}

// --- autofilter -------------------------------------------------------------------------------

void write_autofilter(SheetOut& s) {
  const auto& filter = s.sheet.auto_filter();
  if (!filter) return;
  std::vector<Bytes> records;
  for (const core::FilterColumn& fc : filter->filter_columns) {
    if (fc.col_id > 0xFFFF) continue;
    std::uint8_t dopers[20] = {};
    std::vector<std::string> strings;
    std::uint16_t grbit = 0;
    if (const auto* v = std::get_if<core::FilterValues>(&fc.filter)) {
      grbit = 0x0001;
      if (v->values.empty()) {
        if (!v->blank) continue;
        dopers[0] = 0x0C;  // blank cells
      }
      for (std::size_t i = 0; i < v->values.size() && i < 2; ++i) {
        encode_filter_doper({core::FilterOperator::Equal, v->values[i]}, dopers + 10 * i, strings);
      }
    } else if (const auto* c = std::get_if<core::FilterCustom>(&fc.filter)) {
      if (c->conditions.empty()) continue;
      grbit = c->match_all ? 0x0000 : 0x0001;
      for (std::size_t i = 0; i < c->conditions.size() && i < 2; ++i) {
        encode_filter_doper(c->conditions[i], dopers + 10 * i, strings);
      }
    } else if (const auto* t = std::get_if<core::FilterTop10>(&fc.filter)) {
      // The count has 9 bits.
      const std::uint16_t count = clamp_u16(std::round(t->val), 0, 511);
      grbit = static_cast<std::uint16_t>(0x0010 | (t->top ? 0x0020 : 0) | (t->percent ? 0x0040 : 0) | (count << 7));
    } else {
      continue;  // colour and dynamic filters have no BIFF8 form
    }
    Bytes body;
    put_u16(body, static_cast<std::uint16_t>(fc.col_id));
    put_u16(body, grbit);
    body.insert(body.end(), dopers, dopers + 20);
    for (const std::string& text : strings) {
      const std::u16string units = utf8_to_utf16(text);
      bool wide = false;
      for (char16_t u : units) wide = wide || u > 0xFF;
      body.push_back(wide ? 1 : 0);
      for (char16_t u : units) {
        if (wide) {
          put_u16(body, static_cast<std::uint16_t>(u));
        } else {
          body.push_back(static_cast<std::uint8_t>(u));
        }
      }
    }
    records.push_back(std::move(body));
  }
  if (!records.empty()) header(s.out, kRecordFilterMode, 0);  // FILTERMODE: some rows are filtered
  const core::CellRange& r = filter->range;
  u16_record(s.out, kRecordAutoFilterInfo, static_cast<std::uint16_t>(std::min<std::uint32_t>(r.end.col - r.start.col + 1u, 0xFFFF)));
  for (const Bytes& body : records) write_record(s.out, kRecordAutoFilter, body);
}

// --- window -----------------------------------------------------------------------------------------

void write_window(SheetOut& s) {
  const core::Worksheet& sheet = s.sheet;
  const bool active = s.ctx.tab(s.index) == s.ctx.active_tab;
  const auto& freeze = sheet.freeze_panes();
  const bool frozen = freeze.has_value();
  const auto& split = sheet.split_panes();
  const core::SheetViewOptions& view = sheet.view_options();
  // The display flags the model does not hold, the grid line colour and
  // each kind of view's zoom are the file's as read.
  const XlsSheetKept* kept = sheet_kept(s);
  std::uint16_t grbit = kept ? kept->window_flags : kDefaultWindowFlags;
  if (view.show_grid_lines) grbit |= 0x0002;
  if (view.view == core::SheetViewKind::PageBreakPreview) grbit |= 0x0800;
  // Only the active sheet is selected and shown.
  if (active) grbit |= 0x0600;
  if (frozen) grbit = static_cast<std::uint16_t>((grbit & ~0x0100) | (freeze->frozen_split ? 0x0008 : 0x0108));
  // The cell the window is scrolled to.
  std::uint32_t top = 0, left = 0;
  if (view.top_left_cell) {
    if (auto a = core::parse_cell_address(*view.top_left_cell); a && in_grid(a->row, a->col)) {
      top = a->row;
      left = a->col;
    }
  }
  header(s.out, kRecordWindow2, 18);
  put_u16(s.out, grbit);
  put_u16(s.out, static_cast<std::uint16_t>(top));
  put_u16(s.out, static_cast<std::uint16_t>(left));
  put_u16(s.out, kept ? kept->gridline_color : kAutomaticGridlineColor);
  put_u16(s.out, 0);
  put_u16(s.out, kept ? kept->page_break_zoom : 0);
  put_u16(s.out, kept ? kept->normal_zoom : 0);
  put_u32(s.out, 0);
  if (sheet.zoom_scale) write_zoom_record(s.out, *sheet.zoom_scale);
  // The pane a selection without a name of its own is in: the active one,
  // or the window's one pane.
  std::uint8_t active_pane = 3;
  if (frozen && (freeze->row || freeze->col)) {
    const std::uint16_t rows = static_cast<std::uint16_t>(std::min<std::uint32_t>(freeze->row, kXlsLastRow));
    const std::uint16_t cols = std::min<std::uint16_t>(freeze->col, kXlsLastColumn);
    // The active pane must exist: bottom-right, or the one pane beyond the
    // split.
    active_pane = static_cast<std::uint8_t>(cols == 0 ? 2 : rows == 0 ? 1 : 0);
    // Where the scrolled panes are scrolled to, never before the split.
    const auto top = static_cast<std::uint16_t>(
        std::clamp<std::uint32_t>(freeze->top_left_row.value_or(rows), rows, kXlsLastRow));
    const auto left = static_cast<std::uint16_t>(
        std::clamp<std::uint32_t>(freeze->top_left_col.value_or(cols), cols, kXlsLastColumn));
    header(s.out, kRecordPane, 10);
    put_u16(s.out, cols);
    put_u16(s.out, rows);
    put_u16(s.out, top);
    put_u16(s.out, left);
    put_u16(s.out, active_pane);
  } else if (split && (split->x_split > 0 || split->y_split > 0)) {
    // The split's place in twentieths of a point.
    auto twips = [](double v) { return static_cast<std::uint16_t>(std::clamp(std::round(v), 0.0, 65535.0)); };
    active_pane = static_cast<std::uint8_t>(core::pane_code_of_name(split->active_pane));
    header(s.out, kRecordPane, 10);
    put_u16(s.out, twips(split->x_split));
    put_u16(s.out, twips(split->y_split));
    put_u16(s.out, static_cast<std::uint16_t>(std::min<std::uint32_t>(split->top_left_row.value_or(0), kXlsLastRow)));
    put_u16(s.out, static_cast<std::uint16_t>(std::min<std::uint32_t>(split->top_left_col.value_or(0), kXlsLastColumn)));
    put_u16(s.out, active_pane);
  }
  const bool panes = active_pane != 3 || (split && (split->x_split > 0 || split->y_split > 0));
  for (const core::Selection& sel : sheet.selections()) {
    // A window without panes has only the top-left one.
    const std::uint8_t pnn =
        !panes ? 3 : sel.pane ? static_cast<std::uint8_t>(core::pane_code_of_name(sel.pane)) : active_pane;
    std::uint32_t row = 0;
    std::uint16_t col = 0;
    if (sel.active_cell) {
      if (auto a = core::parse_cell_address(*sel.active_cell)) {
        row = a->row;
        col = a->col;
      }
    }
    if (!in_grid(row, col)) continue;
    std::vector<core::CellRange> refs;
    if (sel.sqref) {
      std::string_view rest = *sel.sqref;
      while (!rest.empty()) {
        const std::size_t sp = rest.find_first_of(" \t\r\n");
        const std::string_view piece = rest.substr(0, sp);
        rest = sp == std::string_view::npos ? std::string_view() : rest.substr(sp + 1);
        if (piece.empty()) continue;
        const auto r = core::parse_range_address(piece);
        const std::optional<core::CellRange> cut = r ? bridge::within_grid(*r, kXlsGrid) : std::nullopt;
        if (cut && refs.size() < 0xFFFF) refs.push_back(*cut);
      }
    }
    Bytes body;
    body.push_back(pnn);
    put_u16(body, static_cast<std::uint16_t>(row));
    put_u16(body, col);
    put_u16(body, 0);
    put_u16(body, static_cast<std::uint16_t>(refs.size()));
    for (const core::CellRange& r : refs) {
      put_u16(body, static_cast<std::uint16_t>(r.start.row));
      put_u16(body, static_cast<std::uint16_t>(r.end.row));
      body.push_back(static_cast<std::uint8_t>(r.start.col));
      body.push_back(static_cast<std::uint8_t>(r.end.col));
    }
    if (body.size() > kMaxRecordBody) continue;
    write_record(s.out, kRecordSelection, body);
  }
}

// --- merged cells ------------------------------------------------------------------------------------

void write_merged_cells(SheetOut& s) {
  // A merge reaching past the grid is cut at its edge; one that begins past
  // it is in the plan's tally.
  std::vector<core::CellRange> regions;
  for (const core::CellRange& r : s.sheet.merged_regions()) {
    const std::optional<core::CellRange> cut = bridge::within_grid(r, kXlsGrid);
    if (cut && (cut->start.row != cut->end.row || cut->start.col != cut->end.col)) regions.push_back(*cut);
  }
  for (std::size_t at = 0; at < regions.size(); at += 1027) {
    const std::size_t n = std::min<std::size_t>(1027, regions.size() - at);
    header(s.out, kRecordMergeCells, 2 + 8 * n);
    put_u16(s.out, static_cast<std::uint16_t>(n));
    for (std::size_t i = 0; i < n; ++i) put_ref8(s.out, regions[at + i]);
  }
}

// --- conditional formats ----------------------------------------------------------------------------

namespace {

// The smallest range that holds every range of the list.
core::CellRange bounding_range(const std::vector<core::CellRange>& ranges) {
  core::CellRange bound = ranges.front();
  for (const core::CellRange& r : ranges) {
    bound.start.row = std::min(bound.start.row, r.start.row);
    bound.end.row = std::max(bound.end.row, r.end.row);
    bound.start.col = std::min(bound.start.col, r.start.col);
    bound.end.col = std::max(bound.end.col, r.end.col);
  }
  return bound;
}

// CONDFMT and CONDFMT12 alike: the rule count, the recalculation flag with
// the block's id, the bounding range and the ranges.
void put_condfmt_body(Bytes& out, std::size_t rules, std::uint16_t id, const std::vector<core::CellRange>& ranges) {
  put_u16(out, static_cast<std::uint16_t>(rules));
  put_u16(out, static_cast<std::uint16_t>(0x0001 | (id << 1)));
  put_ref8(out, bounding_range(ranges));
  put_u16(out, static_cast<std::uint16_t>(ranges.size()));
  for (const core::CellRange& r : ranges) put_ref8(out, r);
}

// A colour of a colour scale or data bar (CFColor): kind, value, tint.
void put_cf_color(Bytes& out, const core::Color& color) {
  switch (color.type) {
    case core::Color::Type::Auto:
      put_u32(out, 0);
      put_u32(out, 0);
      put_f64(out, 0);
      break;
    case core::Color::Type::Indexed:
      put_u32(out, 1);
      put_u32(out, color.palette_index);
      put_f64(out, 0);
      break;
    case core::Color::Type::Rgb:
    case core::Color::Type::Argb:
      put_u32(out, 2);
      out.insert(out.end(), {color.r, color.g, color.b, 0xFF});
      put_f64(out, 0);
      break;
    case core::Color::Type::Theme:
      put_u32(out, 3);
      put_u32(out, color.theme_index);
      put_f64(out, color.tint);
      break;
  }
}

// What a rule of the later kinds needs of the sheet to be written.
struct Cf12Writer {
  SheetOut& s;
  Biff8BaseCell base;

  Bytes formula(std::string_view text) const {
    return compile_condition_formula(text, s.ctx.maps, base, s.ctx.tab(s.index));
  }

  std::optional<Bytes> exact_formula(std::string_view text) const {
    return compile_condition_tokens(text, s.ctx.maps, base, s.ctx.tab(s.index));
  }

  // A threshold (CFVO): its kind; a formula for a formula threshold or a
  // value that is no number; else the number, for the kinds that take one.
  // False when the formula does not compile.
  bool threshold(Bytes& out, core::CfvoType type, const std::optional<std::string>& value) const {
    const std::uint8_t code = bridge::cfvo_code(type);
    out.push_back(code);
    if (code == 2 || code == 3) {
      put_u16(out, 0);
      return true;
    }
    const std::string_view text = value ? std::string_view(*value) : std::string_view("0");
    if (const std::optional<double> number = code == 7 ? std::nullopt : parse_double(text)) {
      put_u16(out, 0);
      put_f64(out, *number);
      return true;
    }
    const std::optional<Bytes> tokens = exact_formula(text);
    if (!tokens || tokens->empty() || tokens->size() > 0xFFFF) return false;
    put_u16(out, static_cast<std::uint16_t>(tokens->size()));
    put_bytes(out, *tokens);
    return true;
  }
};

// A rule written: the ranges it covers and its record's body; for a CF
// rule, the body of its CFEX record when it needs one.
struct CfWritten {
  std::vector<core::CellRange> ranges;
  Bytes body;
  std::optional<Bytes> extension{};
};

void warn_cf_left_out(const SheetOut& s, const core::ConditionalFormatRule& rule, std::string_view why) {
  std::string ranges;
  for (const core::CellRange& r : rule.ranges) {
    if (!ranges.empty()) ranges += ' ';
    ranges += core::range_to_a1(r);
  }
  TABVELL_LOG(LogLevel::kWarn, kXlsWriterLogTarget,
              "sheet '" + s.sheet.name + "': conditional format \"" +
                  std::string(core::conditional_format_type_name(rule.rule)) + "\" on " + ranges +
                  " is not written: " + std::string(why));
}

// A cell-value or formula rule's CF body: its type and operator, the
// sizes of its two formulas, its format and the formulas.
Bytes cf_body(const bridge::CfRuleCodes& codes, const Biff8Dxf& dxf, const Bytes& f1, const Bytes& f2) {
  Bytes body{codes.type, static_cast<std::uint8_t>(codes.type == bridge::kCfTypeCellIs ? codes.param : 0)};
  put_u16(body, static_cast<std::uint16_t>(f1.size()));
  put_u16(body, static_cast<std::uint16_t>(f2.size()));
  write_dxfn(body, cf_record_dxf(dxf));
  put_bytes(body, f1);
  put_bytes(body, f2);
  return body;
}

// A CF rule's CFEX body from its place in the block on (the record's
// header, the block's id and the place are filled in when the blocks are
// laid out), when the CF record does not say all of the rule: its
// priority, whether it stops the rules after it, and a format with groups
// a CF record does not carry (a number format, alignment, protection).
std::optional<Bytes> cfex_tail(const core::ConditionalFormatRule& rule, const bridge::CfRuleCodes& codes,
                               const Biff8Dxf& dxf) {
  const bool whole_format = cf_record_dxf(dxf) != dxf;
  if (rule.priority <= 1 && !rule.stop_if_true && !whole_format) return std::nullopt;
  Bytes tail;
  put_u8(tail, static_cast<std::uint8_t>(codes.type == bridge::kCfTypeCellIs ? codes.param : 0));
  put_u8(tail, 0);
  put_u16(tail, static_cast<std::uint16_t>(std::clamp<std::uint32_t>(rule.priority, 1, 0xFFFF)));
  // The rule is active; whether it stops the rules after it; then whether
  // a format follows, a byte of its own.
  put_u8(tail, static_cast<std::uint8_t>(kCfActive | (rule.stop_if_true ? kCfStopIfTrue : 0)));
  put_u8(tail, whole_format ? 1 : 0);
  if (whole_format) {
    Bytes block;
    write_dxfn(block, dxf);
    put_u32(tail, static_cast<std::uint32_t>(block.size()));
    put_bytes(tail, block);
  }
  put_u8(tail, static_cast<std::uint8_t>(codes.tmpl));
  put_u8(tail, 16);
  put_zeros(tail, 16);
  return tail;
}

// The condition of a later kind whose data is no formula: a text rule's,
// or the one a file stated for a time period, blanks or errors.
Bytes cf12_condition(const Cf12Writer& cf12, const core::ConditionalFormatRule& rule,
                     const std::vector<core::CellRange>& ranges) {
  Bytes f1;
  const std::size_t kind = rule.rule.index();
  if (kind >= 7 && kind <= 9) {
    std::visit(
        [&](const auto& r) {
          if constexpr (requires { r.text; }) {
            const core::CellAddress first{ranges.front().start.row, ranges.front().start.col, false, false};
            f1 = cf12.formula(bridge::text_rule_formula(kind, r.text, core::cell_ref_to_a1(first)));
          }
        },
        rule.rule);
  } else if (rule.stated_formula) {
    // The kind says what the rule tests: a stated condition BIFF8 cannot
    // express is left out rather than written as a text.
    if (auto tokens = cf12.exact_formula(*rule.stated_formula)) f1 = std::move(*tokens);
  }
  return f1;
}

// The CF12 body up to the kind's own data: the record's header, the
// type, the format for the kinds that apply one, the condition, the
// priority and the template with its parameters (16 bytes: a top or
// bottom rule's end, percent flag and rank; else the text operator, the
// period or the standard deviations).
Bytes cf12_head(const core::ConditionalFormatRule& rule, const std::vector<core::CellRange>& ranges,
                const bridge::CfRuleCodes& codes, const Biff8Dxf& dxf, const Bytes& f1) {
  Bytes body;
  put_u16(body, kRecordCf12);
  put_u16(body, 0x0001);  // the header names a range: the rule's
  put_ref8(body, bounding_range(ranges));
  put_u8(body, codes.type);
  put_u8(body, 0);
  put_u16(body, static_cast<std::uint16_t>(f1.size()));
  put_u16(body, 0);
  const bool formats = codes.type == bridge::kCfTypeFormula || codes.type == bridge::kCfTypeTop10;
  if (formats && rule.format) {
    Bytes block;
    write_dxfn(block, dxf);
    put_u32(body, static_cast<std::uint32_t>(block.size()));
    put_bytes(body, block);
  } else {
    put_u32(body, 0);
    put_u16(body, 0);
  }
  put_bytes(body, f1);
  put_u16(body, 0);  // no condition on when the rule applies
  put_u8(body, rule.stop_if_true ? kCfStopIfTrue : 0x00);
  put_u16(body, static_cast<std::uint16_t>(std::clamp<std::uint32_t>(rule.priority, 1, 0xFFFF)));
  put_u16(body, codes.tmpl);
  put_u8(body, 16);
  Bytes params(16, 0);
  if (codes.type == bridge::kCfTypeTop10) {
    params[0] = static_cast<std::uint8_t>((codes.bottom ? 0 : 0x01) | (codes.percent ? 0x02 : 0));
    const auto rank = static_cast<std::uint16_t>(std::min<std::uint32_t>(codes.param, 0xFFFF));
    params[1] = static_cast<std::uint8_t>(rank);
    params[2] = static_cast<std::uint8_t>(rank >> 8);
  } else {
    params[0] = static_cast<std::uint8_t>(codes.param);
    params[1] = static_cast<std::uint8_t>(codes.param >> 8);
  }
  put_bytes(body, params);
  return body;
}

constexpr std::string_view kThresholdWhy = "a threshold's formula is one XLS files cannot hold";

// The kinds' own data; each says why the rule cannot be written, if it
// cannot.
std::optional<std::string_view> put_color_scale(Bytes& body, const Cf12Writer& cf12, const core::CfColorScale& scale) {
  const std::size_t n = scale.points.size();
  if (n != 2 && n != 3) return "a colour scale in an XLS file has two or three colours";
  put_u16(body, 0);
  put_u8(body, 0);
  put_u8(body, static_cast<std::uint8_t>(n));
  put_u8(body, static_cast<std::uint8_t>(n));
  put_u8(body, 0x03);  // clamped, colouring the background
  for (std::size_t i = 0; i < n; ++i) {
    if (!cf12.threshold(body, scale.points[i].cfvo_type, scale.points[i].value)) return kThresholdWhy;
    put_f64(body, static_cast<double>(i) / static_cast<double>(n - 1));
  }
  for (std::size_t i = 0; i < n; ++i) {
    put_f64(body, static_cast<double>(i) / static_cast<double>(n - 1));
    put_cf_color(body, scale.points[i].color);
  }
  return std::nullopt;
}

std::optional<std::string_view> put_data_bar(Bytes& body, const Cf12Writer& cf12, const core::CfDataBar& bar) {
  put_u16(body, 0);
  put_u8(body, 0);
  put_u8(body, bar.show_value ? 0x02 : 0x00);
  put_u8(body, std::min<std::uint8_t>(bar.min_length.value_or(10), 100));
  put_u8(body, std::min<std::uint8_t>(bar.max_length.value_or(90), 100));
  put_cf_color(body, bar.color);
  std::optional<std::string_view> why;
  if (!cf12.threshold(body, bar.min.cfvo_type, bar.min.value) ||
      !cf12.threshold(body, bar.max.cfvo_type, bar.max.value)) {
    why = kThresholdWhy;
  }
  if (bar.negative_color || bar.axis_color || !bar.gradient) {
    TABVELL_LOG(LogLevel::kWarn, kXlsWriterLogTarget,
                "sheet '" + cf12.s.sheet.name +
                    "': a data bar is written without its negative-bar and axis colours and its solid fill: "
                    "XLS files hold none");
  }
  return why;
}

std::optional<std::string_view> put_icon_set(Bytes& body, const Cf12Writer& cf12,
                                             const core::ConditionalFormatRule& rule, const core::CfIconSet& icons) {
  const std::uint8_t code = bridge::icon_set_code(icons.icon_set);
  const std::size_t n = bridge::icon_count(icons.icon_set);
  if (code > 16) return "XLS files have no such icon set";
  if (icons.values.size() != n) return "its icon set has not one threshold per icon";
  put_u16(body, 0);
  put_u8(body, 0);
  put_u8(body, static_cast<std::uint8_t>(n));
  put_u8(body, code);
  put_u8(body, static_cast<std::uint8_t>((icons.show_value ? 0 : 0x01) | (icons.reverse ? 0x04 : 0)));
  for (std::size_t i = 0; i < n; ++i) {
    if (!cf12.threshold(body, icons.values[i].cfvo_type, icons.values[i].value)) return kThresholdWhy;
    put_u8(body, i >= rule.icon_gte.size() || rule.icon_gte[i] ? 1 : 0);
    put_u32(body, 0);
  }
  return std::nullopt;
}

// A rule of the later kinds as its CF12 body, or why it cannot be written.
std::optional<std::string_view> cf12_body(Bytes& body, const Cf12Writer& cf12, const core::ConditionalFormatRule& rule,
                                          const std::vector<core::CellRange>& ranges,
                                          const bridge::CfRuleCodes& codes, const Biff8Dxf& dxf) {
  body = cf12_head(rule, ranges, codes, dxf, cf12_condition(cf12, rule, ranges));
  std::optional<std::string_view> why;
  if (const auto* scale = std::get_if<core::CfColorScale>(&rule.rule)) {
    why = put_color_scale(body, cf12, *scale);
  } else if (const auto* bar = std::get_if<core::CfDataBar>(&rule.rule)) {
    why = put_data_bar(body, cf12, *bar);
  } else if (const auto* icons = std::get_if<core::CfIconSet>(&rule.rule)) {
    why = put_icon_set(body, cf12, rule, *icons);
  } else if (codes.type == bridge::kCfTypeTop10) {
    put_u16(body, 0);  // the filter's data: the template's parameters say it all
  }
  return why;
}

// The CONDFMT blocks: rules over the same ranges, one after the other,
// share one, three at most; then each CF12 rule in a CONDFMT12 block of
// its own; then the CFEX records of the CF rules that have one. Each block
// has an id of its own, by which a CFEX names it.
void write_cf_blocks(SheetOut& s, const std::vector<CfWritten>& rules, const std::vector<CfWritten>& later) {
  std::uint16_t id = 0;
  std::vector<Bytes> extensions;
  for (std::size_t at = 0; at < rules.size();) {
    std::size_t n = 1;
    while (n < 3 && at + n < rules.size() && rules[at + n].ranges == rules[at].ranges) ++n;
    const std::vector<core::CellRange>& ranges = rules[at].ranges;
    id = static_cast<std::uint16_t>((id + 1) & 0x7FFF);
    header(s.out, kRecordCondFmt, 14 + 8 * ranges.size());
    put_condfmt_body(s.out, n, id, ranges);
    for (std::size_t i = 0; i < n; ++i) {
      const CfWritten& w = rules[at + i];
      write_record(s.out, kRecordCf, w.body);
      if (!w.extension) continue;
      Bytes& ext = extensions.emplace_back();
      put_u16(ext, kRecordCfEx);
      put_u16(ext, 0x0001);  // the header names a range: the block's
      put_ref8(ext, bounding_range(ranges));
      put_u32(ext, 0);  // about a CF record, not a CF12
      put_u16(ext, id);
      put_u16(ext, static_cast<std::uint16_t>(i));
      put_bytes(ext, *w.extension);
    }
    at += n;
  }
  for (const CfWritten& w : later) {
    const core::CellRange bound = bounding_range(w.ranges);
    header(s.out, kRecordCondFmt12, 26 + 8 * w.ranges.size());
    put_u16(s.out, kRecordCondFmt12);
    put_u16(s.out, 0x0001);
    put_ref8(s.out, bound);
    id = static_cast<std::uint16_t>((id + 1) & 0x7FFF);
    put_condfmt_body(s.out, 1, id, w.ranges);
    write_record(s.out, kRecordCf12, w.body);
  }
  for (const Bytes& ext : extensions) write_record(s.out, kRecordCfEx, ext);
}

}  // namespace

void write_conditional_formats(SheetOut& s) {
  // Cell-value and formula rules as CF records, as every program reads
  // them; the later kinds (colour scales, data bars, icon sets, top and
  // bottom, averages, text, duplicates, blanks, errors, dates) as CF12
  // records.
  std::vector<CfWritten> rules, later;
  for (const core::ConditionalFormatRule& rule : s.sheet.conditional_formats()) {
    std::vector<core::CellRange> ranges;
    for (const core::CellRange& r : rule.ranges) {
      const std::optional<core::CellRange> cut = bridge::within_grid(r, kXlsGrid);
      if (cut && ranges.size() < 1000) ranges.push_back(*cut);
    }
    // Ranges all past the grid: in the plan's tally.
    if (ranges.empty()) continue;
    // Relative references count from the first cell of the first range.
    const Biff8BaseCell base{ranges.front().start.row, ranges.front().start.col};
    const Cf12Writer cf12{s, base};
    const bridge::CfRuleCodes codes = bridge::cf_rule_codes(rule.rule);
    Bytes f1, f2;
    if (const auto* cell_is = std::get_if<core::CfCellIs>(&rule.rule)) {
      f1 = cf12.formula(cell_is->formula1);
      if (cell_is->formula2) f2 = cf12.formula(*cell_is->formula2);
    } else if (const auto* expression = std::get_if<core::CfExpression>(&rule.rule)) {
      f1 = cf12.formula(expression->formula);
    }
    const Biff8Dxf dxf = rule.format ? dxf_record(*rule.format, s.ctx.palette) : Biff8Dxf{};
    Bytes body;
    std::optional<std::string_view> why;
    const bool plain = codes.type == bridge::kCfTypeCellIs || codes.tmpl == bridge::kCfTemplateExpression;
    if (plain) {
      body = cf_body(codes, dxf, f1, f2);
    } else {
      why = cf12_body(body, cf12, rule, ranges, codes, dxf);
    }
    if (!why && body.size() > kMaxRecordBody) why = "its record is longer than an XLS record holds";
    if (why) {
      warn_cf_left_out(s, rule, *why);
      continue;
    }
    std::optional<Bytes> extension = plain ? cfex_tail(rule, codes, dxf) : std::nullopt;
    if (extension && extension->size() + 20 > kMaxRecordBody) extension.reset();
    (plain ? rules : later).push_back({std::move(ranges), std::move(body), std::move(extension)});
  }
  write_cf_blocks(s, rules, later);
}

// --- hyperlinks ----------------------------------------------------------------------------------------

// A target with a scheme ("https:", "mailto:", "file:") is a URL; any other
// (a relative path, a drive or network path) names a file, which other
// programs follow only through a file moniker: as a URL they drop the link.
bool is_url(std::string_view target) {
  const std::size_t colon = target.find(':');
  if (colon == std::string_view::npos || colon < 2) return false;
  const auto scheme_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
  };
  return std::all_of(target.begin(), target.begin() + static_cast<std::ptrdiff_t>(colon), scheme_char);
}

bool is_absolute_path(std::string_view path) {
  return (path.size() >= 2 && path[1] == ':') || path.starts_with("\\\\") || path.starts_with("//");
}

// A file moniker: the "../" steps up as its up-level count, the rest of the
// path as written (it reads back the same), as 8-bit text and as UTF-16.
// The UTF-16 path is written even for plain ASCII, as other programs write
// it: a reader that finds it takes it without the up-level steps and one
// that does not applies them, so only both together read back one path.
void put_file_moniker(Bytes& body, std::string_view path) {
  static constexpr std::uint8_t kFileMoniker[16] = {0x03, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  std::uint16_t up = 0;
  while (up < 0xFFFF && (path.starts_with("../") || path.starts_with("..\\"))) {
    ++up;
    path.remove_prefix(3);
  }
  const std::u16string units = utf8_to_utf16(path);
  body.insert(body.end(), kFileMoniker, kFileMoniker + 16);
  put_u16(body, up);
  put_u32(body, static_cast<std::uint32_t>(units.size() + 1));
  for (char16_t u : units) body.push_back(u <= 0xFF ? static_cast<std::uint8_t>(u) : std::uint8_t{'?'});
  body.push_back(0);
  put_u16(body, 0xFFFF);  // no end server
  put_u16(body, 0xDEAD);  // version
  body.insert(body.end(), 20, 0);
  if (units.empty()) {
    put_u32(body, 0);
    return;
  }
  put_u32(body, static_cast<std::uint32_t>(6 + 2 * units.size()));
  put_u32(body, static_cast<std::uint32_t>(2 * units.size()));
  put_u16(body, 3);
  for (char16_t u : units) put_u16(body, static_cast<std::uint16_t>(u));
}

void write_hyperlinks(SheetOut& s) {
  static constexpr std::uint8_t kStdLink[16] = {0xD0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                                0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
  static constexpr std::uint8_t kUrlMoniker[16] = {0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                                   0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
  const XlsSheetKept* links_kept = sheet_kept(s);
  for (const auto& [at, link] : s.sheet.hyperlinks()) {
    if (!in_grid(at.row, at.col)) continue;  // in the plan's tally
    const bridge::HyperlinkTarget kind = bridge::hyperlink_target(link);
    std::optional<std::string> url, location;
    if (kind.kind == bridge::HyperlinkKind::kExternal) url = std::string(kind.address);
    if (!kind.location.empty()) location = std::string(kind.location);
    // The cells the link covers, within the grid.
    std::uint32_t last_row = at.row;
    std::uint16_t last_col = at.col;
    if (const core::CellRange* covers = s.sheet.hyperlink_range(at)) {
      last_row = std::min<std::uint32_t>(std::max(covers->end.row, at.row), kXlsLastRow);
      last_col = std::min<std::uint16_t>(std::max(covers->end.col, at.col), kXlsLastColumn);
    }
    Bytes body;
    put_u16(body, static_cast<std::uint16_t>(at.row));
    put_u16(body, static_cast<std::uint16_t>(last_row));
    put_u16(body, at.col);
    put_u16(body, last_col);
    body.insert(body.end(), kStdLink, kStdLink + 16);
    put_u32(body, 2);
    // A network path (\\server\share) is kept as a string, as other
    // programs write it; readers take it so and not as a file moniker. One
    // a file gave as a file moniker is written so again.
    const bool network = url && url->starts_with("\\\\");
    const bool unc = network && !(links_kept && links_kept->network_file_links.count({at.row, at.col}) != 0);
    const bool file = url && !unc && !is_url(*url);
    const bool absolute = url && (!file || is_absolute_path(*url));
    put_u32(body, (url ? 0x01u : 0u) | (absolute ? 0x02u : 0u) | (location ? 0x08u : 0u) |
                      (link.display ? 0x10u : 0u) | (unc ? 0x100u : 0u));
    if (link.display) write_hyperlink_string(body, *link.display);
    if (unc) {
      write_hyperlink_string(body, *url);
    } else if (file) {
      put_file_moniker(body, *url);
    } else if (url) {
      body.insert(body.end(), kUrlMoniker, kUrlMoniker + 16);
      const std::u16string units = utf8_to_utf16(*url);
      put_u32(body, static_cast<std::uint32_t>(2 * (units.size() + 1)));
      for (char16_t u : units) put_u16(body, static_cast<std::uint16_t>(u));
      put_u16(body, 0);
    }
    if (location) write_hyperlink_string(body, *location);
    if (body.size() > kMaxRecordBody) {
      ++s.links_too_long;
      continue;
    }
    write_record(s.out, kRecordHlink, body);
    if (link.tooltip && !link.tooltip->empty()) {
      // The tooltip's own record: its type again, the cells, the text with
      // its NUL.
      Bytes tip;
      put_u16(tip, kRecordHlinkTooltip);
      for (std::size_t i = 0; i < 4; ++i) put_u16(tip, le16(body.data() + 2 * i));
      std::string text = *link.tooltip;
      if (utf16_length(text) > 255) text = cut_to_utf16_units(text, 255);
      for (char16_t u : utf8_to_utf16(text)) put_u16(tip, static_cast<std::uint16_t>(u));
      put_u16(tip, 0);
      write_record(s.out, kRecordHlinkTooltip, tip);
    }
  }
}

// --- data validations ------------------------------------------------------------------------------------

namespace {

// A list of values given in place ("a,b,c", quoted or not) as BIFF8 keeps
// it: one string constant whose items are separated by NUL characters.
Bytes explicit_list(std::string_view source) {
  if (source.size() >= 2 && source.front() == '"' && source.back() == '"') {
    source = source.substr(1, source.size() - 2);
  }
  std::string items;
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (source[i] == '"' && i + 1 < source.size() && source[i + 1] == '"') {
      items.push_back('"');
      ++i;
    } else {
      items.push_back(source[i] == ',' ? '\0' : source[i]);
    }
  }
  Bytes out;
  Bytes str;
  if (!write_short_xl_unicode_string(str, utf16_length(items) > 255 ? cut_to_utf16_units(items, 255) : items)) {
    return out;
  }
  out.push_back(0x17);
  put_bytes(out, str);
  return out;
}

}  // namespace

void write_data_validations(SheetOut& s) {
  std::vector<Bytes> bodies;
  using T = core::DataValidationKind;
  for (const core::DataValidation& dv : s.sheet.data_validations()) {
    // Ranges reaching past the grid are cut at its edge; a validation all
    // past it is in the plan's tally.
    std::vector<core::CellRange> ranges;
    for (const core::CellRange& r : dv.ranges) {
      if (const std::optional<core::CellRange> cut = bridge::within_grid(r, kXlsGrid)) ranges.push_back(*cut);
    }
    if (ranges.empty() && !dv.ranges.empty()) continue;
    const auto type = static_cast<std::uint32_t>(dv.validation_type);
    std::uint32_t flags = type | (static_cast<std::uint32_t>(dv.error_style) << 4);
    std::optional<bridge::ListValidationFormula> list;
    if (dv.validation_type == T::List) {
      list = bridge::list_validation_formula(dv, s.index, &s.ctx.workbook->named_ranges());
      if (list->literal) flags |= 0x0080;
    }
    if (dv.allow_blank) flags |= 0x0100;
    if (!dv.show_dropdown) flags |= 0x0200;
    if (dv.show_input_message) flags |= 0x40000;
    if (dv.show_error_alert) flags |= 0x80000;
    const bool compares = dv.validation_type == T::Whole || dv.validation_type == T::Decimal ||
                          dv.validation_type == T::Date || dv.validation_type == T::Time ||
                          dv.validation_type == T::TextLength;
    if (compares) flags |= static_cast<std::uint32_t>(dv.comparison) << 20;
    Bytes body;
    put_u32(body, flags);
    // An empty text is one NUL character, as other programs write and read
    // it (an empty string they do not take).
    for (const auto* text : {&dv.input_title, &dv.error_title, &dv.input_message, &dv.error_message}) {
      std::string t = text->value_or("");
      if (t.empty()) t.push_back('\0');
      if (utf16_length(t) > 0xFFFF) t = cut_to_utf16_units(t, 0xFFFF);
      (void)write_xl_unicode_string(body, t);
    }
    // Relative references count from the first cell of the first range.
    Biff8BaseCell base;
    if (!ranges.empty()) base = {ranges.front().start.row, ranges.front().start.col};
    Bytes f1, f2;
    switch (dv.validation_type) {
      case T::None: break;
      case T::List:
        f1 = list->literal ? explicit_list(list->text)
                           : compile_condition_formula(list->text, s.ctx.maps, base, s.ctx.tab(s.index));
        break;
      case T::Custom: f1 = compile_condition_formula(dv.formula, s.ctx.maps, base, s.ctx.tab(s.index)); break;
      default:
        f1 = compile_condition_formula(dv.value1, s.ctx.maps, base, s.ctx.tab(s.index));
        if (compares && dv.value2) f2 = compile_condition_formula(*dv.value2, s.ctx.maps, base, s.ctx.tab(s.index));
        break;
    }
    for (const Bytes* f : {&f1, &f2}) {
      put_u16(body, static_cast<std::uint16_t>(f->size()));
      put_u16(body, 0);
      put_bytes(body, *f);
    }
    put_u16(body, static_cast<std::uint16_t>(std::min<std::size_t>(ranges.size(), 0xFFFF)));
    for (std::size_t i = 0; i < ranges.size() && i < 0xFFFF; ++i) put_ref8(body, ranges[i]);
    if (body.size() > kMaxRecordBody) {
      ++s.validations_too_long;
      continue;
    }
    bodies.push_back(std::move(body));
  }
  if (bodies.empty()) return;
  header(s.out, kRecordDVal, 18);
  put_u16(s.out, 0);
  put_u32(s.out, 0);
  put_u32(s.out, 0);
  put_u32(s.out, 0xFFFFFFFFu);  // no drop-down object
  put_u32(s.out, static_cast<std::uint32_t>(bodies.size()));
  for (const Bytes& body : bodies) write_record(s.out, kRecordDv, body);
}

// --- protection options and protected ranges ----------------------------------------------------------

namespace {

// The start both records share: their own record type, no flags, eight
// reserved bytes, the feature kind (sheet protection) and one byte that says
// whether header data follow. Made at its full size at once: grown two bytes
// at a time, GCC 12 (inlining the whole writer into one unit) reports the
// vector's move of those two bytes as out of bounds.
Bytes feature_record_start(std::uint16_t record_type, std::uint8_t has_header_data) {
  Bytes b(15, 0);
  b[0] = static_cast<std::uint8_t>(record_type);
  b[1] = static_cast<std::uint8_t>(record_type >> 8);
  b[12] = 2;
  b[14] = has_header_data;
  return b;
}

}  // namespace

Result<void, XlsError> write_protected_ranges(SheetOut& s) {
  // Each with its ranges cut at the grid's edge; one all past it is in the
  // plan's tally.
  struct Protected {
    const core::ProtectedRange* range;
    std::vector<core::CellRange> cells;
  };
  std::vector<Protected> ranges;
  for (const core::ProtectedRange& p : s.sheet.protected_ranges()) {
    if (p.name.empty() || p.ranges.empty()) continue;
    Protected kept{&p, {}};
    for (const core::CellRange& r : p.ranges) {
      if (const std::optional<core::CellRange> cut = bridge::within_grid(r, kXlsGrid)) kept.cells.push_back(*cut);
    }
    if (!kept.cells.empty()) ranges.push_back(std::move(kept));
  }
  const auto& prot = s.sheet.protection();
  const bool protected_sheet = prot && prot->is_protected;
  if (!protected_sheet && ranges.empty()) return {};
  // The header: for a protected sheet it carries what users may still do.
  Bytes head = feature_record_start(kRecordFeatHeader, 1);
  if (protected_sheet) {
    const core::SheetProtection& p = *prot;
    const bool allowed[15] = {false,
                              false,
                              p.format_cells,
                              p.format_columns,
                              p.format_rows,
                              p.insert_columns,
                              p.insert_rows,
                              p.insert_hyperlinks,
                              p.delete_columns,
                              p.delete_rows,
                              p.select_locked_cells,
                              p.sort,
                              p.auto_filter,
                              p.pivot_tables,
                              p.select_unlocked_cells};
    std::uint32_t options = 0;
    for (int i = 0; i < 15; ++i) options |= allowed[i] ? (1u << i) : 0u;
    put_u32(head, 0xFFFFFFFFu);
    put_u32(head, options);
  } else {
    put_u32(head, 0);
  }
  write_record(s.out, kRecordFeatHeader, head);
  for (const Protected& kept : ranges) {
    const core::ProtectedRange* p = kept.range;
    Bytes body = feature_record_start(kRecordFeat, 0);
    put_u32(body, 0);
    put_u16(body, static_cast<std::uint16_t>(std::min<std::size_t>(kept.cells.size(), 0xFFFF)));
    put_u32(body, 0);
    put_u16(body, 0);
    for (std::size_t i = 0; i < kept.cells.size() && i < 0xFFFF; ++i) {
      const core::CellRange& r = kept.cells[i];
      put_u16(body, static_cast<std::uint16_t>(r.start.row));
      put_u16(body, static_cast<std::uint16_t>(r.end.row));
      put_u16(body, static_cast<std::uint16_t>(r.start.col));
      put_u16(body, static_cast<std::uint16_t>(r.end.col));
    }
    put_u32(body, 0);
    put_u32(body, p->password_hash.value_or(0));
    TABVELL_TRY_VOID(write_xl_unicode_string(body, p->name));
    if (body.size() > kMaxRecordBody) {
      ++s.protected_ranges_too_long;
      continue;
    }
    write_record(s.out, kRecordFeat, body);
  }
  return {};
}

// --- the substream --------------------------------------------------------------------------------------

Result<void, XlsError> write_sheet(XlsWriteContext& ctx, std::size_t index, Bytes& out) {
  const core::Worksheet& sheet = ctx.workbook->worksheets()[index];
  bridge::SheetWriteOptions options;
  options.grid = kXlsGrid;
  options.shown_values = ctx.plan.shown_values[index];
  const bridge::SheetWritePlan plan = bridge::plan_sheet_write(sheet, ctx.plan.used_ranges[index], options);
  SheetOut s{ctx, index, sheet, out, plan};
  write_bof_record(out, kSubstreamWorksheet);
  write_sheet_settings(s);
  write_page_setup(s);
  write_sheet_protection(s);
  write_columns(s);
  write_autofilter(s);
  write_cells(s);
  TABVELL_TRY_VOID(write_sheet_drawings(ctx, index, out));
  write_window(s);
  write_merged_cells(s);
  write_conditional_formats(s);
  write_hyperlinks(s);
  write_data_validations(s);
  if (const XlsSheetKept* kept = sheet_kept(s); kept && kept->code_name) write_code_name_record(out, *kept->code_name);
  TABVELL_TRY_VOID(write_protected_ranges(s));
  write_eof_record(out);
  log_left_out(s);
  return {};
}

}  // namespace tabvell::xls
