// A sheet's drawing records: one OfficeArt drawing spread over MSODRAWING
// records, each shape's OBJ right after the MSODRAWING that ends its client
// data, a chart's substream right after its OBJ, the text of notes, shapes
// and captions in TXO records after a client-textbox record of its own;
// then the NOTE records.
#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "base/utf.h"
#include "core/drawing/drawing_build.h"
#include "core/drawing/emu.h"
#include "core/drawing/worksheet_metrics.h"
#include "core/workbook.h"
#include "xls/biff/formula_decode.h"
#include "xls/biff/freeform.h"
#include "xls/biff/obj.h"
#include "xls/biff/officeart.h"
#include "xls/biff/records.h"
#include "xls/biff/shape_types.h"
#include "xls/biff/strings.h"
#include "xls/client_anchor.h"
#include "xls/kept_from_file.h"
#include "xls/writer/chart_substream.h"
#include "xls/writer/drawing_objects.h"
#include "xls/writer/write_context.h"

namespace tabvell::xls {

namespace {

XlsError invalid(std::string text) { return XlsError::InvalidFormat(std::move(text)); }


using E = OfficeArtFoptEntry;
using K = XlsDrawingObject::Kind;

// What one shape contributes to the sheet's record stream, kept in pieces because the drawing's
// bytes and the other records alternate. All chunks are built before anything is written, since
// the container headers at the front state lengths that cover shapes written later.
struct Chunk {
  Bytes shape;    // the SpContainer (a group: its SpgrContainer header and own SpContainer)
  Bytes textbox;  // an empty client-textbox record, for objects with text
  Bytes obj;      // the OBJ record (and CONTINUE records), framed
  Bytes chart;    // a chart's substream, BOF to EOF
  Bytes txo;      // the TXO and CONTINUE records, framed
};

// Each object counts as one shape, and a group adds its descendants at every depth: a group of
// three pictures gives 4. The sheet's root shape is not in this count; write_sheet_drawings adds
// it.
std::uint32_t count_object_shapes(const std::vector<XlsDrawingObject>& objects) {
  std::uint32_t n = 0;
  for (const XlsDrawingObject& o : objects) n += 1 + (o.kind == K::Group ? count_object_shapes(o.children) : 0);
  return n;
}

// Degrees in 60,000ths as OfficeArt's 16.16 fixed point.
std::uint32_t rotation_value(std::int64_t rotation) {
  // 90 degrees comes in as 5,400,000 and leaves as 5,898,240, which is 90 times 65,536 or
  // 0x005A0000. The clamp keeps the value within a signed 32-bit range, so the cast below is
  // defined for huge angles too.
  const double v = std::round(static_cast<double>(rotation) * 65536.0 / 60000.0);
  const double c = std::clamp(v, -2147483648.0, 2147483647.0);
  // The step through int32 matters for negative angles: a negative double has no defined
  // conversion to an unsigned type, while int32 to uint32 keeps the bits. So -90 degrees becomes
  // 0xFFA60000.
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(c));
}

// An RGB colour as OfficeArt stores it, red in the low byte; none for an
// automatic colour.
std::optional<std::uint32_t> officeart_color(const core::ThemePalette& theme, const core::Color& color) {
  // Automatic and unresolvable are different results: automatic gives no value, so the caller may
  // leave the property out, while a colour the theme can't resolve is written as black (0).
  if (color.type == core::Color::Type::Auto) return std::nullopt;
  const auto rgb = core::color_to_rgb(theme, color);
  if (!rgb) return std::uint32_t{0};
  // Red 255, green 128, blue 0 gives 0x000080FF.
  return std::uint32_t{rgb->r} | (std::uint32_t{rgb->g} << 8) | (std::uint32_t{rgb->b} << 16);
}

// Appends the name, the alternative text and the hidden flags, each only when there is something
// to say; a hidden_value of 0 leaves 0x03BF out altogether. The entries may land out of id order,
// because the callers sort the table before writing it.
void add_meta(std::vector<E>& props, const core::DrawingMeta& meta, std::uint32_t hidden_value) {
  if (meta.name) props.push_back(E::with_data(0x0380, utf16z(*meta.name), true));
  if (meta.alt_text) props.push_back(E::with_data(0x0381, utf16z(*meta.alt_text), true));
  if (hidden_value) props.push_back(E::simple(0x03BF, hidden_value));
}

// WordArt's text, font, size and style, which it holds in its own
// properties rather than in a text box.
void append_text_effect_properties(const core::Shape& s, const core::RunFont* font, std::vector<E>& props) {
  // The text property is written even when the shape has no text, then as an empty string, while
  // size and font name depend on the run font.
  props.push_back(E::with_data(0x00C0, utf16z(s.text ? core::drawing_text_plain(*s.text) : std::string())));
  if (font && font->size && *font->size > 0) {
    // The size is 16.16 fixed point: 12 points becomes 786,432 (0x000C0000). The cap of 4000 keeps
    // the product at 262,144,000 or less, well inside 32 bits.
    props.push_back(E::simple(0x00C3, static_cast<std::uint32_t>(std::lround(std::min(*font->size, 4000.0) * 65536.0))));
  }
  if (font && font->name) props.push_back(E::with_data(0x00C5, utf16z(*font->name)));
  // The style bits, each with the bit 16 places higher that says it is
  // set; the text is drawn along the warp (0x4000) stretched over the
  // frame (0x0400).
  std::uint32_t flags = 0x44000000u | 0x4400u;
  // An unset style leaves both bits clear, so the reader's default holds, whereas an explicit
  // false sets only the upper bit. Starting from 0x44004400, bold true gives 0x44204420 and bold
  // false gives 0x44204400.
  auto style = [&](std::optional<bool> on, std::uint32_t bit) {
    if (!on) return;
    flags |= bit << 16;
    if (*on) flags |= bit;
  };
  if (font) {
    style(font->strikethrough, 0x01);
    // An underline style of None counts as an explicit "off", and every other style as plain "on",
    // since there is one bit for it here.
    if (font->underline) style(*font->underline != core::UnderlineStyle::None, 0x08);
    style(font->italic, 0x10);
    style(font->bold, 0x20);
  }
  props.push_back(E::simple(0x00FF, flags));
}

// An explicit setting wins; without one a note counts as hidden and every other kind as visible.
// It reads the object's drawing, so it must not be called for objects that have none, such as
// those write_anchor places by their own stored anchor.
bool hidden(const XlsDrawingObject& o) { return o.drawing->meta.hidden.value_or(o.kind == K::Note); }

// Common option bits of the OBJ's first subrecord; a locked, printable object gives 0x6011. Notes,
// form controls and filter buttons don't use this, as they pass flags of their own.
std::uint16_t object_flags(const XlsDrawingObject& o) {
  return static_cast<std::uint16_t>((o.drawing->meta.locked ? 0x0001 : 0) | (o.drawing->meta.printable ? 0x0010 : 0) |
                                    0x6000);
}

}  // namespace

// --- anchors ----------------------------------------------------------------------------------

Result<OfficeArtClientAnchor, XlsError> to_client_anchor(const core::DrawingAnchor& anchor,
                                                         const core::SheetMetrics& metrics) {
  OfficeArtClientAnchor a;
  // The flags record how the object follows the cells: 0 moves and sizes with them, 2 only moves,
  // 3 does neither. A two-cell anchor with no edit_as is taken as moving and sizing.
  if (const auto* two = std::get_if<core::TwoCellAnchor>(&anchor)) {
    const auto edit = two->edit_as.value_or(core::EditAs::TwoCell);
    a.flags = edit == core::EditAs::OneCell ? 2 : edit == core::EditAs::Absolute ? 3 : 0;
  } else if (std::holds_alternative<core::OneCellAnchor>(anchor)) {
    a.flags = 2;
  } else {
    const auto& abs = std::get<core::AbsoluteAnchor>(anchor);
    // The start is checked before the conversion to cells, because the grid check further down
    // only looks at the upper limits.
    if (abs.x < 0 || abs.y < 0) return Err(invalid("XLS absolute drawing anchor cannot start at a negative position"));
    a.flags = 3;
  }
  core::TwoCellAnchor two = core::to_two_cell_with_metrics(anchor, metrics);
  core::AnchorMarker &from = two.from, &to = two.to;
  // Both corners are checked, before any swap, so it doesn't matter which of them is the far one.
  // Beyond the limits the anchor is refused rather than cut; note_parts' shapes are the exception,
  // as write_anchor falls back to a default box for them.
  if (from.col > kXlsLastColumn || to.col > kXlsLastColumn || from.row > kXlsLastRow || to.row > kXlsLastRow) {
    return Err(invalid("XLS drawing anchor exceeds the BIFF8 sheet grid"));
  }
  // An end before the start (which other formats carry as read) is written
  // as the box the two corners span.
  if (to.col < from.col || (to.col == from.col && to.col_offset < from.col_offset)) {
    std::swap(from.col, to.col);
    std::swap(from.col_offset, to.col_offset);
  }
  if (to.row < from.row || (to.row == from.row && to.row_offset < from.row_offset)) {
    std::swap(from.row, to.row);
    std::swap(from.row_offset, to.row_offset);
  }
  // The conversion below replaces the whole struct, so the flags chosen above have to be carried
  // across it.
  const std::uint16_t flags = a.flags;
  a = markers_to_client_anchor(from, to, metrics);
  a.flags = flags;
  return a;
}

