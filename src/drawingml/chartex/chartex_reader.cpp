#include <optional>
#include <string>
#include <utility>

#include "base/number_text.h"
#include "base/xml/reader.h"
#include "base/xml/writer.h"
#include "drawingml/chartex/chartex_codec.h"
#include "drawingml/parsed_drawing.h"
#include "drawingml/xml_capture.h"

namespace tabvell::drawingml {
namespace {

using namespace core;

// The prefixes the chartEx writer declares on its root: a kept subtree that
// relies on any other declaration of its ancestors gets it on its own tag.
constexpr std::pair<std::string_view, std::string_view> kWriterRoot[] = {
    {"cx", kChartExNamespace},
    {"a", "http://schemas.openxmlformats.org/drawingml/2006/main"},
    {"r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"},
};

NamespaceDecls outer_declarations(const xml::Reader& reader) {
  NamespaceDecls out;
  const auto bindings = reader.namespace_bindings();
  for (std::size_t i = 0; i < bindings.size(); ++i) {
    const xml::NamespaceBinding& b = bindings[i];
    bool shadowed = false;
    for (std::size_t j = i + 1; j < bindings.size(); ++j) shadowed |= bindings[j].prefix == b.prefix;
    if (shadowed || b.prefix == "xml") continue;
    bool root = false;
    for (const auto& [prefix, uri] : kWriterRoot) root |= prefix == b.prefix && uri == b.uri;
    if (root) continue;
    out.emplace_back(b.prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(b.prefix),
                     xml::escape(b.uri, xml::kFiveEntities));
  }
  return out;
}

// Attribute values by local name; the first occurrence counts.
class Attrs {
 public:
  explicit Attrs(const xml::Reader& r) : reader_(r) {}
  // Absent when missing or undecodable.
  std::optional<std::string> text(std::string_view local) const {
    for (const xml::Attribute& a : reader_.attributes()) {
      if (a.duplicate || a.is_namespace_declaration() || a.local_name() != local) continue;
      std::string scratch;
      auto v = a.value(scratch);
      if (!v) return std::nullopt;
      return std::string(v->text);
    }
    return std::nullopt;
  }
  bool has(std::string_view local) const {
    for (const xml::Attribute& a : reader_.attributes()) {
      if (!a.duplicate && !a.is_namespace_declaration() && a.local_name() == local) return true;
    }
    return false;
  }
  std::optional<std::uint32_t> u32(std::string_view local) const {
    auto t = text(local);
    return t ? parse_u32(*t) : std::nullopt;
  }
  std::uint32_t u32_or_zero(std::string_view local) const { return u32(local).value_or(0); }
  std::optional<double> f64(std::string_view local) const {
    auto t = text(local);
    return t ? parse_double(*t, NumberWords::kAccept) : std::nullopt;
  }
  std::optional<bool> flag(std::string_view local) const {
    auto t = text(local);
    if (!t) return std::nullopt;
    return *t == "true" || *t == "1";
  }
  std::optional<std::int64_t> i64(std::string_view local) const {
    auto t = text(local);
    return t ? parse_signed_decimal(*t) : std::nullopt;
  }

 private:
  const xml::Reader& reader_;
};

void append(std::optional<std::string>& buffer, std::string_view text) {
  if (buffer) {
    buffer->append(text);
  } else {
    buffer = std::string(text);
  }
}

// Which record a cx:spPr belongs to.
enum class SpOwner : std::uint8_t {
  None,
  DataPoint,
  DataLabel,
  DataLabels,
  Series,
  MajorGridlines,
  MinorGridlines,
  UnitsLabel,
  AxisTitle,
  Axis,
  ChartTitle,
  FormatOverride,
  Legend,
  PlotSurface,
  ChartSpace,
};

// Where a captured subtree goes.
enum class Target : std::uint8_t {
  UnitsLabelRich,
  AxisTitleRich,
  SeriesRich,
  TitleRich,
  TxPrUnitsLabel,
  TxPrDataLabel,
  TxPrDataLabels,
  TxPrAxisTitle,
  TxPrAxis,
  TxPrLegend,
  TxPrTitle,
  TxPrChartSpace,
  ExtDataLabel,
  ExtDataLabels,
  ExtDataPoint,
  ExtLayoutPr,
  ExtSeries,
  ExtUnitsLabel,
  ExtUnits,
  ExtAxisTitle,
  ExtAxis,
  ExtPlotArea,
  ExtLegend,
  ExtTitle,
  ExtFormatOverride,
  ExtData,
  ExtChartSpace,
  ColorMapOverride,
  GeoCache,
  MinColor,
  MidColor,
  MaxColor,
};

struct Parser {
  explicit Parser(xml::Reader& r) : reader(r) {}

  xml::Reader& reader;
  ChartEx chart;

