/*
 * Publishes the core chart model to Python as value classes. Tables of items pair a Python
 * attribute name with a core member or with a small getter, and the registrations at the end bind
 * a table to its class. Chart is the one class here with a constructor: it looks the requested
 * type name up among the core's enum names, then lets the core build a chart of that kind. The
 * other classes have no constructor item, so their tables only describe what can be read.
 * Chartsheets take a separate path, where a core sheet is copied into a small record that holds
 * its chart by value.
 */
#include "python/values/charts.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "python/binding/convert.h"
#include "python/values/chart_ex.h"

namespace tabvell::py {
namespace {

using core::Chart;
using core::ChartTypeKind;

// Text as a double-quoted literal: quote and backslash escaped, control
// characters as \t, \r, \n, \0 or \u{hex}.
std::string quoted(std::string_view text) {
  // The text is scanned byte by byte and the result carries its own surrounding quotes, so callers
  // can splice it straight into a message. Empty text gives a pair of quotes with nothing between
  // them.
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The cast matters where plain char is signed: bytes from 0x80 up would be negative, pass the
    // c < 0x20 test below and be escaped as if they were control characters.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == 0) {
      out += "\\0";
    } else if (c < 0x20 || c == 0x7f) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", c);
      out += buf;
    } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      // The C1 controls (U+0080 to U+009F).
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned char>(text[i + 1]));
      out += buf;
      // Steps over the second byte, which the escape already covers. Without this it would be
      // copied on the next round as a stray continuation byte.
      ++i;
    } else {
      // Everything else is copied unchanged, including the bytes of other multi-byte characters.
      // The pair c2 a9 fails the range test above, so both of its bytes arrive here one after the
      // other and the character stays whole.
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
  return out;
}

