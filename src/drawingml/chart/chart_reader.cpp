#include "drawingml/chart/chart_reader.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/number_text.h"
#include "base/xml/reader.h"
#include "core/address.h"

namespace tabvell::drawingml {
namespace {

using core::Chart;
using core::ChartLines;
using core::ChartShapeProperties;
using core::ChartType;
using core::ChartTypeKind;

// Where finished shape properties go.
enum class SpOwner : std::uint8_t {
  None,
  DropLines,
  HighLowLines,
  SeriesLines,
  UpBars,
  DownBars,
  LeaderLines,
  DataPoint,
  Series,
  MajorGridlines,
  MinorGridlines,
  Axis,
  Legend,
  ChartSpace,
};

// Where a captured extension list goes.
enum class RawOwner : std::uint8_t { Series, Axis, TypeGroup, PlotArea, Chart, ChartSpace };

bool is_chart_type_element(std::string_view n) {
  static constexpr std::string_view kNames[] = {"barChart",      "bar3DChart",    "lineChart",    "line3DChart",
                                                "pieChart",      "pie3DChart",    "doughnutChart", "ofPieChart",
                                                "areaChart",     "area3DChart",   "scatterChart", "bubbleChart",
                                                "radarChart",    "stockChart",    "surfaceChart", "surface3DChart"};
  for (const std::string_view k : kNames) {
    if (k == n) return true;
  }
  return false;
}

// Picks a value out of a table of XML texts, in model-code order.
template <class E, std::size_t N>
std::optional<E> from_table(std::optional<std::string_view> v, const std::string_view (&texts)[N]) {
  if (!v) return std::nullopt;
  for (std::size_t i = 0; i < N; ++i) {
    if (texts[i] == *v) return static_cast<E>(i);
  }
  return std::nullopt;
}

constexpr std::string_view kLabelPositions[] = {"bestFit", "b", "ctr", "inBase", "inEnd", "l", "outEnd", "r", "t"};
constexpr std::string_view kMarkerSymbols[] = {"circle", "dash", "diamond", "dot",      "none", "picture",
                                               "plus",   "square", "star",  "triangle", "x",    "auto"};
constexpr std::string_view kTrendlineTypes[] = {"linear", "exp", "log", "movingAvg", "poly", "power"};
constexpr std::string_view kErrorDirections[] = {"x", "y"};
constexpr std::string_view kErrorBarTypes[] = {"both", "minus", "plus"};
constexpr std::string_view kErrorValueTypes[] = {"cust", "fixedVal", "percentage", "stdDev", "stdErr"};
constexpr std::string_view kTickMarks[] = {"cross", "in", "none", "out"};
constexpr std::string_view kTickLabelPositions[] = {"high", "low", "nextTo", "none"};
constexpr std::string_view kCrosses[] = {"autoZero", "min", "max"};
constexpr std::string_view kCrossBetween[] = {"between", "midCat"};
constexpr std::string_view kBlanks[] = {"gap", "span", "zero"};
constexpr std::string_view kAxisPositions[] = {"b", "t", "l", "r"};
constexpr std::string_view kLegendPositions[] = {"r", "t", "b", "l", "tr"};

std::optional<bool> to_bool(std::optional<std::string_view> v) {
  if (!v) return std::nullopt;
  return *v == "true" || *v == "1";
}
std::optional<double> to_float(std::optional<std::string_view> v) {
  if (!v) return std::nullopt;
  return parse_double(*v, NumberWords::kAccept);
}
std::optional<std::uint32_t> to_unsigned(std::optional<std::string_view> v) {
  if (!v) return std::nullopt;
  return parse_u32(*v);
}
std::optional<std::int32_t> to_signed(std::optional<std::string_view> v) {
  if (!v) return std::nullopt;
  return parse_i32(*v);
}

// The pending values of one chart-type element.
struct PendingGroup {
  std::string element;
  std::optional<std::string> bar_dir, grouping, scatter_style;
  core::ChartTypeGroup group;
};

struct PendingSeries {
  std::optional<std::string> name;
  std::optional<std::string> name_cache;
  std::optional<std::string> values_formula;
  std::optional<std::string> categories_formula;
  std::vector<double> cached;
  core::DataSeries series;
};

struct PendingAxis {
  core::Axis axis;
  std::optional<std::uint32_t> id, cross_id;
  std::string title;
  bool is_date = false;
};

struct PendingLine {
  std::optional<std::int64_t> width;
  std::optional<std::string> color;
  bool no_fill = false;
  std::optional<std::string> dash;
};

class Parser {
 public:
  explicit Parser(std::string_view input) : input_(input) {}

  void start(const xml::Reader& reader, const xml::Event& event);
  void end(std::string_view local);
  void text(std::string_view raw);
  Chart finish();

  bool capturing() const { return capture_depth_ > 0; }
  // An event inside a captured extension list: returns true when the list
  // has ended.
  void raw_event(const xml::Event& event);
  void end_capture_at(std::size_t end) { finish_capture(end); }

 private:
  // Attribute "val" (or the given one), unescaped; the first one unless
  // `last` asks for the last of that name.
  std::optional<std::string_view> attr(std::string_view name, bool last = false);
  std::optional<std::string_view> val() { return attr("val"); }
  void begin_axis(std::string_view local);
  void finish_axis(core::AxisKind kind);
  void finish_group();
  void finish_series();
  void finish_shape_properties();
  void finish_capture(std::size_t end);
  void append_text(std::optional<std::string>& target, std::string_view text) {
    if (!target) target.emplace();
    target->append(text);
  }

  std::string_view input_;
  const xml::Reader* reader_ = nullptr;
  std::string scratch_;
  std::string value_;

