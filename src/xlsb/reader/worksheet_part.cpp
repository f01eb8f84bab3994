#include "xlsb/reader/worksheet_part.h"

#include <cmath>
#include <cstring>

#include "base/log.h"
#include "core/address.h"
#include "formula/syntax/biff_tokens.h"
#include "xlsb/records/formula_decode.h"
#include "xlsb/records/kept_settings.h"
#include "core/page_setup.h"
#include "core/sheet_view.h"
#include "xlsb/records/record_types.h"
#include "xlsb/reader/sheet_reader.h"
#include "xlsb/reader/shared_strings_part.h"
#include "xlsb/reader/styles_part.h"

namespace tabvell::xlsb {
namespace detail {
namespace {

namespace rt {
constexpr std::uint16_t kRowHdr = 0, kCellBlank = 1, kCellRk = 2, kCellError = 3, kCellBool = 4;
constexpr std::uint16_t kCellReal = 5, kCellSt = 6, kCellIsst = 7, kFmlaString = 8, kFmlaNum = 9;
constexpr std::uint16_t kFmlaBool = 10, kFmlaError = 11, kCellRString = 62, kColInfo = 60;
constexpr std::uint16_t kBeginWsView = 137, kEndWsView = 138, kBeginSheetData = 145, kEndSheetData = 146, kWsProp = 147;
constexpr std::uint16_t kPane = 151, kSel = 152, kArrFmla = 426, kShrFmla = 427, kTable = 428, kWsFmtInfo = 485;
}  // namespace rt

std::uint64_t position(std::uint32_t row, std::uint16_t col) { return (std::uint64_t{row} << 16) | col; }

std::string position_text(std::uint32_t row, std::uint16_t col) {
  return core::cell_ref_to_a1(core::CellAddress{row, col, false, false});
}

// The smallest payload of each cell record, types 1 to 11.
constexpr std::uint8_t kMinCellSize[] = {8, 12, 9, 9, 16, 9, 12, 9, 16, 9, 9};

}  // namespace

std::vector<core::CellRange> read_sqrfx(ByteView p, std::size_t& at) {
  std::vector<core::CellRange> out;
  if (at > p.size() || p.size() - at < 4) return out;
  const std::uint32_t count = le32(p.data() + at);
  at += 4;
  for (std::uint32_t i = 0; i < count && p.size() - at >= 16; ++i) {
    out.push_back(read_rfx(p.data() + at));
    at += 16;
  }
  return out;
}

core::CellRange read_rfx(const std::uint8_t* d) {
  return core::cell_range_from_corners(le32(d), static_cast<std::uint16_t>(le32(d + 8)), le32(d + 4),
                                       static_cast<std::uint16_t>(le32(d + 12)));
}

SheetReader::SheetReader(RecordReader& part, bridge::SheetBuilder& builder, const WorksheetInputs& in)
    : part_(part), build_(builder), in_(in) {
  if (in.formula_context) context_ = *in.formula_context;
  context_.formula_sheet = in.position;
  context_.relative_to_cell = true;
  // A size the part states (set by hand, or fitted and unlike the default)
  // is kept as stated, even where it equals the sheet's default.
  build_.keep_stated_sizes();
}

void SheetReader::warn(const std::string& message) const { log(LogLevel::kWarn, kWorksheetLogTarget, message); }

bool SheetReader::affordable(std::uint64_t cost, const char* what) {
  work_ += cost;
  if (work_ <= 16 * bytes_read() + (std::uint64_t{64} << 20)) return true;
  if (!over_budget_) {
    over_budget_ = true;
    skips_.note(ooxml::SheetSkip::kOverBudget, [what] { return std::string(what); });
    warn(std::string("Skipping ") + what + " from here on: the sheet's settings are out of all proportion to its part");
  }
  return false;
}

XlsbResult<void> SheetReader::run() {
  bool ended = false;  // the sheet's end record was read
  while (true) {
    auto r = part_.next();
    if (!r) {
      if (phase_ != Phase::kTrailer) return Err(std::move(r).error());
      // The settings after the sheet data may end anywhere, but a part that
      // stops short of its end record, or breaks inside a record, may have
      // lost some of them: said, naming the part.
      if (r.error().kind() != XlsbError::Kind::Parse) {
        warn("worksheet part " + std::string(in_.part) + " breaks after its sheet data, at byte " +
             std::to_string(part_.bytes_read()) + ": " + r.error().display() +
             "; the settings after that point are lost");
      } else if (!ended) {
        warn("worksheet part " + std::string(in_.part) + " ends at byte " + std::to_string(part_.bytes_read()) +
             " without its end record; settings after its sheet data may be missing");
      }
      break;
    }
    if (r->type == brt::kEndSheet) ended = true;
    const ByteView p = part_.payload();
    switch (phase_) {
      case Phase::kHeader: header_record(r->type, p); break;
      case Phase::kData: data_record(r->type, p); break;
      case Phase::kTrailer: trailer_record(r->type, p); break;
    }
  }
  finish_trailer();
  build_.finish();
  return {};
}

// --- before the sheet data ------------------------------------------------------------

void SheetReader::flush_selections() {
  // The first cell selected alone is what every sheet shows unsaid: nothing
  // to keep. Beside other selections it is kept with them.
  if (!(selection_default_ && selections_.size() == 1)) {
    for (core::Selection& s : selections_) build_.selection(std::move(s));
  }
  selections_.clear();
  selection_default_ = false;
}

void SheetReader::header_record(std::uint16_t type, ByteView p) {
  const std::uint8_t* d = p.data();
  switch (type) {
    case rt::kBeginSheetData:
      flush_selections();
      phase_ = Phase::kData;
      row_ = 0;
      read_data_in_blocks();
      break;
    case rt::kColInfo: column_info(p); break;
    case rt::kBeginWsView: {
      if (p.size() < 4) break;
      std::optional<std::uint16_t> zoom;
      if (p.size() >= 20) {
        // The zoom shown (0 in some writers', which give it as the normal
        // view's).
        const std::uint16_t z = le16(d + 16) != 0 ? le16(d + 16) : le16(d + 18);
        if (z != 0 && z != 100) zoom = z;
      }
      build_.sheet_view(zoom, (d[0] & 0x40) != 0);
      if (!view_read_ && in_.objects) view_settings(p);
      view_read_ = true;
      if (p.size() >= 14) {
        core::SheetViewOptions& view = build_.worksheet().view_options();
        view.show_grid_lines = (d[0] & brt::kWsViewGridLines) != 0;
        const std::uint32_t kind = le32(d + 2);
        if (kind <= static_cast<std::uint32_t>(core::SheetViewKind::PageLayout)) {
          view.view = static_cast<core::SheetViewKind>(kind);
        }
        const std::uint32_t top = le32(d + 6), left = le32(d + 10);
        if ((top != 0 || left != 0) && top <= core::kMaxRow && left <= core::kMaxColumn) {
          view.top_left_cell = position_text(top, static_cast<std::uint16_t>(left));
        }
      }
      break;
    }
    case rt::kWsProp: {
      if (p.size() < 11) break;
      if (in_.objects) property_settings(p);
      const core::Color color = read_brt_color(p, 3);
      if (color.type != core::Color::Type::Auto) build_.tab_color(color);
      if (le16(d) & brt::kWsPropFitToPage) {
        core::PageSetup setup = build_.page_setup();
        setup.fit_to_page = true;
        build_.set_page_setup(std::move(setup));
      }
      break;
    }
    case rt::kPane: {
      if (p.size() < 29) break;
      bridge::PaneSettings pane;
      const double x = le_f64(d), y = le_f64(d + 8);
      const std::uint8_t flags = d[28];
      if (flags & 0x03) {
        // Frozen: with or without a split first, the counts of rows and
        // columns that stay in view.
        if (std::round(x) == 0 && std::round(y) == 0) break;
        pane.state = bridge::PaneSettings::State::kFrozen;
        pane.frozen_split = (flags & 0x02) == 0;
        pane.top_left = core::CellAddress{le32(d + 16), le16(d + 20), false, false};
      } else {
        if (x == 0.0 && y == 0.0) break;
        pane.state = bridge::PaneSettings::State::kSplit;
        const std::uint32_t top = le32(d + 16);
        const std::uint16_t left = le16(d + 20);
        if (top != 0 || left != 0) pane.top_left = core::CellAddress{top, left, false, false};
        if (auto name = core::pane_name_of_code(le32(d + 24))) pane.active_pane = std::string(*name);
      }
      pane.x_split = x;
      pane.y_split = y;
      build_.pane(pane);
      panes_ = true;
      break;
    }
    case rt::kSel: {
      if (p.size() < 12) break;
      core::Selection s;
      if (auto name = core::pane_name_of_code(le32(d))) {
        s.pane = std::string(*name);
      } else if (panes_) {
        // The top-left pane of a sheet with panes is not the one a
        // selection without a pane goes to there.
        s.pane = "topLeft";
      }
      const std::uint32_t row = le32(d + 4);
      const std::uint16_t col = le16(d + 8);
      std::size_t at = 16;
      const std::vector<core::CellRange> ranges = read_sqrfx(p, at);
      const auto first_cell = [](const core::CellRange& r) {
        return r.start.row == 0 && r.start.col == 0 && r.end.row == 0 && r.end.col == 0;
      };
      selection_default_ = selections_.empty() && row == 0 && col == 0 &&
                           (ranges.empty() || (ranges.size() == 1 && first_cell(ranges[0])));
      s.active_cell = position_text(row, col);
      std::string sqref;
      for (const core::CellRange& r : ranges) {
        if (!sqref.empty()) sqref += ' ';
        if (r.start == r.end) core::cell_address_display(sqref, r.start);
        else core::cell_range_display(sqref, r);
      }
      if (!sqref.empty()) s.sqref = std::move(sqref);
      selections_.push_back(std::move(s));
      break;
    }
    case rt::kEndWsView: flush_selections(); break;
    case rt::kWsFmtInfo: {
      if (p.size() < 8) break;
      core::SheetFormat f;
      // The default column width (1/256 of a character; all ones: none) and
      // the base width of a column in characters.
      if (le32(d) != 0xFFFFFFFFu) f.default_column_width = le32(d) / 256.0;
      if (le16(d + 4) != 0) f.base_column_width = le16(d + 4);
      if (le16(d + 6) != 0) {
        f.default_row_height = le16(d + 6) / 20.0;
        default_row_twips_ = le16(d + 6);
      }
      if (p.size() >= 12) {
        f.custom_height = (d[8] & 0x01) != 0;
        f.zero_height = (d[8] & 0x02) != 0;
        f.thick_top = (d[8] & 0x04) != 0;
        f.thick_bottom = (d[8] & 0x08) != 0;
        f.outline_level_row = d[10];
        f.outline_level_col = d[11];
      }
      build_.sheet_format(f);
      break;
    }
    default: break;
  }
}

// The first view's flags and zooms that the model does not hold, stated
// where they differ from their defaults.
void SheetReader::view_settings(ByteView p) {
  const std::uint8_t* d = p.data();
  KeptAttributes& view = in_.objects->settings.view;
  const std::uint16_t flags = le16(d);
  state_flag(view, "windowProtection", (flags & 0x0001) != 0, false);
  state_flag(view, "showFormulas", (flags & 0x0002) != 0, false);
  state_flag(view, "showRowColHeaders", (flags & 0x0008) != 0, true);
  state_flag(view, "showZeros", (flags & 0x0010) != 0, true);
  state_flag(view, "rightToLeft", (flags & 0x0020) != 0, false);
  state_flag(view, "showRuler", (flags & 0x0080) != 0, true);
  state_flag(view, "showOutlineSymbols", (flags & 0x0100) != 0, true);
  state_flag(view, "defaultGridColor", (flags & 0x0200) != 0, true);
  state_flag(view, "showWhiteSpace", (flags & 0x0400) == 0, true);
  if (p.size() >= 15 && d[14] != 64) view.push_back(ooxml::KeptAttribute{"colorId", std::to_string(d[14])});
  if (p.size() < 24) return;
  // The other views' zooms, 0 when not set. (A writer that leaves the zoom
  // shown at 0 gives the normal view's zoom as that.)
  auto zoom = [&](std::string_view name, std::size_t at) {
    if (const std::uint16_t z = le16(d + at); z != 0) view.push_back(ooxml::KeptAttribute{std::string(name), std::to_string(z)});
  };
  if (le16(d + 16) != 0) zoom("zoomScaleNormal", 18);
  zoom("zoomScaleSheetLayoutView", 20);
  zoom("zoomScalePageLayoutView", 22);
}

// The properties' flags and code name that the model does not hold, stated
// where they differ from their defaults.
void SheetReader::property_settings(ByteView p) {
  const std::uint8_t* d = p.data();
  ooxml::KeptSheet& settings = in_.objects->settings;
  const std::uint16_t flags = le16(d);
  KeptAttributes& props = settings.properties;
  state_flag(props, "syncHorizontal", (flags & 0x1000) != 0, false);
  state_flag(props, "syncVertical", (flags & 0x2000) != 0, false);
  state_flag(props, "transitionEvaluation", (flags & 0x4000) != 0, false);
  state_flag(props, "transitionEntry", (flags & 0x8000) != 0, false);
  state_flag(props, "published", (flags & 0x0008) != 0, true);
  state_flag(props, "filterMode", (d[2] & 0x01) != 0, false);
  state_flag(props, "enableFormatConditionsCalculation", (d[2] & 0x02) != 0, true);
  if (p.size() >= 23) {
    if (auto name = read_wide_string(p, 19); name && !name->first.empty()) state_text(props, "codeName", name->first);
  }
  KeptAttributes outline;
  state_flag(outline, "applyStyles", (flags & 0x0020) != 0, false);
  state_flag(outline, "summaryBelow", (flags & 0x0040) != 0, true);
  state_flag(outline, "summaryRight", (flags & 0x0080) != 0, true);
  state_flag(outline, "showOutlineSymbols", (flags & 0x0400) != 0, true);
  if (!outline.empty()) settings.outline_properties = std::move(outline);
  state_flag(settings.page_setup_properties, "autoPageBreaks", (flags & 0x0001) != 0, true);
}

void SheetReader::column_info(ByteView p) {
  if (p.size() < 18) return;
  const std::uint8_t* d = p.data();
  const std::uint32_t first = le32(d), last = le32(d + 4), width = le32(d + 8), xf = le32(d + 12);
  if (first > last || first > core::kMaxColumn) return;
  bridge::ColumnSettings s;
  s.first = first;
  s.last = std::min<std::uint32_t>(last, core::kMaxColumn);
  // A width set by hand, 0 included (a column narrowed to nothing).
  if (d[16] & 0x02) s.width = width / 256.0;
  s.hidden = (d[16] & 0x01) != 0;
  if (d[17] & 0x07) s.outline_level = d[17] & 0x07;
  s.collapsed = (d[17] & 0x10) != 0;
  if (xf != 0) s.style = xf;
  if (!affordable(24 * (std::uint64_t{s.last} - s.first + 1), "column settings")) return;
  build_.columns(s);
}

// --- the sheet data -----------------------------------------------------------------------

void SheetReader::data_record(std::uint16_t type, ByteView p) {
  if (anchor_ && !is_group_record(type)) flush_anchor();
  if (type == rt::kRowHdr || (type >= rt::kCellBlank && type <= rt::kFmlaError) || type == rt::kCellRString) {
    made(p.size() + 2);  // a record's type and size: two bytes for these
  }
  switch (type) {
    case rt::kRowHdr: row_header(p); break;
    case rt::kEndSheetData:
      phase_ = Phase::kTrailer;
      break;
    case rt::kShrFmla: shared_formula(p); break;
    case rt::kArrFmla: array_formula(p); break;
    case rt::kTable: data_table(p); break;
    default:
      if ((type >= rt::kCellBlank && type <= rt::kFmlaError) || type == rt::kCellRString) cell(type, p);
      break;
  }
}

void SheetReader::row_header(ByteView p) {
  if (p.size() < 4) return;
  const std::uint8_t* d = p.data();
  row_ = le32(d);
  if (row_ > core::kMaxRow) {
    // Its cells are counted with it.
    skips_.note(ooxml::SheetSkip::kRowOutside, [this] { return "row " + std::to_string(std::uint64_t{row_} + 1); });
    return;
  }
  if (p.size() < 13) return;
  bridge::RowSettings s;
  const std::uint16_t twips = le16(d + 8);
  const std::uint8_t flags = d[11];
  // A height set by hand (fCustomHeight) and one fitted to the row's
  // contents that differs from the default are both what the author saw; a
  // fitted one is kept as such. So is the height of a row that holds no
  // cells and says nothing else: it is there for its height. A height of 0
  // is one too, but for a hidden row's not set by hand: some writers state
  // no height for a hidden row.
  const bool bare = p.size() >= 17 && le32(d + 13) == 0 && (flags & 0x5F) == 0;
  const bool unstated = twips == 0 && (flags & 0x30) == 0x10;
  if (!unstated && ((flags & 0x20) || twips != default_row_twips_ || bare)) {
    s.height = twips / 20.0;
    s.fitted = (flags & 0x20) == 0;
  }
  s.hidden = (flags & 0x10) != 0;
  if (flags & 0x07) s.outline_level = flags & 0x07;
  s.collapsed = (flags & 0x08) != 0;
  // A row format applies when the row says its cells take it.
  if ((flags & 0x40) && le32(d + 4) != 0) s.style = le32(d + 4);
  put_row_settings(row_, s);
}

std::uint32_t SheetReader::style_of(std::uint32_t xf, std::uint16_t col) {
  if (xf == 0) return 0;
  if (xf < build_.style_count()) return build_.style(xf);
  return build_.cell_style(xf, position_text(row_, col));
}

std::string SheetReader::render(ByteView tokens, ByteView trailing, std::uint32_t row, std::uint16_t col) {
  context_.base_row = row;
  context_.base_col = col;
  return biff12_formula_text(tokens, trailing, context_);
}

std::optional<SheetReader::FormulaBytes> SheetReader::formula_bytes(ByteView p, std::size_t n) {
  const std::size_t size = p.size();
  if (n > size || size - n < 6) return std::nullopt;
  const std::uint32_t cce = le32(p.data() + n + 2);
  if (cce > size - n - 6) return std::nullopt;
  if (cce != 0) {
    FormulaBytes f{p.subspan(n + 6, cce), {}};
    const std::size_t after = n + 6 + cce;
    if (size - after >= 4) {
      const std::uint32_t cb = le32(p.data() + after);
      if (cb != 0 && cb <= size - after - 4) f.trailing = p.subspan(after + 4, cb);
    }
    return f;
  }
  if (size - n < 10) return std::nullopt;
  const std::uint32_t cce2 = le32(p.data() + n + 6);
  if (cce2 == 0 || cce2 > size - n - 10) return std::nullopt;
  return FormulaBytes{p.subspan(n + 10, cce2), {}};
}

void SheetReader::cell(std::uint16_t type, ByteView p) {
  const std::size_t min = type == rt::kCellRString ? 9 : kMinCellSize[type - 1];
  if (p.size() < min) return;
  const std::uint8_t* d = p.data();
  const std::uint32_t col32 = le16(d);
  const bool in_range = row_ <= core::kMaxRow && col32 <= core::kMaxColumn;
  if (!in_range) {
    if (row_ <= core::kMaxRow) {
      skips_.note(ooxml::SheetSkip::kCellPastLastColumn, [this] { return "in row " + std::to_string(row_ + 1); });
    }
    return;
  }
  const auto col = static_cast<std::uint16_t>(col32);
  const std::uint32_t xf = d[4] | (std::uint32_t{d[5]} << 8) | (std::uint32_t{d[6]} << 16);
  const std::uint32_t style = style_of(xf, col);
  switch (type) {
    case rt::kCellBlank: put_plain_cell(row_, col, style, std::nullopt); break;
    case rt::kCellRk: put_cell(row_, col, style, core::CellValue::number(rk_number(le32(d + 8)))); break;
    case rt::kCellError: put_cell(row_, col, style, core::CellValue::error(formula::cell_error_from_token_code(d[8]))); break;
    case rt::kCellBool: put_cell(row_, col, style, core::CellValue::boolean(d[8] != 0)); break;
    case rt::kCellReal: put_cell(row_, col, style, core::CellValue::number(le_f64(d + 8))); break;
    case rt::kCellSt: {
      auto text = read_wide_string(p, 8);
      put_plain_cell(row_, col, style,
                            text ? std::optional(core::CellValue::text(texts_.intern(text->first))) : std::nullopt);
      break;
    }
    case rt::kCellIsst: {
      const ooxml::SharedStringEntry* e = in_.shared_strings ? in_.shared_strings->get(le32(d + 8)) : nullptr;
      if (!e) {
        put_plain_cell(row_, col, style, std::nullopt);
      } else if (e->is_rich()) {
        // Each cell keeps its own copy of the runs; past the budget the
        // cell keeps the text alone.
        if (affordable(64 * e->runs().size(), "rich text formatting")) {
          put_cell(row_, col, style, core::rich_text_value(e->runs()));
        } else {
          put_cell(row_, col, style, core::text_from_str(core::rich_text_plain(e->runs())));
        }
      } else {
        put_cell(row_, col, style, core::CellValue::text(e->text()));
      }
      break;
    }
    case rt::kCellRString: {
      // A rich string kept in the cell: flags, the text, then its runs.
      const bool rich = (d[8] & 0x01) != 0;
      auto text = read_wide_string(p, 9);
      if (!text) {
        put_plain_cell(row_, col, style, std::nullopt);
        break;
      }
      const std::size_t end = 9 + text->second;
      if (rich && end < p.size()) {
        put_cell(row_, col, style,
                        core::rich_text_value(build_rich_text_runs(p.subspan(13, text->second - 4),
                                                                   p.subspan(end), in_.fonts)));
      } else {
        put_cell(row_, col, style, core::CellValue::text(texts_.intern(text->first)));
      }
      break;
    }
    case rt::kFmlaString: {
      auto text = read_wide_string(p, 8);
      if (!text) {
        put_plain_cell(row_, col, style, std::nullopt);
        break;
      }
      formula_cell(col, style, core::CellValue::text(texts_.intern(text->first)), p, 8 + text->second);
      break;
    }
    case rt::kFmlaNum: formula_cell(col, style, core::CellValue::number(le_f64(d + 8)), p, 16); break;
    case rt::kFmlaBool: formula_cell(col, style, core::CellValue::boolean(d[8] != 0), p, 9); break;
    case rt::kFmlaError: formula_cell(col, style, core::CellValue::error(formula::cell_error_from_token_code(d[8])), p, 9); break;
    default: break;
  }
}

void SheetReader::formula_cell(std::uint32_t col32, std::uint32_t style, core::CellValue&& value, ByteView p,
                               std::size_t at) {
  const auto col = static_cast<std::uint16_t>(col32);
  const std::optional<FormulaBytes> f = formula_bytes(p, at);
  if (!f) {
    put_cell(row_, col, style, std::move(value));
    return;
  }
  if (const std::optional<std::pair<std::uint32_t, std::uint16_t>> named = group_cell(*f)) {
    const auto [row, anchor_col] = *named;
    if (f->tokens[0] == 0x02) {
      // A data table's result: its first cell waits for the table record,
      // which gives the whole range its formula; the others keep their
      // values until then.
      if (data_tables_.count(position(row, anchor_col)) == 0 && row == row_ && anchor_col == col) {
        anchor_ = PendingAnchor{row_, col, style, std::move(value)};
      } else {
        put_cell(row_, col, style, std::move(value));
      }
      return;
    }
    const std::uint64_t key = position(row, anchor_col);
    if (auto it = shared_.find(key); it != shared_.end()) {
      bridge::FormulaShape shape;
      shape.kind = bridge::FormulaKind::kShared;
      shape.si = it->second;
      auto text = build_.cell_formula(bridge::FormulaCell{row_, col, shape}, bytes_read());
      if (text) put_formula_cell(row_, col, style, std::move(value), std::move(*text));
      else put_cell(row_, col, style, std::move(value));
      return;
    }
    if (arrays_.count(key) == 0 && row == row_ && anchor_col == col) {
      anchor_ = PendingAnchor{row_, col, style, std::move(value)};
      return;
    }
    // A cell of an array formula (its anchor gives the formula to the whole
    // range), or of a formula this part never gives: the value stands.
    put_cell(row_, col, style, std::move(value));
    return;
  }
  std::string text = render(f->tokens, f->trailing, row_, col);
  if (text.empty()) {
    put_cell(row_, col, style, std::move(value));
    return;
  }
  put_formula_cell(row_, col, style, std::move(value), std::move(text));
}

bool SheetReader::reads_in_order(std::uint16_t type, ByteView p) const {
  if (type > rt::kFmlaError) return is_group_record(type);
  // As cell() and formula_cell() read the record: a cell of a rich shared
  // string, whose copy of the runs counts against the sheet's budget, and
  // a formula cell whose formula only names the first cell of a shared or
  // array formula or of a data table.
  if (type < rt::kCellIsst || p.size() < kMinCellSize[type - 1]) return false;
  if (row_ > core::kMaxRow || le16(p.data()) > core::kMaxColumn) return false;
  if (type == rt::kCellIsst) {
    const ooxml::SharedStringEntry* e = in_.shared_strings ? in_.shared_strings->get(le32(p.data() + 8)) : nullptr;
    return e && e->is_rich();
  }
  std::size_t at = 9;
  if (type == rt::kFmlaNum) at = 16;
  if (type == rt::kFmlaString) {
    // The cached text's length, as read_wide_string takes it.
    if (p.size() - 8 < 4) return false;
    const std::uint64_t length = 2 * std::uint64_t{le32(p.data() + 8)};
    if (length > p.size() - 12) return false;
    at = 12 + static_cast<std::size_t>(length);
  }
  const std::optional<FormulaBytes> f = formula_bytes(p, at);
  return f && group_cell(*f).has_value();
}

std::optional<std::pair<std::uint32_t, std::uint16_t>> SheetReader::group_cell(const FormulaBytes& f) {
  // A formula that only names a cell: a cell of a shared or an array
  // formula (token 01), or of a data table's results (token 02), whose
  // text comes with its first cell. The token holds the row; the column
  // follows in the trailing data (32 bits), or, as this library's earlier
  // saves wrote it, in 16 bits after the row.
  if (f.tokens.empty() || (f.tokens[0] != 0x01 && f.tokens[0] != 0x02)) return std::nullopt;
  if (f.tokens.size() == 5 && f.trailing.size() >= 4 && le32(f.trailing.data()) <= core::kMaxColumn) {
    return std::pair{le32(f.tokens.data() + 1), static_cast<std::uint16_t>(le32(f.trailing.data()))};
  }
  if (f.tokens.size() >= 7) return std::pair{le32(f.tokens.data() + 1), le16(f.tokens.data() + 5)};
  return std::nullopt;
}

void SheetReader::flush_anchor() {
  PendingAnchor a = std::move(*anchor_);
  anchor_.reset();
  build_.add_cell(a.row, a.col, a.style, std::move(a.value));
}

void SheetReader::shared_formula(ByteView p) {
  if (p.size() < 20) return;
  const core::CellRange range = read_rfx(p.data());
  const std::uint32_t cce = le32(p.data() + 16);
  if (cce == 0 || cce > p.size() - 20) return;
  ByteView trailing;
  const std::size_t after = 20 + cce;
  if (p.size() - after >= 4) {
    const std::uint32_t cb = le32(p.data() + after);
    if (cb <= p.size() - after - 4) trailing = p.subspan(after + 4, cb);
  }
  // The group's first cell: the one waiting for this record, else the
  // range's corner.
  const std::uint32_t row = anchor_ ? anchor_->row : range.start.row;
  const std::uint16_t col = anchor_ ? anchor_->col : range.start.col;
  std::string text = render(p.subspan(20, cce), trailing, row, col);
  if (text.empty()) return;
  const std::uint32_t group = next_group_++;
  shared_[position(row, col)] = group;
  bridge::FormulaShape shape;
  shape.kind = bridge::FormulaKind::kShared;
  shape.si = group;
  auto own = build_.cell_formula(bridge::FormulaCell{row, col, shape, &text}, bytes_read());
  if (anchor_) {
    PendingAnchor a = std::move(*anchor_);
    anchor_.reset();
    if (own) build_.add_formula_cell(a.row, a.col, a.style, std::move(a.value), std::move(*own));
    else build_.add_cell(a.row, a.col, a.style, std::move(a.value));
  }
}

void SheetReader::array_formula(ByteView p) {
  if (p.size() < 21) return;
  const core::CellRange range = read_rfx(p.data());
  const std::uint32_t cce = le32(p.data() + 17);
  if (cce == 0 || cce > p.size() - 21) return;
  ByteView trailing;
  const std::size_t after = 21 + cce;
  if (p.size() - after >= 4) {
    const std::uint32_t cb = le32(p.data() + after);
    if (cb <= p.size() - after - 4) trailing = p.subspan(after + 4, cb);
  }
  const std::uint32_t row = anchor_ ? anchor_->row : range.start.row;
  const std::uint16_t col = anchor_ ? anchor_->col : range.start.col;
  std::string text = render(p.subspan(21, cce), trailing, row, col);
  if (text.empty() || !anchor_) return;
  arrays_[position(row, col)] = true;
  bridge::FormulaShape shape;
  shape.kind = bridge::FormulaKind::kArray;
  shape.ref = core::range_to_a1(range);
  const bridge::FormulaCell cell{row, col, shape, &text};
  auto own = build_.cell_formula(cell, bytes_read());
  PendingAnchor a = std::move(*anchor_);
  anchor_.reset();
  if (!own) {
    build_.add_cell(a.row, a.col, a.style, std::move(a.value));
    return;
  }
  build_.add_formula_cell(a.row, a.col, a.style, std::move(a.value), std::move(*own));
  build_.range_formula(cell);
}

// A data table: its result range, its input cells (row and column, 32 bits
// each; the first the row input when it has two, else its one input) and
// flags (bit 0: the one input is a row input; bit 1: two inputs). Each of
// its results shows TABLE(row input,column input), as the other formats'
// readers give it.
void SheetReader::data_table(ByteView p) {
  if (p.size() < 33) return;
  const std::uint8_t* d = p.data();
  const core::CellRange range = read_rfx(d);
  auto input = [&](std::size_t at) -> std::string {
    const std::uint32_t row = le32(d + at), col = le32(d + at + 4);
    if (row > core::kMaxRow || col > core::kMaxColumn) return std::string();
    return position_text(row, static_cast<std::uint16_t>(col));
  };
  const std::uint8_t flags = d[32];
  bridge::FormulaShape shape;
  shape.kind = bridge::FormulaKind::kDataTable;
  shape.ref = core::range_to_a1(range);
  if (flags & 0x02) {
    shape.r1 = input(16);
    shape.r2 = input(24);
  } else if (flags & 0x01) {
    shape.r1 = input(16);
  } else {
    shape.r2 = input(16);
  }
  const std::uint32_t row = anchor_ ? anchor_->row : range.start.row;
  const std::uint16_t col = anchor_ ? anchor_->col : range.start.col;
  data_tables_[position(row, col)] = true;
  const bridge::FormulaCell cell{row, col, shape, nullptr};
  if (anchor_) {
    PendingAnchor a = std::move(*anchor_);
    anchor_.reset();
    auto text = build_.cell_formula(cell, bytes_read());
    if (text) build_.add_formula_cell(a.row, a.col, a.style, std::move(a.value), std::move(*text));
    else build_.add_cell(a.row, a.col, a.style, std::move(a.value));
  }
  build_.range_formula(cell);
}

}  // namespace detail

XlsbResult<void> read_xlsb_worksheet(RecordReader& part, bridge::SheetBuilder& builder, const WorksheetInputs& in) {
  detail::SheetReader reader(part, builder, in);
  auto read = reader.run();
  if (in.objects) in.objects->skips = reader.skips();
  return read;
}

}  // namespace tabvell::xlsb