namespace {

// The box of a note at its default place, or where its anchor cannot be
// written.
OfficeArtClientAnchor note_box(std::uint32_t row, std::uint16_t col) {
  // The sums are made in 64 bits and then held at 65535, so a note near the last row gets a
  // squeezed box instead of one whose end wraps round to the top. A note in row 0, column 0 gets
  // columns 1 to 3 and rows 0 to 4.
  auto sat = [](std::uint64_t v) { return static_cast<std::uint16_t>(std::min<std::uint64_t>(v, 65535)); };
  return {3, sat(col + 1ull), 240, sat(row), 26, sat(col + 3ull), 496, sat(row + 4ull), 13};
}

// --- text boxes -----------------------------------------------------------------------------------

std::uint16_t txo_horizontal(core::HorizontalAlignment h) {
  static constexpr std::uint16_t kTable[] = {0x0202, 0x0202, 0x0204, 0x0206, 0x0202, 0x0208, 0x0204, 0x020E};
  // The mask keeps the index inside the eight entries whatever the enum holds. The table follows
  // the enum's order, so a change to that order has to be made here as well.
  return kTable[static_cast<std::size_t>(h) & 7];
}
std::uint16_t txo_vertical(core::VerticalAlignment v) {
  static constexpr std::uint16_t kTable[] = {0x0010, 0x0020, 0x0030, 0x0040, 0x0070};
  const auto i = static_cast<std::size_t>(v);
  // A value outside the table falls back to 0x0010, the entry for the first alignment. The
  // horizontal and vertical codes use separate bits, so callers simply OR them together.
  return i < 5 ? kTable[i] : 0x0010;
}

// Writes the TXO header, then the characters and the formatting runs in CONTINUE records. Both
// size limits are checked before the first byte goes out, so a refused text leaves the output as
// it was.
Result<void, XlsError> write_text_box_txo(Bytes& out, const XlsText& text, std::uint16_t options) {
  const std::u16string units = utf8_to_utf16(text.text);
  if (units.size() > 0xFFFF) {
    return Err(invalid("XLS text-box text has " + std::to_string(units.size()) + " UTF-16 units; maximum is 65535"));
  }
  const std::size_t runs = std::max<std::size_t>(text.runs.size(), 1);
  // Eight bytes for each run plus a closing entry, so one run takes 16. Text without runs still
  // gets one default run, and empty text has no run table at all. The field is 16 bits wide, which
  // allows 8,190 runs.
  const std::size_t run_bytes = units.empty() ? 0 : 8 * (runs + 1);
  if (run_bytes >= 0x10000) return Err(invalid("XLS text box has too many formatting runs"));
  put_u16(out, kRecordTxo);
  // The fixed body is 18 bytes: options, rotation, six reserved bytes, character count, run size
  // and a last four bytes. The counts state the totals over all the CONTINUE records that follow.
  put_u16(out, 18);
  put_u16(out, options);
  put_u16(out, 0);
  put_zeros(out, 6);
  put_u16(out, static_cast<std::uint16_t>(units.size()));
  put_u16(out, static_cast<std::uint16_t>(run_bytes));
  put_u16(out, 0);
  put_u16(out, 0);
  // With both counts at 0 a reader expects no CONTINUE records, so none may be written.
  if (units.empty()) return {};
  bool wide = false;
  // One unit above 0xFF makes all the text two bytes a character; the width is settled once and
  // repeated in each record's flags byte.
  for (char16_t u : units) wide = wide || u > 0xFF;
  // The characters, each CONTINUE opened by the flags byte; a surrogate
  // pair is never cut.
  const std::size_t per = wide ? 4111 : 8223;
  for (std::size_t at = 0; at < units.size();) {
    std::size_t n = std::min(per, units.size() - at);
    // If the piece would end on a high surrogate with more text to come, that unit moves to the
    // next record. A piece is far longer than one unit whenever text remains after it, so n can't
    // reach 0 and the loop always advances.
    if (at + n < units.size() && units[at + n - 1] >= 0xD800 && units[at + n - 1] <= 0xDBFF) --n;
    put_u16(out, kRecordContinue);
    put_u16(out, static_cast<std::uint16_t>(1 + (wide ? 2 * n : n)));
    out.push_back(wide ? 1 : 0);
    for (std::size_t i = 0; i < n; ++i) {
      if (wide) {
        put_u16(out, static_cast<std::uint16_t>(units[at + i]));
      } else {
        out.push_back(static_cast<std::uint8_t>(units[at + i]));
      }
    }
    at += n;
  }
  Bytes data;
  const auto length = static_cast<std::uint16_t>(units.size());
  // With no runs given, eight zero bytes stand for one run that starts at character 0 with font 0,
  // matching the minimum of one run counted above.
  if (text.runs.empty()) {
    put_zeros(data, 8);
  } else {
    for (const XlsTextRun& r : text.runs) {
      // A run that starts past the end of the text is pulled back to its length, so no offset
      // points outside the characters written.
      put_u16(data, std::min(r.offset, length));
      put_u16(data, r.font);
      put_u32(data, 0);
    }
  }
  // The closing entry holds the text length as its offset and ends the table; it is the "+ 1" in
  // run_bytes.
  put_u16(data, length);
  put_u16(data, 0);
  put_u32(data, 0);
  // The run table begins in a fresh CONTINUE record and never shares one with characters, as it
  // carries no flags byte.
  for (std::size_t at = 0; at < data.size(); at += kMaxRecordBody) {
    write_record(out, kRecordContinue, ByteView(data).subspan(at, std::min(kMaxRecordBody, data.size() - at)));
  }
  return {};
}

// --- OBJ records --------------------------------------------------------------------------------------

// An OBJ record; only a list control's list data may go on in CONTINUE
// records, and then from where it starts.
Result<void, XlsError> write_obj_record(Bytes& out, Bytes body, bool lbs_may_continue, std::size_t lbs_at) {
  // The body is taken by value because the list data's size field may be patched in it. lbs_at is
  // the offset of that subrecord in the body and is read only when the body is too long for one
  // record.
  constexpr std::size_t kMaxObj = 8216;
  if (body.size() <= kMaxObj) {
    write_record(out, kRecordObj, body);
    return {};
  }
  if (!lbs_may_continue) {
    return Err(invalid("XLS OBJ body is " + std::to_string(body.size()) + " bytes; only FtLbsData may use CONTINUE records"));
  }
  // The list data's four-byte header must lie wholly in the first record with at least one byte of
  // data after it: 8211 + 4 + 1 is exactly 8216. The type is checked too, so a wrong offset can't
  // patch other bytes.
  if (lbs_at > 8211 || lbs_at + 4 > body.size() || le16(body.data() + lbs_at) != kFtLbsData) {
    return Err(invalid("XLS FtLbsData cannot be continued from this OBJ layout"));
  }
  // The size field is made to cover only what the first record holds. List data at offset 60 gets
  // 8,152, and 60 + 4 + 8,152 is 8,216, the length of the first record.
  const auto cb = static_cast<std::uint16_t>(8212 - lbs_at);
  body[lbs_at + 2] = static_cast<std::uint8_t>(cb);
  body[lbs_at + 3] = static_cast<std::uint8_t>(cb >> 8);
  write_record(out, kRecordObj, ByteView(body).first(kMaxObj));
  // The remainder follows as plain bytes, with no header or flags byte between the pieces besides
  // the CONTINUE record's own.
  for (std::size_t at = kMaxObj; at < body.size(); at += kMaxRecordBody) {
    write_record(out, kRecordContinue, ByteView(body).subspan(at, std::min(kMaxRecordBody, body.size() - at)));
  }
  return {};
}

// A macro that names no procedure of this workbook (left out with a
// warning when the names were made) is not written.
Result<void, XlsError> write_ft_macro(const XlsDrawingObject& o, Bytes& body) {
  if (o.macro.empty()) return {};
  return write_ft_formula(body, kFtMacro, o.macro);
}

// The items a list control's input range holds: one for a cell, a row
// each for an area (65,535 at most).
std::uint16_t list_control_item_count(const Bytes& range) {
  const std::vector<formula::Ptg> tokens = decode_biff8_rgce(range, {});
  // No tokens, or a first token that isn't a reference, counts as no items. Only the first token
  // is looked at.
  if (tokens.empty()) return 0;
  const formula::Ptg& t = tokens.front();
  switch (t.kind) {
    case formula::PtgKind::Ref:
    case formula::PtgKind::Ref3d: return 1;
    case formula::PtgKind::Area:
    case formula::PtgKind::Area3d:
      // Only rows count: an area three columns wide and rows 2 to 11 deep has 10 items. A reversed
      // area counts as one. The cap stops the count from wrapping at 65,536 rows, and the caller
      // refuses anything above 32,767 anyway.
      return t.last_row < t.row ? 1 : static_cast<std::uint16_t>(std::min<std::uint32_t>(t.last_row - t.row + 1, 65535));
    default: return 0;
  }
}

// Gathers the settings of either list kind into one structure, checks them and appends the list
// data as the last subrecord. lbs_at is an output: the caller passes it on to write_obj_record,
// which needs it to split a long body.
Result<void, XlsError> write_list_data(const XlsDrawingObject& o, Bytes& body, bool dropdown, std::size_t& lbs_at) {
  const core::FormControl& c = *o.drawing->form_control();
  const std::optional<std::string>* range_text = nullptr;
  std::vector<std::uint16_t> selected;
  core::ListSelection selection = core::ListSelection::Single;
  bool no_3d = false;
  std::uint16_t lines = 8;
  if (const auto* l = std::get_if<core::ListBoxControl>(&c.kind)) {
    range_text = &l->input_range;
    selected = l->selected;
    selection = l->selection;
    no_3d = l->no_3d;
  } else if (const auto* d = std::get_if<core::DropdownControl>(&c.kind)) {
    range_text = &d->input_range;
    if (d->selected) selected.push_back(*d->selected);
    no_3d = d->no_3d;
    lines = d->lines;
  }
  // A range that is present as text but has no tokens could not be turned into a reference.
  // Stopping here avoids saving a control that has silently lost its items; a control with no
  // range at all is fine and has 0 items.
  if (range_text && *range_text && o.input_range.empty()) {
    return Err(invalid(dropdown ? "XLS dropdown input range is not a supported single reference"
                                : "XLS list box input range is not a supported single reference"));
  }
  const std::uint16_t count = list_control_item_count(o.input_range);
  if (count > 32767) return Err(invalid("XLS list controls support at most 32767 items, got " + std::to_string(count)));
  const bool single = dropdown || selection == core::ListSelection::Single;
  if (single && selected.size() > 1) return Err(invalid("XLS single-select list control has multiple selected items"));
  // Indexes are zero-based here, so with 10 items the last valid one is 9. With no items, any
  // selection is refused.
  for (std::uint16_t i : selected) {
    if (i >= count) {
      return Err(invalid("XLS list selection index " + std::to_string(i) + " is outside the " + std::to_string(count) +
                         "-item range"));
    }
  }
  ObjListData list;
  list.link_tokens = o.input_range;
  list.lines = count;
  // The stored selection counts from 1, leaving 0 for "nothing selected": index 0 is written as 1.
  // With several selected items the first in the list is used.
  list.selected = selected.empty() ? 0 : static_cast<std::uint16_t>(selected.front() + 1);
  list.selection_type = dropdown ? 0 : static_cast<std::uint8_t>(selection);
  list.no_3d = no_3d;
  // Only multi-select lists carry a flag for each item. The range check above is what makes
  // indexing this vector by the selected items valid.
  if (!single) {
    list.selection.assign(count, false);
    for (std::uint16_t i : selected) list.selection[i] = true;
  }
  if (dropdown) list.drop_down = ObjDropDownData{0, lines, 0};
  // The offset must be taken before the subrecord is appended, as it marks where its header
  // starts.
  lbs_at = body.size();
  return write_ft_lbs_data(body, list);
}

}  // namespace

