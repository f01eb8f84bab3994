/*
 * Converts the bodies of BIFF chart records to small structs and back. Each reader first compares
 * the body's length with the fields it must have and gives nothing when it is too short; later
 * fields that a shorter record may lack are tested separately and fall back to a default. Writers
 * build the body in a local buffer and then pass it to write_record, so the caller's order of
 * calls sets the order of records in the stream. Fields the structs do not hold are skipped on
 * reading and written as constants, so a record read and written again need not have the same
 * bytes.
 */
#include "xls/biff/chart_records.h"

#include <algorithm>
#include <cmath>

#include "xls/biff/records.h"
#include "xls/biff/strings.h"

namespace tabvell::xls {
namespace {

// None of these helpers checks the length: the caller must have made sure that the body reaches
// the last byte it asks for.
std::uint8_t u8_at(ByteView b, std::size_t at) { return b[at]; }
std::uint16_t u16_at(ByteView b, std::size_t at) { return le16(b.data() + at); }
// The cast reinterprets the stored word as two's complement, so 0xFF9C reads as -100.
std::int16_t i16_at(ByteView b, std::size_t at) { return static_cast<std::int16_t>(le16(b.data() + at)); }
bool bit(std::uint16_t flags, unsigned n) { return ((flags >> n) & 1U) != 0; }

}  // namespace

// The formula's length is at byte 6 and its bytes start at byte 8. With a stated length of 20 in
// an 18-byte body, the formula is the 10 bytes present. Bytes 2 to 5 are not kept.
std::optional<ChartAiRecord> read_chart_ai(ByteView body) {
  if (body.size() < 8) return std::nullopt;
  ChartAiRecord out;
  out.id = u8_at(body, 0);
  out.ref_type = u8_at(body, 1);
  const std::size_t cce = u16_at(body, 6);
  // A formula longer than its record keeps what the record holds.
  out.formula = body.subspan(8, std::min(cce, body.size() - 8));
  return out;
}

// Byte 2 holds the character count and byte 3 the string's flags, which is why the cursor starts
// at byte 4, on the characters themselves. Characters that cannot be read make the whole record
// unread.
std::optional<std::string> read_chart_series_text(ByteView body) {
  if (body.size() < 4) return std::nullopt;
  ByteCursor c(body, 4);
  auto text = read_xl_string_chars(c, u8_at(body, 2), u8_at(body, 3));
  if (!text) return std::nullopt;
  return std::move(*text);
}

// The first 16 bytes are passed over; write_chart_format fills them with zeros.
std::optional<ChartFormatRecord> read_chart_format(ByteView body) {
  if (body.size() < 20) return std::nullopt;
  return ChartFormatRecord{bit(u16_at(body, 16), 0), u16_at(body, 18)};
}

std::optional<ChartBarRecord> read_chart_bar(ByteView body) {
  if (body.size() < 6) return std::nullopt;
  const std::uint16_t f = u16_at(body, 4);
  return ChartBarRecord{i16_at(body, 0), u16_at(body, 2), bit(f, 0), bit(f, 1), bit(f, 2)};
}

std::optional<ChartStackRecord> read_chart_stacking(ByteView body) {
  if (body.size() < 2) return std::nullopt;
  const std::uint16_t f = u16_at(body, 0);
  return ChartStackRecord{bit(f, 0), bit(f, 1)};
}

// Four bytes are enough. The flags word at byte 4 is looked at when the body has six, and a
// shorter record reads as having no leader lines.
std::optional<ChartPieRecord> read_chart_pie(ByteView body) {
  if (body.size() < 4) return std::nullopt;
  return ChartPieRecord{u16_at(body, 0), u16_at(body, 2), body.size() >= 6 && bit(u16_at(body, 4), 1)};
}

// The word at byte 2 says what bubble sizes measure. It is not kept, and write_chart_scatter
// always stores 1 there.
std::optional<ChartScatterRecord> read_chart_scatter(ByteView body) {
  if (body.size() < 6) return std::nullopt;
  const std::uint16_t f = u16_at(body, 4);
  return ChartScatterRecord{u16_at(body, 0), bit(f, 0), bit(f, 1)};
}

std::optional<Chart3dRecord> read_chart_3d(ByteView body) {
  if (body.size() < 14) return std::nullopt;
  const std::uint16_t f = u16_at(body, 12);
  Chart3dRecord out;
  out.rotation = u16_at(body, 0);
  out.elevation = i16_at(body, 2);
  out.distance = u16_at(body, 4);
  out.height = u16_at(body, 6);
  out.depth = u16_at(body, 8);
  out.gap = u16_at(body, 10);
  out.perspective = bit(f, 0);
  out.clustered = bit(f, 1);
  out.scaled = bit(f, 2);
  // Bit 3 is passed over, so this field is bit 4 here and in write_chart_3d; the two must stay in
  // step.
  out.not_pie = bit(f, 4);
  return out;
}

// The required 17 bytes end with the dock byte. Byte 17, the spacing, is not kept, and the
// vertical flag is read when the body reaches through the flags word at byte 18, that is, has 20
// bytes.
std::optional<ChartLegendRecord> read_chart_legend(ByteView body) {
  if (body.size() < 17) return std::nullopt;
  const auto i32_at = [&](std::size_t at) { return static_cast<std::int32_t>(le32(body.data() + at)); };
  return ChartLegendRecord{i32_at(0), i32_at(4), i32_at(8), i32_at(12), u8_at(body, 16),
                           body.size() >= 20 && bit(u16_at(body, 18), 4)};
}

std::optional<ChartObjectLinkRecord> read_chart_object_link(ByteView body) {
  if (body.size() < 6) return std::nullopt;
  return ChartObjectLinkRecord{u16_at(body, 0), u16_at(body, 2), u16_at(body, 4)};
}

// A body without the third word takes the series number as its order: point 0 and series 3 alone
// give order 3.
std::optional<ChartDataFormatRecord> read_chart_data_format(ByteView body) {
  if (body.size() < 4) return std::nullopt;
  return ChartDataFormatRecord{u16_at(body, 0), u16_at(body, 2), body.size() >= 6 ? u16_at(body, 4) : u16_at(body, 2)};
}

std::optional<ChartLineFormatRecord> read_chart_line_format(ByteView body) {
  if (body.size() < 10) return std::nullopt;
  ChartLineFormatRecord out;
  // The colour is the low three bytes; the mask drops the fourth, so values can be compared as
  // plain 24-bit colours.
  out.rgb = le32(body.data()) & 0xFFFFFF;
  out.pattern = u16_at(body, 4);
  out.weight = i16_at(body, 6);
  out.automatic = bit(u16_at(body, 8), 0);
  out.axis_on = bit(u16_at(body, 8), 2);
  // A ten-byte body has no colour index, and the struct's own default then stays.
  if (body.size() >= 12) out.color_index = u16_at(body, 10);
  return out;
}

std::optional<ChartAreaFormatRecord> read_chart_area_format(ByteView body) {
  if (body.size() < 12) return std::nullopt;
  ChartAreaFormatRecord out;
  out.foreground = le32(body.data()) & 0xFFFFFF;
  out.background = le32(body.data() + 4) & 0xFFFFFF;
  out.pattern = u16_at(body, 8);
  out.automatic = bit(u16_at(body, 10), 0);
  // Both palette indexes come together or not at all: a body of 12 to 15 bytes leaves the two
  // defaults in place.
  if (body.size() >= 16) {
    out.foreground_index = u16_at(body, 12);
    out.background_index = u16_at(body, 14);
  }
  return out;
}

// Takes the symbol, the automatic flag and the size. The two colours at bytes 0 to 7 and the words
// at bytes 12 to 15 are passed over.
std::optional<ChartMarkerFormatRecord> read_chart_marker_format(ByteView body) {
  if (body.size() < 20) return std::nullopt;
  return ChartMarkerFormatRecord{u16_at(body, 8), bit(u16_at(body, 10), 0), le32(body.data() + 16)};
}

// Five doubles fill bytes 0 to 39 and the flags follow at byte 40, hence the minimum of 42. The
// numbers are read even where their automatic flag is set, so a caller must look at the flag
// before using one.
std::optional<ChartValueRangeRecord> read_chart_value_range(ByteView body) {
  if (body.size() < 42) return std::nullopt;
  const std::uint16_t f = u16_at(body, 40);
  ChartValueRangeRecord out;
  out.min = le_f64(body.data());
  out.max = le_f64(body.data() + 8);
  out.major = le_f64(body.data() + 16);
  out.minor = le_f64(body.data() + 24);
  out.cross = le_f64(body.data() + 32);
  out.auto_min = bit(f, 0);
  out.auto_max = bit(f, 1);
  out.auto_major = bit(f, 2);
  out.auto_minor = bit(f, 3);
  out.auto_cross = bit(f, 4);
  out.log_scale = bit(f, 5);
  out.reversed = bit(f, 6);
  out.max_cross = bit(f, 7);
  return out;
}

// The three words before the flags are not kept; write_chart_cat_ser_range stores 1 in each.
std::optional<ChartCatSerRangeRecord> read_chart_cat_ser_range(ByteView body) {
  if (body.size() < 8) return std::nullopt;
  const std::uint16_t f = u16_at(body, 6);
  return ChartCatSerRangeRecord{bit(f, 0), bit(f, 1), bit(f, 2)};
}

std::optional<ChartTickRecord> read_chart_tick(ByteView body) {
  if (body.size() < 3) return std::nullopt;
  return ChartTickRecord{u8_at(body, 0), u8_at(body, 1), u8_at(body, 2)};
}

std::optional<ChartShtPropsRecord> read_chart_sht_props(ByteView body) {
  if (body.size() < 3) return std::nullopt;
  const std::uint16_t flags = u16_at(body, 0);
  return ChartShtPropsRecord{bit(flags, 1), u8_at(body, 2), bit(flags, 2)};
}

std::optional<ChartLabelRecord> read_chart_attached_label(ByteView body) {
  if (body.size() < 2) return std::nullopt;
  const std::uint16_t f = u16_at(body, 0);
  ChartLabelRecord out;
  out.value = bit(f, 0);
  out.percent = bit(f, 1);
  // "Label and percent" shows both.
  if (bit(f, 2)) out.percent = out.category = true;
  // The "or" keeps a category that bit 2 has already switched on when bit 4 is clear. Flags of
  // 0x0004 thus give percent and category, which write_chart_attached_label stores as 0x0012.
  out.category = out.category || bit(f, 4);
  out.bubble_size = bit(f, 5);
  out.series_name = bit(f, 6);
  return out;
}

// The 28 bytes are packed without padding, so the doubles start at bytes 2, 12 and 20 and are not
// aligned. The intercept is compared as two 32-bit halves because all bits set is a NaN, which no
// comparison of doubles would match.
std::optional<ChartTrendRecord> read_chart_trend(ByteView body) {
  if (body.size() < 28) return std::nullopt;
  ChartTrendRecord out;
  out.kind = u8_at(body, 0);
  out.order = u8_at(body, 1);
  // An intercept left free is stored as all bits set.
  if (le32(body.data() + 2) != 0xFFFFFFFFU || le32(body.data() + 6) != 0xFFFFFFFFU) {
    out.intercept = le_f64(body.data() + 2);
  }
  out.equation = u8_at(body, 10) != 0;
  out.r_squared = u8_at(body, 11) != 0;
  out.forward = le_f64(body.data() + 12);
  out.backward = le_f64(body.data() + 20);
  return out;
}

// Byte 3 is passed over and the value ends at byte 12, so the closing word that
// write_chart_error_bar adds is not required here.
std::optional<ChartErrorBarRecord> read_chart_error_bar(ByteView body) {
  if (body.size() < 12) return std::nullopt;
  return ChartErrorBarRecord{u8_at(body, 0), u8_at(body, 1), u8_at(body, 2) != 0, le_f64(body.data() + 4)};
}

std::optional<std::uint16_t> read_chart_u16(ByteView body) {
  if (body.size() < 2) return std::nullopt;
  return u16_at(body, 0);
}

// --- writers ------------------------------------------------------------------------------------

namespace {

// The inverse of bit(): the value with bit n set, or 0, to be joined with "|" into a flags word.
std::uint16_t flag(bool on, unsigned n) { return on ? static_cast<std::uint16_t>(1U << n) : 0; }

// Fixed-point 16.16, as CHART and PLOTGROWTH store sizes and scales.
std::uint32_t fixed_point(double v) {
  // The upper limit keeps the scaled value within a signed 32-bit field: 32767 × 65536 is
  // 2147418112. Negative sizes become 0, and 1.5 gives 98304.
  const double c = std::clamp(v, 0.0, 32767.0);
  return static_cast<std::uint32_t>(std::llround(c * 65536.0));
}

void record(Bytes& out, std::uint16_t type, const Bytes& body) { write_record(out, type, body); }

}  // namespace

void write_chart_ai(Bytes& out, const ChartAiRecord& ai) {
  Bytes b;
  put_u8(b, ai.id);
  put_u8(b, ai.ref_type);
  put_u16(b, 0);  // the number format follows the source cells
  put_u16(b, 0);
  put_u16(b, static_cast<std::uint16_t>(ai.formula.size()));
  put_bytes(b, ai.formula);
  record(out, kRecordBrai, b);
}

// The text is encoded into the local body first, so a string that cannot be written returns its
// error before any part of the record reaches `out`.
Result<void, XlsError> write_chart_series_text(Bytes& out, std::string_view text) {
  Bytes b;
  put_u16(b, 0);
  TABVELL_TRY_VOID(write_short_xl_unicode_string(b, text));
  record(out, kRecordSeriesText, b);
  return {};
}

// The two data types come before the two counts, and the bubble pair comes last; the order in this
// list is the layout of the record.
void write_chart_series(Bytes& out, const ChartSeriesRecord& r) {
  Bytes b;
  for (std::uint16_t v : {r.categories_type, r.values_type, r.categories, r.values, r.bubble_type, r.bubbles}) {
    put_u16(b, v);
  }
  record(out, kRecordSeries, b);
}

void write_chart_format(Bytes& out, const ChartFormatRecord& r) {
  Bytes b;
  put_zeros(b, 16);
  put_u16(b, flag(r.varied, 0));
  put_u16(b, r.order);
  record(out, kRecordChartFormat, b);
}

void write_chart_bar(Bytes& out, const ChartBarRecord& r) {
  Bytes b;
  // Negative overlaps keep their bits through the cast: -100 is stored as 0xFF9C, which
  // read_chart_bar turns back into -100.
  put_u16(b, static_cast<std::uint16_t>(r.overlap));
  put_u16(b, r.gap);
  put_u16(b, flag(r.horizontal, 0) | flag(r.stacked, 1) | flag(r.percent, 2));
  record(out, kRecordBar, b);
}

// Chart kinds with the same one-word body share this writer, so the caller names the record type.
void write_chart_stacking(Bytes& out, std::uint16_t type, const ChartStackRecord& r) {
  Bytes b;
  put_u16(b, flag(r.stacked, 0) | flag(r.percent, 1));
  record(out, type, b);
}

void write_chart_pie(Bytes& out, const ChartPieRecord& r) {
  Bytes b;
  put_u16(b, r.first_angle);
  put_u16(b, r.donut);
  put_u16(b, flag(r.leader_lines, 1));
  record(out, kRecordPie, b);
}

void write_chart_scatter(Bytes& out, const ChartScatterRecord& r) {
  Bytes b;
  put_u16(b, r.bubble_ratio);
  put_u16(b, 1);  // bubble sizes are areas
  put_u16(b, flag(r.bubbles, 0) | flag(r.show_negative_bubbles, 1));
  record(out, kRecordScatter, b);
}

void write_chart_3d(Bytes& out, const Chart3dRecord& r) {
  Bytes b;
  put_u16(b, r.rotation);
  put_u16(b, static_cast<std::uint16_t>(r.elevation));
  put_u16(b, r.distance);
  put_u16(b, r.height);
  put_u16(b, r.depth);
  put_u16(b, r.gap);
  put_u16(b, flag(r.perspective, 0) | flag(r.clustered, 1) | flag(r.scaled, 2) | flag(r.not_pie, 4));
  record(out, kRecordChart3d, b);
}

void write_chart_legend(Bytes& out, const ChartLegendRecord& r) {
  Bytes b;
  put_i32(b, r.x);
  put_i32(b, r.y);
  put_i32(b, r.width);
  put_i32(b, r.height);
  put_u8(b, r.dock);
  put_u8(b, 1);  // medium spacing
  // Placed automatically, in both directions.
  put_u16(b, 0x000F | flag(r.vertical, 4));
  record(out, kRecordLegend, b);
}

void write_chart_object_link(Bytes& out, const ChartObjectLinkRecord& r) {
  Bytes b;
  put_u16(b, r.target);
  put_u16(b, r.series);
  put_u16(b, r.point);
  record(out, kRecordObjectLink, b);
}

// The point comes before the series, as read_chart_data_format expects. The order is always
// written, so the reader's fallback does not apply to records made here.
void write_chart_data_format(Bytes& out, const ChartDataFormatRecord& r) {
  Bytes b;
  put_u16(b, r.point);
  put_u16(b, r.series);
  put_u16(b, r.order);
  put_u16(b, 0);
  record(out, kRecordDataFormat, b);
}

void write_chart_line_format(Bytes& out, const ChartLineFormatRecord& r) {
  Bytes b;
  // The fourth byte is cleared, matching the mask in read_chart_line_format.
  put_u32(b, r.rgb & 0xFFFFFF);
  put_u16(b, r.pattern);
  put_u16(b, static_cast<std::uint16_t>(r.weight));
  put_u16(b, flag(r.automatic, 0) | flag(r.axis_on, 2));
  put_u16(b, r.color_index);
  record(out, kRecordLineFormat, b);
}

void write_chart_area_format(Bytes& out, const ChartAreaFormatRecord& r) {
  Bytes b;
  put_u32(b, r.foreground & 0xFFFFFF);
  put_u32(b, r.background & 0xFFFFFF);
  put_u16(b, r.pattern);
  put_u16(b, flag(r.automatic, 0));
  put_u16(b, r.foreground_index);
  put_u16(b, r.background_index);
  record(out, kRecordAreaFormat, b);
}

// The colours and the two words before the size are constants, so those of a record that was read
// are not carried over. They still have to be written, to put the symbol at byte 8 and the size at
// byte 16.
void write_chart_marker_format(Bytes& out, const ChartMarkerFormatRecord& r) {
  Bytes b;
  put_u32(b, 0);
  put_u32(b, 0xFFFFFF);
  put_u16(b, r.symbol);
  put_u16(b, flag(r.automatic, 0));
  put_u16(b, 0x4D);
  put_u16(b, 0x4D);
  put_u32(b, r.size_twips);
  record(out, kRecordMarkerFormat, b);
}

void write_chart_value_range(Bytes& out, const ChartValueRangeRecord& r) {
  Bytes b;
  for (double v : {r.min, r.max, r.major, r.minor, r.cross}) put_f64(b, v);
  // Bit 8 is set in every record and ignored by the reader. With all five automatic flags on and
  // the rest off, the word is 0x011F.
  put_u16(b, flag(r.auto_min, 0) | flag(r.auto_max, 1) | flag(r.auto_major, 2) | flag(r.auto_minor, 3) |
                 flag(r.auto_cross, 4) | flag(r.log_scale, 5) | flag(r.reversed, 6) | flag(r.max_cross, 7) |
                 0x0100);
  record(out, kRecordValueRange, b);
}

void write_chart_cat_ser_range(Bytes& out, const ChartCatSerRangeRecord& r) {
  Bytes b;
  put_u16(b, 1);
  put_u16(b, 1);
  put_u16(b, 1);
  put_u16(b, flag(r.between, 0) | flag(r.max_cross, 1) | flag(r.reversed, 2));
  record(out, kRecordCatSerRange, b);
}

void write_chart_tick(Bytes& out, const ChartTickRecord& r) {
  Bytes b;
  put_u8(b, r.major);
  put_u8(b, r.minor);
  put_u8(b, r.labels);
  put_u8(b, 1);  // transparent background
  put_u32(b, 0);
  put_zeros(b, 16);
  put_u16(b, 0x0023);  // automatic colour, background and rotation
  put_u16(b, 0x4D);
  put_u16(b, 0);
  record(out, kRecordTick, b);
}

void write_chart_sht_props(Bytes& out, const ChartShtPropsRecord& r) {
  Bytes b;
  // Bit 4 is always set: with both options on, the word is 0x0016.
  put_u16(b, flag(r.plot_visible_only, 1) | flag(r.fit_to_window, 2) | flag(true, 4));
  put_u8(b, r.blanks);
  put_u8(b, 0);
  record(out, kRecordShtProps, b);
}

void write_chart_attached_label(Bytes& out, const ChartLabelRecord& r) {
  Bytes b;
  // Bit 2, the combined form the reader accepts, is not written; percent and category go out as
  // separate bits.
  put_u16(b, flag(r.value, 0) | flag(r.percent, 1) | flag(r.category, 4) | flag(r.bubble_size, 5) |
                 flag(r.series_name, 6));
  record(out, kRecordAttachedLabel, b);
}

void write_chart_text(Bytes& out, const ChartTextRecord& r) {
  Bytes b;
  put_u8(b, r.horizontal);
  put_u8(b, r.vertical);
  put_u16(b, 1);  // transparent background
  put_u32(b, 0);
  put_zeros(b, 16);
  // The caller's flags are kept and bit 0 is added to them, so a caller cannot turn the automatic
  // colour off here.
  put_u16(b, r.flags | 0x0001);  // the automatic text colour
  put_u16(b, 0x4D);
  put_u16(b, 0);
  put_u16(b, r.rotation);
  record(out, kRecordText, b);
}

void write_chart_trend(Bytes& out, const ChartTrendRecord& r) {
  Bytes b;
  put_u8(b, r.kind);
  put_u8(b, r.order);
  if (r.intercept) {
    put_f64(b, *r.intercept);
  } else {
    // These eight bytes take the place of the double, so that the fields after them keep their
    // offsets; read_chart_trend takes the pattern as no intercept.
    put_u32(b, 0xFFFFFFFFU);
    put_u32(b, 0xFFFFFFFFU);
  }
  put_u8(b, r.equation ? 1 : 0);
  put_u8(b, r.r_squared ? 1 : 0);
  put_f64(b, r.forward);
  put_f64(b, r.backward);
  record(out, kRecordSerAuxTrend, b);
}

void write_chart_error_bar(Bytes& out, const ChartErrorBarRecord& r) {
  Bytes b;
  put_u8(b, r.side);
  put_u8(b, r.source);
  put_u8(b, r.end_cap ? 1 : 0);
  put_u8(b, 1);
  put_f64(b, r.value);
  put_u16(b, 0);
  record(out, kRecordSerAuxErrBar, b);
}

// Writes records that begin with one word of interest. Some types have a longer fixed body, filled
// up with zeros here: axis and axis parent records come to 18 bytes, the two radar kinds to 4, and
// other types stay at 2.
void write_chart_u16(Bytes& out, std::uint16_t type, std::uint16_t value) {
  Bytes b;
  put_u16(b, value);
  if (type == kRecordAxis || type == kRecordAxisParent) put_zeros(b, 16);
  if (type == kRecordRadar || type == kRecordRadarArea) put_u16(b, 0);
  record(out, type, b);
}

void write_chart_empty(Bytes& out, std::uint16_t type) { record(out, type, {}); }

// The position is 0, 0 and the size follows in 16.16 fixed point: 360 points are stored as
// 0x01680000.
void write_chart_chart(Bytes& out, double width_points, double height_points) {
  Bytes b;
  put_u32(b, 0);
  put_u32(b, 0);
  put_u32(b, fixed_point(width_points));
  put_u32(b, fixed_point(height_points));
  record(out, kRecordChart, b);
}

void write_chart_frame(Bytes& out) {
  Bytes b;
  put_u16(b, 0);
  put_u16(b, 0x0003);
  record(out, kRecordFrame, b);
}

void write_chart_pos(Bytes& out) {
  Bytes b;
  put_u16(b, 2);
  put_u16(b, 2);
  put_zeros(b, 16);
  record(out, kRecordPos, b);
}

// A fraction, numerator then denominator: 1/1 is the chart at its full size.
void write_chart_scl(Bytes& out) {
  Bytes b;
  put_u16(b, 1);
  put_u16(b, 1);
  record(out, kRecordScl, b);
}

// Both scales are 1.0, stored as 0x00010000.
void write_chart_plot_growth(Bytes& out) {
  Bytes b;
  put_u32(b, fixed_point(1));
  put_u32(b, fixed_point(1));
  record(out, kRecordPlotGrowth, b);
}

void write_chart_axcext(Bytes& out) {
  Bytes b;
  put_zeros(b, 16);
  put_u16(b, 0x00EF);
  record(out, kRecordAxcExt, b);
}

// Writes five records in a fixed order: an empty header and footer, the two centring records
// switched off, and the page setup.
void write_chart_sheet_unset_page(Bytes& out) {
  write_record(out, kRecordHeader, {});
  write_record(out, kRecordFooter, {});
  const std::uint8_t zero[2] = {0, 0};
  write_record(out, kRecordHCenter, zero);
  write_record(out, kRecordVCenter, zero);
  Bytes setup;
  // Eight words, two doubles for the header and footer margins, and a last word make a body of 34
  // bytes; the order of these calls is the record's layout.
  for (std::uint16_t v : {0, 100, 1, 1, 1, 0x0044, 300, 300}) put_u16(setup, v);
  put_f64(setup, 0.5);
  put_f64(setup, 0.5);
  put_u16(setup, 1);
  write_record(out, kRecordSetup, setup);
}

}  // namespace tabvell::xls