  // Context flags.
  bool chart_space_seen_ = false, in_chart_ = false, in_plot_area_ = false, in_group_ = false;
  bool in_series_ = false, in_name_ = false, in_name_ref_ = false, in_name_f_ = false, in_name_v_ = false;
  bool in_name_cache_v_ = false;
  bool in_values_ = false, in_values_ref_ = false, in_values_f_ = false, in_values_cache_ = false;
  bool in_cache_pt_ = false, in_cache_v_ = false;
  bool in_categories_ = false, in_categories_ref_ = false, in_categories_f_ = false;
  bool in_dlbls_ = false, in_separator_ = false, in_leader_lines_ = false, in_dpt_ = false, in_marker_ = false;
  bool in_trendline_ = false, in_trendline_name_ = false, in_err_bars_ = false;
  bool in_cat_ax_ = false, in_val_ax_ = false, in_ser_ax_ = false;
  bool in_axis_title_ = false, in_axis_title_tx_ = false, in_axis_title_rich_ = false, in_axis_title_p_ = false;
  bool in_axis_title_r_ = false, in_axis_title_t_ = false, in_scaling_ = false;
  bool in_major_grid_ = false, in_minor_grid_ = false;
  bool in_title_ = false, in_title_tx_ = false, in_title_rich_ = false, in_title_p_ = false, in_title_r_ = false;
  bool in_title_t_ = false, in_title_ref_ = false, in_title_f_ = false, in_title_cache_v_ = false;
  bool in_legend_ = false, in_view3d_ = false, in_dtable_ = false, in_layout_ = false, in_manual_ = false;
  bool manual_seen_ = false;
  bool in_drop_ = false, in_hilo_ = false, in_serlines_ = false, in_updown_ = false, in_up_ = false,
       in_down_ = false;
  bool up_seen_ = false, down_seen_ = false;
  bool in_sp_ = false, in_ln_ = false;
  std::uint32_t title_depth_ = 0, sp_depth_ = 0;

  bool in_axis() const { return in_cat_ax_ || in_val_ax_ || in_ser_ax_; }

  // Pending values.
  std::string title_text_;
  std::optional<std::string> title_formula_;
  std::optional<std::string> title_cache_;
  PendingGroup group_;
  PendingSeries series_;
  core::DataPoint point_;
  core::Marker marker_;
  std::optional<core::TrendlineType> trend_type_;
  core::Trendline trend_;
  std::optional<core::ErrorDirection> err_dir_;
  std::optional<core::ErrorBarType> err_type_;
  std::optional<core::ErrorValueType> err_val_type_;
  core::ErrorBars err_;
  core::DataLabels labels_;
  PendingAxis axis_;
  ChartShapeProperties sp_;
  bool sp_set_ = false;
  PendingLine line_;
  SpOwner sp_owner_ = SpOwner::None;
  std::optional<core::LegendPosition> legend_pos_;
  bool legend_overlay_ = false;
  std::optional<ChartShapeProperties> legend_sp_;
  core::View3D view_;
  core::ChartDataTable table_;
  core::ManualLayout manual_;
  std::optional<std::uint32_t> updown_gap_;
  std::optional<ChartShapeProperties> up_sp_, down_sp_;

  // Capture of an extension list.
  std::uint32_t capture_depth_ = 0;
  std::size_t capture_begin_ = 0;
  RawOwner capture_owner_ = RawOwner::ChartSpace;

