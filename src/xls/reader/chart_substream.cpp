#include "xls/reader/chart_substream.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/log.h"
#include "formula/syntax/biff_tokens.h"
#include "xls/biff/chart_records.h"
#include "xls/biff/formula_decode.h"
#include "xls/biff/obj.h"
#include "xls/biff/records.h"
#include "xls/biff/strings.h"
#include "xls/reader/globals.h"
#include "xls/reader/page_setup_records.h"

namespace tabvell::xls {
namespace {

using core::ChartType;
using K = core::ChartTypeKind;

// Bounds on what a damaged or hostile substream can make the reader hold.
constexpr std::size_t kMaxDepth = 32;          // nested BEGIN blocks
constexpr std::size_t kMaxSeries = 1024;       // series of one chart
constexpr std::size_t kMaxGroups = 16;         // chart groups
constexpr std::size_t kMaxPoints = 32000;      // points of one series a chart draws
constexpr std::size_t kMaxCachedValues = 1 << 20;  // literal values of one chart
// Cached values come point by point; a record may skip the empty points
// (blank cells) before it: a few always, more while the gaps of the chart
// stay within a quarter of its bytes, so that a few bytes never fill a long
// list.
constexpr std::size_t kMaxCacheGap = 16;

enum class GroupKind : std::uint8_t { None, Bar, Line, Pie, Area, Scatter, Radar, RadarArea, Surface, OfPie };

// A colour of the chart records (red in the low byte) as the chart model's
// hexadecimal text.
std::string rgb_hex(std::uint32_t rgb) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned byte : {rgb & 0xFFu, (rgb >> 8) & 0xFFu, (rgb >> 16) & 0xFFu}) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
  }
  return out;
}

struct PendingSeries {
  std::optional<std::string> name;
  std::optional<std::string> name_cache;
  bool name_is_reference = false;
  std::optional<std::string> values_ref, categories_ref;
  std::uint8_t values_type = 0, categories_type = 0;
  std::uint16_t group = 0;
  bool auxiliary = false;  // a trendline's or error bars' series
  std::optional<std::uint16_t> parent;  // 1-based, among all SERIES records
  std::optional<ChartTrendRecord> trend;
  std::vector<ChartErrorBarRecord> error_bars;
  std::optional<core::Trendline> trendline;
  std::optional<core::ErrorBars> error_bars_built;
  std::optional<std::uint32_t> explosion;
  std::vector<core::DataPoint> points;
  bool smooth = false;
  std::optional<bool> has_line;
  // The outline and fill the series says it has of its own.
  std::optional<core::ChartShapeProperties> shape_properties;
  std::optional<core::Marker> marker;
  std::optional<core::DataLabels> labels;
  std::vector<double> cached_values;
  // The values that showed an error, by point.
  std::vector<std::pair<std::uint32_t, CellError>> cached_errors;
  std::vector<std::optional<std::string>> cached_categories;
  std::vector<double> cached_category_numbers;
};

struct PendingGroup {
  std::uint16_t order = 0;
  std::uint16_t axis_group = 0;
  GroupKind kind = GroupKind::None;
  bool varied = false;
  ChartBarRecord bar;
  ChartStackRecord stack;
  ChartPieRecord pie;
  ChartScatterRecord scatter;
  bool fill_surface = true;
  std::optional<Chart3dRecord> view;
  bool drop_lines = false, high_low_lines = false, series_lines = false;
  std::size_t drop_bars = 0;
  std::optional<std::uint16_t> drop_bar_gap;
  // The labels every series of the group shows, unless it says otherwise.
  std::optional<core::DataLabels> labels;
};

struct PendingAxis {
  bool present = false;
  core::Axis axis;
};

// The axes of one axis group (primary or secondary), by kind: category,
// value, series.
struct AxisGroup {
  std::array<PendingAxis, 3> axes;
};

struct PendingText {
  std::optional<std::string> literal;
  std::optional<std::string> formula;
  std::optional<ChartObjectLinkRecord> link;
};

std::optional<core::MarkerSymbol> marker_symbol(std::uint16_t code) {
  using M = core::MarkerSymbol;
  switch (code) {
    case 0: return M::None;
    case 1: return M::Square;
    case 2: return M::Diamond;
    case 3: return M::Triangle;
    case 4: return M::X;
    case 5: return M::Star;
    case 6: return M::Dot;
    case 7: return M::Dash;
    case 8: return M::Circle;
    case 9: return M::Plus;
    default: return std::nullopt;
  }
}

std::optional<core::TickMark> tick_mark(std::uint8_t code) {
  using T = core::TickMark;
  switch (code) {
    case 0: return T::None;
    case 1: return T::Inside;
    case 2: return T::Outside;
    case 3: return T::Cross;
    default: return std::nullopt;
  }
}

std::optional<core::TickLabelPosition> tick_labels(std::uint8_t code) {
  using L = core::TickLabelPosition;
  switch (code) {
    case 0: return L::None;
    case 1: return L::Low;
    case 2: return L::High;
    case 3: return L::NextTo;
    default: return std::nullopt;
  }
}

core::LegendPosition legend_position(const ChartLegendRecord& l) {
  using P = core::LegendPosition;
  switch (l.dock) {
    case 0: return P::Bottom;
    case 1: return P::TopRight;
    case 2: return P::Top;
    case 4: return P::Left;
    case 7: {
      // A legend placed by hand: the side its centre is nearest to.
      const std::int64_t cx = std::int64_t{l.x} + l.width / 2, cy = std::int64_t{l.y} + l.height / 2;
      const std::int64_t left = cx, right = 4000 - cx, top = cy, bottom = 4000 - cy;
      const std::int64_t nearest = std::min({left, right, top, bottom});
      if (nearest == right) return P::Right;
      if (nearest == bottom) return P::Bottom;
      if (nearest == top) return P::Top;
      return P::Left;
    }
    default: return P::Right;
  }
}

