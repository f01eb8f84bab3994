// Sheet records that shape the sheet: rows and columns, default sizes, the
// window's frozen or split panes, selections, zoom and tab colour, and the page setup.
// None of them fails the read: a body too short for its fields is skipped.
#include <algorithm>
#include <vector>

#include "core/sheet_view.h"
#include "xls/kept_from_file.h"
#include "xls/reader/page_setup_records.h"
#include "xls/reader/sheet_reader_impl.h"

namespace tabvell::xls::detail {
// --- rows and columns -----------------------------------------------------------

void SheetReader::row_record(ByteView body) {
  if (body.size() >= 16) {
    // The common ROW record of a row of cells states a fitted height at the
    // sheet's default and nothing else (not hidden, no outline, no format,
    // no room for thick borders): noted as such without its settings built.
    const std::uint8_t* p = body.data();
    const std::uint16_t twips = le16(p + 6) & 0x7FFF;
    if ((le32(p + 12) & 0x300000F7) == 0 && twips != 0 && twips / 20.0 == ws_.cells().default_row_height) {
      note_default_height(le16(p), twips);
      return;
    }
  }
  auto record = row_record_settings(body);
  if (!record) return;
  // Room for a thick border above or below (fExAsc, fExDsc), which the
  // model does not hold.
  const auto room = static_cast<std::uint8_t>((le32(body.data() + 12) >> 28) & 0x03);
  if (room && ctx_.kept) ctx_.kept->row_border_room.emplace_back(record->first, room);
  row_settings(record->first, std::move(record->second));
}

// Every height a ROW record states is kept, but one fitted at the sheet's
// default says no more than a row with cells says anyway (a save writes a
// ROW record with every row of cells): such a row keeps it only when it has
// no cells, which is known at the end.
void SheetReader::row_settings(std::uint16_t row, bridge::RowSettings settings) {
  if (settings.height && settings.fitted && *settings.height == ws_.cells().default_row_height) {
    // The height is a whole number of twips over 20: rounded back by
    // adding a half, as no height is negative.
    note_default_height(row, static_cast<std::uint16_t>(*settings.height * 20 + 0.5));
    settings.height.reset();
    // Nothing else stated (the common ROW record of a row of cells): the
    // builder has nothing to gather for the row.
    if (!settings.hidden && !settings.outline_level && !settings.collapsed && !settings.style) return;
  } else {
    mark_stated(row);
  }
  build_.row_settings(row, settings);
}

void SheetReader::finish_rows() {
  if (ctx_.kept) std::sort(ctx_.kept->row_border_room.begin(), ctx_.kept->row_border_room.end());
  const bool defaults = !default_height_rows_.empty();
  if (defaults || ctx_.kept) {
    // One walk of the stored rows marks the rows holding cells (rather than
    // a look-up for each row stated) and gathers those without a ROW record
    // into runs, so that a save leaves them so.
    std::vector<bool> with_cells(defaults ? std::size_t{0xFFFF} + 1 : 0);
    auto* runs = ctx_.kept ? &ctx_.kept->rows_without_record : nullptr;
    const bool stated = !stated_rows_.empty();
    ws_.cells().for_each_stored_row(0, 0xFFFF, [&](std::uint32_t row, auto) {
      if (defaults) with_cells[row] = true;
      if (runs == nullptr || (stated && stated_rows_[row])) return true;
      const auto r = static_cast<std::uint16_t>(row);
      if (!runs->empty() && runs->back().second + 1 == r) runs->back().second = r;
      else runs->emplace_back(r, r);
      return true;
    });
    for (const auto& [row, twips] : default_height_rows_) {
      if (with_cells[row]) continue;
      bridge::RowSettings s;
      s.height = twips / 20.0;
      s.fitted = true;
      build_.row_settings(row, s);
    }
  }
  default_height_rows_ = {};
  stated_rows_ = {};
}

void SheetReader::colinfo_record(ByteView body) {
  if (body.size() < 10) return;
  const std::uint8_t* p = body.data();
  const std::uint16_t first = le16(p), last = le16(p + 2);
  if (last < first) return;
  bridge::ColumnSettings s;
  s.first = first;
  s.last = last;
  // A width of 0 is stated too: the column shows nothing.
  s.width = le16(p + 4) / 256.0;
  // The format of the columns as a whole, which their empty cells show.
  s.style = le16(p + 6);
  s.hidden = (p[8] & 0x01) != 0;
  if (p[9] & 0x07) s.outline_level = static_cast<std::uint8_t>(p[9] & 0x07);
  s.collapsed = (p[9] & 0x10) != 0;
  // The format of the columns' empty cells.
  if (const std::uint16_t xf = le16(p + 6) & 0x0FFF; xf != 0) s.style = xf;
  build_.columns(s);
}

void SheetReader::default_row_height(ByteView body) {
  if (body.size() < 2) return;
  const std::uint16_t field = body.size() >= 4 ? le16(body.data() + 2) : le16(body.data());
  const double height = (field & 0x7FFF) / 20.0;
  if (height <= 0) return;
  core::SheetFormat f = ws_.sheet_format().value_or(core::SheetFormat{});
  f.default_row_height = height;
  // The flags of the rows that say nothing of their own: a height set by
  // hand, hidden, a thick border above or below.
  if (body.size() >= 4) {
    const std::uint16_t flags = le16(body.data());
    f.custom_height = (flags & 0x01) != 0;
    f.zero_height = (flags & 0x02) != 0;
    f.thick_top = (flags & 0x04) != 0;
    f.thick_bottom = (flags & 0x08) != 0;
  }
  build_.sheet_format(f);
}

// The default width in whole characters, without margins; the columns take
// it when no STANDARDWIDTH says more exactly. The sheet's format keeps only
// the exact width a file stated, so that a save writes STANDARDWIDTH again
// where the file had one, even when it equals the whole count.
void SheetReader::default_column_width(ByteView body) {
  if (body.size() < 2 || le16(body.data()) == 0) return;
  core::SheetFormat f = ws_.sheet_format().value_or(core::SheetFormat{});
  f.base_column_width = le16(body.data());
  build_.sheet_format(f);
  if (!standard_width_) ws_.set_default_column_width(le16(body.data()));
}

// The default width in 1/256 of a character, margins included: what the
// columns without a width of their own show, where DEFCOLWIDTH only counts
// whole characters.
void SheetReader::standard_width(ByteView body) {
  if (body.size() < 2 || le16(body.data()) == 0) return;
  standard_width_ = true;
  core::SheetFormat f = ws_.sheet_format().value_or(core::SheetFormat{});
  f.default_column_width = le16(body.data()) / 256.0;
  build_.sheet_format(f);
}

// --- views ---------------------------------------------------------------------------

void SheetReader::window2(ByteView body) {
  frozen_ = body.size() >= 2 && (body[0] & 0x08) != 0;
  frozen_split_ = frozen_ && (body[1] & 0x01) == 0;
  if (body.size() < 2) return;
  const std::uint8_t* p = body.data();
  const std::uint16_t flags = le16(p);
  core::SheetViewOptions& view = ws_.view_options();
  view.show_grid_lines = (flags & 0x0002) != 0;
  if (flags & 0x0800) view.view = core::SheetViewKind::PageBreakPreview;
  // The first row and column the window shows (its top-left pane's, when
  // it has panes).
  if (body.size() >= 6 && (le16(p + 2) != 0 || le16(p + 4) != 0)) {
    view.top_left_cell = core::cell_ref_to_a1(core::CellAddress{le16(p + 2), le16(p + 4), false, false});
  }
  if (ctx_.kept) {
    // Whether a freeze leaves no split says nothing of panes not frozen:
    // there it is kept as read.
    const std::uint16_t held = frozen_ ? kWindowModelFlags : kWindowModelFlags & ~0x0100;
    ctx_.kept->window_flags = static_cast<std::uint16_t>(flags & ~held);
    if (body.size() >= 8) ctx_.kept->gridline_color = le16(p + 6);
    if (body.size() >= 14) {
      ctx_.kept->page_break_zoom = le16(p + 10);
      ctx_.kept->normal_zoom = le16(p + 12);
    }
  }
}

void SheetReader::pane(ByteView body) {
  if (body.size() < 10) return;
  const std::uint8_t* p = body.data();
  const std::uint16_t x = le16(p), y = le16(p + 2);
  if (x == 0 && y == 0) return;
  bridge::PaneSettings pane;
  pane.x_split = x;
  pane.y_split = y;
  // The first row and column the scrolled panes show.
  const std::uint16_t top = le16(p + 4), left = le16(p + 6);
  if (frozen_) {
    // Rows and columns; the panes may be scrolled past the split, never
    // before it (some programs write zeros there).
    pane.state = bridge::PaneSettings::State::kFrozen;
    pane.frozen_split = frozen_split_;
    const std::uint16_t row = std::max(top, y), col = std::max(left, x);
    if (row != y || col != x) pane.top_left = core::CellAddress{row, col, false, false};
  } else {
    // The split's place in twentieths of a point, and the pane that is
    // active.
    pane.state = bridge::PaneSettings::State::kSplit;
    if (top != 0 || left != 0) pane.top_left = core::CellAddress{top, left, false, false};
    if (auto name = core::pane_name_of_code(p[8])) pane.active_pane = std::string(*name);
  }
  build_.pane(pane);
  panes_ = true;
}

void SheetReader::selection(ByteView body) {
  if (body.size() < 9) return;
  const std::uint8_t* p = body.data();
  core::Selection s;
  // A window with panes has a selection in each; without, its one pane
  // needs no name.
  if (panes_) s.pane = std::string(core::pane_name_of_code(p[0]).value_or("topLeft"));
  s.active_cell = core::cell_ref_to_a1(core::CellAddress{le16(p + 1), le16(p + 3), false, false});
  const std::size_t count = le16(p + 7);
  std::string sqref;
  std::size_t read = 0;
  for (std::size_t at = 9; read < count && body.size() - at >= 6; at += 6, ++read) {
    const std::uint8_t* r = p + at;
    if (read) sqref += ' ';
    sqref += core::range_to_a1(core::cell_range_from_corners(le16(r), r[4], le16(r + 2), r[5]));
  }
  if (read) s.sqref = std::move(sqref);
  build_.selection(std::move(s));
}

void SheetReader::zoom(ByteView body) {
  if (auto z = read_zoom_record(body)) ws_.zoom_scale = *z;
}

// SHEETEXT: after its 12-byte header and size, the tab colour as a palette
// index (0x7F: automatic); the longer form then holds the colour itself
// (xclrType 2: RGB).
void SheetReader::sheet_ext(ByteView body) {
  if (body.size() < 20) return;
  const std::uint8_t* p = body.data();
  if (body.size() >= 40 && le32(p + 24) == 2) {
    build_.tab_color(core::Color::rgb(p[32], p[33], p[34]));
    return;
  }
  const std::uint32_t index = le32(p + 16) & 0x7F;
  if (index >= 8 && index < 64) {
    const core::Rgb& c = ctx_.globals.style_table.palette[index - 8];
    build_.tab_color(core::Color::rgb(c.r, c.g, c.b));
  }
}

// --- page setup ----------------------------------------------------------------------

void SheetReader::page_setup_record(std::uint16_t type, ByteView body) {
  core::PageSetup s = build_.page_setup();
  read_page_setup_record(type, body, s);
  build_.set_page_setup(std::move(s));
}

// WSBOOL: of the sheet's options the model holds whether the fit-to sizes
// of SETUP count; the word is kept whole for a save.
void SheetReader::sheet_options(ByteView body) {
  if (body.size() < 2) return;
  const std::uint16_t word = le16(body.data());
  if (ctx_.sheet_options) *ctx_.sheet_options = word;
  core::PageSetup s = build_.page_setup();
  s.fit_to_page = (word & kSheetOptionFitToPage) != 0;
  build_.set_page_setup(std::move(s));
}

void SheetReader::page_breaks(ByteView body, bool rows) {
  if (body.size() < 2) return;
  const std::size_t count = le16(body.data());
  std::vector<core::PageBreak> breaks;
  for (std::size_t i = 0, at = 2; i < count && body.size() - at >= 6; ++i, at += 6) {
    const std::uint8_t* e = body.data() + at;
    core::PageBreak b;
    b.id = le16(e);
    b.min = le16(e + 2);
    b.max = le16(e + 4);
    b.manual = true;
    breaks.push_back(b);
  }
  if (rows) ws_.set_row_breaks(std::move(breaks));
  else ws_.set_column_breaks(std::move(breaks));
}

}  // namespace tabvell::xls::detail
