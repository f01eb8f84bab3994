/*
 * Turns chart types into text and back, and decides whether a chart is saved and whether the bytes
 * it was read from can be reused. keep_chart_source attaches those bytes with a snapshot of the
 * model, so it must run after the model is filled. unchanged_chart_source later compares the chart
 * with that snapshot, and chart_is_written relies on its answer for unsupported types.
 */
#include "core/drawing/chart.h"

namespace tabvell::core {

std::string ChartType::display() const {
  if (kind == ChartTypeKind::Unsupported) return "Unsupported(" + unsupported + ")";
  return std::string(enum_name(kind));
}

std::optional<ChartType> ChartType::parse(std::string_view name) {
  constexpr std::string_view kOpen = "Unsupported(";
  if (name.size() > kOpen.size() && name.substr(0, kOpen.size()) == kOpen && name.back() == ')') {
    // The extra 1 is the closing parenthesis: "Unsupported(abc)" has 16 characters, 12 of them the
    // opening, which leaves 3.
    return unsupported_kind(std::string(name.substr(kOpen.size(), name.size() - kOpen.size() - 1)));
  }
  const auto kind = parse_enum<ChartTypeKind>(name);
  // The bare word is refused because display() always adds parentheses to it.
  if (!kind || *kind == ChartTypeKind::Unsupported) return std::nullopt;
  return of(*kind);
}

bool is_xy_chart(ChartTypeKind kind) {
  return kind == ChartTypeKind::ScatterMarkers || kind == ChartTypeKind::ScatterSmooth ||
         kind == ChartTypeKind::ScatterLines || kind == ChartTypeKind::Bubble;
}

Chart new_chart(ChartType type) {
  Chart chart;
  chart.chart_type = std::move(type);
  return chart;
}

void keep_chart_source(Chart& chart, std::string xml, std::vector<RawDrawingRelationship> relationships) {
  auto source = std::make_shared<ChartSource>();
  source->xml = std::move(xml);
  source->relationships = std::move(relationships);
  // Drop any earlier source before copying, or the snapshot would keep it alive. The new one is
  // attached only after the copy, since a snapshot pointing at its own owner would never be freed.
  chart.source.source.reset();
  source->as_read = std::make_shared<const Chart>(chart);
  chart.source.source = std::move(source);
}

const std::string* unchanged_chart_source(const Chart& chart) {
  const ChartSource* source = chart.source.source.get();
  if (source == nullptr) return nullptr;
  // The model cannot write an unsupported chart-type element: such a chart
  // goes back as it came.
  if (chart.chart_type.is_unsupported() || (source->as_read && *source->as_read == chart)) return &source->xml;
  return nullptr;
}

void for_each_chart_formula(const Chart& chart, const std::function<void(std::string_view)>& visit) {
  if (chart.title) visit(*chart.title);
  auto series = [&](const ChartTypeSettings& settings) {
    for (const DataSeries& s : settings.series) {
      // Literal names arrive here too, so the visitor has to tell them from references.
      if (s.name) visit(*s.name);
      if (s.categories && s.categories->kind == DataReferenceKind::Formula) visit(s.categories->formula);
      if (s.values.kind == DataReferenceKind::Formula) visit(s.values.formula);
    }
  };
  series(chart);
  for (const ChartTypeGroup& g : chart.type_groups) series(g);
}

bool chart_is_written(const Chart& chart) {
  return !chart.chart_type.is_unsupported() || unchanged_chart_source(chart) != nullptr;
}

}  // namespace tabvell::core