// The labels an ATTACHEDLABEL record shows; none when it shows nothing.
std::optional<core::DataLabels> labels_of(ByteView body) {
  const auto l = read_chart_attached_label(body);
  if (!l || !l->any()) return std::nullopt;
  core::DataLabels labels;
  labels.show_value = l->value;
  labels.show_percent = l->percent;
  labels.show_category_name = l->category;
  labels.show_series_name = l->series_name;
  labels.show_bubble_size = l->bubble_size;
  return labels;
}

}  // namespace

struct ChartSubstreamReader::State {
  const formula::FormulaRenderContext& render;
  UnreadKinds& unread;

  std::vector<std::uint16_t> blocks;  // the record that opened each BEGIN block
  std::size_t skipped = 0;            // BEGIN blocks past the depth bound
  std::uint16_t last = 0;             // the last record other than BEGIN and END

  std::vector<PendingSeries> series;
  std::optional<std::size_t> current_series;
  std::optional<ChartAiRecord> last_ai;  // of the current series
  std::optional<ChartDataFormatRecord> data_format;
  std::vector<PendingGroup> groups;
  std::optional<std::size_t> current_group;
  std::array<AxisGroup, 2> axis_groups;
  bool secondary_used = false;
  std::uint16_t axis_group = 0;
  std::optional<std::size_t> current_axis;
  std::optional<std::uint16_t> axis_line;  // the AXISLINE whose LINEFORMAT comes next
  std::optional<PendingText> text;
  std::optional<std::string> title, title_cache;
  std::optional<core::Legend> legend;
  std::optional<ChartShtPropsRecord> sheet_props;
  std::optional<std::uint16_t> cache_index;  // SIINDEX: 1 values, 2 categories, 3 bubble sizes
  std::size_t cached = 0;
  // Gaps the cache may still open beyond the few always allowed.
  std::size_t gap_budget = 0;

  State(const formula::FormulaRenderContext& r, UnreadKinds& u) : render(r), unread(u) {}

  bool inside(std::uint16_t type) const { return std::find(blocks.begin(), blocks.end(), type) != blocks.end(); }
  std::uint16_t top() const { return blocks.empty() ? 0 : blocks.back(); }
  PendingSeries* series_now() { return current_series ? &series[*current_series] : nullptr; }
  PendingGroup* group_now() { return current_group && top() == kRecordChartFormat ? &groups[*current_group] : nullptr; }
  PendingAxis* axis_now() {
    return current_axis && top() == kRecordAxis ? &axis_groups[axis_group].axes[*current_axis] : nullptr;
  }

  // A reference's text; none for a formula that names an error or cannot
  // be read (LibreOffice stores a literal name it cannot link as #N/A).
  std::optional<std::string> reference_text(ByteView tokens) const {
    if (tokens.empty()) return std::nullopt;
    std::string text = biff8_formula_to_text(tokens, {}, render);
    if (text.empty() || text.front() == '#') return std::nullopt;
    return text;
  }

  void record(std::uint16_t type, ByteView body);
  void close(std::uint16_t owner);
  void series_record(std::uint16_t type, ByteView body);
  void group_record(std::uint16_t type, ByteView body);
  void axis_record(std::uint16_t type, ByteView body);
  void cache_record(std::uint16_t type, ByteView body);
  void finish_text();
  core::Chart finish();

  // The axes the chart groups make: every axis of each axis group once, and
  // the first axis of each kind.
  struct BuiltAxes {
    std::vector<core::ChartAxis> axes;
    std::array<bool, 2> added{false, false};
    std::optional<core::Axis> first_cat, first_val, first_ser;
  };
  // Trendlines and error bars moved onto their parent series; the series a
  // chart draws.
  std::vector<PendingSeries*> plotted_series();
  core::ChartTypeGroup type_group(const PendingGroup& g, const std::vector<PendingSeries*>& members,
                                  const std::optional<std::string>& shared_categories);
  void group_axes(const PendingGroup& g, core::ChartTypeGroup& out, BuiltAxes& built);
  core::Chart chart_of(std::vector<core::ChartTypeGroup> built, BuiltAxes axes);
};

void ChartSubstreamReader::State::record(std::uint16_t type, ByteView body) {
  gap_budget += (body.size() + 4) / 4;
  if (type == kRecordBegin) {
    if (skipped > 0 || blocks.size() >= kMaxDepth) {
      ++skipped;
    } else {
      blocks.push_back(last);
    }
    return;
  }
  if (type == kRecordEnd) {
    if (skipped > 0) {
      --skipped;
    } else if (!blocks.empty()) {
      const std::uint16_t owner = blocks.back();
      blocks.pop_back();
      close(owner);
    }
    return;
  }
  if (skipped > 0) return;
  last = type;
  switch (type) {
    case kRecordSeries:
      current_series.reset();
      if (!inside(kRecordSeries) && !inside(kRecordAxisParent) && series.size() < kMaxSeries) {
        series.emplace_back();
        current_series = series.size() - 1;
        last_ai.reset();
      }
      return;
    case kRecordText:
      text.emplace();
      return;
    case kRecordObjectLink:
      if (text && top() == kRecordText) text->link = read_chart_object_link(body);
      return;
    case kRecordBrai:
    case kRecordSeriesText:
      if (text && top() == kRecordText) {
        if (type == kRecordSeriesText) {
          text->literal = read_chart_series_text(body);
        } else if (auto ai = read_chart_ai(body); ai && ai->ref_type == 2) {
          text->formula = reference_text(ai->formula);
        }
        return;
      }
      series_record(type, body);
      return;
    case kRecordAxisParent:
      if (auto iax = read_chart_u16(body)) {
        axis_group = *iax == 1 ? 1 : 0;
        if (axis_group == 1) secondary_used = true;
      }
      current_axis.reset();
      return;
    case kRecordAxis:
      current_axis.reset();
      if (!inside(kRecordAxisParent)) return;
      if (auto kind = read_chart_u16(body); kind && *kind <= 2) {
        current_axis = *kind;
        PendingAxis& a = axis_groups[axis_group].axes[*kind];
        a = PendingAxis{};
        a.present = true;
      }
      return;
    case kRecordChartFormat:
      current_group.reset();
      if (!inside(kRecordAxisParent) || groups.size() >= kMaxGroups) return;
      if (auto f = read_chart_format(body)) {
        PendingGroup g;
        g.order = f->order;
        g.axis_group = axis_group;
        g.varied = f->varied;
        groups.push_back(g);
        current_group = groups.size() - 1;
      }
      return;
    case kRecordLegend:
      if (!legend) {
        if (auto l = read_chart_legend(body)) {
          core::Legend out;
          out.position = legend_position(*l);
          legend = out;
        }
      }
      return;
    case kRecordShtProps:
      sheet_props = read_chart_sht_props(body);
      return;
    case kRecordSiIndex:
      cache_index = read_chart_u16(body);
      return;
    case kRecordNumber:
    case kRecordLabel:
    case kRecordBoolErr:
      cache_record(type, body);
      return;
    default:
      break;
  }
  if (inside(kRecordSeries)) {
    series_record(type, body);
  } else if (type == kRecordAttachedLabel && top() == kRecordDataFormat && current_group) {
    // The formats a chart group gives all its series: their labels.
    if (auto labels = labels_of(body)) groups[*current_group].labels = std::move(labels);
  } else if (top() == kRecordChartFormat) {
    group_record(type, body);
  } else if (top() == kRecordAxis) {
    axis_record(type, body);
  }
}