// Builds a control's OBJ and appends it already framed as records, unlike the other kinds, whose
// bare bodies frame_obj frames later. Subrecords go out in a fixed order: common data, state,
// macro, cell link, kind-specific data, end. Unknown controls are rebuilt from the body captured
// when the file was read.
Result<void, XlsError> write_form_control_obj(const XlsDrawingObject& o, Bytes& out) {
  const core::FormControl& c = *o.drawing->form_control();
  using C = core::FormControlKindCode;
  const C kind = c.kind_code();
  // Object type and base flags, indexed by the kind code, so the rows must stay in the enum's
  // order. Unknown has no row and has to be dealt with before the lookup.
  static constexpr std::pair<std::uint16_t, std::uint16_t> kTypes[] = {
      {0x07, 0x4000}, {0x0B, 0x0000}, {0x0C, 0x0000}, {0x0E, 0x4000}, {0x13, 0x6000},
      {0x12, 0x6000}, {0x14, 0x4000}, {0x11, 0x6000}, {0x10, 0x6000}};
  const core::DrawingMeta& meta = o.drawing->meta;
  const std::uint16_t meta_flags = static_cast<std::uint16_t>((meta.locked ? 1 : 0) | (meta.printable ? 0x10 : 0));
  Bytes body;
  if (kind == C::Unknown) {
    const auto& unknown = std::get<core::UnknownControl>(c.kind);
    if (!c.raw_obj) return Err(invalid("XLS unknown controls require a raw OBJ body captured from an XLS file"));
    const ByteView raw(reinterpret_cast<const std::uint8_t*>(c.raw_obj->data()), c.raw_obj->size());
    auto parsed = parse_obj_record(raw);
    if (!parsed) return Err(invalid("XLS unknown control has an invalid raw OBJ body"));
    // Only object types 0x0D and 0x0F can be passed through; another type is refused even if its
    // body parses.
    if (parsed->object_type != 0x0D && parsed->object_type != 0x0F) {
      return Err(invalid("XLS passthrough does not support unknown OBJ type " + hex4_upper(parsed->object_type)));
    }
    if (unknown.legacy_object_type && *unknown.legacy_object_type != parsed->object_type) {
      return Err(invalid("XLS unknown control legacy object type does not match its raw OBJ body"));
    }
    if (raw.size() < 10) return Err(invalid("XLS unknown control raw OBJ body is truncated"));
    const std::size_t cmo = std::min<std::size_t>(4 + le16(raw.data() + 2), raw.size());
    body.assign(raw.begin(), raw.begin() + cmo);
    body[6] = static_cast<std::uint8_t>(o.object_id);
    body[7] = static_cast<std::uint8_t>(o.object_id >> 8);
    body[8] = static_cast<std::uint8_t>((body[8] & ~0x11) | meta_flags);
    // The current macro goes in directly after the common data, and the loop below drops the one
    // in the captured body. A changed or removed macro therefore takes effect, and there are never
    // two from this step and the copy together.
    TABVELL_TRY_VOID(write_ft_macro(o, body));
    std::size_t at = cmo;
    while (at + 4 <= raw.size()) {
      const std::uint16_t ft = le16(raw.data() + at), cb = le16(raw.data() + at + 2);
      // A subrecord whose stated size runs past the end stops the walk; its bytes, header
      // included, are then copied as they stand after the loop.
      if (at + 4 + cb > raw.size()) break;
      if (ft != kFtMacro) body.insert(body.end(), raw.begin() + at, raw.begin() + at + 4 + cb);
      at += 4 + cb;
    }
    body.insert(body.end(), raw.begin() + at, raw.end());
    return write_obj_record(out, std::move(body), false, 0);
  }
  const auto [type, base_flags] = kTypes[static_cast<std::size_t>(kind)];
  write_ft_cmo(body, type, o.object_id, static_cast<std::uint16_t>(base_flags | meta_flags));
  // With no cell link the subrecord is left out entirely. Each kind passes its own subrecord type,
  // but the tokens are encoded alike.
  auto link = [&](std::uint16_t ft) -> Result<void, XlsError> {
    if (o.cell_link.empty()) return {};
    return write_ft_formula(body, ft, o.cell_link);
  };
  std::size_t lbs_at = 0;
  switch (kind) {
    case C::Button:
    case C::Label:
      TABVELL_TRY_VOID(write_ft_macro(o, body));
      write_ft_end(body);
      break;
    case C::Checkbox: {
      const auto& cb = std::get<core::CheckboxControl>(c.kind);
      write_ft_cbls(body, static_cast<std::uint16_t>(cb.state));
      TABVELL_TRY_VOID(write_ft_macro(o, body));
      TABVELL_TRY_VOID(link(kFtCblsFmla));
      write_ft_cbls_data(body, static_cast<std::uint16_t>(cb.state), cb.no_3d);
      write_ft_end(body);
      break;
    }
    case C::OptionButton: {
      const auto& ob = std::get<core::OptionButtonControl>(c.kind);
      // An option button is on or off only, so Mixed is refused instead of being turned into one
      // of the two.
      if (ob.state == core::CheckState::Mixed) return Err(invalid("XLS option buttons cannot use the Mixed state"));
      write_ft_cbls(body, static_cast<std::uint16_t>(ob.state));
      write_ft_rbo(body, static_cast<std::uint16_t>(ob.state));
      TABVELL_TRY_VOID(write_ft_macro(o, body));
      TABVELL_TRY_VOID(link(kFtCblsFmla));
      write_ft_cbls_data(body, static_cast<std::uint16_t>(ob.state), ob.no_3d);
      // The ids of the next button and of the group's first button are taken from the object, so
      // they must have been settled before the records are written.
      write_ft_rbo_data(body, o.next_button, o.first_button);
      write_ft_end(body);
      break;
    }
    case C::GroupBox:
      TABVELL_TRY_VOID(write_ft_macro(o, body));
      write_ft_gbo_data(body, std::get<core::GroupBoxControl>(c.kind).no_3d);
      write_ft_end(body);
      break;
    case C::ListBox:
    case C::Dropdown: {
      const bool dropdown = kind == C::Dropdown;
      // A list's own scroll state: value, minimum and maximum 0, step 1, and a page of 10 for a
      // dropdown or 6 for a list box.
      write_ft_sbs(body, ObjScrollData{0, 0, 0, 1, static_cast<std::uint16_t>(dropdown ? 10 : 6), false,
                                       static_cast<std::uint32_t>(16 | ((dropdown ? 0 : 1) << 16))});
      TABVELL_TRY_VOID(write_ft_macro(o, body));
      TABVELL_TRY_VOID(link(kFtSbsFmla));
      TABVELL_TRY_VOID(write_list_data(o, body, dropdown, lbs_at));
      // Lists return from here without an end subrecord, because the list data closes the body.
      // They are also the only controls allowed to spill into CONTINUE records.
      return write_obj_record(out, std::move(body), true, lbs_at);
    }
    case C::Scrollbar:
    case C::Spinner: {
      std::uint16_t value, min, max, inc, page = 10;
      bool horizontal = false;
      if (kind == C::Scrollbar) {
        const auto& s = std::get<core::ScrollbarControl>(c.kind);
        value = s.value, min = s.min, max = s.max, inc = s.increment, page = s.page, horizontal = s.horizontal;
      } else {
        const auto& s = std::get<core::SpinnerControl>(c.kind);
        value = s.value, min = s.min, max = s.max, inc = s.increment;
      }
      // Checked on the full values, before they are capped. The cap keeps the order, so min 0,
      // value 40,000 and max 50,000 pass and become 0, 32,767 and 32,767.
      if (!(min <= value && value <= max)) {
        return Err(invalid("XLS scroll control requires min <= value <= max, got " + std::to_string(min) +
                           " <= " + std::to_string(value) + " <= " + std::to_string(max)));
      }
      auto cap = [](std::uint16_t v) { return std::min<std::uint16_t>(v, 32767); };
      write_ft_sbs(body, ObjScrollData{cap(value), cap(min), cap(max), cap(inc),
                                       kind == C::Scrollbar ? cap(page) : std::uint16_t{10}, horizontal,
                                       static_cast<std::uint32_t>(22 | (1u << 16))});
      TABVELL_TRY_VOID(write_ft_macro(o, body));
      TABVELL_TRY_VOID(link(kFtSbsFmla));
      write_ft_end(body);
      break;
    }
    case C::Unknown: break;
  }
  return write_obj_record(out, std::move(body), false, 0);
}

