// The records of a BIFF8 chart substream (a chart sheet's, or an embedded
// chart's after its OBJ record), whose type numbers are in the table of
// record types: one struct per record with the fields the chart model
// needs, and for each a reader and a writer of the same layout. Every
// reader takes a record body and gives none when the body is shorter than
// the fields it reads; fields past those are ignored. Every writer appends
// the whole record, header included.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <string_view>

#include "base/result.h"
#include "xls/biff/biff_bytes.h"
#include "xls/biff/records.h"
#include "xls/xls_error.h"

namespace tabvell::xls {

// The substream type of a chart's BOF record.
inline constexpr std::uint16_t kSubstreamChart = 0x0020;

// What a series part, a title or a label takes its data from.
struct ChartAiRecord {
  std::uint8_t id = 0;        // 0 name or text, 1 values, 2 categories, 3 bubble sizes
  std::uint8_t ref_type = 0;  // 0 automatic, 1 literal (cached), 2 cell reference, 4 error
  ByteView formula;           // the parsed formula's tokens
};
std::optional<ChartAiRecord> read_chart_ai(ByteView body);
// A formula longer than 65,535 bytes is the caller's to refuse.
void write_chart_ai(Bytes& out, const ChartAiRecord& ai);

// A SERIESTEXT record's text.
std::optional<std::string> read_chart_series_text(ByteView body);
// At most 255 UTF-16 units; longer text is refused and nothing is written.
Result<void, XlsError> write_chart_series_text(Bytes& out, std::string_view text);

// SERIES: the kinds and counts of a series' categories, values and bubble
// sizes.
struct ChartSeriesRecord {
  std::uint16_t categories_type = 1;  // 1 numbers, 3 texts
  std::uint16_t values_type = 1;
  std::uint16_t categories = 0, values = 0;
  std::uint16_t bubble_type = 1;
  std::uint16_t bubbles = 0;
};
void write_chart_series(Bytes& out, const ChartSeriesRecord& r);

struct ChartFormatRecord {
  bool varied = false;    // each data point its own colour
  std::uint16_t order = 0;  // the chart group's number, which SERTOCRT names
};
std::optional<ChartFormatRecord> read_chart_format(ByteView body);
void write_chart_format(Bytes& out, const ChartFormatRecord& r);

struct ChartBarRecord {
  std::int16_t overlap = 0;
  std::uint16_t gap = 0;
  bool horizontal = false, stacked = false, percent = false;
};
std::optional<ChartBarRecord> read_chart_bar(ByteView body);
void write_chart_bar(Bytes& out, const ChartBarRecord& r);

// LINE and AREA: stacked, and stacked to 100 percent.
struct ChartStackRecord {
  bool stacked = false, percent = false;
};
std::optional<ChartStackRecord> read_chart_stacking(ByteView body);
// `type`: kRecordLine or kRecordArea.
void write_chart_stacking(Bytes& out, std::uint16_t type, const ChartStackRecord& r);

struct ChartPieRecord {
  std::uint16_t first_angle = 0;
  std::uint16_t donut = 0;  // the hole's size in percent; 0 for a pie
  bool leader_lines = false;
};
std::optional<ChartPieRecord> read_chart_pie(ByteView body);
void write_chart_pie(Bytes& out, const ChartPieRecord& r);

struct ChartScatterRecord {
  std::uint16_t bubble_ratio = 100;
  bool bubbles = false, show_negative_bubbles = false;
};
std::optional<ChartScatterRecord> read_chart_scatter(ByteView body);
void write_chart_scatter(Bytes& out, const ChartScatterRecord& r);

struct Chart3dRecord {
  std::uint16_t rotation = 0;
  std::int16_t elevation = 0;
  std::uint16_t distance = 30;
  std::uint16_t height = 100;
  std::uint16_t depth = 100;
  std::uint16_t gap = 150;
  bool perspective = false, clustered = false;
  bool scaled = true;     // the height follows the chart's width
  bool not_pie = true;
};
std::optional<Chart3dRecord> read_chart_3d(ByteView body);
void write_chart_3d(Bytes& out, const Chart3dRecord& r);

struct ChartLegendRecord {
  // The legend's box in 4000ths of the chart's width and height.
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  std::uint8_t dock = 3;  // 0 bottom, 1 corner, 2 top, 3 right, 4 left, 7 floating
  bool vertical = true;   // entries in one column
};
std::optional<ChartLegendRecord> read_chart_legend(ByteView body);
// Written placed automatically at its dock.
void write_chart_legend(Bytes& out, const ChartLegendRecord& r);

struct ChartObjectLinkRecord {
  std::uint16_t target = 0;  // 1 chart title, 2 value axis, 3 category axis, 4 series or point, 7 series axis
  std::uint16_t series = 0;
  std::uint16_t point = 0;
};
std::optional<ChartObjectLinkRecord> read_chart_object_link(ByteView body);
void write_chart_object_link(Bytes& out, const ChartObjectLinkRecord& r);

struct ChartDataFormatRecord {
  std::uint16_t point = 0xFFFF;  // 0xFFFF: the whole series
  std::uint16_t series = 0;
  std::uint16_t order = 0;       // the series' place in the legend
};
std::optional<ChartDataFormatRecord> read_chart_data_format(ByteView body);
void write_chart_data_format(Bytes& out, const ChartDataFormatRecord& r);

struct ChartLineFormatRecord {
  std::uint32_t rgb = 0;      // red in the low byte
  std::uint16_t pattern = 0;  // 0 solid, 5 no line
  std::int16_t weight = 0;    // -1 hairline, 0 narrow, 1 medium, 2 wide
  bool automatic = true;
  bool axis_on = false;       // an axis line's "shown" flag
  std::uint16_t color_index = 0x4D;
};
std::optional<ChartLineFormatRecord> read_chart_line_format(ByteView body);
void write_chart_line_format(Bytes& out, const ChartLineFormatRecord& r);

struct ChartAreaFormatRecord {
  std::uint32_t foreground = 0xFFFFFF, background = 0;
  std::uint16_t pattern = 1;  // 0 no fill, 1 solid
  bool automatic = true;
  std::uint16_t foreground_index = 0x4E, background_index = 0x4D;
};
std::optional<ChartAreaFormatRecord> read_chart_area_format(ByteView body);
void write_chart_area_format(Bytes& out, const ChartAreaFormatRecord& r);

struct ChartMarkerFormatRecord {
  std::uint16_t symbol = 0;
  bool automatic = true;
  std::uint32_t size_twips = 100;
};
std::optional<ChartMarkerFormatRecord> read_chart_marker_format(ByteView body);
void write_chart_marker_format(Bytes& out, const ChartMarkerFormatRecord& r);

struct ChartValueRangeRecord {
  double min = 0, max = 0, major = 0, minor = 0, cross = 0;
  bool auto_min = true, auto_max = true, auto_major = true, auto_minor = true, auto_cross = true;
  bool log_scale = false, reversed = false, max_cross = false;
};
std::optional<ChartValueRangeRecord> read_chart_value_range(ByteView body);
void write_chart_value_range(Bytes& out, const ChartValueRangeRecord& r);

struct ChartCatSerRangeRecord {
  bool between = true, max_cross = false, reversed = false;
};
std::optional<ChartCatSerRangeRecord> read_chart_cat_ser_range(ByteView body);
// Every category labelled and marked, the value axis crossing at the first.
void write_chart_cat_ser_range(Bytes& out, const ChartCatSerRangeRecord& r);

struct ChartTickRecord {
  std::uint8_t major = 2, minor = 0;  // 0 none, 1 inside, 2 outside, 3 cross
  std::uint8_t labels = 3;           // 0 none, 1 low, 2 high, 3 next to the axis
};
std::optional<ChartTickRecord> read_chart_tick(ByteView body);
// Labels in the automatic colour and direction.
void write_chart_tick(Bytes& out, const ChartTickRecord& r);

struct ChartShtPropsRecord {
  bool plot_visible_only = true;
  std::uint8_t blanks = 0;  // 0 gap, 1 zero, 2 span
  // A chart sheet's chart sized to its window. The format's documentation
  // names this flag for the opposite, but Excel sets it for the chart sheets
  // it saves as sized to the window (zoomToFit in the XLSX of the same book).
  bool fit_to_window = false;
};
std::optional<ChartShtPropsRecord> read_chart_sht_props(ByteView body);
// The plot area laid out automatically.
void write_chart_sht_props(Bytes& out, const ChartShtPropsRecord& r);

// ATTACHEDLABEL: what a data label shows.
struct ChartLabelRecord {
  bool value = false, percent = false, category = false, bubble_size = false, series_name = false;
  bool any() const { return value || percent || category || bubble_size || series_name; }
};
std::optional<ChartLabelRecord> read_chart_attached_label(ByteView body);
void write_chart_attached_label(Bytes& out, const ChartLabelRecord& r);

// TEXT: a title's or a label's alignment and look; its text and what it
// belongs to follow in its BEGIN block.
struct ChartTextRecord {
  std::uint8_t horizontal = 2, vertical = 2;  // 1 left or top, 2 centre, 3 right or bottom
  std::uint16_t flags = 0x0080;               // automatic background; 0x0200 turned to read upwards
  std::uint16_t rotation = 0;                 // degrees
};
void write_chart_text(Bytes& out, const ChartTextRecord& r);

// SERAUXTREND: the trendline a series of its own draws for its parent.
struct ChartTrendRecord {
  std::uint8_t kind = 0;   // 0 polynomial, 1 exponential, 2 logarithmic, 3 power, 4 moving average
  std::uint8_t order = 1;  // of a polynomial (1 is a straight line), or a moving average's period
  std::optional<double> intercept;  // none when the file leaves it free
  bool equation = false, r_squared = false;
  double forward = 0, backward = 0;
};
std::optional<ChartTrendRecord> read_chart_trend(ByteView body);
void write_chart_trend(Bytes& out, const ChartTrendRecord& r);

// SERAUXERRBAR: one side of the error bars a series of its own draws for
// its parent.
struct ChartErrorBarRecord {
  std::uint8_t side = 3;    // 1 x plus, 2 x minus, 3 y plus, 4 y minus
  std::uint8_t source = 2;  // 1 percentage, 2 fixed value, 3 standard deviation, 4 custom, 5 standard error
  bool end_cap = true;
  double value = 0;
};
std::optional<ChartErrorBarRecord> read_chart_error_bar(ByteView body);
void write_chart_error_bar(Bytes& out, const ChartErrorBarRecord& r);

// The one 16-bit field records such as SERTOCRT, AXIS, AXISPARENT, CRTLINE,
// AXISLINE, PIEFORMAT, SERFMT, DROPBAR, SERPARENT and SIINDEX start with.
std::optional<std::uint16_t> read_chart_u16(ByteView body);
// Those records (AXIS and AXISPARENT padded to their 18 bytes, RADAR,
// RADARAREA to their 4), and UNITS, AXESUSED, SURF and the empty BEGIN,
// END and PLOTAREA.
void write_chart_u16(Bytes& out, std::uint16_t type, std::uint16_t value);
void write_chart_empty(Bytes& out, std::uint16_t type);

// CHART: the chart's size in points; FRAME: a border drawn automatically;
// POS: placed automatically; SCL and PLOTGROWTH at their 1:1 values.
void write_chart_chart(Bytes& out, double width_points, double height_points);
void write_chart_frame(Bytes& out);
void write_chart_pos(Bytes& out);
void write_chart_scl(Bytes& out);
void write_chart_plot_growth(Bytes& out);
// AXCEXT: a category axis scaled automatically.
void write_chart_axcext(Bytes& out);

// The page set-up records of a chart sheet that has no set-up of its own
// (a chart sheet must hold them): empty header and footer, not centred,
// letter paper at 100 percent, printer settings unset, half-inch header and
// footer margins. A read that finds just what these say finds no set-up.
void write_chart_sheet_unset_page(Bytes& out);

}  // namespace tabvell::xls