void ChartSubstreamReader::State::series_record(std::uint16_t type, ByteView body) {
  PendingSeries* s = series_now();
  if (s == nullptr || !inside(kRecordSeries)) return;
  switch (type) {
    case kRecordBrai: {
      last_ai = read_chart_ai(body);
      if (!last_ai || top() != kRecordSeries) return;
      const ChartAiRecord& ai = *last_ai;
      if (ai.id == 0) {
        if (ai.ref_type == 2) {
          s->name = reference_text(ai.formula);
          s->name_is_reference = s->name.has_value();
        }
      } else if (ai.id == 1) {
        s->values_type = ai.ref_type;
        if (ai.ref_type == 2) s->values_ref = reference_text(ai.formula);
      } else if (ai.id == 2) {
        s->categories_type = ai.ref_type;
        if (ai.ref_type == 2) s->categories_ref = reference_text(ai.formula);
      } else if (ai.id == 3 && ai.ref_type == 2 && !ai.formula.empty()) {
        unread.note(UnreadKinds::kChartBubbleSizes, "bubble sizes of chart series are not read");
      }
      return;
    }
    case kRecordSeriesText:
      if (!last_ai || last_ai->id != 0 || top() != kRecordSeries) return;
      if (auto t = read_chart_series_text(body)) {
        if (s->name_is_reference) {
          s->name_cache = std::move(*t);
        } else if (last_ai->ref_type == 1) {
          s->name = std::move(*t);
        }
      }
      return;
    case kRecordSerToCrt:
      if (auto g = read_chart_u16(body)) s->group = *g;
      return;
    case kRecordSerParent:
      s->auxiliary = true;
      s->parent = read_chart_u16(body);
      return;
    case kRecordSerAuxTrend:
      s->trend = read_chart_trend(body);
      return;
    case kRecordSerAuxErrBar:
      if (auto e = read_chart_error_bar(body)) s->error_bars.push_back(*e);
      return;
    case kRecordDataFormat:
      data_format = read_chart_data_format(body);
      return;
    default:
      break;
  }
  // The formats of the series (point 0xFFFF) or of one of its points.
  if (top() != kRecordDataFormat || !data_format) return;
  const bool whole = data_format->point == 0xFFFF;
  // The point the formats are of, made when one of them says something.
  const auto point = [&]() -> core::DataPoint* {
    if (whole || data_format->point >= kMaxPoints) return nullptr;
    if (!s->points.empty() && s->points.back().index == data_format->point) return &s->points.back();
    if (s->points.size() >= kMaxPoints) return nullptr;
    core::DataPoint& p = s->points.emplace_back();
    p.index = data_format->point;
    return &p;
  };
  // The outline and fill of the series or of the point.
  const auto look = [&]() -> std::optional<core::ChartShapeProperties>* {
    if (whole) return &s->shape_properties;
    core::DataPoint* p = point();
    return p ? &p->shape_properties : nullptr;
  };
  switch (type) {
    case kRecordPieFormat:
      if (auto v = read_chart_u16(body); v && *v > 0) {
        if (whole) {
          s->explosion = *v;
        } else if (core::DataPoint* p = point()) {
          p->explosion = *v;
        }
      }
      return;
    case kRecordLineFormat:
      if (auto l = read_chart_line_format(body)) {
        if (whole) s->has_line = l->pattern != 5;
        if (l->automatic) return;
        std::optional<core::ChartShapeProperties>* sp = look();
        if (!sp) return;
        core::ChartLineProperties line;
        if (l->pattern == 5) {
          line.no_fill = true;
        } else {
          line.color_hex = rgb_hex(l->rgb);
          // Hairline, narrow, medium and wide.
          line.width = l->weight < 0 ? 3175 : l->weight == 0 ? 12700 : l->weight == 1 ? 25400 : 38100;
        }
        if (!*sp) sp->emplace();
        (*sp)->line = std::move(line);
      }
      return;
    case kRecordAreaFormat:
      if (auto a = read_chart_area_format(body); a && !a->automatic && a->pattern <= 1) {
        std::optional<core::ChartShapeProperties>* sp = look();
        if (!sp) return;
        if (!*sp) sp->emplace();
        if (a->pattern == 0) (*sp)->no_fill = true;
        else (*sp)->solid_fill_hex = rgb_hex(a->foreground);
      }
      return;
    case kRecordMarkerFormat:
      if (auto m = read_chart_marker_format(body); m && whole && !m->automatic) {
        core::Marker marker;
        marker.symbol = marker_symbol(m->symbol);
        if (m->symbol != 0) {
          marker.size = static_cast<std::uint8_t>(std::clamp<std::uint32_t>(m->size_twips / 20, 2, 72));
        }
        s->marker = marker;
      }
      return;
    case kRecordSerFmt:
      if (auto f = read_chart_u16(body); f && whole) s->smooth = (*f & 1) != 0;
      return;
    case kRecordAttachedLabel:
      if (auto labels = labels_of(body); labels && whole) s->labels = std::move(labels);
      return;
    default:
      return;
  }
}

