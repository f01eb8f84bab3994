// What the XLS chart tests compare of a chart, as text, and the charts of
// a workbook in the order the tests list them.
#pragma once

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/drawing/chart.h"
#include "core/drawing/sheet_drawings.h"
#include "core/workbook.h"

namespace tabvell::xls {

// The charts of a workbook: each worksheet's in drawing order, then the
// chart sheets'.
inline std::vector<core::Chart> charts_of(const core::Workbook& wb) {
  std::vector<core::Chart> out;
  for (const core::Worksheet& ws : wb.worksheets()) {
    for (const core::Drawing& d : ws.drawings().items()) {
      if (const auto* box = std::get_if<core::ChartBox>(&d.payload)) {
        if (const auto* c = box->as<core::Chart>()) out.push_back(*c);
      }
    }
  }
  for (const core::ChartSheet& cs : wb.chartsheets()) {
    if (const auto* c = cs.chart.as<core::Chart>()) out.push_back(*c);
  }
  return out;
}

inline std::string opt(const std::optional<std::string>& s) { return s ? "\"" + *s + "\"" : "-"; }

// What the comparison covers, as text: kind, title, series (name, values,
// categories, trendline, error bars), axes (kind, deleted, title, position) and the legend.
inline std::string summary(const core::Chart& c, bool with_positions) {
  std::ostringstream o;
  o << c.chart_type.display() << (c.is_3d ? " 3d" : "") << " title=" << opt(c.title)
    << " legend=" << (c.legend ? std::string(core::enum_name(c.legend->position)) : "-") << "\n";
  const auto groups = c.type_groups.empty() ? std::vector<core::ChartTypeSettings>{c}
                                            : std::vector<core::ChartTypeSettings>(c.type_groups.begin(),
                                                                                   c.type_groups.end());
  for (const auto& g : groups) {
    o << " group " << g.chart_type.display() << "\n";
    for (const core::DataSeries& s : g.series) {
      o << "  series " << opt(s.name) << " " << s.values.formula << " "
        << (s.categories ? s.categories->formula : "-") << "\n";
      if (const auto& t = s.trendline) {
        o << "   trendline " << core::enum_name(t->trendline_type) << " order=" << t->order.value_or(0)
          << " name=" << opt(t->name) << " eq=" << t->display_equation.value_or(false)
          << " r2=" << t->display_r_squared.value_or(false) << "\n";
      }
      if (const auto& e = s.error_bars) {
        o << "   error bars " << core::enum_name(e->direction) << " " << core::enum_name(e->bar_type) << " "
          << core::enum_name(e->value_type) << " " << e->value.value_or(-1)
          << " no end cap=" << e->no_end_cap.value_or(false) << "\n";
      }
    }
  }
  const auto axis = [&](const char* what, const std::optional<core::Axis>& a) {
    if (!a) return;
    o << " " << what << " " << core::enum_name(a->axis_kind) << " deleted=" << a->delete_.value_or(false)
      << " title=" << opt(a->title);
    if (with_positions && a->position) o << " at " << core::enum_name(*a->position);
    o << "\n";
  };
  axis("category", c.category_axis);
  axis("value", c.value_axis);
  axis("series", c.series_axis);
  return o.str();
}

}  // namespace tabvell::xls