namespace {

// The property table of a form control by its kind.
std::vector<E> control_properties(core::FormControlKindCode kind, std::uint32_t text_id) {
  using C = core::FormControlKindCode;
  // Kinds with a caption link to it through text_id in property 0x0080; list boxes, dropdowns,
  // scrollbars and spinners have no such entry. Each list is in ascending id order, and the
  // metadata added afterwards is sorted in by write_shape.
  switch (kind) {
    case C::Button:
      return {E::simple(0x007F, 0x01000100), E::simple(0x0080, text_id),     E::simple(0x0085, 1),
              E::simple(0x008B, 2),          E::simple(0x00BF, 0x001A0008), E::simple(0x0181, 0x08000043),
              E::simple(0x0183, 0x08000043), E::simple(0x01BF, 0x00110011)};
    case C::Checkbox:
    case C::OptionButton:
      return {E::simple(0x007F, 0x01000100), E::simple(0x0080, text_id),     E::simple(0x0085, 1),
              E::simple(0x008B, 2),          E::simple(0x00BF, 0x001A0008), E::simple(0x017F, 0x00290029),
              E::simple(0x0181, 0x08000040), E::simple(0x0183, 0x08000041), E::simple(0x01BF, 0x00100000),
              E::simple(0x01C0, 0x08000041), E::simple(0x01CB, 1),          E::simple(0x01FF, 0x00080000),
              E::simple(0x023F, 0x00020000)};
    case C::Label:
      return {E::simple(0x007F, 0x01000100), E::simple(0x0080, text_id),     E::simple(0x0085, 1),
              E::simple(0x008B, 2),          E::simple(0x00BF, 0x001A0008), E::simple(0x0181, 0x08000040),
              E::simple(0x0183, 0x08000041), E::simple(0x01BF, 0x00100000), E::simple(0x01C0, 0x08000040),
              E::simple(0x01FF, 0x00080008), E::simple(0x023F, 0x00020000)};
    case C::GroupBox:
      return {E::simple(0x007F, 0x01000100), E::simple(0x0080, text_id),     E::simple(0x0085, 1),
              E::simple(0x008B, 2),          E::simple(0x00BF, 0x001A0008), E::simple(0x0181, 0x08000041),
              E::simple(0x0183, 0x08000041), E::simple(0x01BF, 0x00100010), E::simple(0x01C0, 0x08000040),
              E::simple(0x01FF, 0x00080008), E::simple(0x023F, 0x00020000)};
    case C::ListBox:
      return {E::simple(0x007F, 0x01040104), E::simple(0x00BF, 0x00080008), E::simple(0x0181, 0x08000041),
              E::simple(0x0183, 0x08000041), E::simple(0x01BF, 0x00100010), E::simple(0x01C0, 0x08000040),
              E::simple(0x01FF, 0x00080008), E::simple(0x023F, 0x00020000)};
    case C::Dropdown:
      return {E::simple(0x007F, 0x01040104), E::simple(0x00BF, 0x00080008), E::simple(0x0181, 0x08000040),
              E::simple(0x0183, 0x08000041), E::simple(0x01BF, 0x00100000), E::simple(0x01C0, 0x08000040),
              E::simple(0x01FF, 0x00080008), E::simple(0x023F, 0x00020000)};
    case C::Scrollbar:
    case C::Spinner: return {E::simple(0x007F, 0x01040104), E::simple(0x00BF, 0x00080008)};
    case C::Unknown:
      return {E::simple(0x007F, 0x01000100), E::simple(0x0080, text_id), E::simple(0x0085, 1), E::simple(0x008B, 2),
              E::simple(0x00BF, 0x001A0008)};
  }
  return {};
}

// A shape kept as read, written again: its container with the new shape id
// in its shape record and the new number of its picture in its properties
// (0, no picture, when the store holds none of it).
Bytes kept_shape(const Bytes& container, std::uint32_t shape_id, std::uint32_t picture) {
  Bytes out(container);
  // Too short to hold even a record header, so there is nothing to patch and the bytes go back
  // unchanged.
  if (out.size() < 8) return out;
  // The header states the length the container has.
  const std::uint32_t length = static_cast<std::uint32_t>(out.size() - 8);
  // The length field sits at offset 4 of the header, low byte first, and excludes the eight header
  // bytes: a container of 108 bytes states 100.
  for (int k = 0; k < 4; ++k) out[4 + k] = static_cast<std::uint8_t>(length >> (8 * k));
  std::size_t at = 8;
  while (out.size() - at >= 8) {
    const OfficeArtRecordHeader h = officeart_header_at(out.data() + at);
    // A child that claims more bytes than remain ends the walk before anything in it is patched.
    // This also keeps "at" within the buffer, which the unsigned subtraction in the loop condition
    // relies on.
    if (h.length > out.size() - at - 8) break;
    std::uint8_t* body = out.data() + at + 8;
    if (h.type == kOfficeArtFsp && h.length >= 4) {
      for (int k = 0; k < 4; ++k) body[k] = static_cast<std::uint8_t>(shape_id >> (8 * k));
    } else if (h.type == kOfficeArtFopt) {
      // Entries are six bytes, a two-byte id and a four-byte value. Both the stated count and the
      // record length bound the loop, so a count too large for the record can't lead outside it.
      for (std::size_t i = 0; i < h.instance && 6 * i + 6 <= h.length; ++i) {
        // The top two bits of the id are flags, so they are masked off before the comparison;
        // otherwise a picture entry with a flag set would keep its old number.
        if ((le16(body + 6 * i) & 0x3FFF) != 0x0104) continue;
        for (int k = 0; k < 4; ++k) body[6 * i + 2 + k] = static_cast<std::uint8_t>(picture >> (8 * k));
      }
    }
    at += 8 + h.length;
  }
  return out;
}

// --- shapes ---------------------------------------------------------------------------------------------

class SheetWriter {
 public:
  // Holds the context by reference, so the context must outlive the writer. The cell metrics and
  // the theme are worked out once per sheet, with the default palette when the workbook has none.
  SheetWriter(const XlsWriteContext& ctx, const core::Worksheet& sheet)
      : ctx_(ctx),
        sheet_name_(sheet.name),
        metrics_(sheet),
        theme_(ctx.workbook->theme_palette.value_or(core::default_theme_palette())) {}