void ChartSubstreamReader::State::group_record(std::uint16_t type, ByteView body) {
  PendingGroup* g = group_now();
  if (g == nullptr) return;
  switch (type) {
    case kRecordBar:
      if (auto r = read_chart_bar(body)) {
        g->kind = GroupKind::Bar;
        g->bar = *r;
      }
      return;
    case kRecordLine:
    case kRecordArea:
      if (auto r = read_chart_stacking(body)) {
        g->kind = type == kRecordLine ? GroupKind::Line : GroupKind::Area;
        g->stack = *r;
      }
      return;
    case kRecordPie:
      if (auto r = read_chart_pie(body)) {
        g->kind = GroupKind::Pie;
        g->pie = *r;
      }
      return;
    case kRecordScatter:
      if (auto r = read_chart_scatter(body)) {
        g->kind = GroupKind::Scatter;
        g->scatter = *r;
      }
      return;
    case kRecordRadar: g->kind = GroupKind::Radar; return;
    case kRecordRadarArea: g->kind = GroupKind::RadarArea; return;
    case kRecordSurf:
      g->kind = GroupKind::Surface;
      if (auto f = read_chart_u16(body)) g->fill_surface = (*f & 1) != 0;
      return;
    case kRecordBopPop: g->kind = GroupKind::OfPie; return;
    case kRecordChart3d: g->view = read_chart_3d(body); return;
    case kRecordCrtLine:
      if (auto id = read_chart_u16(body)) {
        if (*id == 0) g->drop_lines = true;
        if (*id == 1) g->high_low_lines = true;
        if (*id == 2) g->series_lines = true;
      }
      return;
    case kRecordDropBar:
      ++g->drop_bars;
      if (!g->drop_bar_gap) g->drop_bar_gap = read_chart_u16(body);
      return;
    default: return;
  }
}

void ChartSubstreamReader::State::axis_record(std::uint16_t type, ByteView body) {
  PendingAxis* a = axis_now();
  if (a == nullptr) return;
  core::Axis& axis = a->axis;
  switch (type) {
    case kRecordValueRange:
      if (auto v = read_chart_value_range(body)) {
        if (!v->auto_min) axis.minimum = v->min;
        if (!v->auto_max) axis.maximum = v->max;
        if (!v->auto_major) axis.major_unit = v->major;
        if (!v->auto_minor) axis.minor_unit = v->minor;
        if (v->max_cross) axis.crosses = core::AxisCrosses::Max;
        if (v->log_scale || v->reversed) {
          unread.note(UnreadKinds::kChartAxisScaling, "reversed and logarithmic chart axes are read as plain axes");
        }
      }
      return;
    case kRecordCatSerRange:
      if (auto c = read_chart_cat_ser_range(body)) {
        if (c->max_cross) axis.crosses = core::AxisCrosses::Max;
        // Whether the value axis crosses between categories is the value
        // axis's setting in the model.
        axis.cross_between = c->between ? core::CrossBetween::Between : core::CrossBetween::MidCat;
        if (c->reversed) {
          unread.note(UnreadKinds::kChartAxisScaling, "reversed and logarithmic chart axes are read as plain axes");
        }
      }
      return;
    case kRecordTick:
      if (auto t = read_chart_tick(body)) {
        axis.major_tick_mark = tick_mark(t->major);
        axis.minor_tick_mark = tick_mark(t->minor);
        axis.label_position = tick_labels(t->labels);
      }
      return;
    case kRecordAxisLine:
      axis_line = read_chart_u16(body);
      return;
    case kRecordLineFormat: {
      const auto line = read_chart_line_format(body);
      const auto which = std::exchange(axis_line, std::nullopt);
      if (!line || !which) return;
      if (*which == 0) axis.delete_ = !line->axis_on;
      if (*which == 1) axis.major_gridlines = true;
      if (*which == 2) axis.minor_gridlines = true;
      return;
    }
    default: return;
  }
}

void ChartSubstreamReader::State::cache_record(std::uint16_t type, ByteView body) {
  if (!cache_index || (*cache_index != 1 && *cache_index != 2) || body.size() < 6) return;
  const std::size_t point = le16(body.data());
  const std::size_t col = le16(body.data() + 2);
  if (col >= series.size() || point >= kMaxPoints || cached >= kMaxCachedValues) return;
  PendingSeries& s = series[col];
  // Values are numbers; categories numbers or texts. A point the cache
  // leaves out is a blank cell: a gap, not a zero.
  auto fits = [&](std::size_t size) {
    if (point <= size + kMaxCacheGap) return true;
    if (point - size > gap_budget) return false;
    gap_budget -= point - size;
    return true;
  };
  auto place = [&](auto& list) -> auto& {
    if (list.size() <= point) {
      cached += point + 1 - list.size();
      using Value = typename std::remove_reference_t<decltype(list)>::value_type;
      if constexpr (std::is_same_v<Value, double>) {
        list.resize(point + 1, std::numeric_limits<double>::quiet_NaN());
      } else {
        list.resize(point + 1);
      }
    }
    return list[point];
  };
  if (type == kRecordNumber) {
    if (body.size() < 14) return;
    auto& list = *cache_index == 1 ? s.cached_values : s.cached_category_numbers;
    if (!fits(list.size())) return;
    place(list) = le_f64(body.data() + 6);
    return;
  }
  if (type == kRecordBoolErr) {
    // A value that showed an error (a cell of #N/A, say) is a gap that
    // keeps its error.
    if (*cache_index != 1 || body.size() < 8 || body[7] == 0 || !fits(s.cached_values.size())) return;
    place(s.cached_values);
    const auto index = static_cast<std::uint32_t>(point);
    if (s.cached_errors.empty() || s.cached_errors.back().first < index) {
      s.cached_errors.emplace_back(index, formula::cell_error_from_token_code(body[6]));
    }
    return;
  }
  if (*cache_index != 2 || body.size() < 9 || !fits(s.cached_categories.size())) return;
  ByteCursor c(body, 9);
  auto text = read_xl_string_chars(c, le16(body.data() + 6), body[8]);
  if (!text) return;
  place(s.cached_categories) = std::move(*text);
}