  // Chart-level results.
  std::optional<std::string> title_;
  std::optional<std::string> chart_title_cache_;
  std::vector<core::ChartTypeGroup> groups_;
  std::vector<core::ChartAxis> axes_;
  std::optional<core::Axis> cat_axis_, val_axis_, ser_axis_;
  // The value axis read before the last one: an xy chart has two.
  std::optional<core::Axis> earlier_val_axis_;
  std::optional<core::Legend> legend_;
  std::optional<core::View3D> view3d_;
  std::optional<core::ChartDataTable> dtable_;
  std::optional<core::Layout> layout_;
  std::optional<ChartShapeProperties> space_sp_;
  std::optional<bool> rounded_, auto_title_deleted_, plot_vis_only_, show_over_max_;
  std::optional<core::DisplayBlanksAs> blanks_;
  std::map<std::string, std::string> raw_;
};

std::optional<std::string_view> Parser::attr(std::string_view name, bool last) {
  std::optional<std::string_view> found;
  for (const xml::Attribute& a : reader_->attributes()) {
    if (a.local_name() != name) continue;
    auto v = a.value(scratch_);
    if (!v) {
      found.reset();
    } else {
      value_.assign(v->text);
      found = std::string_view(value_);
    }
    if (!last) break;
  }
  return found;
}

void Parser::begin_axis(std::string_view local) {
  axis_ = PendingAxis{};
  in_major_grid_ = in_minor_grid_ = false;
  in_cat_ax_ = in_val_ax_ = in_ser_ax_ = false;
  if (local == "catAx" || local == "dateAx") {
    in_cat_ax_ = true;
    axis_.is_date = local == "dateAx";
  } else if (local == "valAx") {
    in_val_ax_ = true;
  } else {
    in_ser_ax_ = true;
  }
}

void Parser::start(const xml::Reader& reader, const xml::Event& event) {
  reader_ = &reader;
  const std::string_view n = event.local_name();

  // Depth counting, judged on the flags before this element.
  if (in_title_) ++title_depth_;
  if (in_sp_) ++sp_depth_;

  if (n == "extLst") {
    if (in_series_) {
      capture_owner_ = RawOwner::Series;
    } else if (in_axis()) {
      capture_owner_ = RawOwner::Axis;
    } else if (in_group_) {
      capture_owner_ = RawOwner::TypeGroup;
    } else if (in_plot_area_) {
      capture_owner_ = RawOwner::PlotArea;
    } else if (in_chart_) {
      capture_owner_ = RawOwner::Chart;
    } else {
      capture_owner_ = RawOwner::ChartSpace;
    }
    capture_begin_ = event.begin;
    if (event.kind == xml::EventKind::kEmptyElement) {
      finish_capture(event.end);
    } else {
      capture_depth_ = 1;
    }
    // The captured element's own end never reaches the depth counters.
    if (in_title_ && title_depth_ > 0) --title_depth_;
    if (in_sp_ && sp_depth_ > 0) --sp_depth_;
    return;
  }

  // Shape properties.
  if (n == "spPr" && !in_sp_) {
    in_sp_ = true;
    sp_depth_ = 1;
    sp_ = ChartShapeProperties{};
    sp_set_ = false;
    in_ln_ = false;
    if (in_drop_) {
      sp_owner_ = SpOwner::DropLines;
    } else if (in_hilo_) {
      sp_owner_ = SpOwner::HighLowLines;
    } else if (in_serlines_) {
      sp_owner_ = SpOwner::SeriesLines;
    } else if (in_up_) {
      sp_owner_ = SpOwner::UpBars;
    } else if (in_down_) {
      sp_owner_ = SpOwner::DownBars;
    } else if (in_leader_lines_) {
      sp_owner_ = SpOwner::LeaderLines;
    } else if (in_dpt_ && !in_marker_ && !in_dlbls_) {
      sp_owner_ = SpOwner::DataPoint;
    } else if (in_series_ && !in_marker_ && !in_err_bars_ && !in_dlbls_ && !in_dpt_ && !in_trendline_) {
      sp_owner_ = SpOwner::Series;
    } else if (in_major_grid_) {
      sp_owner_ = SpOwner::MajorGridlines;
    } else if (in_minor_grid_) {
      sp_owner_ = SpOwner::MinorGridlines;
    } else if (in_axis()) {
      sp_owner_ = SpOwner::Axis;
    } else if (in_legend_) {
      sp_owner_ = SpOwner::Legend;
    } else if (chart_space_seen_ && !in_chart_ && !in_plot_area_) {
      sp_owner_ = SpOwner::ChartSpace;
    } else {
      sp_owner_ = SpOwner::None;
    }
    return;
  }
  if (in_sp_) {
    if (n == "ln") {
      in_ln_ = true;
      line_ = PendingLine{};
      if (auto w = attr("w", true)) line_.width = parse_i64(*w);
    } else if (n == "noFill") {
      (in_ln_ ? line_.no_fill : sp_.no_fill) = true;
      if (!in_ln_) sp_set_ = true;
    } else if (n == "srgbClr") {
      if (auto v = val()) {
        if (in_ln_) {
          line_.color = std::string(*v);
        } else {
          sp_.solid_fill_hex = std::string(*v);
          sp_set_ = true;
        }
      }
    } else if (n == "prstDash" && in_ln_) {
      auto v = val();
      line_.dash = v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
    }
    return;
  }

  // Number formats.
  if (n == "numFmt") {
    core::ChartNumberFormat format;
    for (const xml::Attribute& a : reader.attributes()) {
      if (a.local_name() == "formatCode") {
        auto v = a.value(scratch_);
        format.format_code = v ? std::string(v->text) : std::string();
      } else if (a.local_name() == "sourceLinked") {
        auto v = a.value(scratch_);
        if (v) format.source_linked = v->text == "true" || v->text == "1";
      }
    }
    if (in_dlbls_) {
      labels_.number_format = std::move(format);
    } else if (in_axis() && !in_axis_title_) {
      axis_.axis.number_format = std::move(format);
    }
    return;
  }

  // Chart space, chart, plot area, legend, view, data table, layout.
  if (n == "chartSpace") {
    if (!chart_space_seen_) {
      // Kept extension lists may use prefixes declared here; the writer
      // declares them again.
      std::string decls;
      for (const xml::Attribute& a : reader.attributes()) {
        if (!a.is_namespace_declaration() || a.qname == "xmlns:c" || a.qname == "xmlns:a" || a.qname == "xmlns:r") {
          continue;
        }
        if (a.raw_value.find('"') != std::string_view::npos) continue;
        if (!decls.empty()) decls.push_back('\n');
        decls.append(a.qname).push_back('=');
        decls.append(a.raw_value);
      }
      if (!decls.empty()) raw_["xmlns"] = std::move(decls);
    }
    chart_space_seen_ = true;
    return;
  }
  if (n == "roundedCorners") {
    if (chart_space_seen_ && !in_chart_) rounded_ = to_bool(val());
    return;
  }
  if (n == "chart" && !in_chart_ && !in_plot_area_) {
    // "chart" also names the frame reference of drawings; inside a chart
    // space only the first level counts.
    in_chart_ = true;
    return;
  }
  if (in_chart_ && !in_plot_area_) {
    if (n == "autoTitleDeleted") return void(auto_title_deleted_ = to_bool(val()));
    if (n == "plotVisOnly") return void(plot_vis_only_ = to_bool(val()));
    if (n == "showDLblsOverMax") return void(show_over_max_ = to_bool(val()));
    if (n == "dispBlanksAs") return void(blanks_ = from_table<core::DisplayBlanksAs>(val(), kBlanks));
    if (n == "plotArea") return void(in_plot_area_ = true);
    if (n == "legend") {
      in_legend_ = true;
      legend_pos_.reset();
      legend_sp_.reset();
      return;
    }
    if (n == "view3D") {
      in_view3d_ = true;
      view_ = core::View3D{};
      return;
    }
  }
  if (in_legend_) {
    if (n == "legendPos") {
      auto v = attr("val", true);
      if (v) legend_pos_ = from_table<core::LegendPosition>(v, kLegendPositions).value_or(core::LegendPosition::Right);
      else legend_pos_.reset();
      return;
    }
    if (n == "overlay") return void(legend_overlay_ = to_bool(val()).value_or(false));
  }
  if (in_view3d_) {
    if (n == "rotX") return void(view_.rotate_x = to_signed(val()));
    if (n == "rotY") return void(view_.rotate_y = to_signed(val()));
    if (n == "depthPercent") return void(view_.depth_percent = to_unsigned(val()));
    if (n == "hPercent") return void(view_.height_percent = to_unsigned(val()));
    if (n == "perspective") return void(view_.perspective = to_unsigned(val()));
    if (n == "rAngAx") return void(view_.right_angle_axes = to_bool(val()));
  }
  if (in_plot_area_ && !in_group_) {
    if (n == "dTable") {
      in_dtable_ = true;
      table_ = core::ChartDataTable{};
      return;
    }
    // Axis titles carry layouts of their own: only the plot area's counts.
    if (n == "layout" && !in_axis()) {
      in_layout_ = true;
      manual_seen_ = false;
      return;
    }
  }
  if (in_dtable_) {
    if (n == "showHorzBorder") return void(table_.show_horizontal_border = to_bool(val()));
    if (n == "showVertBorder") return void(table_.show_vertical_border = to_bool(val()));
    if (n == "showOutline") return void(table_.show_outline = to_bool(val()));
    if (n == "showKeys") return void(table_.show_keys = to_bool(val()));
  }
  if (in_layout_ && n == "manualLayout") {
    in_manual_ = manual_seen_ = true;
    manual_ = core::ManualLayout{};
    return;
  }
  if (in_manual_) {
    if (n == "x") return void(manual_.x = to_float(val()));
    if (n == "y") return void(manual_.y = to_float(val()));
    if (n == "w") return void(manual_.width = to_float(val()));
    if (n == "h") return void(manual_.height = to_float(val()));
  }

  // Titles and their text.
  if (n == "title") {
    if (in_axis()) {
      in_axis_title_ = true;
    } else if (in_chart_ && !in_plot_area_ && !in_title_) {
      in_title_ = true;
      title_depth_ = 1;
      title_text_.clear();
      title_formula_.reset();
      title_cache_.reset();
    }
    return;
  }
  if (n == "tx") {
    if (in_title_ && title_depth_ == 2) {  // raised for this element already
      in_title_tx_ = true;
      title_depth_ = 2;
    } else if (in_series_ && !in_dlbls_ && !in_trendline_ && !in_err_bars_) {
      // The text of a data label or trendline label is not the series name.
      in_name_ = true;
    } else if (in_axis_title_) {
      in_axis_title_tx_ = true;
    }
    return;
  }
  if (n == "rich") {
    if (in_title_tx_) in_title_rich_ = true;
    else if (in_axis_title_tx_) in_axis_title_rich_ = true;
    return;
  }
  if (n == "p") {
    if (in_title_rich_) in_title_p_ = true;
    else if (in_axis_title_rich_) in_axis_title_p_ = true;
    return;
  }
  if (n == "r") {
    if (in_title_p_) in_title_r_ = true;
    else if (in_axis_title_p_) in_axis_title_r_ = true;
    return;
  }
  if (n == "t") {
    if (in_title_r_) in_title_t_ = true;
    else if (in_axis_title_r_) in_axis_title_t_ = true;
    return;
  }
  if (n == "strRef") {
    if (in_title_tx_) {
      in_title_ref_ = true;
    } else if (in_name_) {
      in_name_ref_ = true;
    } else if (in_categories_) {
      in_categories_ref_ = true;
    }
    return;
  }
  if (n == "f") {
    if (in_title_ref_) {
      in_title_f_ = true;
    } else if (in_name_ref_) {
      in_name_f_ = true;
    } else if (in_values_ref_) {
      in_values_f_ = true;
    } else if (in_categories_ref_) {
      in_categories_f_ = true;
    }
    return;
  }

  // Chart-type elements and their settings.
  if (is_chart_type_element(n)) {
    if (in_plot_area_ && !in_group_) {
      in_group_ = true;
      group_.element.assign(n);
      group_.bar_dir.reset();
      group_.grouping.reset();
      group_.scatter_style.reset();
      group_.group.series.clear();
      group_.group.axis_ids.clear();
      group_.group.data_labels.reset();
      group_.group.raw_xml.reset();
    }
    return;
  }
  if (in_group_ && !in_series_) {
    const auto text_val = [&](bool last) -> std::optional<std::string> {
      auto v = attr("val", last);
      return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
    };
    if (n == "barDir") return void(group_.bar_dir = text_val(true));
    if (n == "grouping") return void(group_.grouping = text_val(true));
    if (n == "scatterStyle") return void(group_.scatter_style = text_val(true));
    if (n == "radarStyle") return void(group_.group.radar_style = text_val(false));
    if (n == "varyColors") return void(group_.group.vary_colors = to_bool(val()));
    if (n == "showNegBubbles") return void(group_.group.show_negative_bubbles = to_bool(val()));
    if (n == "wireframe") return void(group_.group.wireframe = to_bool(val()));
    if (n == "gapWidth") {
      if (in_updown_) updown_gap_ = to_unsigned(val());
      else group_.group.gap_width = to_unsigned(val());
      return;
    }
    if (n == "overlap") return void(group_.group.overlap = to_signed(val()));
    if (n == "firstSliceAng") return void(group_.group.first_slice_angle = to_unsigned(val()));
    if (n == "holeSize") return void(group_.group.hole_size = to_unsigned(val()));
    if (n == "bubbleScale") return void(group_.group.bubble_scale = to_unsigned(val()));
    if (n == "axId") {
      if (auto id = to_unsigned(val())) group_.group.axis_ids.push_back(*id);
      return;
    }
    if (n == "dropLines") return void(in_drop_ = true);
    if (n == "hiLowLines") return void(in_hilo_ = true);
    if (n == "serLines") return void(in_serlines_ = true);
    if (n == "upDownBars") {
      in_updown_ = true;
      updown_gap_.reset();
      up_sp_.reset();
      down_sp_.reset();
      up_seen_ = down_seen_ = false;
      return;
    }
  }
  if (in_updown_) {
    if (n == "upBars") return void(in_up_ = up_seen_ = true);
    if (n == "downBars") return void(in_down_ = down_seen_ = true);
  }
  if (n == "dLbls" && in_group_ && !in_dlbls_) {
    in_dlbls_ = true;
    labels_ = core::DataLabels{};
    return;
  }
  if (in_dlbls_) {
    if (n == "dLblPos") return void(labels_.position = from_table<core::DataLabelPosition>(val(), kLabelPositions));
    if (n == "showLegendKey") return void(labels_.show_legend_key = to_bool(val()));
    if (n == "showVal") return void(labels_.show_value = to_bool(val()));
    if (n == "showCatName") return void(labels_.show_category_name = to_bool(val()));
    if (n == "showSerName") return void(labels_.show_series_name = to_bool(val()));
    if (n == "showPercent") return void(labels_.show_percent = to_bool(val()));
    if (n == "showBubbleSize") return void(labels_.show_bubble_size = to_bool(val()));
    if (n == "showLeaderLines") return void(labels_.show_leader_lines = to_bool(val()));
    if (n == "separator") return void(in_separator_ = true);
    if (n == "leaderLines") return void(in_leader_lines_ = true);
  }

  // Series.
  if (n == "ser") {
    if (in_group_) {
      in_series_ = true;
      series_ = PendingSeries{};
    }
    return;
  }
  if (n == "val") {
    if (in_err_bars_) {
      err_.value = to_float(val());
    } else if (in_series_) {
      in_values_ = true;
    }
    return;
  }
  if (in_series_) {
    if (n == "yVal") return void(in_values_ = true);
    if (n == "cat" || n == "xVal") return void(in_categories_ = true);
  }
  if (n == "numRef") {
    if (in_values_) in_values_ref_ = true;
    else if (in_categories_) in_categories_ref_ = true;
    return;
  }
  if (n == "numCache" && in_values_ref_) return void(in_values_cache_ = true);
  if (n == "pt" && in_values_cache_) return void(in_cache_pt_ = true);
  if (n == "v") {
    if (in_name_ && !in_name_ref_) {
      in_name_v_ = true;
    } else if (in_name_ref_) {
      in_name_cache_v_ = true;  // the cached text of a referenced name
    } else if (in_title_ref_) {
      in_title_cache_v_ = true;
    } else if (in_cache_pt_) {
      in_cache_v_ = true;
    }
    return;
  }
  if (in_series_) {
    if (n == "smooth") return void(series_.series.smooth = to_bool(val()));
    if (n == "invertIfNegative") return void(series_.series.invert_if_negative = to_bool(val()));
    if (n == "explosion") {
      if (in_dpt_) point_.explosion = to_unsigned(val());
      else series_.series.explosion = to_unsigned(val());
      return;
    }
    if (n == "dPt") {
      in_dpt_ = true;
      point_ = core::DataPoint{};
      return;
    }
    if (n == "marker" && !in_dlbls_ && !in_trendline_ && !in_err_bars_) {
      in_marker_ = true;
      marker_ = core::Marker{};
      return;
    }
    if (n == "trendline") {
      in_trendline_ = true;
      trend_ = core::Trendline{};
      trend_type_.reset();
      return;
    }
    if (n == "errBars") {
      in_err_bars_ = true;
      err_ = core::ErrorBars{};
      err_dir_.reset();
      err_type_.reset();
      err_val_type_.reset();
      return;
    }
  }
  if (in_dpt_ && n == "idx") return void(point_.index = to_unsigned(val()).value_or(0));
  if (in_marker_) {
    if (n == "symbol") return void(marker_.symbol = from_table<core::MarkerSymbol>(val(), kMarkerSymbols));
    if (n == "size") {
      auto v = val();
      marker_.size = v ? parse_u8(*v) : std::nullopt;
      return;
    }
  }
  if (in_trendline_) {
    if (n == "trendlineType") return void(trend_type_ = from_table<core::TrendlineType>(val(), kTrendlineTypes));
    if (n == "name") return void(in_trendline_name_ = true);
    if (n == "order") return void(trend_.order = to_unsigned(val()));
    if (n == "period") return void(trend_.period = to_unsigned(val()));
    if (n == "forward") return void(trend_.forward = to_float(val()));
    if (n == "backward") return void(trend_.backward = to_float(val()));
    if (n == "intercept") return void(trend_.intercept = to_float(val()));
    if (n == "dispRSqr") return void(trend_.display_r_squared = to_bool(val()));
    if (n == "dispEq") return void(trend_.display_equation = to_bool(val()));
  }
  if (in_err_bars_) {
    if (n == "errDir") return void(err_dir_ = from_table<core::ErrorDirection>(val(), kErrorDirections));
    if (n == "errBarType") return void(err_type_ = from_table<core::ErrorBarType>(val(), kErrorBarTypes));
    if (n == "errValType") return void(err_val_type_ = from_table<core::ErrorValueType>(val(), kErrorValueTypes));
    if (n == "noEndCap") return void(err_.no_end_cap = to_bool(val()));
  }

  // Axes.
  if (n == "catAx" || n == "dateAx" || n == "valAx" || n == "serAx") {
    if (in_plot_area_) begin_axis(n);
    return;
  }
  if (in_axis()) {
    if (n == "scaling") return void(in_scaling_ = true);
    if (in_scaling_ && n == "min") return void(axis_.axis.minimum = to_float(attr("val", true)));
    if (in_scaling_ && n == "max") return void(axis_.axis.maximum = to_float(attr("val", true)));
    if (!in_axis_title_) {
      if (n == "axId") return void(axis_.id = to_unsigned(val()));
      if (n == "crossAx") return void(axis_.cross_id = to_unsigned(val()));
      if (n == "delete") return void(axis_.axis.delete_ = to_bool(val()).value_or(true));
      if (n == "axPos") return void(axis_.axis.position = from_table<core::AxisPosition>(val(), kAxisPositions));
      if (n == "majorGridlines") return void(axis_.axis.major_gridlines = in_major_grid_ = true);
      if (n == "minorGridlines") return void(axis_.axis.minor_gridlines = in_minor_grid_ = true);
      if (n == "majorTickMark") return void(axis_.axis.major_tick_mark = from_table<core::TickMark>(val(), kTickMarks));
      if (n == "minorTickMark") return void(axis_.axis.minor_tick_mark = from_table<core::TickMark>(val(), kTickMarks));
      if (n == "tickLblPos") {
        return void(axis_.axis.label_position = from_table<core::TickLabelPosition>(val(), kTickLabelPositions));
      }
      if (n == "crosses") return void(axis_.axis.crosses = from_table<core::AxisCrosses>(val(), kCrosses));
      if (n == "crossBetween") {
        return void(axis_.axis.cross_between = from_table<core::CrossBetween>(val(), kCrossBetween));
      }
      if (n == "majorUnit") return void(axis_.axis.major_unit = to_float(val()));
      if (n == "minorUnit") return void(axis_.axis.minor_unit = to_float(val()));
    }
  }
}

void Parser::finish_shape_properties() {
  in_sp_ = false;
  in_ln_ = false;
  const SpOwner owner = std::exchange(sp_owner_, SpOwner::None);
  if (!sp_set_ && !sp_.line) return;
  ChartShapeProperties sp = std::exchange(sp_, ChartShapeProperties{});
  sp_set_ = false;
  switch (owner) {
    case SpOwner::Series: series_.series.shape_properties = std::move(sp); break;
    case SpOwner::DataPoint: point_.shape_properties = std::move(sp); break;
    case SpOwner::MajorGridlines:
      axis_.axis.major_gridlines_shape_properties = std::move(sp);
      axis_.axis.major_gridlines = true;
      break;
    case SpOwner::MinorGridlines:
      axis_.axis.minor_gridlines_shape_properties = std::move(sp);
      axis_.axis.minor_gridlines = true;
      break;
    case SpOwner::Axis: axis_.axis.shape_properties = std::move(sp); break;
    case SpOwner::Legend: legend_sp_ = std::move(sp); break;
    case SpOwner::ChartSpace: space_sp_ = std::move(sp); break;
    case SpOwner::DropLines: group_.group.drop_lines = ChartLines{std::move(sp)}; break;
    case SpOwner::HighLowLines: group_.group.high_low_lines = ChartLines{std::move(sp)}; break;
    case SpOwner::SeriesLines: group_.group.series_lines = ChartLines{std::move(sp)}; break;
    case SpOwner::UpBars: up_sp_ = std::move(sp); break;
    case SpOwner::DownBars: down_sp_ = std::move(sp); break;
    case SpOwner::LeaderLines: labels_.leader_lines = ChartLines{std::move(sp)}; break;
    case SpOwner::None: break;
  }
}

void Parser::end(std::string_view n) {
  if (in_title_) {
    const std::uint32_t before = title_depth_;
    if (title_depth_ > 0) --title_depth_;
    if (before <= 1) {
      in_title_ = false;
      in_title_tx_ = in_title_rich_ = in_title_p_ = in_title_r_ = in_title_t_ = false;
      in_title_ref_ = in_title_f_ = in_title_cache_v_ = false;
      if (title_formula_) {
        title_ = std::move(*title_formula_);
        chart_title_cache_ = title_cache_ ? std::move(title_cache_) : std::optional<std::string>(std::string());
      } else if (!title_text_.empty()) {
        title_ = title_text_;
        chart_title_cache_.reset();
      }
      title_formula_.reset();
      title_cache_.reset();
    }
  }
  if (in_sp_) {
    const std::uint32_t before = sp_depth_;
    if (sp_depth_ > 0) --sp_depth_;
    if (n == "ln" && in_ln_) {
      core::ChartLineProperties line;
      line.width = line_.width;
      line.color_hex = std::move(line_.color);
      line.no_fill = line_.no_fill;
      line.dash_style = std::move(line_.dash);
      sp_.line = std::move(line);
      line_ = PendingLine{};
      in_ln_ = false;
    }
    if (before <= 1) finish_shape_properties();
    return;
  }

  if (n == "f") {
    if (in_title_f_) in_title_f_ = false;
    else if (in_name_f_) in_name_f_ = false;
    else if (in_values_f_) in_values_f_ = false;
    else if (in_categories_f_) in_categories_f_ = false;
  } else if (n == "v") {
    if (in_name_v_) in_name_v_ = false;
    else if (in_name_cache_v_) in_name_cache_v_ = false;
    else if (in_title_cache_v_) in_title_cache_v_ = false;
    else in_cache_v_ = false;
  } else if (n == "p") {
    if (in_title_p_) in_title_p_ = false;
    else in_axis_title_p_ = false;
  } else if (n == "r") {
    if (in_title_r_) in_title_r_ = false;
    else in_axis_title_r_ = false;
  } else if (n == "t") {
    if (in_title_t_) in_title_t_ = false;
    else in_axis_title_t_ = false;
  } else if (n == "tx") {
    if (in_title_tx_) in_title_tx_ = false;
    else if (in_name_) in_name_ = false;
    else in_axis_title_tx_ = false;
  } else if (n == "rich") {
    if (in_title_rich_) in_title_rich_ = false;
    else in_axis_title_rich_ = false;
  } else if (n == "strRef") {
    if (in_title_ref_) in_title_ref_ = false;
    else if (in_name_ref_) in_name_ref_ = false;
    else in_categories_ref_ = false;
  } else if (n == "numRef") {
    if (in_values_ref_) in_values_ref_ = false;
    else in_categories_ref_ = false;
  } else if (n == "numCache") {
    in_values_cache_ = false;
  } else if (n == "pt") {
    in_cache_pt_ = false;
  } else if (n == "val" || n == "yVal") {
    in_values_ = in_values_ref_ = false;
  } else if (n == "cat" || n == "xVal") {
    in_categories_ = in_categories_ref_ = false;
  } else if (n == "name") {
    in_trendline_name_ = false;
  } else if (n == "separator") {
    in_separator_ = false;
  } else if (n == "scaling") {
    in_scaling_ = false;
  } else if (n == "manualLayout") {
    in_manual_ = false;
  } else if (n == "upBars") {
    in_up_ = false;
  } else if (n == "downBars") {
    in_down_ = false;
  } else if (n == "majorGridlines") {
    in_major_grid_ = false;
  } else if (n == "minorGridlines") {
    in_minor_grid_ = false;
  } else if (n == "title") {
    in_axis_title_ = in_axis_title_tx_ = in_axis_title_rich_ = in_axis_title_p_ = false;
    in_axis_title_r_ = in_axis_title_t_ = false;
  } else if (n == "dropLines" && in_drop_) {
    if (!group_.group.drop_lines) group_.group.drop_lines = ChartLines{};
    in_drop_ = false;
  } else if (n == "hiLowLines" && in_hilo_) {
    if (!group_.group.high_low_lines) group_.group.high_low_lines = ChartLines{};
    in_hilo_ = false;
  } else if (n == "serLines" && in_serlines_) {
    if (!group_.group.series_lines) group_.group.series_lines = ChartLines{};
    in_serlines_ = false;
  } else if (n == "leaderLines" && in_leader_lines_) {
    if (!labels_.leader_lines) labels_.leader_lines = ChartLines{};
    in_leader_lines_ = false;
  } else if (n == "upDownBars" && in_updown_) {
    core::UpDownBars bars;
    bars.gap_width = updown_gap_;
    if (up_sp_) bars.up_bars = ChartLines{std::move(up_sp_)};
    else if (up_seen_) bars.up_bars = ChartLines{};
    if (down_sp_) bars.down_bars = ChartLines{std::move(down_sp_)};
    else if (down_seen_) bars.down_bars = ChartLines{};
    group_.group.up_down_bars = std::move(bars);
    updown_gap_.reset();
    up_sp_.reset();
    down_sp_.reset();
    up_seen_ = down_seen_ = in_updown_ = false;
  } else if (n == "marker" && in_marker_) {
    if (in_dpt_) point_.marker = marker_;
    else series_.series.marker = marker_;
    in_marker_ = false;
  } else if (n == "dPt" && in_dpt_) {
    series_.series.data_points.push_back(std::exchange(point_, core::DataPoint{}));
    in_dpt_ = false;
  } else if (n == "trendline" && in_trendline_) {
    if (trend_type_) {
      trend_.trendline_type = *trend_type_;
      series_.series.trendline = std::move(trend_);
    }
    trend_ = core::Trendline{};
    trend_type_.reset();
    in_trendline_ = in_trendline_name_ = false;
  } else if (n == "errBars" && in_err_bars_) {
    err_.direction = err_dir_.value_or(core::ErrorDirection::Y);
    err_.bar_type = err_type_.value_or(core::ErrorBarType::Both);
    err_.value_type = err_val_type_.value_or(core::ErrorValueType::FixedValue);
    series_.series.error_bars = std::move(err_);
    err_ = core::ErrorBars{};
    in_err_bars_ = false;
  } else if (n == "dLbls" && in_dlbls_) {
    if (in_series_) series_.series.data_labels = std::move(labels_);
    else group_.group.data_labels = std::move(labels_);
    labels_ = core::DataLabels{};
    in_dlbls_ = in_separator_ = in_leader_lines_ = false;
  } else if (n == "ser" && in_series_) {
    finish_series();
  } else if ((n == "catAx" || n == "dateAx") && in_cat_ax_) {
    finish_axis(axis_.is_date ? core::AxisKind::Date : core::AxisKind::Category);
  } else if (n == "valAx" && in_val_ax_) {
    finish_axis(core::AxisKind::Value);
  } else if (n == "serAx" && in_ser_ax_) {
    finish_axis(core::AxisKind::Series);
  } else if (is_chart_type_element(n) && in_group_) {
    finish_group();
  } else if (n == "legend" && in_legend_) {
    core::Legend legend;
    legend.position = legend_pos_.value_or(core::LegendPosition::Right);
    legend.overlay = legend_overlay_;
    legend.shape_properties = std::move(legend_sp_);
    legend_ = std::move(legend);
    legend_sp_.reset();
    in_legend_ = false;
  } else if (n == "view3D" && in_view3d_) {
    view3d_ = view_;
    in_view3d_ = false;
  } else if (n == "dTable" && in_dtable_) {
    dtable_ = table_;
    in_dtable_ = false;
  } else if (n == "layout" && in_layout_) {
    if (manual_seen_) layout_ = core::Layout{std::exchange(manual_, core::ManualLayout{})};
    manual_seen_ = in_layout_ = false;
  } else if (n == "plotArea") {
    in_plot_area_ = false;
  } else if (n == "chart" && in_chart_ && !in_plot_area_) {
    in_chart_ = false;
  }
}

void Parser::finish_series() {
  core::DataSeries s = std::move(series_.series);
  if (series_.values_formula) {
    s.values = core::DataReference::of_formula(std::move(*series_.values_formula));
  } else {
    s.values = core::DataReference::of_numbers(std::move(series_.cached));
  }
  s.name = std::move(series_.name);
  if (s.name && series_.name_cache) s.name_cache = std::move(series_.name_cache);
  if (series_.categories_formula) {
    s.categories = core::DataReference::of_formula(std::move(*series_.categories_formula));
  }
  group_.group.series.push_back(std::move(s));
  series_ = PendingSeries{};
  in_series_ = in_name_ = in_name_ref_ = in_name_f_ = in_name_v_ = in_name_cache_v_ = false;
}

void Parser::finish_axis(core::AxisKind kind) {
  core::Axis axis = std::move(axis_.axis);
  axis.axis_kind = kind;
  // An axis without a delete element is shown: that is the schema default.
  if (!axis.delete_) axis.delete_ = false;
  if (!axis_.title.empty()) axis.title = std::move(axis_.title);
  switch (kind) {
    case core::AxisKind::Category:
    case core::AxisKind::Date: cat_axis_ = axis; break;
    case core::AxisKind::Value:
      if (val_axis_) earlier_val_axis_ = std::move(val_axis_);
      val_axis_ = axis;
      break;
    case core::AxisKind::Series: ser_axis_ = axis; break;
  }
  if (axis_.id) axes_.push_back(core::ChartAxis{*axis_.id, axis_.cross_id.value_or(0), std::move(axis)});
  axis_ = PendingAxis{};
  in_cat_ax_ = in_val_ax_ = in_ser_ax_ = false;
  in_axis_title_ = in_scaling_ = false;
}

ChartType chart_type_from_element(std::string_view element, const std::optional<std::string>& bar_dir,
                                  const std::optional<std::string>& grouping,
                                  const std::optional<std::string>& scatter_style) {
  using K = ChartTypeKind;
  const std::string_view g = grouping ? std::string_view(*grouping) : std::string_view();
  if (element == "barChart" || element == "bar3DChart") {
    const bool bar = bar_dir && *bar_dir == "bar";
    if (g == "stacked") return ChartType::of(bar ? K::BarStacked : K::ColumnStacked);
    if (g == "percentStacked") return ChartType::of(bar ? K::BarPercentStacked : K::ColumnPercentStacked);
    return ChartType::of(bar ? K::BarClustered : K::ColumnClustered);
  }
  if (element == "lineChart" || element == "line3DChart") {
    return ChartType::of(g == "stacked" || g == "percentStacked" ? K::LineStacked : K::Line);
  }
  if (element == "areaChart" || element == "area3DChart") {
    if (g == "stacked") return ChartType::of(K::AreaStacked);
    if (g == "percentStacked") return ChartType::of(K::AreaPercentStacked);
    return ChartType::of(K::Area);
  }
  if (element == "pieChart" || element == "pie3DChart") return ChartType::of(K::Pie);
  if (element == "doughnutChart") return ChartType::of(K::Doughnut);
  if (element == "scatterChart") {
    const std::string_view s = scatter_style ? std::string_view(*scatter_style) : std::string_view("lineMarker");
    if (s == "line" || s == "lineMarker") return ChartType::of(K::ScatterLines);
    if (s == "smooth" || s == "smoothMarker") return ChartType::of(K::ScatterSmooth);
    return ChartType::of(K::ScatterMarkers);
  }
  if (element == "bubbleChart") return ChartType::of(K::Bubble);
  if (element == "radarChart") return ChartType::of(K::Radar);
  if (element == "stockChart") return ChartType::of(K::Stock);
  if (element == "surfaceChart" || element == "surface3DChart") return ChartType::of(K::Surface);
  return ChartType::unsupported_kind("c:" + std::string(element));
}

void Parser::finish_group() {
  core::ChartTypeGroup group = std::move(group_.group);
  group.chart_type = chart_type_from_element(group_.element, group_.bar_dir, group_.grouping, group_.scatter_style);
  group.is_3d = group_.element.find("3D") != std::string::npos;
  groups_.push_back(std::move(group));
  group_ = PendingGroup{};
  in_group_ = false;
}

void Parser::text(std::string_view raw) {
  const bool wanted = in_title_t_ || in_title_f_ || in_title_cache_v_ || in_name_f_ || in_name_v_ ||
                      in_name_cache_v_ || in_values_f_ || in_cache_v_ || in_categories_f_ || in_axis_title_t_ ||
                      in_trendline_name_ || in_separator_;
  if (!wanted) return;
  auto unescaped = xml::unescape_text(raw, scratch_);
  if (!unescaped) return;
  const std::string_view t = unescaped->text;
  if (in_title_t_) {
    title_text_.append(t);
  } else if (in_title_f_) {
    append_text(title_formula_, t);
  } else if (in_title_cache_v_) {
    append_text(title_cache_, t);
  } else if (in_name_f_ || in_name_v_) {
    append_text(series_.name, t);
  } else if (in_name_cache_v_) {
    append_text(series_.name_cache, t);
  } else if (in_values_f_) {
    append_text(series_.values_formula, t);
  } else if (in_cache_v_) {
    if (auto d = parse_double(t, NumberWords::kAccept)) series_.cached.push_back(*d);
  } else if (in_categories_f_) {
    append_text(series_.categories_formula, t);
  } else if (in_axis_title_t_) {
    axis_.title.append(t);
  } else if (in_trendline_name_) {
    append_text(trend_.name, t);
  } else if (in_separator_) {
    append_text(labels_.separator, t);
  }
}

void Parser::raw_event(const xml::Event& event) {
  if (event.kind == xml::EventKind::kStartElement) {
    ++capture_depth_;
  } else if (event.kind == xml::EventKind::kEndElement) {
    if (--capture_depth_ == 0) finish_capture(event.end);
  }
}

void Parser::finish_capture(std::size_t end) {
  capture_depth_ = 0;
  std::string xml(input_.substr(capture_begin_, end - capture_begin_));
  switch (capture_owner_) {
    case RawOwner::Series: series_.series.raw_xml = std::move(xml); break;
    case RawOwner::Axis: axis_.axis.raw_xml = std::move(xml); break;
    case RawOwner::TypeGroup: group_.group.raw_xml = std::move(xml); break;
    case RawOwner::PlotArea: raw_["plotArea"] = std::move(xml); break;
    case RawOwner::Chart: raw_["chart"] = std::move(xml); break;
    case RawOwner::ChartSpace: raw_["chartSpace"] = std::move(xml); break;
  }
}

Chart Parser::finish() {
  Chart chart = core::new_chart(ChartType::unsupported_kind("unknown"));
  if (!groups_.empty()) {
    static_cast<core::ChartTypeSettings&>(chart) = static_cast<const core::ChartTypeSettings&>(groups_.front());
    if (chart.chart_type.kind == ChartTypeKind::Pie) {
      // An explosion of 0 is a pie drawn whole (LibreOffice writes one on
      // every pie series): only a slice pulled out makes the pie exploded.
      for (const core::DataSeries& s : chart.series) {
        if (s.explosion && *s.explosion > 0) {
          chart.chart_type = ChartType::of(ChartTypeKind::PieExploded);
          break;
        }
      }
    }
  }
  chart.raw_xml = std::move(raw_);
  if (groups_.size() >= 2) {
    std::optional<core::Axis> cat, val, ser = std::move(ser_axis_);
    const auto& ids = groups_.front().axis_ids;
    for (const core::ChartAxis& a : axes_) {
      if (std::find(ids.begin(), ids.end(), a.id) == ids.end()) continue;
      std::optional<core::Axis>* slot = nullptr;
      switch (a.axis.axis_kind) {
        case core::AxisKind::Category:
        case core::AxisKind::Date: slot = &cat; break;
        case core::AxisKind::Value: slot = &val; break;
        case core::AxisKind::Series: slot = &ser; break;
      }
      if (!*slot) *slot = a.axis;
    }
    chart.category_axis = std::move(cat);
    chart.value_axis = std::move(val);
    chart.series_axis = std::move(ser);
    chart.type_groups = std::move(groups_);
    chart.axes = std::move(axes_);
  } else {
    if (groups_.size() == 1 && groups_.front().raw_xml) chart.raw_xml["chartType"] = *groups_.front().raw_xml;
    // An xy chart has two value axes and no category axis; the model holds
    // its horizontal axis as the category axis (the writer writes that one
    // back as the first value axis), so neither axis is lost.
    if (!cat_axis_ && earlier_val_axis_ && core::is_xy_chart(chart.chart_type.kind)) {
      const auto horizontal = [](const core::Axis& a) {
        return a.position == core::AxisPosition::Bottom || a.position == core::AxisPosition::Top;
      };
      if (horizontal(*val_axis_) && !horizontal(*earlier_val_axis_)) std::swap(*val_axis_, *earlier_val_axis_);
      cat_axis_ = std::move(earlier_val_axis_);
    }
    chart.category_axis = std::move(cat_axis_);
    chart.value_axis = std::move(val_axis_);
    chart.series_axis = std::move(ser_axis_);
  }
  chart.title = std::move(title_);
  if (chart.title) chart.title_cache = std::move(chart_title_cache_);
  chart.legend = std::move(legend_);
  chart.view_3d = view3d_;
  chart.data_table = dtable_;
  chart.display_blanks_as = blanks_;
  chart.plot_visible_only = plot_vis_only_;
  chart.layout = std::move(layout_);
  chart.shape_properties = std::move(space_sp_);
  chart.auto_title_deleted = auto_title_deleted_;
  chart.rounded_corners = rounded_;
  chart.show_dlbls_over_max = show_over_max_;
  return chart;
}

bool is_sheet_name_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.';
}

}  // namespace