// "ColumnPercentStacked" -> "column_percent_stacked".
std::string snake_name(std::string_view camel) {
  // A word starts at each ASCII capital, and nothing else starts one. Digits do not, so "Column3D"
  // would become "column3_d", and two capitals in a row are split, so "XY" becomes "x_y".
  std::string out;
  for (const char c : camel) {
    if (c >= 'A' && c <= 'Z') {
      // A leading capital gets no separator, otherwise the result would start with an underscore.
      if (!out.empty()) out.push_back('_');
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Finds the kind by a linear search over the core's enum names, comparing the text with both
// spellings. The match is exact: "ColumnClustered" and "column_clustered" are found,
// "columnclustered" is not. An unknown name gives an empty result, and the caller words the error.
std::optional<ChartTypeKind> chart_kind_named(std::string_view name) {
  const auto names = core::enum_names<ChartTypeKind>();
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The position in the name list is used as the enumerator's value, so the names must be listed
    // in enumerator order, starting from zero and without gaps.
    const auto kind = static_cast<ChartTypeKind>(i);
    // Unsupported stands for kinds the model cannot name, so it may not be requested. Skipping it
    // makes the text "Unsupported" fail like any unknown name.
    if (kind == ChartTypeKind::Unsupported) continue;
    if (names[i] == name || snake_name(names[i]) == name) return kind;
  }
  return std::nullopt;
}

// What a refused chart type is told: the names taken, in both spellings.
std::string chart_kinds_accepted() {
  // Starts with a semicolon because chart_new appends this to the sentence that quotes the refused
  // name. The list is built from the same names chart_kind_named searches, so a new enumerator
  // shows up in both.
  std::string out = "; the chart types are";
  const auto names = core::enum_names<ChartTypeKind>();
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Left out here for the same reason as in the lookup: the message must not offer a name that
    // would be refused.
    if (static_cast<ChartTypeKind>(i) == ChartTypeKind::Unsupported) continue;
    // The test is on the index and not on what has been printed, so it relies on entry 0 being a
    // kind that is listed.
    out += i == 0 ? " " : ", ";
    out += snake_name(names[i]);
  }
  out += " (or the same in CamelCase: ColumnClustered, ...)";
  return out;
}

// Constructor behind Chart(chart_type, *, title=None). Slot 0 is the required type name and slot 1
// the title; both are converted before the name is looked up, so a title of the wrong type is
// reported ahead of an unknown chart type.
PyResult<OwnedRef> chart_new(PyObject*, const Args& a) {
  TABVELL_TRY(type_name, a.get(0, &to_string));
  TABVELL_TRY(title, a.optional(1, &to_string));
  const auto kind = chart_kind_named(type_name);
  // The refused name goes through quoted, so control characters in it cannot break up the message.
  // For "blob" the text begins: unsupported chart type "blob"; the chart types are ...
  if (!kind) return Err(lazy_value_error("unsupported chart type " + quoted(type_name) + chart_kinds_accepted()));
  // The core supplies the starting state for the kind; only the title is set on top of it. An
  // omitted title is assigned too, as an empty optional.
  Chart chart = core::new_chart(core::ChartType::of(*kind));
  chart.title = std::move(title);
  return to_py_value(std::move(chart));
}

// Chart shows the core's display text as it is, even for an unsupported kind, while
// group_type_name below words that case itself. The two can therefore differ for the same
// unsupported type.
std::string chart_type_name(const Chart& c) { return c.chart_type.display(); }

// A type group shows an unsupported kind with its text quoted.
std::string group_type_name(const core::ChartTypeGroup& g) {
  // Supported kinds use the same display text as Chart. For an unsupported kind the stored text is
  // quoted and escaped, so text a"b reads Unsupported("a\"b").
  if (!g.chart_type.is_unsupported()) return g.chart_type.display();
  return "Unsupported(" + quoted(g.chart_type.unsupported) + ")";
}

// These name the owning class next to the member pointer. In C++, &Derived::member has the base
// class's pointer type when the member is inherited, so the pointer alone does not always tell
// which class the attribute is for.
#define CHART_FIELD(member, name) field<&core::Chart::member, core::Chart>(name)
#define GROUP_FIELD(member, name) field<&core::ChartTypeGroup::member, core::ChartTypeGroup>(name)

// The constructor item goes with the signature text given for Chart in the registrations at the
// end. The chart type is a computed string and not a plain field, so Python sees a name where the
// core holds a ChartType.
constexpr MethodItem kChartItems[] = {
    constructor<&chart_new>(),
    computed<&chart_type_name>("chart_type"),
    CHART_FIELD(title, "title"),
    CHART_FIELD(series, "series"),
    CHART_FIELD(category_axis, "category_axis"),
    CHART_FIELD(value_axis, "value_axis"),
    CHART_FIELD(legend, "legend"),
    CHART_FIELD(data_labels, "data_labels"),
    CHART_FIELD(view_3d, "view_3d"),
    CHART_FIELD(data_table, "data_table"),
    CHART_FIELD(display_blanks_as, "display_blanks_as"),
    CHART_FIELD(plot_visible_only, "plot_visible_only"),
    CHART_FIELD(layout, "layout"),
    CHART_FIELD(shape_properties, "shape_properties"),
    CHART_FIELD(is_3d, "is_3d"),
    CHART_FIELD(vary_colors, "vary_colors"),
    CHART_FIELD(gap_width, "gap_width"),
    CHART_FIELD(overlap, "overlap"),
    CHART_FIELD(first_slice_angle, "first_slice_angle"),
    CHART_FIELD(hole_size, "hole_size"),
    CHART_FIELD(bubble_scale, "bubble_scale"),
    CHART_FIELD(show_negative_bubbles, "show_negative_bubbles"),
    CHART_FIELD(auto_title_deleted, "auto_title_deleted"),
    CHART_FIELD(rounded_corners, "rounded_corners"),
    CHART_FIELD(show_dlbls_over_max, "show_dlbls_over_max"),
    CHART_FIELD(wireframe, "wireframe"),
    CHART_FIELD(radar_style, "radar_style"),
    CHART_FIELD(type_groups, "type_groups"),
    CHART_FIELD(axes, "axes"),
    CHART_FIELD(drop_lines, "drop_lines"),
    CHART_FIELD(high_low_lines, "high_low_lines"),
    CHART_FIELD(series_lines, "series_lines"),
    CHART_FIELD(up_down_bars, "up_down_bars"),
    CHART_FIELD(style, "style"),
    CHART_FIELD(color_style, "color_style"),
};

// No constructor item here, and the registration passes a null signature; the two go together for
// this class and for the tables after it in this file.
constexpr MethodItem kDataSeriesItems[] = {
    field<&core::DataSeries::name>("name"),
    field<&core::DataSeries::values>("values"),
    field<&core::DataSeries::categories>("categories"),
    field<&core::DataSeries::data_labels>("data_labels"),
    field<&core::DataSeries::trendline>("trendline"),
    field<&core::DataSeries::error_bars>("error_bars"),
    field<&core::DataSeries::marker>("marker"),
    field<&core::DataSeries::data_points>("data_points"),
    field<&core::DataSeries::smooth>("smooth"),
    field<&core::DataSeries::explosion>("explosion"),
    field<&core::DataSeries::invert_if_negative>("invert_if_negative"),
    field<&core::DataSeries::shape_properties>("shape_properties"),
};

// Reads as None unless the reference really is a formula, so whatever the formula member holds for
// another kind is never shown. The two getters below filter in the same way, which means at most
// one of the three attributes is set on a reference.
std::optional<std::string> reference_formula(const core::DataReference& r) {
  if (r.kind != core::DataReferenceKind::Formula) return std::nullopt;
  return r.formula;
}
// A Numbers reference with no entries still gives an empty list. None means the reference is of
// another kind, not that it is empty.
std::optional<std::vector<double>> reference_numbers(const core::DataReference& r) {
  if (r.kind != core::DataReferenceKind::Numbers) return std::nullopt;
  return r.numbers;
}
// Depends on the kind alone, like the numbers getter: an empty Strings reference gives an empty
// list, and a Numbers reference gives None with no conversion of its numbers to text.
std::optional<std::vector<std::string>> reference_strings(const core::DataReference& r) {
  if (r.kind != core::DataReferenceKind::Strings) return std::nullopt;
  return r.strings;
}

// The kind is published as "ref_type". Python code can read it to learn which of the three
// computed attributes applies.
constexpr MethodItem kDataReferenceItems[] = {
    field<&core::DataReference::kind>("ref_type"),
    computed<&reference_formula>("formula"),
    computed<&reference_numbers>("numbers"),
    computed<&reference_strings>("strings"),
};

// The member is spelled delete_ because delete is a C++ keyword; Python has no such keyword, so
// the attribute drops the underscore.
constexpr MethodItem kAxisItems[] = {
    field<&core::Axis::title>("title"),
    field<&core::Axis::minimum>("minimum"),
    field<&core::Axis::maximum>("maximum"),
    field<&core::Axis::major_unit>("major_unit"),
    field<&core::Axis::minor_unit>("minor_unit"),
    field<&core::Axis::position>("position",
                                 "`bottom`, `top`, `left` or `right`; unset when the source\n"
                                 "omitted it and the writer will supply the conventional one."),
    field<&core::Axis::number_format>("number_format"),
    field<&core::Axis::major_gridlines>("major_gridlines"),
    field<&core::Axis::minor_gridlines>("minor_gridlines"),
    field<&core::Axis::major_gridlines_shape_properties>("major_gridlines_shape_properties"),
    field<&core::Axis::minor_gridlines_shape_properties>("minor_gridlines_shape_properties"),
    field<&core::Axis::major_tick_mark>("major_tick_mark"),
    field<&core::Axis::minor_tick_mark>("minor_tick_mark"),
    field<&core::Axis::label_position>("label_position"),
    field<&core::Axis::delete_>("delete"),
    field<&core::Axis::crosses>("crosses"),
    field<&core::Axis::cross_between>("cross_between"),
    field<&core::Axis::shape_properties>("shape_properties"),
};

constexpr MethodItem kLegendItems[] = {
    field<&core::Legend::position>("position"),
    field<&core::Legend::overlay>("overlay"),
};

constexpr MethodItem kNumberFormatItems[] = {
    field<&core::ChartNumberFormat::format_code>("format_code"),
    field<&core::ChartNumberFormat::source_linked>("source_linked"),
};

// The line part shows flattened: without a line its fields read as unset.
std::optional<std::int64_t> line_width(const core::ChartShapeProperties& p) {
  // None has two causes here: there is no line part at all, or there is one that leaves its width
  // unset. Python cannot tell them apart through this attribute. The colour and dash getters
  // behave alike.
  return p.line ? p.line->width : std::nullopt;
}
std::optional<std::string> line_color_hex(const core::ChartShapeProperties& p) {
  return p.line ? p.line->color_hex : std::nullopt;
}
// A plain bool, unlike its neighbours: without a line part it is false and not None. False
// therefore does not show that a line exists. The && also guards the dereference.
bool line_no_fill(const core::ChartShapeProperties& p) { return p.line && p.line->no_fill; }
std::optional<std::string> line_dash_style(const core::ChartShapeProperties& p) {
  return p.line ? p.line->dash_style : std::nullopt;
}

// Fill attributes are read from the record itself, while the line attributes pass through the
// getters above, so Python sees one flat object with no nested line.
constexpr MethodItem kShapePropertiesItems[] = {
    field<&core::ChartShapeProperties::solid_fill_hex>("solid_fill_hex"),
    field<&core::ChartShapeProperties::no_fill>("no_fill"),
    computed<&line_width>("line_width"),
    computed<&line_color_hex>("line_color_hex"),
    computed<&line_no_fill>("line_no_fill"),
    computed<&line_dash_style>("line_dash_style"),
};

constexpr MethodItem kDataLabelsItems[] = {
    field<&core::DataLabels::show_legend_key>("show_legend_key"),
    field<&core::DataLabels::show_value>("show_value"),
    field<&core::DataLabels::show_category_name>("show_category_name"),
    field<&core::DataLabels::show_series_name>("show_series_name"),
    field<&core::DataLabels::show_percent>("show_percent"),
    field<&core::DataLabels::show_bubble_size>("show_bubble_size"),
    field<&core::DataLabels::separator>("separator"),
    field<&core::DataLabels::position>("position"),
    field<&core::DataLabels::number_format>("number_format"),
    field<&core::DataLabels::show_leader_lines>("show_leader_lines"),
};

constexpr MethodItem kTrendlineItems[] = {
    field<&core::Trendline::trendline_type>("trendline_type"),
    field<&core::Trendline::name>("name"),
    field<&core::Trendline::order>("order"),
    field<&core::Trendline::period>("period"),
    field<&core::Trendline::forward>("forward"),
    field<&core::Trendline::backward>("backward"),
    field<&core::Trendline::intercept>("intercept"),
    field<&core::Trendline::display_r_squared>("display_r_squared"),
    field<&core::Trendline::display_equation>("display_equation"),
};

constexpr MethodItem kErrorBarsItems[] = {
    field<&core::ErrorBars::direction>("direction"),
    field<&core::ErrorBars::bar_type>("bar_type"),
    field<&core::ErrorBars::value_type>("value_type"),
    field<&core::ErrorBars::value>("value"),
    field<&core::ErrorBars::no_end_cap>("no_end_cap"),
};

constexpr MethodItem kMarkerItems[] = {
    field<&core::Marker::symbol>("symbol"),
    field<&core::Marker::size>("size"),
};

constexpr MethodItem kDataPointItems[] = {
    field<&core::DataPoint::index>("index"),
    field<&core::DataPoint::marker>("marker"),
    field<&core::DataPoint::explosion>("explosion"),
    field<&core::DataPoint::shape_properties>("shape_properties"),
};

constexpr MethodItem kView3DItems[] = {
    field<&core::View3D::rotate_x>("rotate_x"),
    field<&core::View3D::rotate_y>("rotate_y"),
    field<&core::View3D::depth_percent>("depth_percent"),
    field<&core::View3D::height_percent>("height_percent"),
    field<&core::View3D::perspective>("perspective"),
    field<&core::View3D::right_angle_axes>("right_angle_axes"),
};

constexpr MethodItem kDataTableItems[] = {
    field<&core::ChartDataTable::show_horizontal_border>("show_horizontal_border"),
    field<&core::ChartDataTable::show_vertical_border>("show_vertical_border"),
    field<&core::ChartDataTable::show_outline>("show_outline"),
    field<&core::ChartDataTable::show_keys>("show_keys"),
};

constexpr MethodItem kManualLayoutItems[] = {
    field<&core::ManualLayout::x>("x"),
    field<&core::ManualLayout::y>("y"),
    field<&core::ManualLayout::width>("width"),
    field<&core::ManualLayout::height>("height"),
};

constexpr MethodItem kLayoutItems[] = {
    field<&core::Layout::manual_layout>("manual_layout"),
};

// Type groups share many attribute names with Chart but are bound to their own members through
// GROUP_FIELD. Their type name comes from group_type_name, which gives unsupported kinds the
// quoted form.
constexpr MethodItem kTypeGroupItems[] = {
    computed<&group_type_name>("chart_type"),
    GROUP_FIELD(is_3d, "is_3d"),
    GROUP_FIELD(series, "series"),
    GROUP_FIELD(data_labels, "data_labels"),
    GROUP_FIELD(vary_colors, "vary_colors"),
    GROUP_FIELD(gap_width, "gap_width"),
    GROUP_FIELD(overlap, "overlap"),
    GROUP_FIELD(first_slice_angle, "first_slice_angle"),
    GROUP_FIELD(hole_size, "hole_size"),
    GROUP_FIELD(bubble_scale, "bubble_scale"),
    GROUP_FIELD(show_negative_bubbles, "show_negative_bubbles"),
    GROUP_FIELD(radar_style, "radar_style"),
    GROUP_FIELD(wireframe, "wireframe"),
    GROUP_FIELD(axis_ids, "axis_ids"),
    GROUP_FIELD(drop_lines, "drop_lines"),
    GROUP_FIELD(high_low_lines, "high_low_lines"),
    GROUP_FIELD(series_lines, "series_lines"),
    GROUP_FIELD(up_down_bars, "up_down_bars"),
};

// The axis settings are nested under "axis"; only the two ids sit on this value directly.
constexpr MethodItem kChartAxisItems[] = {
    field<&core::ChartAxis::id>("id"),
    field<&core::ChartAxis::cross_id>("cross_id"),
    field<&core::ChartAxis::axis>("axis"),
};

constexpr MethodItem kChartLinesItems[] = {
    field<&core::ChartLines::shape_properties>("shape_properties"),
};

constexpr MethodItem kUpDownBarsItems[] = {
    field<&core::UpDownBars::gap_width>("gap_width"),
    field<&core::UpDownBars::up_bars>("up_bars"),
    field<&core::UpDownBars::down_bars>("down_bars"),
};

// Bound to the local ChartSheetValue record and not to the core sheet, so these attributes read
// the copies that chart_sheet_to_py made.
constexpr MethodItem kChartSheetItems[] = {
    field<&ChartSheetValue::name>("name"),
    field<&ChartSheetValue::chart>("chart"),
    field<&ChartSheetValue::visibility>("visibility"),
};

#undef CHART_FIELD
#undef GROUP_FIELD

}  // namespace