void ChartSubstreamReader::State::close(std::uint16_t owner) {
  switch (owner) {
    case kRecordSeries:
      if (!inside(kRecordSeries)) current_series.reset();
      data_format.reset();
      return;
    case kRecordDataFormat: data_format.reset(); return;
    case kRecordText: finish_text(); return;
    case kRecordAxis:
      current_axis.reset();
      axis_line.reset();
      return;
    case kRecordChartFormat: current_group.reset(); return;
    case kRecordAxisParent:
      axis_group = 0;
      current_axis.reset();
      return;
    default: return;
  }
}

void ChartSubstreamReader::State::finish_text() {
  std::optional<PendingText> t = std::exchange(text, std::nullopt);
  if (!t || !t->link) return;
  std::optional<std::string> shown = t->formula ? t->formula : t->literal;
  if (!shown) return;
  switch (t->link->target) {
    case 1:
      title = std::move(shown);
      if (t->formula && t->literal) title_cache = std::move(t->literal);
      return;
    case 2:
    case 3:
    case 7: {
      const std::size_t kind = t->link->target == 2 ? 1 : t->link->target == 3 ? 0 : 2;
      // A title outside an axis group names the primary group's axis.
      const std::uint16_t group = inside(kRecordAxisParent) ? axis_group : 0;
      axis_groups[group].axes[kind].axis.title = std::move(shown);
      return;
    }
    default: return;
  }
}

namespace {

ChartType chart_type_of(const PendingGroup& g, std::size_t series, bool exploded, bool any_line, bool smooth) {
  switch (g.kind) {
    case GroupKind::Bar: {
      const bool bar = g.bar.horizontal;
      if (g.bar.stacked && g.bar.percent) return ChartType::of(bar ? K::BarPercentStacked : K::ColumnPercentStacked);
      if (g.bar.stacked) return ChartType::of(bar ? K::BarStacked : K::ColumnStacked);
      return ChartType::of(bar ? K::BarClustered : K::ColumnClustered);
    }
    case GroupKind::Line:
      // A line chart with high-low lines or up-down bars is a stock chart,
      // which plots at least high, low and close: with fewer series the
      // lines are drawn on a line chart.
      if ((g.high_low_lines || g.drop_bars > 0) && series >= 3) return ChartType::of(K::Stock);
      return ChartType::of(g.stack.stacked ? K::LineStacked : K::Line);
    case GroupKind::Area:
      if (g.stack.stacked && g.stack.percent) return ChartType::of(K::AreaPercentStacked);
      return ChartType::of(g.stack.stacked ? K::AreaStacked : K::Area);
    case GroupKind::Pie:
      if (g.pie.donut > 0) return ChartType::of(K::Doughnut);
      return ChartType::of(exploded ? K::PieExploded : K::Pie);
    case GroupKind::Scatter:
      if (g.scatter.bubbles) return ChartType::of(K::Bubble);
      if (smooth) return ChartType::of(K::ScatterSmooth);
      return ChartType::of(any_line ? K::ScatterLines : K::ScatterMarkers);
    case GroupKind::Radar:
    case GroupKind::RadarArea: return ChartType::of(K::Radar);
    case GroupKind::Surface: return ChartType::of(K::Surface);
    // The second pie (or bar) is a way of drawing the same slices.
    case GroupKind::OfPie: return ChartType::of(exploded ? K::PieExploded : K::Pie);
    case GroupKind::None: break;
  }
  return ChartType::unsupported_kind("no chart group");
}

std::optional<core::Trendline> trendline_of(const PendingSeries& aux) {
  const ChartTrendRecord& t = *aux.trend;
  core::Trendline out;
  using T = core::TrendlineType;
  switch (t.kind) {
    case 0:
      if (t.order <= 1) {
        out.trendline_type = T::Linear;
      } else {
        out.trendline_type = T::Polynomial;
        out.order = t.order;
      }
      break;
    case 1: out.trendline_type = T::Exponential; break;
    case 2: out.trendline_type = T::Logarithmic; break;
    case 3: out.trendline_type = T::Power; break;
    case 4:
      out.trendline_type = T::MovingAverage;
      out.period = t.order;
      break;
    default: return std::nullopt;
  }
  // A name given in the file; an automatic one is made from the type.
  if (aux.name && !aux.name_is_reference) out.name = aux.name;
  out.intercept = t.intercept;
  out.display_equation = t.equation;
  out.display_r_squared = t.r_squared;
  out.forward = t.forward;
  out.backward = t.backward;
  return out;
}

// Error bars are stored one side per series: a plus and a minus side of
// one direction make bars on both sides.
std::optional<core::ErrorBars> error_bars_of(const std::vector<ChartErrorBarRecord>& sides, UnreadKinds& unread) {
  if (sides.empty()) return std::nullopt;
  const auto is_y = [](const ChartErrorBarRecord& e) { return e.side == 3 || e.side == 4; };
  // The model holds one direction: the vertical bars when there are both.
  const bool y = std::any_of(sides.begin(), sides.end(), is_y);
  bool plus = false, minus = false;
  const ChartErrorBarRecord* first = nullptr;
  for (const ChartErrorBarRecord& e : sides) {
    if (is_y(e) != y) {
      unread.note(UnreadKinds::kChartErrorBarDirections,
                  "series with error bars in both directions keep their vertical ones only");
      continue;
    }
    if (!first) first = &e;
    (e.side == 1 || e.side == 3 ? plus : minus) = true;
  }
  if (!first) return std::nullopt;
  core::ErrorBars out;
  out.direction = y ? core::ErrorDirection::Y : core::ErrorDirection::X;
  out.bar_type = plus && minus ? core::ErrorBarType::Both : plus ? core::ErrorBarType::Plus : core::ErrorBarType::Minus;
  using V = core::ErrorValueType;
  switch (first->source) {
    case 1: out.value_type = V::Percentage; break;
    case 3: out.value_type = V::StandardDeviation; break;
    case 4: out.value_type = V::Custom; break;
    case 5: out.value_type = V::StandardError; break;
    default: out.value_type = V::FixedValue; break;
  }
  if (out.value_type != V::Custom && out.value_type != V::StandardError) out.value = first->value;
  if (out.value_type == V::Custom) {
    unread.note(UnreadKinds::kChartCustomErrorBars, "the values of custom error bars are not read");
  }
  out.no_end_cap = !first->end_cap;
  return out;
}

core::DataSeries series_of(PendingSeries& s, bool xy) {
  core::DataSeries out;
  out.name = std::move(s.name);
  if (out.name && s.name_is_reference) out.name_cache = std::move(s.name_cache);
  // A reference keeps beside it the data the chart showed when the file
  // was saved.
  if (s.values_ref) {
    out.values = core::DataReference::of_formula(std::move(*s.values_ref));
    out.values.numbers = std::move(s.cached_values);
  } else {
    out.values = core::DataReference::of_numbers(std::move(s.cached_values));
  }
  out.values.errors = std::move(s.cached_errors);
  auto category_texts = [&] {
    std::vector<std::string> texts;
    texts.reserve(s.cached_categories.size());
    for (auto& t : s.cached_categories) texts.push_back(t ? std::move(*t) : std::string());
    return texts;
  };
  if (s.categories_ref) {
    out.categories = core::DataReference::of_formula(std::move(*s.categories_ref));
    if (!s.cached_categories.empty()) {
      out.categories->strings = category_texts();
    } else {
      out.categories->numbers = std::move(s.cached_category_numbers);
    }
  } else if (s.categories_type == 1 && !s.cached_categories.empty() && !xy) {
    out.categories = core::DataReference::of_strings(category_texts());
  } else if (s.categories_type == 1 && !s.cached_category_numbers.empty() && !xy) {
    // Categories given as numbers rather than texts.
    out.categories = core::DataReference::of_numbers(std::move(s.cached_category_numbers));
  }
  out.data_labels = std::move(s.labels);
  out.marker = s.marker;
  out.shape_properties = std::move(s.shape_properties);
  out.data_points = std::move(s.points);
  out.explosion = s.explosion;
  if (s.smooth) out.smooth = true;
  out.trendline = std::move(s.trendline);
  out.error_bars = std::move(s.error_bars_built);
  return out;
}

}  // namespace