bool is_cell_reference_text(std::string_view text) {
  if (!text.empty() && text.front() == '=') text.remove_prefix(1);
  const std::size_t bang = text.rfind('!');
  if (bang == std::string_view::npos || bang == 0 || bang + 1 >= text.size()) return false;
  const std::string_view sheet = text.substr(0, bang);
  if (sheet.front() == '\'') {
    if (sheet.size() < 3 || sheet.back() != '\'') return false;
    const std::string_view inner = sheet.substr(1, sheet.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
      if (inner[i] != '\'') continue;
      if (i + 1 >= inner.size() || inner[i + 1] != '\'') return false;
      ++i;
    }
  } else {
    // An unquoted sheet name may carry a workbook index ("[1]Sheet1").
    std::string_view name = sheet;
    if (name.front() == '[') {
      const std::size_t close = name.find(']');
      if (close == std::string_view::npos) return false;
      name.remove_prefix(close + 1);
    }
    if (name.empty()) return false;
    for (const char c : name) {
      if (!is_sheet_name_char(c)) return false;
    }
  }
  const std::string_view cells = text.substr(bang + 1);
  for (const char c : cells) {
    if (c == ' ') return false;
  }
  return core::parse_range_address(cells).has_value();
}

ChartResult<core::Chart> read_chart_part(std::string_view bytes) {
  xml::Reader reader(bytes);
  Parser parser(bytes);
  while (true) {
    if (!reader.advance()) return Err(ChartError::xml(reader.error()));
    const xml::Event& event = reader.event();
    if (parser.capturing()) {
      if (event.kind == xml::EventKind::kEndOfInput) {
        parser.end_capture_at(bytes.size());
        break;
      }
      parser.raw_event(event);
      continue;
    }
    switch (event.kind) {
      case xml::EventKind::kStartElement: parser.start(reader, event); break;
      case xml::EventKind::kEmptyElement:
        parser.start(reader, event);
        // The start handler may have taken a self-closing extension list
        // whole; every other empty element ends at once.
        if (event.local_name() != "extLst") parser.end(event.local_name());
        break;
      case xml::EventKind::kEndElement: parser.end(event.local_name()); break;
      case xml::EventKind::kText: parser.text(event.content); break;
      default: break;
    }
    if (event.kind == xml::EventKind::kEndOfInput) break;
  }
  return parser.finish();
}

}  // namespace tabvell::drawingml