  // Appends one chunk per shape, a group's before those of its children. write_sheet_drawings
  // flattens the objects in the same order to pair each with its chunk, so the two orders must
  // change together.
  Result<void, XlsError> encode(const XlsDrawingObject& o, bool in_group, std::vector<Chunk>& chunks) {
    if (o.kind == K::Group) {
      // The group's container counts its children's shapes, which follow
      // its own chunk.
      const std::size_t at = chunks.size();
      // The group's place is reserved first and filled in last, as its header needs the children's
      // sizes. It is found again by index because the children grow the vector, which may move its
      // elements and leave a reference dangling.
      chunks.emplace_back();
      for (const XlsDrawingObject& c : o.children) TABVELL_TRY_VOID(encode(c, true, chunks));
      std::uint64_t inner = 0;
      // Everything after the group's own chunk belongs to it, nested groups included. Text-box
      // headers count as well, though they are written in records of their own.
      for (std::size_t i = at + 1; i < chunks.size(); ++i) inner += chunks[i].shape.size() + chunks[i].textbox.size();
      return encode_group(o, in_group, inner, chunks[at]);
    }
    Chunk chunk;
    // A kept object skips write_shape: its container and OBJ are the stored bytes with new ids,
    // including whatever anchor the container holds. A storage number of 0 is passed on as "none".
    if (o.kind == K::Kept) {
      chunk.shape = kept_shape(o.kept->shape, o.shape_id, o.picture);
      chunk.obj = rewrite_kept_obj(o.kept->obj, o.object_id, o.kept_links,
                                   o.storage ? std::optional<std::uint32_t>(o.storage) : std::nullopt);
      chunks.push_back(std::move(chunk));
      return {};
    }
    ShapeParts parts;
    switch (o.kind) {
      case K::Shape: shape_parts(o, parts, chunk); break;
      case K::Picture: TABVELL_TRY_VOID(picture_parts(o, parts, chunk)); break;
      case K::Note: TABVELL_TRY_VOID(note_parts(o, parts, chunk)); break;
      case K::Control: TABVELL_TRY_VOID(control_parts(o, parts, chunk)); break;
      case K::Chart: TABVELL_TRY_VOID(chart_parts(o, parts, chunk)); break;
      case K::FilterButton: filter_button_parts(o, parts, chunk); break;
      case K::Group:
      case K::Kept: break;
    }
    TABVELL_TRY_VOID(write_shape(o, in_group, parts, chunk));
    chunks.push_back(std::move(chunk));
    return {};
  }

  // Builds up over all the charts encoded by this writer, so it is complete only after the last
  // object.
  const ChartWriteLosses& losses() const { return losses_; }

 private:
  // What sets a shape apart in its container: its type, its properties,
  // its flips and its text's alignment.
  struct ShapeParts {
    std::uint16_t shape_type = 0;
    std::vector<E> props;
    bool flip_h = false, flip_v = false;
    std::uint16_t txo_options = 0;
    bool ole_shape = false;  // the face of an OLE object
  };

  // Each kind's parts, with its OBJ body (and a chart's substream) in the
  // chunk.
  void shape_parts(const XlsDrawingObject& o, ShapeParts& p, Chunk& chunk) {
    const core::DrawingMeta& meta = o.drawing->meta;
    const core::Shape& s = *o.drawing->shape();
    p.shape_type = o.shape_type;
    p.flip_h = s.flip_h, p.flip_v = s.flip_v;
    std::int64_t rotation = s.rotation;
    // Inside a group the child transform adds its flips, and its
    // rotation where the shape has none of its own.
    if (const core::ChildTransform* t = o.drawing->child_transform()) {
      p.flip_h = p.flip_h || t->flip_h;
      p.flip_v = p.flip_v || t->flip_v;
      if (rotation == 0) rotation = t->rotation;
    }
    // No rotation means no property, rather than a property with value 0.
    if (rotation != 0) p.props.push_back(E::simple(0x0004, rotation_value(rotation)));
    if (o.text) {
      p.props.push_back(E::simple(0x0080, o.text_id));
      p.props.push_back(E::simple(0x0085, 1));
      p.props.push_back(E::simple(0x00BF, 0x00080008));
    }
    append_geometry_properties(s.custom_paths, p.props);
    std::optional<core::Color> fill = s.fill.solid;
    // A shape type with a text warp is WordArt. Its font is that of the first run only; with no
    // text, no runs or no font there, just the text and the default style bits are written.
    if (officeart_text_warp(o.shape_type)) {
      const core::RunFont* font = s.text && !s.text->runs.empty() && s.text->runs.front().font
                                      ? &*s.text->runs.front().font
                                      : nullptr;
      append_text_effect_properties(s, font, p.props);
      // WordArt's fill is its letters': their colour, else black.
      if (font && font->color) fill = font->color;
      if (!fill) fill = core::Color::rgb(0, 0, 0);
    }
    // As with the style bits above, the upper half of 0x01BF says which bits are set and the lower
    // half gives their values: 0x00100010 turns the fill on, 0x00100000 turns it off. Having no
    // fill is thus stated outright. An automatic fill colour becomes black.
    if (fill) {
      p.props.push_back(E::simple(0x0181, officeart_color(theme_, *fill).value_or(0)));
      p.props.push_back(E::simple(0x01BF, 0x00100010));
    } else {
      p.props.push_back(E::simple(0x01BF, 0x00100000));
    }
    // An automatic line colour writes nothing, unlike an automatic fill.
    if (s.line.color) {
      if (auto c = officeart_color(theme_, *s.line.color)) p.props.push_back(E::simple(0x01C0, *c));
    }
    if (s.line.width_emu) {
      // The width stays in EMU, where one point is 12,700. Negative widths become 0, and the upper
      // limit keeps the cast from dropping high bits.
      p.props.push_back(E::simple(0x01CB, static_cast<std::uint32_t>(std::clamp<std::int64_t>(*s.line.width_emu, 0, INT32_MAX))));
    }
    if (s.line.dash_style) p.props.push_back(E::simple(0x01CE, dash_code(*s.line.dash_style)));
    p.props.push_back(E::simple(0x01FF, s.line.no_fill ? 0x00080000 : 0x00080008));
    // The upper bit is always given, so a plain shape states that it is visible as well as that it
    // is hidden.
    add_meta(p.props, meta, 0x00020000 | (hidden(o) ? 2 : 0));
    write_ft_cmo(chunk.obj, o.object_type, o.object_id, object_flags(o));
    write_ft_end(chunk.obj);
    // The alignment goes into the TXO options, not the properties. Left and top, the defaults,
    // give 0x0212.
    if (o.text) {
      p.txo_options = static_cast<std::uint16_t>(txo_horizontal(o.text->horizontal.value_or(core::HorizontalAlignment::Left)) |
                                                 txo_vertical(o.text->vertical.value_or(core::VerticalAlignment::Top)));
    }
  }