std::vector<PendingSeries*> ChartSubstreamReader::State::plotted_series() {
  // Series of trendlines and error bars hang off their parent series.
  std::vector<PendingSeries*> plotted;
  std::vector<std::vector<ChartErrorBarRecord>> error_sides(series.size());
  for (PendingSeries& s : series) {
    if (!s.auxiliary) {
      plotted.push_back(&s);
      continue;
    }
    if (!s.parent || *s.parent == 0 || *s.parent > series.size() || series[*s.parent - 1].auxiliary) continue;
    PendingSeries& parent = series[*s.parent - 1];
    if (s.trend) {
      if (parent.trendline) {
        unread.note(UnreadKinds::kChartExtraTrendlines, "series with more than one trendline keep their first");
      } else {
        parent.trendline = trendline_of(s);
      }
    }
    for (const ChartErrorBarRecord& e : s.error_bars) error_sides[*s.parent - 1].push_back(e);
  }
  for (std::size_t i = 0; i < series.size(); ++i) {
    series[i].error_bars_built = error_bars_of(error_sides[i], unread);
  }
  return plotted;
}

core::ChartTypeGroup ChartSubstreamReader::State::type_group(const PendingGroup& g,
                                                             const std::vector<PendingSeries*>& members,
                                                             const std::optional<std::string>& shared_categories) {
  bool exploded = false, any_line = false, smooth = false;
  for (PendingSeries* s : members) {
    exploded = exploded || (s->explosion && *s->explosion > 0);
    any_line = any_line || s->has_line.value_or(true);
    smooth = smooth || s->smooth;
  }
  core::ChartTypeGroup out;
  out.chart_type = chart_type_of(g, members.size(), exploded, any_line, smooth);
  if (g.kind == GroupKind::OfPie) {
    unread.note(UnreadKinds::kChartTypes, "pie-of-pie and bar-of-pie charts are read as pie charts");
  }
  const bool xy = core::is_xy_chart(out.chart_type.kind);
  out.is_3d = g.view.has_value() && g.kind != GroupKind::Scatter && g.kind != GroupKind::Radar &&
              g.kind != GroupKind::RadarArea;
  for (PendingSeries* s : members) {
    if (!xy && s->categories_type == 0 && !s->categories_ref && shared_categories) {
      s->categories_ref = shared_categories;
    }
  }
  for (PendingSeries* s : members) out.series.push_back(series_of(*s, xy));
  // Flat areas and filled radars are stored last series first, so that
  // the first one is drawn in front.
  if ((g.kind == GroupKind::Area && !g.stack.stacked && !out.is_3d) || g.kind == GroupKind::RadarArea) {
    std::reverse(out.series.begin(), out.series.end());
  }
  out.vary_colors = g.varied;
  out.data_labels = g.labels;
  switch (g.kind) {
    case GroupKind::Bar:
      out.gap_width = g.bar.gap;
      out.overlap = g.bar.overlap;
      break;
    case GroupKind::Pie:
      out.first_slice_angle = g.pie.first_angle;
      if (g.pie.donut > 0) out.hole_size = g.pie.donut;
      break;
    case GroupKind::Scatter:
      if (g.scatter.bubbles) {
        out.bubble_scale = g.scatter.bubble_ratio;
        out.show_negative_bubbles = g.scatter.show_negative_bubbles;
      }
      break;
    case GroupKind::RadarArea: out.radar_style = "filled"; break;
    case GroupKind::Surface: out.wireframe = !g.fill_surface; break;
    default: break;
  }
  if (g.drop_lines) out.drop_lines = core::ChartLines{};
  if (g.high_low_lines) out.high_low_lines = core::ChartLines{};
  if (g.series_lines) out.series_lines = core::ChartLines{};
  if (g.drop_bars >= 2) {
    core::UpDownBars& bars = out.up_down_bars.emplace();
    if (g.drop_bar_gap) bars.gap_width = *g.drop_bar_gap;
    bars.up_bars = core::ChartLines{};
    bars.down_bars = core::ChartLines{};
  }
  return out;
}