  // Context flags.
  bool chart_space = false, chart_data = false, data = false, str_dim = false, num_dim = false, dim_f = false,
       dim_nf = false, lvl = false, pt = false, in_chart = false, title = false, title_tx = false,
       title_txdata = false, title_v = false, title_f = false, legend = false, plot_area = false,
       plot_area_region = false, plot_surface = false, series = false, series_tx = false, series_txdata = false,
       series_v = false, series_f = false, data_id = false, axis_id = false, data_labels = false, data_label = false,
       dl_separator = false, dls_separator = false, data_pt = false, layout_pr = false, subtotals = false,
       binning = false, geography = false, statistics = false, layout_visibility = false, value_colors = false,
       positions = false, pos_min = false, pos_mid = false, pos_max = false, fmt_ovr = false, axis = false,
       cat_scaling = false, val_scaling = false, axis_title = false, axis_title_tx = false,
       axis_title_txdata = false, axis_title_v = false, units = false, units_label = false, ul_tx = false,
       ul_txdata = false, ul_v = false, major_grid = false, minor_grid = false, print_settings = false,
       header_footer = false;
  // Which header or footer text is open (0 to 5), or -1.
  int hf_text = -1;

  // Current records.
  ChartExSeries cur_series;
  std::optional<std::string> series_formula, series_value, series_rich;
  ChartExAxis cur_axis;
  ChartExData cur_data;
  ChartExDimension cur_dim;
  ChartExLevel cur_level;
  std::uint32_t point_idx = 0;
  ChartExTitle cur_title;
  ChartExLegend cur_legend;
  ChartExPrintSettings cur_print;
  ChartExHeaderFooter cur_hf;
  ChartExLayoutPr cur_layout;
  ChartExDataLabels cur_labels;
  ChartExDataLabel cur_label;
  ChartExDataPoint cur_point;
  ChartExFormatOverride cur_override;
  ChartExValueColorPositions cur_positions;
  ChartExAxisTitle cur_axis_title;
  std::optional<std::string> axis_title_value, axis_title_rich;
  ChartExAxisUnits cur_units;
  ChartExUnitsLabel cur_units_label;
  std::optional<std::string> units_label_value, units_label_rich;

  // Shape properties being read.
  bool sp_open = false, ln_open = false;
  int sp_depth = 0;
  SpOwner sp_owner = SpOwner::None;
  ChartShapeProperties cur_sp;
  ChartLineProperties cur_line;

  std::string scratch;

  ChartResult<void> start(const xml::Event& e, bool empty);
  void end(std::string_view name);
  void text(std::string_view text);