  Result<void, XlsError> picture_parts(const XlsDrawingObject& o, ShapeParts& p, Chunk& chunk) {
    const core::DrawingMeta& meta = o.drawing->meta;
    const core::EmbeddedImage& image = *o.drawing->image();
    p.shape_type = 75;
    p.flip_h = image.flip_h, p.flip_v = image.flip_v;
    std::int64_t turn = image.rotation.value_or(0);
    // Inside a group the child transform places the picture.
    if (const core::ChildTransform* t = o.drawing->child_transform()) {
      // Here the transform replaces the picture's own flips and rotation, whereas shape_parts
      // combines the two.
      p.flip_h = t->flip_h, p.flip_v = t->flip_v, turn = t->rotation;
    }
    // A picture without a name gets one from its object id, such as "Picture 3".
    const std::string name = meta.name.value_or("Picture " + std::to_string(o.object_id));
    std::optional<std::uint32_t> rotation;
    if (turn != 0) rotation = rotation_value(turn);
    std::optional<std::string_view> description;
    if (meta.alt_text) description = *meta.alt_text;
    p.props = picture_fopt_properties(o.picture, name, rotation, description, hidden(o));
    write_ft_cmo(chunk.obj, 0x08, o.object_id, object_flags(o));
    // A storage number other than 0 marks an embedded document, and the image must then have its
    // document set, as it is read without a check. Otherwise the object is a plain picture with
    // fixed format and option values.
    if (o.storage != 0) {
      // The face of an embedded document: the OBJ names the document's
      // class and storage, the shape is an OLE object's.
      const core::EmbeddedDocument& document = *image.document;
      const std::uint16_t cf = image.format == core::ImageFormat::Emf   ? 0x0002
                               : image.format == core::ImageFormat::Bmp ? 0x0009
                                                                        : 0xFFFF;
      const std::uint16_t flags = kPioAutoPicture | (document.shown_as_icon ? kPioIcon : 0);
      TABVELL_TRY_VOID(write_embedded_object_subrecords(chunk.obj, cf, flags, document.prog_id, o.storage));
      p.ole_shape = true;
    } else {
      const std::uint8_t cf[2] = {0xFF, 0xFF};
      const std::uint8_t pio[2] = {0, 0};
      TABVELL_TRY_VOID(write_obj_subrecord(chunk.obj, kFtCf, cf));
      TABVELL_TRY_VOID(write_obj_subrecord(chunk.obj, kFtPioGrbit, pio));
    }
    write_ft_end(chunk.obj);
    return {};
  }

  Result<void, XlsError> note_parts(const XlsDrawingObject& o, ShapeParts& p, Chunk& chunk) {
    p.shape_type = 202;
    p.props = textbox_fopt_properties(o.text_id);
    write_ft_cmo(chunk.obj, 0x19, o.object_id, 0x4011);
    Bytes nts;
    // The subrecord body is 22 bytes: the four-byte text id, twelve fixed bytes and six zeros. The
    // id at the front makes the first sixteen bytes differ between notes with different text ids.
    put_u32(nts, o.text_id);
    for (std::uint8_t b : {0x00, 0x00, 0x40, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}) nts.push_back(b);
    put_zeros(nts, 6);
    TABVELL_TRY_VOID(write_obj_subrecord(chunk.obj, 0x000D, nts));
    write_ft_end(chunk.obj);
    p.txo_options = 0x0212;
    return {};
  }

  Result<void, XlsError> control_parts(const XlsDrawingObject& o, ShapeParts& p, Chunk& chunk) {
    const core::DrawingMeta& meta = o.drawing->meta;
    const core::FormControl& c = *o.drawing->form_control();
    p.shape_type = 201;
    if (const core::ChildTransform* t = o.drawing->child_transform()) p.flip_h = t->flip_h, p.flip_v = t->flip_v;
    p.props = control_properties(c.kind_code(), o.text_id);
    add_meta(p.props, meta, hidden(o) ? 0x00020002 : 0);
    // Puts framed records into the chunk, not a bare body; frame_obj leaves controls alone for
    // that reason.
    TABVELL_TRY_VOID(write_form_control_obj(o, chunk.obj));
    if (o.text) {
      using C = core::FormControlKindCode;
      const C k = c.kind_code();
      const auto h = o.text->horizontal.value_or(k == C::Button ? core::HorizontalAlignment::Center
                                                                : core::HorizontalAlignment::Left);
      // Defaults when the text has no alignment: a button's caption is centred both ways, a
      // checkbox's or option button's is left and centred vertically, and the others are left and
      // top.
      const bool middle = k == C::Button || k == C::Checkbox || k == C::OptionButton;
      const auto v = o.text->vertical.value_or(middle ? core::VerticalAlignment::Center : core::VerticalAlignment::Top);
      p.txo_options = static_cast<std::uint16_t>(txo_horizontal(h) | txo_vertical(v));
    }
    return {};
  }

