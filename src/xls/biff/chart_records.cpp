#include "xls/biff/chart_records.h"

#include <algorithm>

#include "xls/biff/strings.h"

namespace tabvell::xls {
namespace {

std::uint8_t u8_at(ByteView b, std::size_t at) { return b[at]; }
std::uint16_t u16_at(ByteView b, std::size_t at) { return le16(b.data() + at); }
std::int16_t i16_at(ByteView b, std::size_t at) { return static_cast<std::int16_t>(le16(b.data() + at)); }
bool bit(std::uint16_t flags, unsigned n) { return ((flags >> n) & 1U) != 0; }

}  // namespace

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

std::optional<std::string> read_chart_series_text(ByteView body) {
  if (body.size() < 4) return std::nullopt;
  ByteCursor c(body, 4);
  auto text = read_xl_string_chars(c, u8_at(body, 2), u8_at(body, 3));
  if (!text) return std::nullopt;
  return std::move(*text);
}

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

std::optional<ChartPieRecord> read_chart_pie(ByteView body) {
  if (body.size() < 4) return std::nullopt;
  return ChartPieRecord{u16_at(body, 0), u16_at(body, 2)};
}

std::optional<ChartScatterRecord> read_chart_scatter(ByteView body) {
  if (body.size() < 6) return std::nullopt;
  const std::uint16_t f = u16_at(body, 4);
  return ChartScatterRecord{u16_at(body, 0), bit(f, 0), bit(f, 1)};
}

std::optional<Chart3dRecord> read_chart_3d(ByteView body) {
  if (body.size() < 14) return std::nullopt;
  const std::uint16_t f = u16_at(body, 12);
  return Chart3dRecord{u16_at(body, 0), i16_at(body, 2), u16_at(body, 8), bit(f, 0), bit(f, 1)};
}

std::optional<ChartLegendRecord> read_chart_legend(ByteView body) {
  if (body.size() < 17) return std::nullopt;
  const auto i32_at = [&](std::size_t at) { return static_cast<std::int32_t>(le32(body.data() + at)); };
  return ChartLegendRecord{i32_at(0), i32_at(4), i32_at(8), i32_at(12), u8_at(body, 16)};
}

std::optional<ChartObjectLinkRecord> read_chart_object_link(ByteView body) {
  if (body.size() < 6) return std::nullopt;
  return ChartObjectLinkRecord{u16_at(body, 0), u16_at(body, 2), u16_at(body, 4)};
}

std::optional<ChartDataFormatRecord> read_chart_data_format(ByteView body) {
  if (body.size() < 4) return std::nullopt;
  return ChartDataFormatRecord{u16_at(body, 0), u16_at(body, 2)};
}

std::optional<ChartLineFormatRecord> read_chart_line_format(ByteView body) {
  if (body.size() < 10) return std::nullopt;
  return ChartLineFormatRecord{u16_at(body, 4), bit(u16_at(body, 8), 2)};
}

std::optional<ChartMarkerFormatRecord> read_chart_marker_format(ByteView body) {
  if (body.size() < 20) return std::nullopt;
  return ChartMarkerFormatRecord{u16_at(body, 8), bit(u16_at(body, 10), 0), le32(body.data() + 16)};
}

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
  return ChartShtPropsRecord{bit(u16_at(body, 0), 1), u8_at(body, 2)};
}

std::optional<ChartLabelRecord> read_chart_attached_label(ByteView body) {
  if (body.size() < 2) return std::nullopt;
  const std::uint16_t f = u16_at(body, 0);
  ChartLabelRecord out;
  out.value = bit(f, 0);
  out.percent = bit(f, 1);
  // "Label and percent" shows both.
  if (bit(f, 2)) out.percent = out.category = true;
  out.category = out.category || bit(f, 4);
  out.bubble_size = bit(f, 5);
  out.series_name = bit(f, 6);
  return out;
}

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

std::optional<ChartErrorBarRecord> read_chart_error_bar(ByteView body) {
  if (body.size() < 12) return std::nullopt;
  return ChartErrorBarRecord{u8_at(body, 0), u8_at(body, 1), u8_at(body, 2) != 0, le_f64(body.data() + 4)};
}

std::optional<std::uint16_t> read_chart_u16(ByteView body) {
  if (body.size() < 2) return std::nullopt;
  return u16_at(body, 0);
}

}  // namespace tabvell::xls