  ChartResult<void> capture(const xml::Event& e, bool empty, Target target);
  ChartResult<void> skip(bool empty) {
    if (empty) return {};
    return skip_element(reader);
  }
  void store(Target target, std::string xml);
  bool sp_start(std::string_view name, const Attrs& a);
  void sp_end(std::string_view name);
  SpOwner sp_owner_now() const;
  void commit_sp();
};

ChartResult<void> Parser::capture(const xml::Event& e, bool empty, Target target) {
  std::string xml;
  if (empty) {
    // An empty element is kept as a start tag directly followed by its end.
    const std::string_view tag = reader.input().substr(e.begin, e.end - e.begin);
    std::string head = start_tag_with_declarations(tag, reader, outer_declarations(reader));
    std::size_t cut = head.size() - 2;  // before "/>"
    xml = head.substr(0, cut) + ">" + "</" + std::string(e.name) + ">";
  } else {
    TABVELL_TRY(captured, capture_element_xml(reader, outer_declarations(reader), "unterminated chartEx element"));
    xml = std::move(captured);
  }
  store(target, std::move(xml));
  return {};
}

void Parser::store(Target target, std::string xml) {
  switch (target) {
    case Target::UnitsLabelRich: units_label_rich = std::move(xml); break;
    case Target::AxisTitleRich: axis_title_rich = std::move(xml); break;
    case Target::SeriesRich: series_rich = std::move(xml); break;
    case Target::TitleRich: cur_title.rich_text_xml = std::move(xml); break;
    case Target::TxPrUnitsLabel: cur_units_label.text_properties_xml = std::move(xml); break;
    case Target::TxPrDataLabel: cur_label.text_properties_xml = std::move(xml); break;
    case Target::TxPrDataLabels: cur_labels.text_properties_xml = std::move(xml); break;
    case Target::TxPrAxisTitle: cur_axis_title.text_properties_xml = std::move(xml); break;
    case Target::TxPrAxis: cur_axis.text_properties_xml = std::move(xml); break;
    case Target::TxPrLegend: cur_legend.text_properties_xml = std::move(xml); break;
    case Target::TxPrTitle: cur_title.text_properties_xml = std::move(xml); break;
    case Target::TxPrChartSpace: chart.text_properties_xml = std::move(xml); break;
    case Target::ExtDataLabel: cur_label.extension_list_xml = std::move(xml); break;
    case Target::ExtDataLabels: cur_labels.extension_list_xml = std::move(xml); break;
    case Target::ExtDataPoint: cur_point.extension_list_xml = std::move(xml); break;
    case Target::ExtLayoutPr: cur_layout.extension_list_xml = std::move(xml); break;
    case Target::ExtSeries: cur_series.extension_list_xml = std::move(xml); break;
    case Target::ExtUnitsLabel: cur_units_label.extension_list_xml = std::move(xml); break;
    case Target::ExtUnits: cur_units.extension_list_xml = std::move(xml); break;
    case Target::ExtAxisTitle: cur_axis_title.extension_list_xml = std::move(xml); break;
    case Target::ExtAxis: cur_axis.extension_list_xml = std::move(xml); break;
    case Target::ExtPlotArea: chart.plot_area.extension_list_xml = std::move(xml); break;
    case Target::ExtLegend: cur_legend.extension_list_xml = std::move(xml); break;
    case Target::ExtTitle: cur_title.extension_list_xml = std::move(xml); break;
    case Target::ExtFormatOverride: cur_override.extension_list_xml = std::move(xml); break;
    case Target::ExtData: cur_data.extension_list_xml = std::move(xml); break;
    case Target::ExtChartSpace: chart.extension_list_xml = std::move(xml); break;
    case Target::ColorMapOverride: chart.color_map_override_xml = std::move(xml); break;
    case Target::GeoCache:
      if (cur_layout.geography) cur_layout.geography->geo_cache_xml = std::move(xml);
      break;
    case Target::MinColor:
      if (cur_series.value_colors) cur_series.value_colors->min_color_xml = std::move(xml);
      break;
    case Target::MidColor:
      if (cur_series.value_colors) cur_series.value_colors->mid_color_xml = std::move(xml);
      break;
    case Target::MaxColor:
      if (cur_series.value_colors) cur_series.value_colors->max_color_xml = std::move(xml);
      break;
  }
}

SpOwner Parser::sp_owner_now() const {
  if (data_pt) return SpOwner::DataPoint;
  if (data_label) return SpOwner::DataLabel;
  if (data_labels) return SpOwner::DataLabels;
  if (series) return SpOwner::Series;
  if (major_grid) return SpOwner::MajorGridlines;
  if (minor_grid) return SpOwner::MinorGridlines;
  if (units_label) return SpOwner::UnitsLabel;
  if (axis_title) return SpOwner::AxisTitle;
  if (axis) return SpOwner::Axis;
  if (title) return SpOwner::ChartTitle;
  if (fmt_ovr) return SpOwner::FormatOverride;
  if (legend) return SpOwner::Legend;
  if (plot_surface) return SpOwner::PlotSurface;
  if (chart_space && !in_chart) return SpOwner::ChartSpace;
  return SpOwner::None;
}

void Parser::commit_sp() {
  const bool set = cur_sp.solid_fill_hex || cur_sp.no_fill || cur_sp.line;
  auto put = [&](std::optional<ChartShapeProperties>& slot) {
    if (set) slot = cur_sp;
  };
  switch (sp_owner) {
    case SpOwner::None: break;
    case SpOwner::DataPoint:
      if (set) {
        cur_point.shape_properties = cur_sp;
      } else {
        cur_point.shape_properties.reset();
      }
      break;
    case SpOwner::MajorGridlines:
      if (cur_axis.major_gridlines) cur_axis.major_gridlines->shape_properties = cur_sp;
      break;
    case SpOwner::MinorGridlines:
      if (cur_axis.minor_gridlines) cur_axis.minor_gridlines->shape_properties = cur_sp;
      break;
    case SpOwner::DataLabel: put(cur_label.shape_properties); break;
    case SpOwner::DataLabels: put(cur_labels.shape_properties); break;
    case SpOwner::Series: put(cur_series.shape_properties); break;
    case SpOwner::UnitsLabel: put(cur_units_label.shape_properties); break;
    case SpOwner::AxisTitle: put(cur_axis_title.shape_properties); break;
    case SpOwner::Axis: put(cur_axis.shape_properties); break;
    case SpOwner::ChartTitle: put(cur_title.shape_properties); break;
    case SpOwner::FormatOverride: put(cur_override.shape_properties); break;
    case SpOwner::Legend: put(cur_legend.shape_properties); break;
    case SpOwner::PlotSurface: put(chart.plot_area.plot_surface); break;
    case SpOwner::ChartSpace: put(chart.shape_properties); break;
  }
}

// Inside cx:spPr: true when the element was taken by the shape-properties
// reader.
bool Parser::sp_start(std::string_view name, const Attrs& a) {
  ++sp_depth;
  if (name == "ln") {
    ln_open = true;
    cur_line = ChartLineProperties{};
    cur_line.width = a.i64("w");
  } else if (name == "srgbClr") {
    if (auto v = a.text("val")) {
      if (ln_open) {
        cur_line.color_hex = *v;
      } else {
        cur_sp.solid_fill_hex = *v;
      }
    }
  } else if (name == "noFill") {
    if (ln_open) {
      cur_line.no_fill = true;
    } else {
      cur_sp.no_fill = true;
    }
  } else if (name == "prstDash" && ln_open) {
    cur_line.dash_style = a.text("val");
  }
  return true;
}

void Parser::sp_end(std::string_view name) {
  if (name == "ln" && ln_open) {
    cur_sp.line = cur_line;
    ln_open = false;
  }
  if (name == "spPr" && sp_depth <= 1) {
    sp_open = false;
    sp_depth = 0;
    commit_sp();
    return;
  }
  if (sp_depth > 0) --sp_depth;
}

ChartResult<void> Parser::start(const xml::Event& e, bool empty) {
  const std::string_view name = e.local_name();
  const Attrs a(reader);

  // Shape properties take everything inside them.
  if (sp_open) {
    if (name == "extLst") return skip(empty);
    sp_start(name, a);
    if (empty) sp_end(name);
    return {};
  }
  if (name == "spPr") {
    sp_open = true;
    sp_depth = 1;
    ln_open = false;
    cur_sp = ChartShapeProperties{};
    sp_owner = sp_owner_now();
    if (empty) sp_end(name);
    return {};
  }

  // Subtrees kept as read.
  if (name == "rich") {
    const Target t = units_label ? Target::UnitsLabelRich
                     : axis_title ? Target::AxisTitleRich
                     : series_tx  ? Target::SeriesRich
                                  : Target::TitleRich;
    return capture(e, empty, t);
  }
  if (name == "txPr") {
    const Target t = units_label   ? Target::TxPrUnitsLabel
                     : data_label  ? Target::TxPrDataLabel
                     : data_labels ? Target::TxPrDataLabels
                     : axis_title  ? Target::TxPrAxisTitle
                     : axis        ? Target::TxPrAxis
                     : legend      ? Target::TxPrLegend
                     : title       ? Target::TxPrTitle
                                   : Target::TxPrChartSpace;
    return capture(e, empty, t);
  }
  if (name == "extLst") {
    if (data_label) return capture(e, empty, Target::ExtDataLabel);
    if (data_labels) return capture(e, empty, Target::ExtDataLabels);
    if (data_pt) return capture(e, empty, Target::ExtDataPoint);
    if (layout_pr) return capture(e, empty, Target::ExtLayoutPr);
    if (series) return capture(e, empty, Target::ExtSeries);
    if (units_label) return capture(e, empty, Target::ExtUnitsLabel);
    if (units) return capture(e, empty, Target::ExtUnits);
    if (axis_title) return capture(e, empty, Target::ExtAxisTitle);
    if (major_grid || minor_grid) return skip(empty);
    if (axis) return capture(e, empty, Target::ExtAxis);
    if (plot_surface || plot_area_region) return skip(empty);
    if (plot_area) return capture(e, empty, Target::ExtPlotArea);
    if (legend) return capture(e, empty, Target::ExtLegend);
    if (title) return capture(e, empty, Target::ExtTitle);
    if (in_chart) return skip(empty);
    if (fmt_ovr) return capture(e, empty, Target::ExtFormatOverride);
    if (data) return capture(e, empty, Target::ExtData);
    if (chart_data) return skip(empty);
    return capture(e, empty, Target::ExtChartSpace);
  }
  if (name == "clrMapOvr") return capture(e, empty, Target::ColorMapOverride);
  if (name == "geoCache" && geography) return capture(e, empty, Target::GeoCache);
  if (value_colors) {
    if (name == "minColor") return capture(e, empty, Target::MinColor);
    if (name == "midColor") return capture(e, empty, Target::MidColor);
    if (name == "maxColor") return capture(e, empty, Target::MaxColor);
  }

  // Chart space and data.
  if (name == "chartSpace") {
    chart_space = true;
    chart.version = a.text("version");
    chart.feature_list = a.text("featureList");
    chart.fallback_img = a.text("fallbackImg");
  } else if (name == "chartData") {
    if (chart_space) chart_data = true;
  } else if (name == "externalData") {
    if (chart_data) {
      chart.external_data = ChartExExternalData{a.text("id").value_or(std::string()), a.flag("autoUpdate")};
    }
  } else if (name == "data") {
    if (chart_data) {
      data = true;
      cur_data = ChartExData{};
      cur_data.id = a.u32_or_zero("id");
    }
  } else if (name == "strDim" || name == "numDim") {
    if (data) {
      const bool str = name == "strDim";
      (str ? str_dim : num_dim) = true;
      cur_dim = ChartExDimension{};
      cur_dim.kind = str ? ChartExDimensionKind::String : ChartExDimensionKind::Numeric;
      const std::string type = a.text("type").value_or(std::string());
      if (str) {
        cur_dim.dim_type = type == "colorStr" ? 1 : type == "entityId" ? 2 : 0;
      } else {
        cur_dim.dim_type = type == "x" ? 1 : type == "y" ? 2 : type == "size" ? 3 : type == "colorVal" ? 4 : 0;
      }
    }
  } else if (name == "f" && (str_dim || num_dim) && !lvl) {
    dim_f = true;
  } else if (name == "nf" && (str_dim || num_dim) && !lvl) {
    dim_nf = true;
  } else if (name == "lvl") {
    if (str_dim || num_dim) {
      lvl = true;
      cur_level = ChartExLevel{};
      if (num_dim) cur_level.format_code = a.text("formatCode");
      cur_level.point_count = a.u32_or_zero("ptCount");
      cur_level.name = a.text("name");
    }
  } else if (name == "pt") {
    if (lvl) {
      pt = true;
      point_idx = a.u32_or_zero("idx");
    }
  } else if (name == "fmtOvr") {
    if (chart_space) {
      fmt_ovr = true;
      cur_override = ChartExFormatOverride{};
      cur_override.idx = a.u32_or_zero("idx");
    }
  }
  // Chart, title, legend, plot area.
  else if (name == "chart") {
    if (chart_space && !in_chart) in_chart = true;
  } else if (name == "title") {
    if (axis) {
      axis_title = true;
      cur_axis_title = ChartExAxisTitle{};
      axis_title_value.reset();
      axis_title_rich.reset();
    } else if (in_chart && !plot_area && !title) {
      title = true;
      cur_title = ChartExTitle{};
      cur_title.position = a.text("pos");
      cur_title.align = a.text("align");
      cur_title.overlay = a.flag("overlay");
    }
  } else if (name == "tx") {
    if (title && !series) {
      title_tx = true;
    } else if (series && !data_labels) {
      series_tx = true;
      series_formula.reset();
      series_value.reset();
      series_rich.reset();
    } else if (units_label) {
      ul_tx = true;
    } else if (axis_title) {
      axis_title_tx = true;
    }
  } else if (name == "txData") {
    if (title_tx && !series) {
      title_txdata = true;
    } else if (series_tx) {
      series_txdata = true;
    } else if (ul_tx) {
      ul_txdata = true;
    } else if (axis_title_tx) {
      axis_title_txdata = true;
    }
  } else if (name == "v" || name == "f") {
    const bool v = name == "v";
    if (title_txdata && !series) {
      (v ? title_v : title_f) = true;
    } else if (series_txdata) {
      (v ? series_v : series_f) = true;
    } else if (v && ul_txdata) {
      ul_v = true;
    } else if (v && axis_title_txdata) {
      axis_title_v = true;
    }
  } else if (name == "offset") {
    ChartExOffset offset{a.f64("t"), a.f64("l")};
    if (axis_title) {
      cur_axis_title.offset = offset;
    } else if (title) {
      cur_title.offset = offset;
    } else if (legend) {
      cur_legend.offset = offset;
    }
  } else if (name == "legend") {
    if (in_chart && !plot_area) {
      legend = true;
      cur_legend = ChartExLegend{};
      cur_legend.position = a.text("pos");
      cur_legend.align = a.text("align");
      cur_legend.overlay = a.flag("overlay");
    }
  } else if (name == "plotArea") {
    if (in_chart) plot_area = true;
  } else if (name == "plotAreaRegion") {
    if (plot_area) plot_area_region = true;
  } else if (name == "plotSurface") {
    if (plot_area && !plot_area_region) plot_surface = true;
  }
  // Series.
  else if (name == "series") {
    if (plot_area_region) {
      series = true;
      cur_series = ChartExSeries{};
      cur_series.format_idx = a.u32("formatIdx");
      cur_series.owner_idx = a.u32("ownerIdx");
      cur_series.unique_id = a.text("uniqueId");
      if (auto layout = a.text("layoutId")) cur_series.layout = ChartExSeriesLayout::from_name(*layout);
      cur_series.hidden = a.flag("hidden");
    }
  } else if (name == "dataId") {
    if (series && !data_labels) {
      data_id = true;
      if (a.has("val")) cur_series.data_id = a.u32_or_zero("val");
    }
  } else if (name == "axisId") {
    if (series && !axis) axis_id = true;
  } else if (name == "dataPt") {
    if (series && !data_labels) {
      data_pt = true;
      cur_point = ChartExDataPoint{};
      cur_point.idx = a.u32_or_zero("idx");
    }
  } else if (name == "dataLabels") {
    if (series) {
      data_labels = true;
      cur_labels = ChartExDataLabels{};
      cur_labels.position = a.text("pos");
    }
  } else if (name == "dataLabel") {
    if (data_labels && !data_label) {
      data_label = true;
      cur_label = ChartExDataLabel{};
      cur_label.idx = a.u32_or_zero("idx");
      cur_label.position = a.text("pos");
    }
  } else if (name == "dataLabelHidden") {
    if (data_labels) {
      if (auto idx = a.u32("idx")) cur_labels.hidden_labels.push_back(*idx);
    }
  } else if (name == "numFmt") {
    ChartNumberFormat format;
    format.format_code = a.has("formatCode") ? a.text("formatCode").value_or(std::string()) : std::string("General");
    format.source_linked = a.flag("sourceLinked");
    if (data_label) {
      cur_label.number_format = format;
    } else if (data_labels) {
      cur_labels.number_format = format;
    } else if (axis) {
      cur_axis.number_format = format;
    }
  } else if (name == "separator") {
    if (data_label) {
      dl_separator = true;
    } else if (data_labels) {
      dls_separator = true;
    }
  } else if (name == "visibility") {
    if (layout_pr && !data_labels) {
      layout_visibility = true;
      cur_layout.visibility = ChartExSeriesVisibility{a.flag("connectorLines"), a.flag("meanLine"),
                                                      a.flag("meanMarker"), a.flag("nonoutliers"), a.flag("outliers")};
    } else if (data_label || data_labels) {
      ChartExLabelSettings& s = data_label ? static_cast<ChartExLabelSettings&>(cur_label) : cur_labels;
      if (a.has("seriesName")) s.visibility_series_name = a.flag("seriesName");
      if (a.has("categoryName")) s.visibility_category_name = a.flag("categoryName");
      if (a.has("value")) s.visibility_value = a.flag("value");
    }
  } else if (name == "layoutPr") {
    if (series) {
      layout_pr = true;
      cur_layout = ChartExLayoutPr{};
    }
  } else if (name == "parentLabelLayout" || name == "regionLabelLayout") {
    if (layout_pr) (name == "parentLabelLayout" ? cur_layout.parent_label_layout : cur_layout.region_label_layout) =
        a.text("val");
  } else if (name == "aggregation") {
    if (layout_pr) cur_layout.aggregation = true;
  } else if (name == "binning") {
    if (layout_pr) {
      binning = true;
      cur_layout.binning = ChartExBinning{a.text("intervalClosed"), a.text("underflow"), a.text("overflow"), {}, {}};
    }
  } else if (name == "binSize") {
    if (binning && cur_layout.binning) {
      if (auto v = a.f64("val")) cur_layout.binning->bin_size = *v;
    }
  } else if (name == "binCount") {
    if (binning && cur_layout.binning) {
      if (auto v = a.u32("val")) cur_layout.binning->bin_count = *v;
    }
  } else if (name == "geography") {
    if (layout_pr) {
      geography = true;
      cur_layout.geography = ChartExGeography{a.text("projectionType"), a.text("viewedRegionType"),
                                              a.text("cultureLanguage"), a.text("cultureRegion"),
                                              a.text("attribution"),     {}};
    }
  } else if (name == "statistics") {
    if (layout_pr) {
      statistics = true;
      cur_layout.statistics = ChartExStatistics{a.text("quartileMethod")};
    }
  } else if (name == "subtotals") {
    if (layout_pr) {
      subtotals = true;
      if (!cur_layout.subtotals) cur_layout.subtotals.emplace();
    }
  } else if (name == "idx") {
    if (subtotals && cur_layout.subtotals) {
      if (auto v = a.u32("val")) cur_layout.subtotals->push_back(*v);
    }
  } else if (name == "valueColors") {
    if (series) {
      value_colors = true;
      cur_series.value_colors = ChartExValueColors{};
    }
  } else if (name == "valueColorPositions") {
    if (series) {
      positions = true;
      cur_positions = ChartExValueColorPositions{};
      cur_positions.count = a.u32("count");
    }
  } else if (name == "min" || name == "mid" || name == "max") {
    if (positions) (name == "min" ? pos_min : name == "mid" ? pos_mid : pos_max) = true;
  } else if (name == "extremeValue" || name == "number" || name == "percent") {
    std::optional<ChartExColorPosition>* slot = pos_min   ? &cur_positions.min
                                                : pos_mid ? &cur_positions.mid
                                                : pos_max ? &cur_positions.max
                                                          : nullptr;
    if (slot != nullptr) {
      if (name == "extremeValue") {
        const double kept = *slot ? (*slot)->value : 0;
        *slot = ChartExColorPosition{ChartExColorPositionType::ExtremeValue, kept};
      } else if (auto v = a.f64("val")) {
        *slot = ChartExColorPosition{
            name == "number" ? ChartExColorPositionType::Number : ChartExColorPositionType::Percent, *v};
      }
    }
  }
  // Axes.
  else if (name == "axis") {
    if (plot_area && !plot_area_region) {
      axis = true;
      cur_axis = ChartExAxis{};
      cur_axis.hidden = a.flag("hidden");
      cur_axis.id = a.u32_or_zero("id");
    }
  } else if (name == "catScaling") {
    if (axis) {
      cat_scaling = true;
      cur_axis.scaling = ChartExCategoryScaling{a.f64("gapWidth")};
    }
  } else if (name == "valScaling") {
    if (axis) {
      val_scaling = true;
      cur_axis.scaling = ChartExValueScaling{a.f64("min"), a.f64("max"), a.f64("majorUnit"), a.f64("minorUnit")};
    }
  } else if (name == "units") {
    if (axis) {
      units = true;
      cur_units = ChartExAxisUnits{};
      cur_units.unit = a.text("unit");
    }
  } else if (name == "unitsLabel") {
    if (units) {
      units_label = true;
      cur_units_label = ChartExUnitsLabel{};
      units_label_value.reset();
      units_label_rich.reset();
    }
  } else if (name == "majorGridlines" || name == "minorGridlines") {
    if (axis) {
      const bool major = name == "majorGridlines";
      (major ? major_grid : minor_grid) = true;
      (major ? cur_axis.major_gridlines : cur_axis.minor_gridlines) = ChartExGridlines{};
    }
  } else if (name == "majorTickMarks" || name == "minorTickMarks") {
    if (axis && a.has("type")) {
      (name == "majorTickMarks" ? cur_axis.major_tick_marks : cur_axis.minor_tick_marks) = a.text("type");
    }
  } else if (name == "tickLabels") {
    if (axis) cur_axis.tick_labels = true;
  }
  // Print settings.
  else if (name == "printSettings") {
    if (chart_space) {
      print_settings = true;
      cur_print = ChartExPrintSettings{};
    }
  } else if (name == "pageMargins") {
    if (print_settings) {
      cur_print.page_margins =
          ChartExPageMargins{a.f64("l"), a.f64("r"), a.f64("t"), a.f64("b"), a.f64("header"), a.f64("footer")};
    }
  } else if (name == "pageSetup") {
    if (print_settings) {
      ChartExPageSetup s;
      s.paper_size = a.u32("paperSize");
      s.first_page_number = a.u32("firstPageNumber");
      s.orientation = a.text("orientation");
      s.black_and_white = a.flag("blackAndWhite");
      s.draft = a.flag("draft");
      s.use_first_page_number = a.flag("useFirstPageNumber");
      s.horizontal_dpi = a.u32("horizontalDpi");
      s.vertical_dpi = a.u32("verticalDpi");
      s.copies = a.u32("copies");
      cur_print.page_setup = s;
    }
  } else if (name == "headerFooter") {
    if (print_settings) {
      header_footer = true;
      cur_hf = ChartExHeaderFooter{};
      cur_hf.align_with_margins = a.flag("alignWithMargins");
      cur_hf.different_odd_even = a.flag("differentOddEven");
      cur_hf.different_first = a.flag("differentFirst");
    }
  } else if (header_footer) {
    static constexpr std::string_view kTexts[] = {"oddHeader",   "oddFooter",   "evenHeader",
                                                  "evenFooter",  "firstHeader", "firstFooter"};
    for (int i = 0; i < 6; ++i) {
      if (name == kTexts[i]) hf_text = i;
    }
  }
  if (empty) end(name);
  return {};
}

std::optional<ChartExTextSource> text_source(std::optional<std::string>& rich, std::optional<std::string>& value) {
  if (rich) return ChartExTextSource{ChartExRichText{std::move(*rich)}};
  if (value) return ChartExTextSource{ChartExTextData{ChartExText{std::nullopt, std::move(*value)}}};
  return std::nullopt;
}

void Parser::end(std::string_view name) {
  if (sp_open) {
    sp_end(name);
    return;
  }
  if (name == "chartSpace") {
    chart_space = false;
  } else if (name == "chartData") {
    chart_data = false;
  } else if (name == "data") {
    if (data) {
      chart.data.push_back(std::move(cur_data));
      cur_data = ChartExData{};
      data = false;
    }
  } else if (name == "strDim" || name == "numDim") {
    bool& flag = name == "strDim" ? str_dim : num_dim;
    if (flag && data) {
      cur_data.dimensions.push_back(std::move(cur_dim));
      cur_dim = ChartExDimension{};
    }
    flag = false;
  } else if (name == "nf") {
    dim_nf = false;
  } else if (name == "lvl") {
    if (lvl) {
      cur_dim.levels.push_back(std::move(cur_level));
      cur_level = ChartExLevel{};
      lvl = false;
    }
  } else if (name == "pt") {
    pt = false;
  } else if (name == "fmtOvr") {
    if (fmt_ovr) {
      chart.format_overrides.push_back(std::move(cur_override));
      fmt_ovr = false;
    }
  } else if (name == "chart") {
    in_chart = false;
  } else if (name == "title") {
    if (axis_title) {
      cur_axis_title.text = text_source(axis_title_rich, axis_title_value);
      cur_axis.title = std::move(cur_axis_title);
      axis_title = axis_title_tx = axis_title_txdata = axis_title_v = false;
    } else if (title) {
      chart.title = std::move(cur_title);
      title = title_tx = title_txdata = title_v = title_f = false;
    }
  } else if (name == "tx") {
    if (ul_tx) {
      ul_tx = false;
    } else if (axis_title_tx) {
      axis_title_tx = false;
    } else if (series_tx) {
      if (series_rich) {
        cur_series.text = ChartExTextSource{ChartExRichText{std::move(*series_rich)}};
      } else if (series_formula || series_value) {
        cur_series.text = ChartExTextSource{ChartExTextData{ChartExText{series_formula, series_value}}};
      } else {
        cur_series.text = ChartExTextSource{ChartExTextData{}};
      }
      series_tx = series_txdata = series_v = series_f = false;
    } else if (title_tx) {
      title_tx = false;
    }
  } else if (name == "txData") {
    if (ul_txdata) {
      ul_txdata = false;
    } else if (axis_title_txdata) {
      axis_title_txdata = false;
    } else if (series_txdata) {
      series_txdata = false;
    } else if (title_txdata) {
      title_txdata = false;
    }
  } else if (name == "v") {
    ul_v = axis_title_v = series_v = title_v = false;
  } else if (name == "f") {
    if (dim_f) {
      dim_f = false;
    } else {
      series_f = title_f = false;
    }
  } else if (name == "legend") {
    if (legend) {
      chart.legend = std::move(cur_legend);
      legend = false;
    }
  } else if (name == "plotArea") {
    plot_area = false;
  } else if (name == "plotAreaRegion") {
    plot_area_region = false;
  } else if (name == "plotSurface") {
    plot_surface = false;
  } else if (name == "series") {
    if (series) {
      chart.plot_area.series.push_back(cur_series);
      series = series_tx = series_txdata = series_v = series_f = false;
    }
  } else if (name == "dataId") {
    data_id = false;
  } else if (name == "axisId") {
    axis_id = false;
  } else if (name == "dataPt") {
    if (data_pt) {
      cur_series.data_points.push_back(std::move(cur_point));
      data_pt = false;
    }
  } else if (name == "dataLabels") {
    if (data_labels) {
      cur_series.data_labels = std::move(cur_labels);
      data_labels = false;
    }
  } else if (name == "dataLabel") {
    if (data_label) {
      cur_labels.overrides.push_back(std::move(cur_label));
      data_label = false;
    }
  } else if (name == "separator") {
    if (dl_separator) {
      dl_separator = false;
    } else {
      dls_separator = false;
    }
  } else if (name == "visibility") {
    layout_visibility = false;
  } else if (name == "layoutPr") {
    if (layout_pr) {
      cur_series.layout_properties = std::move(cur_layout);
      layout_pr = false;
    }
  } else if (name == "binning") {
    binning = false;
  } else if (name == "geography") {
    geography = false;
  } else if (name == "statistics") {
    statistics = false;
  } else if (name == "subtotals") {
    subtotals = false;
  } else if (name == "valueColors") {
    value_colors = false;
  } else if (name == "valueColorPositions") {
    if (positions) {
      cur_series.value_color_positions = cur_positions;
      positions = pos_min = pos_mid = pos_max = false;
    }
  } else if (name == "min") {
    pos_min = false;
  } else if (name == "mid") {
    pos_mid = false;
  } else if (name == "max") {
    pos_max = false;
  } else if (name == "axis") {
    if (axis) {
      chart.plot_area.axes.push_back(std::move(cur_axis));
      axis = cat_scaling = val_scaling = false;
    }
  } else if (name == "catScaling") {
    cat_scaling = false;
  } else if (name == "valScaling") {
    val_scaling = false;
  } else if (name == "units") {
    if (units) {
      cur_axis.units = std::move(cur_units);
      units = false;
    }
  } else if (name == "unitsLabel") {
    if (units_label) {
      cur_units_label.text = text_source(units_label_rich, units_label_value);
      cur_units.label = std::move(cur_units_label);
      units_label = ul_tx = ul_txdata = ul_v = false;
    }
  } else if (name == "majorGridlines") {
    major_grid = false;
  } else if (name == "minorGridlines") {
    minor_grid = false;
  } else if (name == "printSettings") {
    if (print_settings) {
      chart.print_settings = std::move(cur_print);
      print_settings = false;
    }
  } else if (name == "headerFooter") {
    if (header_footer) {
      cur_print.header_footer = std::move(cur_hf);
      header_footer = false;
      hf_text = -1;
    }
  } else if (hf_text >= 0) {
    hf_text = -1;
  }
}

void Parser::text(std::string_view t) {
  if (dim_f) {
    append(cur_dim.formula, t);
  } else if (dim_nf) {
    append(cur_dim.nf_formula, t);
  } else if (pt) {
    cur_level.points.push_back(ChartExPoint{point_idx, std::string(t)});
  } else if (title_v) {
    append(cur_title.text, t);
  } else if (title_f) {
    // The title's cell reference stays apart from the text it shows.
    append(cur_title.formula, t);
  } else if (series_v) {
    append(series_value, t);
  } else if (series_f) {
    append(series_formula, t);
  } else if (axis_id) {
    if (auto id = parse_u32(t)) cur_series.axis_ids.push_back(*id);
  } else if (ul_v) {
    append(units_label_value, t);
  } else if (axis_title_v) {
    append(axis_title_value, t);
  } else if (dl_separator) {
    append(cur_label.separator, t);
  } else if (dls_separator) {
    append(cur_labels.separator, t);
  } else if (hf_text >= 0 && header_footer) {
    std::optional<std::string>* texts[] = {&cur_hf.odd_header,  &cur_hf.odd_footer,   &cur_hf.even_header,
                                           &cur_hf.even_footer, &cur_hf.first_header, &cur_hf.first_footer};
    append(*texts[hf_text], t);
  }
}

}  // namespace

ChartResult<core::ChartEx> read_chartex_part(std::string_view bytes) {
  xml::Reader reader(bytes);
  Parser p(reader);
  std::string scratch;
  while (true) {
    if (!reader.advance()) return Err(ChartError::xml(reader.error()));
    const xml::Event e = reader.event();
    switch (e.kind) {
      case xml::EventKind::kEndOfInput: return std::move(p.chart);
      case xml::EventKind::kStartElement:
      case xml::EventKind::kEmptyElement:
        // A kept subtree is taken whole; the reader's fault ends the part.
        if (!p.start(e, e.kind == xml::EventKind::kEmptyElement)) return Err(ChartError::xml(reader.error()));
        break;
      case xml::EventKind::kEndElement: p.end(e.local_name()); break;
      case xml::EventKind::kText: {
        auto t = xml::unescape_text(e.content, scratch);
        if (t) p.text(t->text);
        break;
      }
      default: break;
    }
  }
}

}  // namespace tabvell::drawingml