  // An autofilter's drop-down arrow as Excel writes one: a host-control
  // shape that no click groups, holding a combo box of the user interface
  // (its list type the autofilter's) that keeps no list of its own.
  static void filter_button_parts(const XlsDrawingObject& o, ShapeParts& p, Chunk& chunk) {
    p.shape_type = 201;
    p.props = {E::simple(0x007F, 0x01040104), E::simple(0x00BF, 0x00080008), E::simple(0x01FF, 0x00080000),
               E::simple(0x03BF, 0x00020000)};
    write_ft_cmo(chunk.obj, kObjDropDown, o.object_id, 0x2101);
    write_ft_sbs(chunk.obj, ObjScrollData{0, 0, 100, 1, 10, false, 0x00010010});
    // The list data runs to the record's end (its size field holds the
    // mark that says so), with no end subrecord after it.
    static constexpr std::uint8_t kListData[] = {0x13, 0x00, 0xEE, 0x1F, 0x00, 0x00, 0x00, 0x00,
                                                 0x00, 0x00, 0x01, 0x03, 0x00, 0x00, 0x02, 0x00,
                                                 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    chunk.obj.insert(chunk.obj.end(), std::begin(kListData), std::end(kListData));
  }

  Result<void, XlsError> chart_parts(const XlsDrawingObject& o, ShapeParts& p, Chunk& chunk) {
    const core::DrawingMeta& meta = o.drawing->meta;
    p.shape_type = 201;
    if (const core::ChildTransform* t = o.drawing->child_transform()) p.flip_h = t->flip_h, p.flip_v = t->flip_v;
    // A chart's frame: filled and outlined in the window colours,
    // never grouped with the cells' objects by a click.
    p.props = {E::simple(0x007F, 0x01040104), E::simple(0x00BF, 0x00080008), E::simple(0x0181, 0x0800004E),
               E::simple(0x0183, 0x0800004D), E::simple(0x01BF, 0x00110010), E::simple(0x01C0, 0x0800004D),
               E::simple(0x01FF, 0x00080008), E::simple(0x023F, 0x00020000)};
    add_meta(p.props, meta, 0x00080000 | (hidden(o) ? 0x00020002 : 0));
    write_ft_cmo(chunk.obj, 0x05, o.object_id, object_flags(o));
    write_ft_end(chunk.obj);
    // The substream states the chart's size itself, so it is worked out here from the same anchor
    // that write_shape puts in the container afterwards.
    const auto [width, height] = chart_size(o);
    // The chart's series data as the cells hold it.
    const ChartSubstreamInput in{ctx_.plan.charts.for_save(*xls_chart(*o.drawing)), width, height, sheet_name_,
                                 ctx_.maps, ctx_.palette};
    // Losses are only collected at this point; the warning is given once for the sheet, after all
    // its charts.
    TABVELL_TRY_VOID(write_chart_substream(chunk.chart, in, losses_));
    return {};
  }

  // The shape's container: FSP, FOPT, anchor and client data, with its
  // text box and TXO when it holds text.
  Result<void, XlsError> write_shape(const XlsDrawingObject& o, bool in_group, ShapeParts& p, Chunk& chunk) {
    // Starts from the fixed bits and adds to them: a shape in a group that is flipped horizontally
    // gets 0x0A00, 0x02 and 0x40, or 0x0A42.
    std::uint32_t fsp_flags = 0x0A00;
    // Notes keep their fixed shape flags; everything else says whether it
    // sits in a group and how it is flipped.
    if (o.kind != K::Note) {
      if (in_group) fsp_flags |= 0x02;
      if (p.ole_shape) fsp_flags |= 0x10;
      if (p.flip_h) fsp_flags |= 0x40;
      if (p.flip_v) fsp_flags |= 0x80;
    }
    Bytes content;
    TABVELL_TRY_VOID(write_officeart_fsp(content, OfficeArtFsp{p.shape_type, o.shape_id, fsp_flags}));
    // The parts add properties in whatever order suits them, and the table is written in ascending
    // id order. The sort is stable, so entries with the same id keep the order they were added in.
    std::stable_sort(p.props.begin(), p.props.end(), [](const E& a, const E& b) { return a.id < b.id; });
    TABVELL_TRY_VOID(write_officeart_fopt(content, p.props));
    TABVELL_TRY_VOID(write_anchor(o, in_group, content));
    // An empty client-data record ends the shape's main piece. The OBJ that belongs to it is a
    // separate record and must come straight after the drawing record holding this header.
    TABVELL_TRY_VOID(write_officeart_header(content, 0, 0, kOfficeArtClientData, 0));
    if (o.text) {
      TABVELL_TRY_VOID(write_officeart_header(chunk.textbox, 0, 0, kOfficeArtClientTextbox, 0));
      TABVELL_TRY_VOID(write_text_box_txo(chunk.txo, *o.text, p.txo_options));
    }
    // The stated length includes the text-box header, although that stays in its own buffer: it
    // belongs to the container but is written after the OBJ, in another drawing record. Leaving it
    // out would make every enclosing length too short.
    TABVELL_TRY_VOID(write_officeart_header(chunk.shape, static_cast<std::uint32_t>(content.size() + chunk.textbox.size()),
                                            0, kOfficeArtSpContainer, 0x0F));
    put_bytes(chunk.shape, content);
    return {};
  }

  // A chart's size in points: its anchor's on the sheet, or its box in
  // its group's child space.
  std::pair<double, double> chart_size(const XlsDrawingObject& o) const {
    constexpr double kEmuPerPoint = 12700.0;
    if (const core::ChildTransform* t = o.drawing->child_transform()) {
      // A box 3,810,000 EMU wide is 300 points. Negative extents count as 0.
      return {static_cast<double>(std::max<std::int64_t>(t->cx_emu, 0)) / kEmuPerPoint,
              static_cast<double>(std::max<std::int64_t>(t->cy_emu, 0)) / kEmuPerPoint};
    }
    const core::DrawingAnchor* anchor = o.drawing->anchor();
    // No error is raised here, since write_anchor refuses an object without an anchor when the
    // container is written. The same holds for an anchor that to_client_anchor rejects.
    if (!anchor) return {0, 0};
    // The size of the anchor as written (its offsets in 1,024ths of a
    // column and 256ths of a row), as a reader takes it back: the size the
    // chart states then agrees with its frame, and the next save of the
    // file states the same size again instead of one a rounding away.
    if (auto written = to_client_anchor(*anchor, metrics_)) {
      const EmuBox b = client_anchor_to_box(*written, metrics_);
      return {static_cast<double>(std::max<std::int64_t>(b.x2 - b.x1, 0)) / kEmuPerPoint,
              static_cast<double>(std::max<std::int64_t>(b.y2 - b.y1, 0)) / kEmuPerPoint};
    }
    const core::EmuRect r = core::anchor_rect_emu(*anchor, metrics_);
    return {static_cast<double>(core::saturate_emu(r.right - r.left)) / kEmuPerPoint,
            static_cast<double>(core::saturate_emu(r.bottom - r.top)) / kEmuPerPoint};
  }

  // Maps a dash name to its code; "solid" and any name not in the table give 0.
  static std::uint32_t dash_code(const std::string& name) {
    static const std::pair<std::string_view, std::uint32_t> kDashes[] = {
        {"sysDash", 1}, {"sysDot", 2}, {"sysDashDot", 3}, {"sysDashDotDot", 4}, {"dot", 5},
        {"dash", 6},    {"lgDash", 7}, {"dashDot", 8},    {"lgDashDot", 9},     {"lgDashDotDot", 10}};
    for (const auto& [n, v] : kDashes) {
      if (n == name) return v;
    }
    return 0;
  }

  Result<void, XlsError> write_anchor(const XlsDrawingObject& o, bool in_group, Bytes& out) {
    if (in_group) {
      const core::ChildTransform* t = o.drawing->child_transform();
      const core::ChildTransform none;
      const core::ChildTransform& c = t ? *t : none;
      // Child anchors are signed 32-bit corners, not a position and a size: x 100,000 with width
      // 50,000 gives a right edge of 150,000. The sums are made in 64 bits and then clamped, so a
      // large box is cut at the limit instead of wrapping.
      auto i32 = [](std::int64_t v) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
      };
      write_officeart_child_anchor(
          out, {i32(c.x_emu), i32(c.y_emu), i32(c.x_emu + c.cx_emu), i32(c.y_emu + c.cy_emu)});
      return {};
    }
    // An object with no drawing behind it, such as a filter button, brings a ready-made anchor.
    if (!o.drawing) {
      write_officeart_client_anchor(out, o.anchor);
      return {};
    }
    const core::DrawingAnchor* anchor = o.drawing->anchor();
    if (o.kind == K::Note) {
      const core::DrawingComment& note = *o.drawing->comment();
      OfficeArtClientAnchor box = note_box(note.row, note.col);
      // A note that still has the default anchor gets the fixed box. A moved one is converted, but
      // if that fails it keeps the fixed box, so a bad note anchor doesn't stop the save.
      if (anchor && !(*anchor == core::DrawingAnchor(core::default_note_anchor(note.row, note.col)))) {
        if (auto a = to_client_anchor(*anchor, metrics_)) box = *a;
      }
      write_officeart_client_anchor(out, box);
      return {};
    }
    if (!anchor) return Err(invalid("XLS drawing anchor exceeds the BIFF8 sheet grid"));
    // For every other kind an anchor that can't be written fails the whole sheet.
    TABVELL_TRY(a, to_client_anchor(*anchor, metrics_));
    write_officeart_client_anchor(out, a);
    return {};
  }

