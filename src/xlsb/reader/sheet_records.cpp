// The records after the sheet data: merges, hyperlinks, the autofilter,
// conditional formats, validations, protection, page setup and breaks.
#include <cmath>

#include "base/log.h"
#include "bridge/conditional_format_codes.h"
#include "core/address.h"
#include "core/enum_names.h"
#include "formula/syntax/biff_tokens.h"
#include "xlsb/records/formula_decode.h"
#include "xlsb/records/record_types.h"
#include "xlsb/reader/sheet_reader.h"
#include "xlsb/reader/styles_part.h"

namespace tabvell::xlsb::detail {
namespace {

namespace rt {
constexpr std::uint16_t kDVal = 64, kMergeCell = 176;
constexpr std::uint16_t kBeginRwBrk = 392, kEndRwBrk = 393, kBeginColBrk = 394, kEndColBrk = 395, kBrk = 396;
constexpr std::uint16_t kBeginCf = 461, kEndCf = 462, kBeginCfRule = 463, kEndCfRule = 464;
constexpr std::uint16_t kBeginIconSet = 465, kEndIconSet = 466, kBeginDatabar = 467, kEndDatabar = 468;
constexpr std::uint16_t kBeginColorScale = 469, kEndColorScale = 470, kCfvo = 471, kMargins = 476;
constexpr std::uint16_t kPrintOptions = 477, kPageSetup = 478, kBeginHeaderFooter = 479, kHLink = 494;
constexpr std::uint16_t kSheetProtection = 535, kRangeProtection = 536, kColor = 564;
}  // namespace rt

// Reads the string at `at` and moves past it. An empty string gives none but has still been
// stepped over, so the next field starts at the right byte. A failed read leaves `at` alone, so
// the calls after it stop at the same place.
std::optional<std::string> wide_at(ByteView p, std::size_t& at) {
  auto read = read_wide_string(p, at);
  if (!read) return std::nullopt;
  at += read->second;
  if (read->first.empty()) return std::nullopt;
  return std::move(read->first);
}

// The caller must supply at least 16 bytes. The fifth field exists only in a 20-byte entry, and a
// shorter one leaves `pt` false.
core::PageBreak page_break(ByteView p) {
  core::PageBreak b;
  b.id = le32(p.data());
  b.min = le32(p.data() + 4);
  b.max = le32(p.data() + 8);
  b.manual = le32(p.data() + 12) != 0;
  b.pt = p.size() >= 20 && p[16] != 0;
  return b;
}

// Two upper-case digits a byte, high half first: the bytes 0x0A 0xFF give "hex:0AFF".
std::string hex_text(ByteView bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "hex:";
  for (std::uint8_t b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace

// Handles one record at a time, so whatever spans several records lives in members: a begin record
// opens a block, the records inside add to it and the end record closes it. This makes the order
// of the records matter. A merge, link or validation needs no such state and goes to the builder
// at once.
void SheetReader::trailer_record(std::uint16_t type, ByteView p) {
  const std::uint8_t* d = p.data();
  switch (type) {
    case rt::kMergeCell: {
      // read_rfx takes a bare pointer and cannot check the length itself.
      if (p.size() < 16) break;
      const core::CellRange range = read_rfx(d);
      build_.merge(range, core::range_to_a1(range));
      break;
    }
    case rt::kHLink: hyperlink(p); break;
    case brt::kLegacyDrawing:
    case brt::kLegacyDrawingHF:
    case brt::kOleObject:
    case brt::kActiveX:
      sheet_object(type, p);
      break;
    case rt::kBeginRwBrk:
      in_row_breaks_ = true;
      // The begin record may hold breaks itself, packed 20 bytes each. Only whole entries are
      // taken: 45 bytes give two breaks and the last 5 bytes are ignored. Breaks in records of
      // their own arrive as kBrk and join the same list.
      for (std::size_t k = 0; 20 * (k + 1) <= p.size(); ++k) row_breaks_.push_back(page_break(p.subspan(20 * k, 20)));
      break;
    case rt::kEndRwBrk: in_row_breaks_ = false; break;
    case rt::kBeginColBrk:
      in_col_breaks_ = true;
      for (std::size_t k = 0; 20 * (k + 1) <= p.size(); ++k) col_breaks_.push_back(page_break(p.subspan(20 * k, 20)));
      break;
    case rt::kEndColBrk: in_col_breaks_ = false; break;
    case rt::kBrk:
      if (p.size() < 16) break;
      // The record does not say which kind of break it is, so the open block decides. A break
      // outside both blocks is dropped.
      if (in_row_breaks_) row_breaks_.push_back(page_break(p));
      else if (in_col_breaks_) col_breaks_.push_back(page_break(p));
      break;
    case rt::kMargins:
    case rt::kPrintOptions:
    case rt::kPageSetup:
    case rt::kBeginHeaderFooter:
      page_setup_record(type, p);
      break;
    case rt::kDVal: data_validation(p); break;
    case rt::kSheetProtection: sheet_protection(p); break;
    case rt::kRangeProtection: range_protection(p); break;
    case rt::kBeginCf: {
      // The range list starts after 8 bytes of other fields. A record too short for them still
      // replaces the list with an empty one, so no ranges of an earlier block reach this block's
      // rules.
      std::size_t at = 8;
      cf_ranges_ = p.size() >= 8 ? read_sqrfx(p, at) : std::vector<core::CellRange>{};
      break;
    }
    // A rule still waiting is not affected, since it holds its own copy of the ranges.
    case rt::kEndCf: cf_ranges_.clear(); break;
    case rt::kBeginCfRule: cf_rule(p); break;
    case rt::kEndCfRule:
      // A rule still waiting here never got its colour scale, data bar or icon set, and is dropped
      // without being stored. After a finished sub-block cf_block_end has already emptied both
      // members.
      cf_pending_.reset();
      cf_block_ = Block::kNone;
      break;
    case rt::kBeginColorScale:
      cf_block_ = Block::kColorScale;
      // Thresholds and colours come as separate records and are matched by position at the block's
      // end, so both lists must start empty.
      cf_thresholds_.clear();
      cf_colors_.clear();
      break;
    case rt::kBeginDatabar:
      // A record too short opens no block. With none open before it, the thresholds and colours
      // that follow are ignored.
      if (p.size() < 3) break;
      cf_block_ = Block::kDataBar;
      cf_thresholds_.clear();
      // Without this reset, a bar that states no colour would be stored with the colour of the bar
      // before it.
      cf_bar_color_.reset();
      cf_bar_min_length_ = d[0];
      cf_bar_max_length_ = d[1];
      cf_show_value_ = d[2] != 0;
      break;
    case rt::kBeginIconSet:
      if (p.size() < 6) break;
      cf_block_ = Block::kIconSet;
      cf_thresholds_.clear();
      cf_icons_ = bridge::icon_set_of(le32(d));
      // A set bit hides the value here, while in a data bar a non-zero byte shows it. Both end up
      // in the same member, which is true when the value is shown.
      cf_show_value_ = (d[4] & 0x02) == 0;
      cf_reverse_ = (d[4] & 0x04) != 0;
      break;
    case rt::kCfvo: {
      // The 24 bytes are the least a formula needs too: its 4-byte length stands at byte 20, where
      // rule_formula starts.
      if (p.size() < 24 || cf_block_ == Block::kNone) break;
      Threshold t{le32(d), le_f64(d + 4), std::nullopt};
      // A threshold given by a formula keeps the formula after its fixed
      // fields.
      if (t.type == 7) {
        std::size_t at = 20;
        // The waiting rule's ranges are used, as cf_rule read its own formulas from them. Without
        // a waiting rule the formula is rendered from row 0, column 0.
        const core::CellRange* base =
            cf_pending_ && !cf_pending_->ranges.empty() ? &cf_pending_->ranges.front() : nullptr;
        t.formula = rule_formula(p, at, base, false);
      }
      cf_thresholds_.push_back(std::move(t));
      break;
    }
    case rt::kColor: {
      // The record looks the same wherever it stands. In a colour scale it adds a point's colour,
      // in a data bar the last one read wins, and elsewhere it has no effect.
      const core::Color color = read_brt_color(p, 0);
      if (cf_block_ == Block::kColorScale) cf_colors_.push_back(color);
      else if (cf_block_ == Block::kDataBar) cf_bar_color_ = color;
      break;
    }
    case rt::kEndColorScale:
    case rt::kEndDatabar:
    case rt::kEndIconSet:
      cf_block_end(type);
      break;
    default:
      // Types that neither this switch nor the filter reader takes are passed over without a
      // warning.
      if (FilterRecordsReader::takes(type)) filter_.record(type, p);
      break;
  }
}

// Must run after the last trailer record, since filter columns and breaks may still arrive until
// then. Empty break lists are not told to the builder. The lists are not cleared here, so this is
// meant for one call per sheet.
void SheetReader::finish_trailer() {
  if (auto filter = filter_.take()) build_.auto_filter(std::move(*filter));
  if (!row_breaks_.empty()) build_.page_breaks(true, row_breaks_);
  if (!col_breaks_.empty()) build_.page_breaks(false, col_breaks_);
}

void SheetReader::page_setup_record(std::uint16_t type, ByteView p) {
  // Margins, print options, page setup and header texts arrive in separate records, each filling
  // its own fields. Each one therefore starts from the settings stored so far; starting from a
  // fresh PageSetup would wipe what the earlier records gave.
  core::PageSetup s = build_.page_setup();
  if (!read_page_setup_record(type, p, s)) return;
  if (type == rt::kMargins && in_.objects) in_.objects->margins = true;
  // Reading the flags at byte 32 stays in bounds because read_page_setup_record has returned true,
  // which for this type takes at least 34 bytes.
  if (type == rt::kPageSetup && in_.objects && !(le16(p.data() + 32) & brt::kPageNoOrientation)) {
    // The orientation is set, as an XML sheet states it (and as a save
    // writes it again: the flag clear).
    in_.objects->settings.page_setup.push_back(ooxml::KeptAttribute{"orientation", std::string(core::enum_name(s.orientation))});
  }
  build_.set_page_setup(std::move(s));
}

// Fills in the fields one record states and leaves the others of `s` as they were. Each case
// checks its length before the first write, so false (a short record or another type) means `s` is
// untouched.
bool read_page_setup_record(std::uint16_t type, ByteView p, core::PageSetup& s) {
  const std::uint8_t* d = p.data();
  switch (type) {
    case rt::kMargins:
      if (p.size() < 48) return false;
      s.left_margin = le_f64(d);
      s.right_margin = le_f64(d + 8);
      s.top_margin = le_f64(d + 16);
      s.bottom_margin = le_f64(d + 24);
      s.header_margin = le_f64(d + 32);
      s.footer_margin = le_f64(d + 40);
      break;
    case rt::kPrintOptions:
      if (p.size() < 2) return false;
      s.horizontal_centered = (d[0] & 0x01) != 0;
      s.vertical_centered = (d[0] & 0x02) != 0;
      s.print_headings = (d[0] & 0x04) != 0;
      s.print_gridlines = (d[0] & 0x08) != 0;
      break;
    case rt::kPageSetup: {
      if (p.size() < 34) return false;
      const std::uint32_t paper = le32(d), scale = le32(d + 4), width = le32(d + 24), height = le32(d + 28);
      // A value out of range is ignored and the setting keeps what it had. The limits here and on
      // the page counts below also make the narrowing casts lossless: 255 fits 8 bits, 400 and
      // 65534 fit 16.
      if (paper >= 1 && paper <= 255) s.paper_size = static_cast<std::uint8_t>(paper);
      if (scale >= 10 && scale <= 400) s.scale = static_cast<std::uint16_t>(scale);
      // 1 is the sizes' default; 0 stands, "as many pages as it takes".
      if (width != 1 && width <= 65534) s.fit_to_width = static_cast<std::uint16_t>(width);
      if (height != 1 && height <= 65534) s.fit_to_height = static_cast<std::uint16_t>(height);
      const std::uint16_t flags = le16(d + 32);
      s.orientation = (flags & brt::kPageLandscape) ? core::PageOrientation::Landscape : core::PageOrientation::Portrait;
      // Zero in a resolution or in the number of copies counts as not stated.
      if (const std::uint32_t dpi = le32(d + 8); dpi != 0) s.horizontal_dpi = dpi;
      if (const std::uint32_t dpi = le32(d + 12); dpi != 0) s.vertical_dpi = dpi;
      if (const std::uint32_t copies = le32(d + 16); copies != 0) s.copies = copies;
      const std::uint32_t first_page = le32(d + 20);
      s.use_first_page_number = (flags & brt::kPageUseFirstNumber) != 0;
      // Page 1 is stored only when the flag says the number is used. Another number is kept even
      // with the flag clear: 5 is stored as 5, with use_first_page_number false.
      if (first_page != 1 || s.use_first_page_number) s.first_page_number = first_page;
      s.page_order = (flags & brt::kPageOverThenDown) ? core::PageOrder::OverThenDown : core::PageOrder::DownThenOver;
      s.printer_settings_unset = (flags & brt::kPagePrinterUnset) != 0;
      s.black_and_white = (flags & brt::kPageBlackAndWhite) != 0;
      s.draft = (flags & brt::kPageDraft) != 0;
      // The at-end flag counts only when comments are printed at all, so it is tested second.
      s.cell_comments = !(flags & brt::kPageComments)       ? core::PrintedComments::None
                        : (flags & brt::kPageCommentsAtEnd) ? core::PrintedComments::AtEnd
                                                            : core::PrintedComments::AsDisplayed;
      s.errors = static_cast<core::PrintedErrors>((flags >> brt::kPageErrorsShift) & 0x03);
      break;
    }
    case rt::kBeginHeaderFooter: {
      if (p.size() < 2) return false;
      s.different_odd_even = (d[0] & 0x01) != 0;
      s.different_first = (d[0] & 0x02) != 0;
      s.scale_with_doc = (d[0] & 0x04) != 0;
      s.align_with_margins = (d[0] & 0x08) != 0;
      // The six texts follow the two flag bytes in a fixed order, each header before its footer:
      // odd pages, even pages, first page. They can only be found by reading them in turn.
      std::size_t at = 2;
      auto texts = read_nullable_wide_strings(p, at, 6);
      s.odd_header = std::move(texts[0]);
      s.odd_footer = std::move(texts[1]);
      s.even_header = std::move(texts[2]);
      s.even_footer = std::move(texts[3]);
      s.first_header = std::move(texts[4]);
      s.first_footer = std::move(texts[5]);
      break;
    }
    // A shorter layout than kPageSetup, with different offsets. It has no scale, page counts, page
    // order, comments or errors, so those fields keep the values `s` came with.
    case brt::kCsPageSetup: {
      // Paper, resolutions, copies, a 16-bit first page number, flags.
      if (p.size() < 20) return false;
      if (const std::uint32_t paper = le32(d); paper >= 1 && paper <= 255) s.paper_size = static_cast<std::uint8_t>(paper);
      if (const std::uint32_t dpi = le32(d + 4); dpi != 0) s.horizontal_dpi = dpi;
      if (const std::uint32_t dpi = le32(d + 8); dpi != 0) s.vertical_dpi = dpi;
      if (const std::uint32_t copies = le32(d + 12); copies != 0) s.copies = copies;
      const std::uint16_t first_page = le16(d + 16), flags = le16(d + 18);
      s.orientation = (flags & brt::kCsPageLandscape) ? core::PageOrientation::Landscape : core::PageOrientation::Portrait;
      s.printer_settings_unset = (flags & brt::kCsPagePrinterUnset) != 0;
      s.black_and_white = (flags & brt::kCsPageBlackAndWhite) != 0;
      s.draft = (flags & brt::kCsPageDraft) != 0;
      s.use_first_page_number = (flags & brt::kCsPageUseFirstNumber) != 0;
      if (first_page != 1 || s.use_first_page_number) s.first_page_number = first_page;
      break;
    }
    default: return false;
  }
  return true;
}

// The record holds a 16-byte rectangle, a relationship id and three strings. The id only leads to
// a target through the caller's map; the location, tooltip and display text stand in the record
// itself.
void SheetReader::hyperlink(ByteView p) {
  if (p.size() < 16) return;
  const std::uint32_t row = le32(p.data());
  const std::uint32_t last_row = le32(p.data() + 4);
  const std::uint32_t col = le32(p.data() + 8) & 0xFFFF;
  const std::uint32_t last_col = le32(p.data() + 12) & 0xFFFF;
  std::size_t at = 16;
  auto id = read_wide_string(p, at);
  if (!id) return;
  at += id->second;
  std::optional<std::string> location, tooltip, display;
  // The strings lie one after another, so the order of this list is the order in the record and
  // must not change.
  for (auto* field : {&location, &tooltip, &display}) *field = wide_at(p, at);
  std::string target;
  if (!id->first.empty() && in_.hyperlink_targets) {
    // An id missing from the map leaves the target empty, and the link then depends on its
    // location or display text.
    if (auto it = in_.hyperlink_targets->find(id->first); it != in_.hyperlink_targets->end()) target = it->second;
  }
  // A tooltip alone does not make a link. Such a record is dropped before the range check, so it
  // is not counted as a skip.
  if (target.empty() && !location && !display) return;
  if (row > core::kMaxRow || col > core::kMaxColumn) {
    skips_.note(ooxml::SheetSkip::kHyperlinkBadRange, [&] {
      // Rows and columns are reported counting from 1. Widening first keeps the sum from wrapping:
      // row 4294967295 is reported as 4294967296, not 0.
      return "row " + std::to_string(std::uint64_t{row} + 1) + ", column " + std::to_string(std::uint64_t{col} + 1);
    });
    return;
  }
  const core::CellAddress first{row, static_cast<std::uint16_t>(col), false, false};
  // A link over a range keeps the whole range; a last cell before the first
  // or off the sheet leaves the link on its first cell.
  std::optional<core::CellRange> covers;
  if ((last_row != row || last_col != col) && last_row >= row && last_col >= col && last_row <= core::kMaxRow &&
      last_col <= core::kMaxColumn) {
    covers = core::CellRange{first, core::CellAddress{last_row, static_cast<std::uint16_t>(last_col), false, false}};
  }
  build_.hyperlink(first, std::move(target), std::move(display), std::move(tooltip), std::move(location), covers);
}

// Nothing here goes to the builder: the records are collected in the caller's in_.objects, and
// without it they are ignored.
void SheetReader::sheet_object(std::uint16_t type, ByteView p) {
  SheetObjectRecords* objects = in_.objects;
  if (!objects) return;
  // The two types differ only in the member that takes the id. A later record of the same type
  // replaces the earlier id.
  if (type == brt::kLegacyDrawing || type == brt::kLegacyDrawingHF) {
    auto id = read_wide_string(p, 0);
    if (!id || id->first.empty()) return;
    (type == brt::kLegacyDrawing ? objects->legacy_drawing_id : objects->legacy_drawing_hf_id) = std::move(id->first);
    return;
  }
  if (type == brt::kActiveX) {
    // Its VML shape, the relationship to its properties part, its name.
    if (p.size() < 4) return;
    ooxml::ActiveXEntry e;
    e.shape_id = le32(p.data());
    std::size_t at = 4;
    auto id = read_wide_string(p, at);
    if (!id || id->first.empty()) return;
    at += id->second;
    e.relationship_id = std::move(id->first);
    // The name is optional, unlike the relationship id: a control whose name cannot be read is
    // still kept.
    if (auto name = read_wide_string(p, at)) e.name = std::move(name->first);
    objects->activex.push_back(std::move(e));
    return;
  }
  // An OLE object: how it shows and updates, its VML shape, its flags
  // (linked, loaded on open) and program, then the relationship to an
  // embedded object's part (a linked one names its source by a formula).
  if (p.size() < 14) return;
  ooxml::OleObjectEntry o;
  o.icon = le32(p.data()) == 4;
  o.update_always = le32(p.data() + 4) == 1;
  o.shape_id = le32(p.data() + 8);
  const std::uint16_t flags = le16(p.data() + 12);
  o.auto_load = (flags & 0x0002) != 0;
  std::size_t at = 14;
  o.prog_id = read_nullable_wide_string(p, at).value_or("");
  // This test must come before the id is read, because a linked object has a formula at that place
  // and not a string. The count lets the caller know that objects were left out.
  if ((flags & 0x0001) != 0) {
    warn("the linked object of shape " + std::to_string(o.shape_id) + " is not kept: its source is not read");
    ++objects->linked_objects_not_read;
    return;
  }
  auto id = read_nullable_wide_string(p, at);
  if (!id) return;
  o.relationship_id = std::move(*id);
  objects->ole_objects.push_back(std::move(o));
}

// --- conditional formats and validations ---------------------------------------------

std::optional<std::string> SheetReader::rule_formula(ByteView p, std::size_t& at, const core::CellRange* base,
                                                     bool validation) {
  // A formula is a 4-byte length, its tokens, a second 4-byte length and its trailing bytes. `at`
  // is moved past all of it, so calling again reads the next formula. The bounds are compared as
  // `n - at`, which cannot wrap because `at` never exceeds `n`.
  const std::size_t n = p.size();
  if (at > n || n - at < 4) return std::nullopt;
  const std::uint32_t cce = le32(p.data() + at);
  at += 4;
  // An empty formula of a conditional format ends after this one length. In a validation the
  // second length follows even then and has to be stepped over, or the next formula would start 4
  // bytes early.
  if (cce == 0 && !validation) return std::nullopt;
  if (cce > n - at) {
    // The next formula's start is unknown after a length that does not fit, so `at` goes to the
    // end and later calls return none.
    at = n;
    return std::nullopt;
  }
  const ByteView tokens = p.subspan(at, cce);
  at += cce;
  ByteView trailing;
  // Missing or oversized trailing bytes are tolerated in a conditional format, whose tokens are
  // then rendered without them. A validation's formula is given up.
  if (n - at >= 4) {
    const std::uint32_t cb = le32(p.data() + at);
    at += 4;
    if (cb > n - at) {
      at = n;
      if (validation) return std::nullopt;
    } else {
      trailing = p.subspan(at, cb);
      at += cb;
    }
  } else if (validation) {
    return std::nullopt;
  }
  // Only an empty validation formula gets here, with both its lengths stepped over.
  if (cce == 0) return std::nullopt;
  // Relative references count from the rule's first cell, as the rule's
  // formula is written for it.
  context_.base_row = base ? base->start.row : 0;
  context_.base_col = base ? base->start.col : 0;
  // The base cell stays in context_ after the call, so it is set anew for every formula. A rule
  // starting at C5 sets row 4 and column 2.
  std::string text = biff12_formula_text(tokens, trailing, context_);
  if (text.empty()) return std::nullopt;
  return text;
}

// Reads 42 fixed bytes, a text and up to two formulas. Most rule types are complete with that and
// go to the builder at once; types 3, 4 and 6 are parked in cf_pending_ until cf_block_end
// completes them.
void SheetReader::cf_rule(ByteView p) {
  if (p.size() < 42) return;
  const std::uint8_t* d = p.data();
  const std::uint32_t type = le32(d), tmpl = le32(d + 4), dxf = le32(d + 8), priority = le32(d + 12);
  const std::uint32_t param = le32(d + 16);
  const std::uint16_t flags = le16(d + 28);
  // The two sizes only tell whether a formula is present. Its real length is read again by
  // rule_formula from the formula itself.
  const std::uint32_t size1 = le32(d + 30), size2 = le32(d + 34);
  // Every rule takes a copy of its block's ranges.
  cf_pending_.reset();
  // The cost is checked before the copy is made. Past the budget the rule is dropped with nothing
  // waiting, so a colour scale, data bar or icon set that follows it is dropped too.
  if (!affordable(sizeof(core::CellRange) * cf_ranges_.size(), "conditional formats")) return;
  PendingRule common{cf_ranges_, dxf == 0xFFFFFFFFu ? std::nullopt : std::optional(dxf), priority,
                     (flags & 0x02) != 0};
  // `base` points into common.ranges, so both formulas must be read before the ranges are moved
  // out.
  const core::CellRange* base = common.ranges.empty() ? nullptr : &common.ranges.front();
  std::size_t at = 42;
  const std::optional<std::string> text = read_nullable_wide_string(p, at);
  std::optional<std::string> f1, f2;
  if (size1 != 0) f1 = rule_formula(p, at, base, false);
  if (size2 != 0) f2 = rule_formula(p, at, base, false);
  cf_pending_.reset();
  if (type == 3 || type == 4 || type == 6) {
    cf_pending_ = std::move(common);
    return;
  }
  const std::string t = text.value_or("");
  core::ConditionalFormatType rule;
  std::vector<std::string> formulas;
  // Warns with the number that was not understood. The callers return with it, so the rule is not
  // stored.
  auto fail = [&](const char* what, std::uint32_t n) { warn(std::string(what) + std::to_string(n)); };
  switch (type) {
    case 1: {
      core::CfCellIs c;
      // The record counts the operators from 1 and the enum from 0: 1 becomes 0 and 8 becomes 7.
      // Any other number is taken as Equal.
      c.comparison = param >= 1 && param <= 8 ? static_cast<core::ComparisonOperator>(param - 1)
                                             : core::ComparisonOperator::Equal;
      rule = c;
      // Pushed even when there is no first formula, so that a second one keeps its place at index
      // 1.
      formulas.push_back(f1.value_or(""));
      if (f2) formulas.push_back(*f2);
      break;
    }
    case 2:
      // Type 2 is decided by its template. An expression takes its formula as it is, and other
      // templates are mapped to a kind of rule. The top 10 template is not accepted here even if
      // it maps to one; `param` or the template is then named in the warning.
      if (tmpl == bridge::kCfTemplateExpression) {
        rule = core::CfExpression{};
        formulas.push_back(f1.value_or(""));
      } else if (auto kind = bridge::cf_rule_of_template(tmpl, param, false, false, t);
                 kind && tmpl != bridge::kCfTemplateTop10) {
        rule = std::move(*kind);
        // The condition it states (a time period's, a text match's, ...),
        // kept with the rule; a text that must not be contained is held as
        // this condition.
        if (f1) formulas.push_back(*f1);
      } else if (tmpl == bridge::kCfTemplateText) {
        return fail("unsupported CF text operator ", param);
      } else {
        return fail("unsupported CF rule template ", tmpl);
      }
      break;
    // The flag bits are passed in the order of the struct's members, which is not their bit order.
    case 5: rule = core::CfTop10{param, (flags & 0x10) != 0, (flags & 0x08) != 0}; break;
    case 7: rule = core::CfUniqueValues{}; break;
    case 8: rule = core::CfDuplicateValues{}; break;
    case 9: rule = core::CfContainsText{t}; break;
    case 10: rule = core::CfContainsBlanks{}; break;
    case 11: rule = core::CfNotContainsBlanks{}; break;
    case 12: rule = core::CfContainsErrors{}; break;
    case 13: rule = core::CfNotContainsErrors{}; break;
    case 14: rule = core::CfAboveAverage{(flags & 0x04) != 0, false, std::nullopt}; break;
    case 15: rule = core::CfBeginsWith{t}; break;
    case 16: rule = core::CfEndsWith{t}; break;
    case 17:
      // Here the number is cast unchanged, without the subtraction case 1 needs. Anything outside
      // 1 to 9 becomes Today.
      rule = core::CfTimePeriod{param >= 1 && param <= 9 ? static_cast<core::TimePeriod>(param) : core::TimePeriod::Today};
      break;
    default: return fail("unsupported CF rule type ", type);
  }
  core::ConditionalFormatRule r;
  r.ranges = std::move(common.ranges);
  r.rule = std::move(rule);
  r.dxf_id = common.dxf_id;
  r.priority = common.priority;
  r.stop_if_true = common.stop_if_true;
  build_.conditional_format(std::move(r), formulas);
}

void SheetReader::cf_block_end(std::uint16_t type) {
  // The open block and the waiting rule are taken out first, so they are cleared on every way out
  // and a rule is stored at most once.
  const Block block = cf_block_;
  cf_block_ = Block::kNone;
  std::optional<PendingRule> pending = std::move(cf_pending_);
  cf_pending_.reset();
  if (!pending) return;
  // The smallest and largest value carry no value of their own. A formula threshold whose formula
  // could not be rendered falls back to its number.
  auto value_object = [](const Threshold& t) {
    core::CfValueObject v;
    v.cfvo_type = bridge::cfvo_type_of(t.type);
    if (v.cfvo_type == core::CfvoType::Formula && t.formula) v.value = t.formula;
    else if (v.cfvo_type != core::CfvoType::Min && v.cfvo_type != core::CfvoType::Max) {
      v.value = formula::formula_number_text(t.value);
    }
    return v;
  };
  core::ConditionalFormatType rule;
  if (type == rt::kEndColorScale && block == Block::kColorScale) {
    core::CfColorScale scale;
    // Points are paired by position up to the shorter list: three thresholds with two colours give
    // two points.
    for (std::size_t k = 0; k < std::min(cf_thresholds_.size(), cf_colors_.size()); ++k) {
      const core::CfValueObject v = value_object(cf_thresholds_[k]);
      scale.points.push_back({v.cfvo_type, v.value, cf_colors_[k]});
    }
    rule = std::move(scale);
  } else if (type == rt::kEndDatabar && block == Block::kDataBar && cf_bar_color_ && cf_thresholds_.size() >= 2) {
    // A bar needs its colour and two thresholds, the shorter end first. Further thresholds are
    // ignored.
    core::CfDataBar bar;
    bar.min = value_object(cf_thresholds_[0]);
    bar.max = value_object(cf_thresholds_[1]);
    bar.color = *cf_bar_color_;
    bar.show_value = cf_show_value_;
    bar.gradient = true;
    // The defaults are left unstated, as an XLSX file leaves them.
    if (cf_bar_min_length_ != 10) bar.min_length = cf_bar_min_length_;
    if (cf_bar_max_length_ != 90) bar.max_length = cf_bar_max_length_;
    rule = std::move(bar);
  } else if (type == rt::kEndIconSet && block == Block::kIconSet) {
    core::CfIconSet icons;
    icons.icon_set = cf_icons_;
    for (const Threshold& t : cf_thresholds_) icons.values.push_back(value_object(t));
    icons.reverse = cf_reverse_;
    icons.show_value = cf_show_value_;
    rule = std::move(icons);
  } else {
    // The end record does not match the open block, or the data bar is incomplete. The rule is
    // dropped without a warning.
    return;
  }
  core::ConditionalFormatRule r;
  r.ranges = std::move(pending->ranges);
  r.rule = std::move(rule);
  r.dxf_id = pending->dxf_id;
  r.priority = pending->priority;
  r.stop_if_true = pending->stop_if_true;
  // No separate formulas are passed, because each threshold already holds its own.
  build_.conditional_format(std::move(r), {});
}

// After four flag bytes come the ranges, four texts and two formulas, none at a fixed offset. Each
// must be read in turn, even one the validation's kind does not use, for `at` to reach the next.
void SheetReader::data_validation(ByteView p) {
  if (p.size() < 4) return;
  const std::uint8_t* d = p.data();
  core::DataValidation v;
  // The first byte holds the kind in its low four bits and the error style in the next three: 0x13
  // gives kind 3 and style 1, a warning.
  const std::uint8_t kind = d[0] & 0x0F;
  const std::uint8_t style = (d[0] >> 4) & 0x07;
  v.error_style = style == 1   ? core::ValidationErrorStyle::Warning
                  : style == 2 ? core::ValidationErrorStyle::Information
                               : core::ValidationErrorStyle::Stop;
  v.allow_blank = (d[1] & 0x01) != 0;
  // The bit is inverted: set, it hides the dropdown.
  v.show_dropdown = (d[1] & 0x02) == 0;
  v.show_input_message = (d[2] & 0x04) != 0;
  v.show_error_alert = (d[2] & 0x08) != 0;
  // The operator shares its byte with the two message flags: 0x5C gives operator 5 with both
  // messages on. It counts from 0, unlike a conditional format's, and 8 or more becomes Between.
  const std::uint8_t op = d[2] >> 4;
  v.comparison = op < 8 ? static_cast<core::ComparisonOperator>(op) : core::ComparisonOperator::Between;
  std::size_t at = 4;
  v.ranges = read_sqrfx(p, at);
  v.error_title = read_nullable_wide_string(p, at);
  v.error_message = read_nullable_wide_string(p, at);
  v.input_title = read_nullable_wide_string(p, at);
  v.input_message = read_nullable_wide_string(p, at);
  const core::CellRange* base = v.ranges.empty() ? nullptr : &v.ranges.front();
  // The last argument makes an empty first formula use up both its lengths, so the second is read
  // from its own start.
  const std::optional<std::string> f1 = rule_formula(p, at, base, true);
  const std::optional<std::string> f2 = rule_formula(p, at, base, true);
  v.validation_type = kind <= 7 ? static_cast<core::DataValidationKind>(kind) : core::DataValidationKind::None;
  const std::string empty;
  // A missing first formula is passed as an empty string, a missing second one as null. `empty`
  // has to live until the builder has been called.
  const std::string* first = f1 ? &*f1 : &empty;
  switch (v.validation_type) {
    case core::DataValidationKind::None: build_.data_validation(std::move(v), nullptr, nullptr); break;
    case core::DataValidationKind::List:
    case core::DataValidationKind::Custom: build_.data_validation(std::move(v), first, nullptr); break;
    default: build_.data_validation(std::move(v), first, f2 ? &*f2 : nullptr); break;
  }
}

void SheetReader::sheet_protection(ByteView p) {
  if (p.size() < 4) return;
  const std::uint8_t* d = p.data();
  core::SheetProtection s;
  // The record comes in two layouts, told apart by size alone: one with a 4-byte number per
  // setting, and one with a bit per setting.
  if (p.size() >= 66) {
    if (le16(d) != 0) s.password_hash = le16(d);
    // Sixteen flags of 4 bytes follow the 2-byte hash, so the last one, at 62, ends exactly at the
    // 66 bytes checked above.
    auto flag = [&](std::size_t at) { return le32(d + at) != 0; };
    s.is_protected = flag(2);
    s.edit_objects = flag(6);
    s.edit_scenarios = flag(10);
    s.format_cells = flag(14);
    s.format_columns = flag(18);
    s.format_rows = flag(22);
    s.insert_columns = flag(26);
    s.insert_rows = flag(30);
    s.insert_hyperlinks = flag(34);
    s.delete_columns = flag(38);
    s.delete_rows = flag(42);
    s.select_locked_cells = flag(46);
    s.sort = flag(50);
    s.auto_filter = flag(54);
    s.pivot_tables = flag(58);
    s.select_unlocked_cells = flag(62);
  } else {
    // The hash comes after the two flag bytes here, not before them. Zero means no password in
    // both layouts.
    if (le16(d + 2) != 0) s.password_hash = le16(d + 2);
    // A set bit forbids the action, so the bits are inverted; only the first one, for the
    // protection itself, is taken as it is. A first byte of 0x09 means a protected sheet where
    // cells may not be formatted.
    auto allowed = [&](int byte, int bit) { return (d[byte] & (1 << bit)) == 0; };
    s.is_protected = (d[0] & 0x01) != 0;
    s.edit_objects = allowed(0, 1);
    s.edit_scenarios = allowed(0, 2);
    s.format_cells = allowed(0, 3);
    s.format_columns = allowed(0, 4);
    s.format_rows = allowed(0, 5);
    s.insert_columns = allowed(0, 6);
    s.insert_rows = allowed(0, 7);
    s.insert_hyperlinks = allowed(1, 0);
    s.delete_columns = allowed(1, 1);
    s.delete_rows = allowed(1, 2);
    s.select_locked_cells = allowed(1, 3);
    s.sort = allowed(1, 4);
    s.auto_filter = allowed(1, 5);
    s.pivot_tables = allowed(1, 6);
    s.select_unlocked_cells = allowed(1, 7);
  }
  // A record that protects nothing still holds the settings a later
  // protection starts from: kept, as the sheet's unprotected record.
  build_.protection(std::move(s));
}

// Holds a 2-byte password hash, the ranges, a name and, optionally, a security descriptor. Without
// ranges or a name nothing is stored.
void SheetReader::range_protection(ByteView p) {
  if (p.size() < 6) return;
  core::ProtectedRange r;
  const std::uint16_t hash = le16(p.data());
  std::size_t at = 2;
  r.ranges = read_sqrfx(p, at);
  if (r.ranges.empty() || at >= p.size()) return;
  auto name = read_wide_string(p, at);
  if (!name || name->first.empty()) return;
  at += name->second;
  r.name = std::move(name->first);
  if (hash != 0) r.password_hash = hash;
  if (p.size() - at >= 4) {
    const std::uint32_t size = le32(p.data() + at);
    // Comparing with the bytes left, and not adding `size` to an offset, keeps a huge size from
    // wrapping. A descriptor that does not fit is left out, but the range is still stored.
    if (size != 0 && size <= p.size() - at - 4) r.security_descriptor = hex_text(p.subspan(at + 4, size));
  }
  build_.protected_range(std::move(r));
}

}  // namespace tabvell::xlsb::detail