// Copies the name, chart and visibility out of the sheet, so the result does not depend on the
// sheet staying alive or unchanged. Visibility is turned into the enumerator's name, since the
// record holds it as text.
ChartSheetValue chart_sheet_to_py(const core::ChartSheet& sheet) {
  ChartSheetValue value;
  value.name = sheet.name;
  const core::Chart* chart = sheet.chart.as<core::Chart>();
  // The typed lookup gives null when the sheet holds no core::Chart. A chart of the unsupported
  // kind "missing" then takes its place, so Python code can read the chart attribute without
  // testing for None.
  value.chart = chart ? *chart : core::new_chart(core::ChartType::unsupported_kind("missing"));
  value.visibility = std::string(core::enum_name(sheet.visibility));
  return value;
}

}  // namespace tabvell::py

// Placed outside the namespaces, hence the full names. The tables have internal linkage and can be
// bound only from this source file. The signature's parameter order must agree with the slots
// chart_new reads: chart_type is 0 and title is 1, as the bare * takes no slot.
TABVELL_PY_VALUE_CLASS(tabvell::core::Chart, "Chart", "(chart_type, *, title=None)", "", tabvell::py::kChartItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::DataSeries, "DataSeries", nullptr, nullptr, tabvell::py::kDataSeriesItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::DataReference, "DataReference", nullptr, nullptr,
                       tabvell::py::kDataReferenceItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::Axis, "Axis", nullptr, nullptr, tabvell::py::kAxisItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::Legend, "Legend", nullptr, nullptr, tabvell::py::kLegendItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::ChartNumberFormat, "ChartNumberFormat", nullptr, nullptr,
                       tabvell::py::kNumberFormatItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::ChartShapeProperties, "ChartShapeProperties", nullptr, nullptr,
                       tabvell::py::kShapePropertiesItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::DataLabels, "DataLabels", nullptr, nullptr, tabvell::py::kDataLabelsItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::Trendline, "Trendline", nullptr, nullptr, tabvell::py::kTrendlineItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::ErrorBars, "ErrorBars", nullptr, nullptr, tabvell::py::kErrorBarsItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::Marker, "Marker", nullptr, nullptr, tabvell::py::kMarkerItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::DataPoint, "DataPoint", nullptr, nullptr, tabvell::py::kDataPointItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::View3D, "View3D", nullptr, nullptr, tabvell::py::kView3DItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::ChartDataTable, "ChartDataTable", nullptr, nullptr,
                       tabvell::py::kDataTableItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::ManualLayout, "ManualLayout", nullptr, nullptr,
                       tabvell::py::kManualLayoutItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::Layout, "Layout", nullptr, nullptr, tabvell::py::kLayoutItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::ChartTypeGroup, "ChartTypeGroup", nullptr, nullptr,
                       tabvell::py::kTypeGroupItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::ChartAxis, "ChartAxis", nullptr, nullptr, tabvell::py::kChartAxisItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::ChartLines, "ChartLines", nullptr, nullptr, tabvell::py::kChartLinesItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::UpDownBars, "UpDownBars", nullptr, nullptr, tabvell::py::kUpDownBarsItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::ChartSheetValue, "ChartSheet", nullptr, nullptr,
                       tabvell::py::kChartSheetItems)