  Result<void, XlsError> encode_group(const XlsDrawingObject& o, bool in_group, std::uint64_t inner, Chunk& chunk) {
    const core::DrawingGroup& g = *o.drawing->group();
    Bytes own;
    write_officeart_fspgr(own, o.group_rect);
    std::uint32_t flags = 0x0201 | (in_group ? 0x02 : 0) | (g.transform.flip_h ? 0x40 : 0) | (g.transform.flip_v ? 0x80 : 0);
    TABVELL_TRY_VOID(write_officeart_fsp(own, OfficeArtFsp{0, o.shape_id, flags}));
    std::vector<E> props;
    if (g.transform.rotation != 0) props.push_back(E::simple(0x0004, rotation_value(g.transform.rotation)));
    add_meta(props, o.drawing->meta, hidden(o) ? 0x00020002 : 0);
    // The property record is left out when the group has no rotation, name, alternative text or
    // hidden flag.
    if (!props.empty()) {
      std::stable_sort(props.begin(), props.end(), [](const E& a, const E& b) { return a.id < b.id; });
      TABVELL_TRY_VOID(write_officeart_fopt(own, props));
    }
    TABVELL_TRY_VOID(write_anchor(o, in_group, own));
    TABVELL_TRY_VOID(write_officeart_header(own, 0, 0, kOfficeArtClientData, 0));
    // The group container holds its own shape container, 8 header bytes plus the content, and then
    // all the children. With 100 bytes of its own and 500 of children it states 608. The
    // children's bytes are not copied here; they follow in their own chunks.
    const std::uint64_t spgr = 8 + own.size() + inner;
    if (spgr > 0xFFFFFFFFu) return Err(invalid("XLS drawing group is too large"));
    TABVELL_TRY_VOID(write_officeart_header(chunk.shape, static_cast<std::uint32_t>(spgr), 0, kOfficeArtSpgrContainer, 0x0F));
    TABVELL_TRY_VOID(write_officeart_header(chunk.shape, static_cast<std::uint32_t>(own.size()), 0, kOfficeArtSpContainer, 0x0F));
    put_bytes(chunk.shape, own);
    // A group has an OBJ record too, of type 0, so that each chunk has one and the loop that
    // writes them needs no special case.
    write_ft_cmo(chunk.obj, 0x00, o.object_id, object_flags(o));
    const std::uint8_t gmo[2] = {0, 0};
    TABVELL_TRY_VOID(write_obj_subrecord(chunk.obj, 0x0006, gmo));
    write_ft_end(chunk.obj);
    return {};
  }

  const XlsWriteContext& ctx_;
  std::string sheet_name_;
  core::WorksheetMetrics metrics_;
  core::ThemePalette theme_;
  ChartWriteLosses losses_;
};

// The OBJ bodies above are bare: frame each as the records it becomes.
Result<void, XlsError> frame_obj(Chunk& chunk, const XlsDrawingObject& o) {
  // Framing a control again would wrap finished records inside another OBJ record.
  if (o.kind == K::Control) return {};  // framed by the control writer
  // A kept OBJ goes out as read, in one record or with CONTINUE records.
  if (o.kind == K::Kept) {
    // The chunk's buffer is both source and target, so the body is moved out first. The clear is
    // needed because a moved-from vector isn't promised to be empty.
    Bytes body = std::move(chunk.obj);
    chunk.obj.clear();
    write_record_with_continue(chunk.obj, kRecordObj, body);
    return {};
  }
  Bytes body = std::move(chunk.obj);
  chunk.obj.clear();
  return write_obj_record(chunk.obj, std::move(body), false, 0);
}

void note_record(Bytes& out, const XlsDrawingObject& o) {
  const core::DrawingComment& note = *o.drawing->comment();
  Bytes body;
  // The row is held at 65535, the largest the 16-bit field can take, instead of wrapping to a low
  // row.
  put_u16(body, static_cast<std::uint16_t>(std::min<std::uint32_t>(note.row, 0xFFFF)));
  put_u16(body, note.col);
  // The bit means "shown", the opposite of hidden(), so a note with no explicit setting writes 0.
  put_u16(body, hidden(o) ? 0 : 0x0002);
  // Ties the record to the note's shape: it is the same id that note_parts put in the OBJ.
  put_u16(body, o.object_id);
  std::string author = note.author;
  // The length field counts UTF-16 units in 16 bits, so a longer author is cut to 65,535 units.
  if (utf16_length(author) > 0xFFFF) author = cut_to_utf16_units(author, 0xFFFF);
  (void)write_xl_unicode_string(body, author);
  // Pads a body of odd length to an even one.
  if (body.size() % 2) body.push_back(0);
  write_record(out, kRecordNote, body);
}

}  // namespace

// Works in two passes: every object is first turned into chunks and framed, then the total size is
// known and the records go out in order. An error in the first pass therefore leaves the output
// untouched. A sheet with no drawing entry writes nothing and succeeds.
Result<void, XlsError> write_sheet_drawings(const XlsWriteContext& ctx, std::size_t sheet, Bytes& out) {
  auto it = ctx.drawings.sheets.find(sheet);
  if (it == ctx.drawings.sheets.end()) return {};
  const SheetDrawing& sd = it->second;
  SheetWriter writer(ctx, ctx.workbook->worksheets()[sheet]);
  std::vector<Chunk> chunks;
  std::vector<const XlsDrawingObject*> order;
  // Lists the objects parent first and then children, as encode does, so order[i] is the object
  // behind chunks[i]. It is a std::function because the lambda calls itself.
  std::function<void(const XlsDrawingObject&)> flatten = [&](const XlsDrawingObject& o) {
    order.push_back(&o);
    for (const XlsDrawingObject& c : o.children) flatten(c);
  };
  for (const XlsDrawingObject& o : sd.objects) {
    TABVELL_TRY_VOID(writer.encode(o, false, chunks));
    flatten(o);
  }
  // Only the OBJ bytes change here. Their size isn't part of any container length, so this could
  // not disturb the totals below.
  for (std::size_t i = 0; i < chunks.size(); ++i) TABVELL_TRY_VOID(frame_obj(chunks[i], *order[i]));

  Bytes patriarch;
  write_officeart_patriarch(patriarch, sd.patriarch_id);
  std::uint64_t shapes = 0;
  for (const Chunk& c : chunks) shapes += c.shape.size() + c.textbox.size();
  // The outer lengths cover all shapes and text-box headers of the sheet, though most of them are
  // written in later drawing records. OBJ, chart and TXO bytes lie between those records and are
  // not counted.
  const std::uint64_t spgr = patriarch.size() + shapes;
  if (24 + spgr > 0xFFFFFFFFu) return Err(invalid("XLS sheet drawing is too large"));
  Bytes first;
  // The 24 is the FDG record of 16 bytes, header included, plus the 8-byte header of the group
  // container.
  TABVELL_TRY_VOID(write_officeart_header(first, static_cast<std::uint32_t>(24 + spgr), 0, kOfficeArtDgContainer, 0x0F));
  // The extra one is the root shape that holds all the others.
  TABVELL_TRY_VOID(write_officeart_fdg(first, sd.drawing_id, count_object_shapes(sd.objects) + 1, sd.last_shape_id));
  TABVELL_TRY_VOID(write_officeart_header(first, static_cast<std::uint32_t>(spgr), 0, kOfficeArtSpgrContainer, 0x0F));
  put_bytes(first, patriarch);
  // The first drawing record carries the container headers, the root shape and the first object's
  // shape. With no objects it ends after the root shape.
  if (!chunks.empty()) put_bytes(first, chunks[0].shape);
  write_record_with_continue(out, kRecordMsoDrawing, first);
  // Each turn starts just after the drawing record that ended with shape i's client data, so its
  // OBJ has to come first, then a chart's substream, then the text-box header and its TXO. The
  // next shape's drawing bytes go last, which sets up the same state for the next turn.
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    put_bytes(out, chunks[i].obj);
    put_bytes(out, chunks[i].chart);
    if (!chunks[i].textbox.empty()) {
      write_record(out, kRecordMsoDrawing, chunks[i].textbox);
      put_bytes(out, chunks[i].txo);
    }
    if (i + 1 < chunks.size()) write_record_with_continue(out, kRecordMsoDrawing, chunks[i + 1].shape);
  }
  // The notes, by cell.
  std::vector<const XlsDrawingObject*> notes;
  for (const XlsDrawingObject& o : sd.objects) {
    if (o.kind == K::Note) notes.push_back(&o);
  }
  // By row and then by column; notes on the same cell keep their drawing order.
  std::stable_sort(notes.begin(), notes.end(), [](const XlsDrawingObject* a, const XlsDrawingObject* b) {
    const auto* x = a->drawing->comment();
    const auto* y = b->drawing->comment();
    return x->row != y->row ? x->row < y->row : x->col < y->col;
  });
  for (const XlsDrawingObject* n : notes) note_record(out, *n);
  warn_about_chart_losses(ctx.workbook->worksheets()[sheet].name, writer.losses());
  return {};
}

}  // namespace tabvell::xls