namespace {

// Axis ids: three per axis group, each axis crossing the value axis of its
// group and the value axis crossing the category axis.
std::uint32_t axis_id(std::size_t group, std::size_t kind) { return static_cast<std::uint32_t>(100 + group * 10 + kind); }

}  // namespace

void ChartSubstreamReader::State::group_axes(const PendingGroup& g, core::ChartTypeGroup& out, BuiltAxes& built) {
  // The axes of the group's axis group. The file gives no axis its side:
  // a category axis lies along the bottom (the left for horizontal bars),
  // the value axis across it, a secondary group's on the opposite sides.
  const bool pie_like = g.kind == GroupKind::Pie || g.kind == GroupKind::OfPie;
  if (pie_like) return;
  const bool xy = core::is_xy_chart(out.chart_type.kind);
  const std::size_t ag = g.axis_group;
  const bool horizontal = g.kind == GroupKind::Bar && g.bar.horizontal;
  const bool secondary = ag == 1;
  for (std::size_t kind = 0; kind < 3; ++kind) {
    const PendingAxis& pa = axis_groups[ag].axes[kind];
    if (!pa.present) continue;
    core::Axis axis = pa.axis;
    if (!axis.delete_) axis.delete_ = false;
    axis.axis_kind = kind == 1 || (kind == 0 && xy) ? core::AxisKind::Value
                     : kind == 0                    ? core::AxisKind::Category
                                                    : core::AxisKind::Series;
    if (kind == 0) {
      axis.position = horizontal ? (secondary ? core::AxisPosition::Right : core::AxisPosition::Left)
                                 : (secondary ? core::AxisPosition::Top : core::AxisPosition::Bottom);
      // The category range's crossing setting belongs to the value axis.
      axis.cross_between.reset();
    } else if (kind == 1) {
      axis.position = horizontal ? (secondary ? core::AxisPosition::Top : core::AxisPosition::Bottom)
                                 : (secondary ? core::AxisPosition::Right : core::AxisPosition::Left);
      const auto& cat = axis_groups[ag].axes[0];
      if (cat.present && cat.axis.cross_between) axis.cross_between = cat.axis.cross_between;
    } else {
      axis.position = core::AxisPosition::Bottom;
    }
    if (kind == 0 && !built.first_cat) built.first_cat = axis;
    if (kind == 1 && !built.first_val) built.first_val = axis;
    if (kind == 2 && !built.first_ser) built.first_ser = axis;
    out.axis_ids.push_back(axis_id(ag, kind));
    if (!built.added[ag]) {
      const std::uint32_t cross = kind == 1 ? axis_id(ag, 0) : axis_id(ag, 1);
      built.axes.push_back(core::ChartAxis{axis_id(ag, kind), cross, std::move(axis)});
    }
  }
  built.added[ag] = true;
}

core::Chart ChartSubstreamReader::State::finish() {
  if (text) finish_text();
  const std::vector<PendingSeries*> plotted = plotted_series();
  if (groups.empty()) {
    core::Chart chart = core::new_chart(ChartType::unsupported_kind("no chart group"));
    chart.title = std::move(title);
    return chart;
  }
  // Each series is drawn by the group its SERTOCRT names (the first group
  // when none of them has that number).
  std::vector<std::vector<PendingSeries*>> members(groups.size());
  for (PendingSeries* s : plotted) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < groups.size(); ++i) {
      if (groups[i].order == s->group) {
        at = i;
        break;
      }
    }
    members[at].push_back(s);
  }
  // A series whose categories are automatic shows those of the chart's
  // first series that names its own.
  std::optional<std::string> shared_categories;
  for (PendingSeries* s : plotted) {
    if (s->categories_ref) {
      shared_categories = s->categories_ref;
      break;
    }
  }
  std::vector<core::ChartTypeGroup> built;
  BuiltAxes axes;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    core::ChartTypeGroup out = type_group(groups[i], members[i], shared_categories);
    group_axes(groups[i], out, axes);
    built.push_back(std::move(out));
  }
  return chart_of(std::move(built), std::move(axes));
}

