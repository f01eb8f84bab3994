/*
 * Maps chartEx layouts and dimension types to their XML names, and tells whether a chart can be
 * stored as the bytes it was read from. keep_chart_ex_source must run once the model is filled,
 * because its snapshot is what unchanged_chart_ex_source compares against. Layout lookups all go
 * through ChartExSeriesLayout, which keeps unknown names as text.
 */
#include "core/drawing/chart_ex.h"

namespace tabvell::core {

std::string_view chart_ex_dimension_type_name(ChartExDimensionKind kind, std::uint8_t code) {
  static constexpr std::string_view kString[] = {"cat", "colorStr", "entityId"};
  static constexpr std::string_view kNumeric[] = {"val", "x", "y", "size", "colorVal"};
  // A code out of range falls back instead of failing: 7 gives "entityId" here and "val" for a
  // numeric dimension.
  if (kind == ChartExDimensionKind::String) return code < 3 ? kString[code] : kString[2];
  return code < 5 ? kNumeric[code] : kNumeric[0];
}

std::string_view ChartExSeriesLayout::name() const {
  // Other has no entry in the name table, so it must return before the lookup. The view points
  // into this object and lasts no longer than its text.
  if (kind == ChartExLayoutKind::Other) return other;
  return kChartExLayoutNames[static_cast<std::size_t>(kind)];
}

ChartExSeriesLayout ChartExSeriesLayout::from_name(std::string_view text) {
  for (std::size_t i = 0; i < std::size(kChartExLayoutNames); ++i) {
    // The index becomes the kind, so the table and the enum must keep the same order: "treemap"
    // matches at 1, which is Treemap. The text is emptied because equality compares it as well.
    if (text == kChartExLayoutNames[i]) return {static_cast<ChartExLayoutKind>(i), {}};
  }
  return {ChartExLayoutKind::Other, std::string(text)};
}

void keep_chart_ex_source(ChartEx& chart, std::string xml) {
  auto source = std::make_shared<ChartExSource>();
  source->xml = std::move(xml);
  // Cleared before the copy so that the snapshot neither holds an older source nor forms an
  // ownership cycle with the new one.
  chart.source.source.reset();
  source->as_read = std::make_shared<const ChartEx>(chart);
  chart.source.source = std::move(source);
}

const std::string* unchanged_chart_ex_source(const ChartEx& chart) {
  const ChartExSource* source = chart.source.source.get();
  if (source == nullptr || !source->as_read) return nullptr;
  // A new field that the part's XML states must join this comparison, otherwise a change to it
  // alone would still return the old bytes.
  const ChartEx& a = *source->as_read;
  // What the part says; the style parts, the kept relationships and the
  // frame's fallback go beside it.
  const bool same = a.title == chart.title && a.data == chart.data && a.external_data == chart.external_data &&
                    a.plot_area == chart.plot_area && a.legend == chart.legend &&
                    a.shape_properties == chart.shape_properties &&
                    a.text_properties_xml == chart.text_properties_xml &&
                    a.color_map_override_xml == chart.color_map_override_xml &&
                    a.format_overrides == chart.format_overrides && a.print_settings == chart.print_settings &&
                    a.extension_list_xml == chart.extension_list_xml && a.version == chart.version &&
                    a.feature_list == chart.feature_list && a.fallback_img == chart.fallback_img;
  return same ? &source->xml : nullptr;
}

std::string_view chart_ex_layout_name(const ChartExFields& chart) {
  // Only the first series counts, so reordering the series can change the answer.
  if (chart.plot_area.series.empty() || !chart.plot_area.series.front().layout.is_named()) return "unknown";
  return chart.plot_area.series.front().layout.name();
}

std::optional<ChartExLayoutKind> chart_ex_layout_from_user_name(std::string_view name) {
  // Exact names win; "box_whisker" comes back as Other and falls through to the spellings below.
  const ChartExSeriesLayout named = ChartExSeriesLayout::from_name(name);
  if (named.is_named()) return named.kind;
  if (name == "box_whisker") return ChartExLayoutKind::BoxWhisker;
  if (name == "pareto_line") return ChartExLayoutKind::ParetoLine;
  if (name == "region_map") return ChartExLayoutKind::RegionMap;
  if (name == "clustered_column") return ChartExLayoutKind::ClusteredColumn;
  return std::nullopt;
}

}  // namespace tabvell::core
