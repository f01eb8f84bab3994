#include "core/drawing/chart_ex.h"

namespace tabvell::core {

std::string_view chart_ex_dimension_type_name(ChartExDimensionKind kind, std::uint8_t code) {
  static constexpr std::string_view kString[] = {"cat", "colorStr", "entityId"};
  static constexpr std::string_view kNumeric[] = {"val", "x", "y", "size", "colorVal"};
  if (kind == ChartExDimensionKind::String) return code < 3 ? kString[code] : kString[2];
  return code < 5 ? kNumeric[code] : kNumeric[0];
}

std::string_view ChartExSeriesLayout::name() const {
  if (kind == ChartExLayoutKind::Other) return other;
  return kChartExLayoutNames[static_cast<std::size_t>(kind)];
}

ChartExSeriesLayout ChartExSeriesLayout::from_name(std::string_view text) {
  for (std::size_t i = 0; i < std::size(kChartExLayoutNames); ++i) {
    if (text == kChartExLayoutNames[i]) return {static_cast<ChartExLayoutKind>(i), {}};
  }
  return {ChartExLayoutKind::Other, std::string(text)};
}

std::string_view chart_ex_layout_name(const ChartExFields& chart) {
  if (chart.plot_area.series.empty() || !chart.plot_area.series.front().layout.is_named()) return "unknown";
  return chart.plot_area.series.front().layout.name();
}

std::optional<ChartExLayoutKind> chart_ex_layout_from_user_name(std::string_view name) {
  const ChartExSeriesLayout named = ChartExSeriesLayout::from_name(name);
  if (named.is_named()) return named.kind;
  if (name == "box_whisker") return ChartExLayoutKind::BoxWhisker;
  if (name == "pareto_line") return ChartExLayoutKind::ParetoLine;
  if (name == "region_map") return ChartExLayoutKind::RegionMap;
  if (name == "clustered_column") return ChartExLayoutKind::ClusteredColumn;
  return std::nullopt;
}

}  // namespace tabvell::core