core::Chart ChartSubstreamReader::State::chart_of(std::vector<core::ChartTypeGroup> built, BuiltAxes axes) {
  core::Chart chart = core::new_chart(built.front().chart_type);
  static_cast<core::ChartTypeSettings&>(chart) = static_cast<const core::ChartTypeSettings&>(built.front());
  if (built.size() >= 2) {
    // The first group's axes stand as the chart's own axes too.
    std::optional<core::Axis> cat, val, ser;
    for (const core::ChartAxis& a : axes.axes) {
      const auto& ids = built.front().axis_ids;
      if (std::find(ids.begin(), ids.end(), a.id) == ids.end()) continue;
      auto& slot = a.id % 10 == 0 ? cat : a.id % 10 == 1 ? val : ser;
      if (!slot) slot = a.axis;
    }
    chart.category_axis = std::move(cat);
    chart.value_axis = std::move(val);
    chart.series_axis = std::move(ser);
    chart.type_groups = std::move(built);
    chart.axes = std::move(axes.axes);
  } else {
    chart.category_axis = std::move(axes.first_cat);
    chart.value_axis = std::move(axes.first_val);
    chart.series_axis = std::move(axes.first_ser);
  }
  chart.title = std::move(title);
  if (chart.title) chart.title_cache = std::move(title_cache);
  chart.legend = std::move(legend);
  if (const PendingGroup& g = groups.front(); g.view) {
    core::View3D view;
    view.rotate_x = g.view->elevation;
    view.rotate_y = g.view->rotation;
    view.depth_percent = g.view->depth;
    // The field of view and the height, which a save writes back from the
    // view.
    view.perspective = g.view->distance;
    view.height_percent = g.view->height;
    view.right_angle_axes = !g.view->perspective;
    chart.view_3d = view;
  }
  if (sheet_props) {
    chart.plot_visible_only = sheet_props->plot_visible_only;
    chart.display_blanks_as = sheet_props->blanks == 1   ? core::DisplayBlanksAs::Zero
                              : sheet_props->blanks == 2 ? core::DisplayBlanksAs::Span
                                                         : core::DisplayBlanksAs::Gap;
  }
  return chart;
}

ChartSubstreamReader::ChartSubstreamReader(const formula::FormulaRenderContext& render, UnreadKinds& unread)
    : state_(std::make_unique<State>(render, unread)) {}
ChartSubstreamReader::~ChartSubstreamReader() = default;
ChartSubstreamReader::ChartSubstreamReader(ChartSubstreamReader&&) noexcept = default;
ChartSubstreamReader& ChartSubstreamReader::operator=(ChartSubstreamReader&&) noexcept = default;

void ChartSubstreamReader::record(std::uint16_t type, ByteView body) { state_->record(type, body); }
core::Chart ChartSubstreamReader::finish() { return state_->finish(); }

namespace {

// What the records a chart sheet without a set-up of its own is saved with
// read as: such a sheet reads back without one.
const core::PageSetup& unset_chart_sheet_page() {
  static const core::PageSetup unset = [] {
    Bytes records;
    write_chart_sheet_unset_page(records);
    core::PageSetup setup;
    set_xls_default_margins(setup);
    Biff8RecordReader reader(records);
    while (auto r = reader.next()) read_page_setup_record(r->type, r->body, setup);
    return setup;
  }();
  return unset;
}

}  // namespace

std::optional<core::Chart> read_chart_sheet_substream(ByteView stream, std::size_t offset,
                                                      const formula::FormulaRenderContext& render,
                                                      UnreadKinds& unread, core::ChartSheet& sheet) {
  Biff8RecordReader reader(stream, offset);
  auto bof = reader.next();
  if (!bof || bof->type != kRecordBof || bof->body.size() < 4 || le16(bof->body.data() + 2) != kSubstreamChart) {
    return std::nullopt;
  }
  ChartSubstreamReader chart(render, unread);
  core::PageSetup setup;
  set_xls_default_margins(setup);
  bool set_up = false, windowed = false;
  std::size_t depth = 1;
  // Objects drawn over the chart of a chart sheet (text boxes, pictures,
  // charts of their own) are not read; the sheet's warning names them. The
  // OBJ of the sheet's own chart (a chart object, type 5, with no substream
  // of its own) is not among them.
  std::map<std::string, std::size_t> left_out;
  while (auto r = reader.next()) {
    if (r->type == kRecordBof) {
      // Only charts nest; any other BOF starts the next substream, whose
      // sheet lost its EOF.
      if (r->body.size() >= 4 && le16(r->body.data() + 2) != kSubstreamChart) break;
      if (depth == 1) ++left_out["charts"];
      ++depth;
      continue;
    }
    if (r->type == kRecordEof) {
      if (--depth == 0) break;
      continue;
    }
    if (depth != 1) continue;
    if (r->type == kRecordObj) {
      if (auto obj = parse_obj_record(r->body); obj && obj->object_type != 5) {
        ++left_out[obj_kind_name(obj->object_type)];
      }
      continue;
    }
    // The window's records follow the chart's: its zoom is the sheet's,
    // where the chart's own SCL is the chart's.
    if (r->type == kRecordWindow2) windowed = true;
    if (r->type == kRecordShtProps) {
      if (auto props = read_chart_sht_props(r->body)) sheet.zoom_to_fit = props->fit_to_window;
    }
    if (r->type == kRecordCodeName) {
      sheet.code_name = code_name_of(r->body);
      continue;
    }
    if (windowed && r->type == kRecordScl) {
      if (auto z = read_zoom_record(r->body)) sheet.zoom = *z;
    } else if (read_page_setup_record(r->type, r->body, setup)) {
      set_up = true;
    } else {
      chart.record(r->type, r->body);
    }
  }
  if (set_up && setup != unset_chart_sheet_page()) sheet.page_setup = std::move(setup);
  if (!left_out.empty()) {
    const CountedKinds counted = counted_kinds(left_out);
    log(LogLevel::kWarn, kReaderLogTarget,
        "chart sheet '" + sheet.name + "': " + std::to_string(counted.total) +
            " drawing objects over its chart are not read: " + counted.text);
  }
  return chart.finish();
}

}  // namespace tabvell::xls
