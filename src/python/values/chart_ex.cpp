/*
 * Shows chartEx charts and chart style parts to Python as value classes. A plain member is listed
 * in an item table as it is, while a variant, an enum or a part that may be unparsed goes through
 * a small reader function that turns it into a string, a number, None or a flat record. The class
 * macros at the end join each table to its record type and Python name. Only ChartEx has a
 * constructor entry, which builds a chart with one series and the data block that series refers
 * to.
 */
#include "python/values/chart_ex.h"

#include <map>
#include <string>
#include <vector>

#include "core/text_literal.h"
#include "python/binding/convert.h"

namespace tabvell::py {
namespace {

using namespace core;

// A chart built in Python draws its one series from a data block of its
// own, so that the part it is saved as names no block it lacks. The block
// holds the dimensions the layout plots, without cells or values yet.
ChartExData data_block_for(ChartExLayoutKind layout) {
  // A Histogram gets a single numeric dimension. A Treemap or Sunburst gets a string dimension and
  // then a numeric one of type 3, a RegionMap a string one and then type 4, and any other layout a
  // string one and then type 0. The id 0 is what chart_ex_new writes into the series' data_id, so
  // the two must change together.
  ChartExData data;
  data.id = 0;
  // Only the kind and the type are set, so both formulas of the dimension keep their defaults.
  const auto dim = [](ChartExDimensionKind kind, std::uint8_t type) {
    ChartExDimension d;
    d.kind = kind;
    d.dim_type = type;
    return d;
  };
  // The type number has a meaning only together with the kind: this 0 belongs to String, while the
  // 0 below belongs to Numeric. dimension_type passes both when it asks for the name.
  if (layout != ChartExLayoutKind::Histogram) data.dimensions.push_back(dim(ChartExDimensionKind::String, 0));
  std::uint8_t value_type = 0;  // val
  if (layout == ChartExLayoutKind::Treemap || layout == ChartExLayoutKind::Sunburst) value_type = 3;  // size
  if (layout == ChartExLayoutKind::RegionMap) value_type = 4;                                        // colorVal
  data.dimensions.push_back(dim(ChartExDimensionKind::Numeric, value_type));
  return data;
}

// The argument positions 0, 1 and 2 follow the signature text given for ChartEx in the class table
// below: layout, title, version. Reordering one without the other would mix up the arguments.
PyResult<OwnedRef> chart_ex_new(PyObject*, const Args& a) {
  TABVELL_TRY(layout_name, a.get(0, &to_string));
  TABVELL_TRY(title, a.optional(1, &to_string));
  TABVELL_TRY(version, a.optional(2, &to_string));
  // The name is checked before anything is built, so an unknown layout ends in a ValueError that
  // quotes the name, and the layout can be dereferenced freely from here on.
  const auto layout = chart_ex_layout_from_user_name(layout_name);
  if (!layout) return Err(lazy_value_error("unsupported ChartEx layout " + quoted_literal(layout_name)));
  ChartEx chart;
  ChartExSeries series;
  series.layout = ChartExSeriesLayout{*layout, {}};
  // Refers to the block that data_block_for creates with id 0. With another number the series
  // would name a block the chart does not have.
  series.data_id = 0;
  chart.plot_area.series.push_back(std::move(series));
  chart.data.push_back(data_block_for(*layout));
  // Leaving the title out keeps chart.title unset, while an empty string still creates a title
  // whose text is empty, because the test asks whether a title was given and not whether it has
  // characters.
  if (title) {
    ChartExTitle t;
    t.text = std::move(*title);
    chart.title = std::move(t);
  }
  // The optional is moved over as it is, so a version that was not given stays unset and no
  // default is filled in here.
  chart.version = std::move(version);
  return to_py_value(std::move(chart));
}

// Asks for the layout of the chart as a whole, whereas series_layout below answers for one series.
std::string chart_layout(const ChartEx& c) { return std::string(chart_ex_layout_name(c)); }
// A layout without a name reads as "unknown" rather than None or an error, so Python code always
// gets a string.
std::string series_layout(const ChartExSeries& s) {
  return s.layout.is_named() ? std::string(s.layout.name()) : std::string("unknown");
}

// None means that the series has no text at all. A text of another kind than ChartExTextData, or
// one whose data is absent, still yields a record, with formula and value both None, so the two
// cases can be told apart. A text with the formula Sheet1!$B$1 and the cached value Sales yields
// both strings.
std::optional<ChartExTextValue> series_text(const ChartExSeries& s) {
  if (!s.text) return std::nullopt;
  ChartExTextValue v;
  if (const auto* data = std::get_if<ChartExTextData>(&*s.text); data && data->data) {
    v.formula = data->data->formula;
    v.value = data->data->value;
  }
  return v;
}
// Tells only whether value colours are present. The colours themselves do not reach Python through
// this attribute.
bool series_value_colors(const ChartExSeries& s) { return s.value_colors.has_value(); }

std::string dimension_type(const ChartExDimension& d) {
  return std::string(chart_ex_dimension_type_name(d.kind, d.dim_type));
}

// Flattens the scaling variant into one record with a type string. A category axis fills gap_width
// alone and leaves the other four numbers None; a value axis fills those four and leaves gap_width
// None.
ChartExScalingValue axis_scaling(const ChartExAxis& a) {
  ChartExScalingValue v;
  if (const auto* cat = std::get_if<ChartExCategoryScaling>(&a.scaling)) {
    v.scaling_type = "category";
    v.gap_width = cat->gap_width;
  } else {
    // std::get throws when the variant holds something else, so a further kind of scaling would
    // need a branch of its own before this one.
    const auto& val = std::get<ChartExValueScaling>(a.scaling);
    v.scaling_type = "value";
    v.min = val.min;
    v.max = val.max;
    v.major_unit = val.major_unit;
    v.minor_unit = val.minor_unit;
  }
  return v;
}

// An axis title shows its cached text, else its formula.
std::optional<std::string> axis_title_text(const ChartExAxisTitle& t) {
  // A missing text, a text that is not ChartExTextData and a text without data all give None here,
  // unlike series_text, which returns an empty record for the last two.
  if (!t.text) return std::nullopt;
  const auto* data = std::get_if<ChartExTextData>(&*t.text);
  if (data == nullptr || !data->data) return std::nullopt;
  // The test is for presence, so a cached text that is present but empty still wins over the
  // formula. The result is None only if both are absent.
  return data->data->value ? data->data->value : data->data->formula;
}

// Turns a stored position into a type string and a number. A Percent position of 50 becomes
// "percent" with 50.0, while an ExtremeValue position leaves value None whatever the record holds.
// An absent position gives None instead of a record.
std::optional<ChartExColorPositionValue> position_of(const std::optional<ChartExColorPosition>& p) {
  if (!p) return std::nullopt;
  ChartExColorPositionValue v;
  // There is no default branch: a position type added to the enum would come out with an empty
  // type string until it gets a case here.
  switch (p->position_type) {
    case ChartExColorPositionType::ExtremeValue: v.position_type = "extremeValue"; break;
    case ChartExColorPositionType::Number:
      v.position_type = "number";
      v.value = p->value;
      break;
    case ChartExColorPositionType::Percent:
      v.position_type = "percent";
      v.value = p->value;
      break;
  }
  return v;
}
// This reader and the next two exist because a computed attribute is given one function that takes
// the whole record. They differ only in the member they hand to position_of.
std::optional<ChartExColorPositionValue> position_min(const ChartExValueColorPositions& p) {
  return position_of(p.min);
}
std::optional<ChartExColorPositionValue> position_mid(const ChartExValueColorPositions& p) {
  return position_of(p.mid);
}
std::optional<ChartExColorPositionValue> position_max(const ChartExValueColorPositions& p) {
  return position_of(p.max);
}

// Chart style values: a part kept as read shows only its text.
std::optional<std::uint32_t> style_id(const ChartStyle& s) {
  const ParsedChartStyle* p = s.parsed();
  return p ? std::optional<std::uint32_t>(p->id) : std::nullopt;
}
// Copies each entry into a map ordered by name, so the result does not point back into the style.
// A part that was not parsed gives an empty map, not None; style_raw tells that case from a parsed
// part without entries.
std::map<std::string, ChartStyleEntry> style_entries(const ChartStyle& s) {
  std::map<std::string, ChartStyleEntry> out;
  if (const ParsedChartStyle* p = s.parsed()) {
    for (const auto& [name, entry] : chart_style_entry_names(*p)) out[std::string(name)] = *entry;
  }
  return out;
}
// None has three possible causes: the part is not parsed, it has no marker layout, or the layout
// names no symbol. style_marker_size follows the same steps for the size.
std::optional<std::string> style_marker_symbol(const ChartStyle& s) {
  const ParsedChartStyle* p = s.parsed();
  return p && p->marker_layout ? p->marker_layout->symbol : std::nullopt;
}
std::optional<std::uint32_t> style_marker_size(const ChartStyle& s) {
  const ParsedChartStyle* p = s.parsed();
  return p && p->marker_layout ? p->marker_layout->size : std::nullopt;
}
// Returns a copy of the text kept for a part that could not be modelled, and None when there is no
// such text.
std::optional<std::string> style_raw(const ChartStyle& s) {
  return s.raw() ? std::optional<std::string>(*s.raw()) : std::nullopt;
}
// Minor leaves the switch and shares the final return, so a value outside the three names also
// reads as "minor".
std::string entry_font_collection(const ChartStyleEntry& e) {
  switch (e.font_collection) {
    case FontCollection::Major: return "major";
    case FontCollection::None: return "none";
    case FontCollection::Minor: break;
  }
  return "minor";
}

std::optional<std::string> color_method(const ChartColorStyle& s) {
  const ParsedColorStyle* p = s.parsed();
  return p ? std::optional<std::string>(std::string(p->method.name())) : std::nullopt;
}
// The parsed id is itself optional here, unlike the one in style_id. None therefore does not prove
// that the part was left unparsed.
std::optional<std::uint32_t> color_id(const ChartColorStyle& s) {
  const ParsedColorStyle* p = s.parsed();
  return p ? p->id : std::nullopt;
}
// An empty list stands both for an unparsed part and for a parsed one without colours. color_raw
// is the way to tell them apart, and the same holds for color_variations.
std::vector<std::string> color_colors(const ChartColorStyle& s) {
  const ParsedColorStyle* p = s.parsed();
  return p ? p->colors : std::vector<std::string>();
}
std::vector<std::string> color_variations(const ChartColorStyle& s) {
  const ParsedColorStyle* p = s.parsed();
  return p ? p->variations : std::vector<std::string>();
}
std::optional<std::string> color_raw(const ChartColorStyle& s) {
  return s.raw() ? std::optional<std::string>(*s.raw()) : std::nullopt;
}

// F takes the Python name from the spelling of the member: F(ChartEx, title) becomes
// field<&ChartEx::title, ChartEx>("title"). Renaming a C++ member therefore renames the attribute
// that Python code uses.
#define F(Record, member) field<&Record::member, Record>(#member)
// L takes the member from ChartExLabelSettings but names the record it is shown on, so the
// whole-series labels and the single label can list the same settings. Both macros are undefined
// after the last table.
#define L(Record, member) field<&ChartExLabelSettings::member, Record>(#member)

// The layout has no member of its own on the chart, so it is computed. A series in plot_area
// belongs to the entry of data whose id equals its data_id.
constexpr MethodItem kChartExItems[] = {
    constructor<&chart_ex_new>(),
    computed<&chart_layout>("layout"),
    F(ChartEx, version),
    F(ChartEx, feature_list),
    F(ChartEx, fallback_img),
    F(ChartEx, title),
    F(ChartEx, data),
    F(ChartEx, plot_area),
    F(ChartEx, legend),
    F(ChartEx, shape_properties),
    F(ChartEx, format_overrides),
    F(ChartEx, print_settings),
    F(ChartEx, style),
    F(ChartEx, color_style),
};

// For a chart made in Python, chart_ex_new adds one series here and leaves the surface, axes and
// shape properties at their defaults.
constexpr MethodItem kPlotAreaItems[] = {
    F(ChartExPlotArea, plot_surface),
    F(ChartExPlotArea, series),
    F(ChartExPlotArea, axes),
    F(ChartExPlotArea, shape_properties),
};

// Three attributes are computed rather than read directly: layout and text become simple values,
// and value_colors is a bool. The actual positions of the colour scale are found under
// value_color_positions.
constexpr MethodItem kSeriesItems[] = {
    computed<&series_layout>("layout"),
    F(ChartExSeries, data_id),
    F(ChartExSeries, unique_id),
    F(ChartExSeries, hidden),
    F(ChartExSeries, owner_idx),
    F(ChartExSeries, format_idx),
    computed<&series_text>("text"),
    F(ChartExSeries, data_labels),
    F(ChartExSeries, data_points),
    F(ChartExSeries, layout_properties),
    F(ChartExSeries, axis_ids),
    computed<&series_value_colors>("value_colors"),
    F(ChartExSeries, value_color_positions),
    F(ChartExSeries, shape_properties),
};

constexpr MethodItem kDataItems[] = {
    F(ChartExData, id),
    F(ChartExData, dimensions),
};

// Python sees a type name here, not the stored number, because that number is ambiguous without
// the kind, which has no attribute of its own.
constexpr MethodItem kDimensionItems[] = {
    computed<&dimension_type>("dim_type"),
    F(ChartExDimension, formula),
    F(ChartExDimension, nf_formula),
};

constexpr MethodItem kDataPointItems[] = {
    F(ChartExDataPoint, idx),
    F(ChartExDataPoint, shape_properties),
};

// The member pointers name ChartExDataPoint while the class shown is ChartExFormatOverride. F
// cannot express that pairing, since it uses one record for both, so the entries are written out.
constexpr MethodItem kFormatOverrideItems[] = {
    field<&ChartExDataPoint::idx, ChartExFormatOverride>("idx"),
    field<&ChartExDataPoint::shape_properties, ChartExFormatOverride>("shape_properties"),
};

// Only scaling is converted, by axis_scaling; Python receives a freshly built record for it and
// not the axis's own variant.
constexpr MethodItem kAxisItems[] = {
    F(ChartExAxis, id),
    F(ChartExAxis, hidden),
    computed<&axis_scaling>("scaling"),
    F(ChartExAxis, title),
    F(ChartExAxis, units),
    F(ChartExAxis, major_gridlines),
    F(ChartExAxis, minor_gridlines),
    F(ChartExAxis, major_tick_marks),
    F(ChartExAxis, minor_tick_marks),
    F(ChartExAxis, tick_labels),
    F(ChartExAxis, number_format),
    F(ChartExAxis, shape_properties),
};

// These members belong to the flat record that axis_scaling fills. Which of the numbers are set
// depends on scaling_type.
constexpr MethodItem kScalingItems[] = {
    F(ChartExScalingValue, scaling_type), F(ChartExScalingValue, gap_width),  F(ChartExScalingValue, min),
    F(ChartExScalingValue, max),          F(ChartExScalingValue, major_unit), F(ChartExScalingValue, minor_unit),
};

// The text comes out as one plain string, so Python cannot tell from it whether it was the cached
// text or the formula.
constexpr MethodItem kAxisTitleItems[] = {
    computed<&axis_title_text>("text"),
    F(ChartExAxisTitle, shape_properties),
};

constexpr MethodItem kAxisUnitsItems[] = {
    F(ChartExAxisUnits, unit),
};

constexpr MethodItem kGridlinesItems[] = {
    F(ChartExGridlines, shape_properties),
};

constexpr MethodItem kLayoutPrItems[] = {
    F(ChartExLayoutPr, parent_label_layout), F(ChartExLayoutPr, region_label_layout), F(ChartExLayoutPr, visibility),
    F(ChartExLayoutPr, aggregation),         F(ChartExLayoutPr, binning),             F(ChartExLayoutPr, geography),
    F(ChartExLayoutPr, statistics),          F(ChartExLayoutPr, subtotals),
};

constexpr MethodItem kVisibilityItems[] = {
    F(ChartExSeriesVisibility, connector_lines), F(ChartExSeriesVisibility, mean_line),
    F(ChartExSeriesVisibility, mean_marker),     F(ChartExSeriesVisibility, nonoutliers),
    F(ChartExSeriesVisibility, outliers),
};

constexpr MethodItem kBinningItems[] = {
    F(ChartExBinning, interval_closed), F(ChartExBinning, underflow), F(ChartExBinning, overflow),
    F(ChartExBinning, bin_size),        F(ChartExBinning, bin_count),
};

constexpr MethodItem kGeographyItems[] = {
    F(ChartExGeography, projection_type), F(ChartExGeography, viewed_region_type),
    F(ChartExGeography, culture_language), F(ChartExGeography, culture_region),
    F(ChartExGeography, attribution),
};

constexpr MethodItem kStatisticsItems[] = {
    F(ChartExStatistics, quartile_method),
};

// The count is read as stored, while the three positions pass through position_of and can each be
// None.
constexpr MethodItem kPositionsItems[] = {
    F(ChartExValueColorPositions, count),
    computed<&position_min>("min"),
    computed<&position_mid>("mid"),
    computed<&position_max>("max"),
};

// For the type "extremeValue" the value is None, so code that reads it should look at
// position_type first.
constexpr MethodItem kColorPositionItems[] = {
    F(ChartExColorPositionValue, position_type),
    F(ChartExColorPositionValue, value),
};

// The constructor sets only the text of a title. Position, alignment, overlay, offset and shape
// properties keep their defaults.
constexpr MethodItem kTitleItems[] = {
    F(ChartExTitle, text),   F(ChartExTitle, position), F(ChartExTitle, align),
    F(ChartExTitle, overlay), F(ChartExTitle, offset),  F(ChartExTitle, shape_properties),
};

constexpr MethodItem kLegendItems[] = {
    F(ChartExLegend, position), F(ChartExLegend, align),           F(ChartExLegend, overlay),
    F(ChartExLegend, offset),   F(ChartExLegend, shape_properties),
};

constexpr MethodItem kOffsetItems[] = {
    F(ChartExOffset, top),
    F(ChartExOffset, left),
};

// Filled by series_text. An axis title does not use this record but gives a single string.
constexpr MethodItem kTextItems[] = {
    F(ChartExTextValue, formula),
    F(ChartExTextValue, value),
};

// The first seven entries are the shared label settings. The last two belong to the label group
// alone, which is why they use F.
constexpr MethodItem kDataLabelsItems[] = {
    L(ChartExDataLabels, position),
    L(ChartExDataLabels, visibility_series_name),
    L(ChartExDataLabels, visibility_category_name),
    L(ChartExDataLabels, visibility_value),
    L(ChartExDataLabels, number_format),
    L(ChartExDataLabels, separator),
    L(ChartExDataLabels, shape_properties),
    F(ChartExDataLabels, overrides),
    F(ChartExDataLabels, hidden_labels),
};

// Repeats the seven shared settings for a single label and adds the idx. A setting added to
// ChartExLabelSettings has to be listed in both tables to show on both classes.
constexpr MethodItem kDataLabelItems[] = {
    F(ChartExDataLabel, idx),
    L(ChartExDataLabel, position),
    L(ChartExDataLabel, visibility_series_name),
    L(ChartExDataLabel, visibility_category_name),
    L(ChartExDataLabel, visibility_value),
    L(ChartExDataLabel, number_format),
    L(ChartExDataLabel, separator),
    L(ChartExDataLabel, shape_properties),
};

constexpr MethodItem kPrintSettingsItems[] = {
    F(ChartExPrintSettings, header_footer),
    F(ChartExPrintSettings, page_margins),
    F(ChartExPrintSettings, page_setup),
};

constexpr MethodItem kPageMarginsItems[] = {
    F(ChartExPageMargins, left), F(ChartExPageMargins, right),  F(ChartExPageMargins, top),
    F(ChartExPageMargins, bottom), F(ChartExPageMargins, header), F(ChartExPageMargins, footer),
};

constexpr MethodItem kPageSetupItems[] = {
    F(ChartExPageSetup, paper_size),    F(ChartExPageSetup, first_page_number),
    F(ChartExPageSetup, orientation),   F(ChartExPageSetup, black_and_white),
    F(ChartExPageSetup, draft),         F(ChartExPageSetup, use_first_page_number),
    F(ChartExPageSetup, horizontal_dpi), F(ChartExPageSetup, vertical_dpi),
    F(ChartExPageSetup, copies),
};

constexpr MethodItem kHeaderFooterItems[] = {
    F(ChartExHeaderFooter, align_with_margins), F(ChartExHeaderFooter, different_odd_even),
    F(ChartExHeaderFooter, different_first),    F(ChartExHeaderFooter, odd_header),
    F(ChartExHeaderFooter, odd_footer),         F(ChartExHeaderFooter, even_header),
    F(ChartExHeaderFooter, even_footer),        F(ChartExHeaderFooter, first_header),
    F(ChartExHeaderFooter, first_footer),
};

// Everything is computed because the part is either parsed or kept as text. For an unparsed part
// the id and both marker attributes are None and entries is empty.
constexpr MethodItem kChartStyleItems[] = {
    computed<&style_id>("id"),
    computed<&style_entries>("entries"),
    computed<&style_marker_symbol>("marker_symbol"),
    computed<&style_marker_size>("marker_size"),
    computed<&style_raw>("raw"),
};

// The font collection is an enum in C++ and goes through entry_font_collection to become a string.
// The other attributes are the entry's members as stored.
constexpr MethodItem kChartStyleEntryItems[] = {
    F(ChartStyleEntry, line_reference),
    F(ChartStyleEntry, line_width_scale),
    F(ChartStyleEntry, fill_reference),
    F(ChartStyleEntry, effect_reference),
    computed<&entry_font_collection>("font_collection", "`major`, `minor` or `none`."),
    F(ChartStyleEntry, font_color),
    field<&ChartStyleEntry::shape_properties, ChartStyleEntry>("shape_properties",
                                                               "DrawingML kept as the XML it was read as."),
    F(ChartStyleEntry, default_run_properties),
    F(ChartStyleEntry, body_properties),
    F(ChartStyleEntry, mods),
};

constexpr MethodItem kChartStyleReferenceItems[] = {
    F(ChartStyleReference, idx),
    field<&ChartStyleReference::color, ChartStyleReference>("color", "The colour override, as the XML it was read as."),
};

// For an unparsed part the method and id are None and both lists are empty, leaving raw as the
// attribute that carries its content.
constexpr MethodItem kChartColorStyleItems[] = {
    computed<&color_method>("method"),
    computed<&color_id>("id"),
    computed<&color_colors>("colors"),
    computed<&color_variations>("variations"),
    computed<&color_raw>("raw"),
};

#undef F
#undef L

}  // namespace
}  // namespace tabvell::py

using namespace tabvell::core;  // NOLINT: the class table below names many records

// ChartEx is the only class here with a signature text; the others pass nullptr for it, in line
// with their tables having no constructor entry. The star makes title and version keyword-only.
// Three classes drop the Value ending of their C++ record in Python: ChartExTextValue is shown as
// ChartExText, ChartExColorPositionValue as ChartExColorPosition and ChartExScalingValue as
// ChartExScaling.
TABVELL_PY_VALUE_CLASS(ChartEx, "ChartEx", "(layout, *, title=None, version=None)", "", tabvell::py::kChartExItems)
TABVELL_PY_VALUE_CLASS(ChartExSeries, "ChartExSeries", nullptr, nullptr, tabvell::py::kSeriesItems)
TABVELL_PY_VALUE_CLASS(ChartExData, "ChartExData", nullptr, nullptr, tabvell::py::kDataItems)
TABVELL_PY_VALUE_CLASS(ChartExDimension, "ChartExDimension", nullptr, nullptr, tabvell::py::kDimensionItems)
TABVELL_PY_VALUE_CLASS(ChartExAxis, "ChartExAxis", nullptr, nullptr, tabvell::py::kAxisItems)
TABVELL_PY_VALUE_CLASS(ChartExGridlines, "ChartExGridlines", nullptr, nullptr, tabvell::py::kGridlinesItems)
TABVELL_PY_VALUE_CLASS(ChartStyle, "ChartStyle", nullptr,
                       "A chart style part. `entries` is keyed by the element name the entry\n"
                       "belongs to; `raw` is set instead when the part could not be modelled\n"
                       "and is being replayed as read.",
                       tabvell::py::kChartStyleItems)
TABVELL_PY_VALUE_CLASS(ChartStyleEntry, "ChartStyleEntry", nullptr, nullptr, tabvell::py::kChartStyleEntryItems)
TABVELL_PY_VALUE_CLASS(ChartStyleReference, "ChartStyleReference", nullptr, nullptr,
                       tabvell::py::kChartStyleReferenceItems)
TABVELL_PY_VALUE_CLASS(ChartColorStyle, "ChartColorStyle", nullptr,
                       "A chart colour style part. `raw` is set instead when the part could\nnot be modelled.",
                       tabvell::py::kChartColorStyleItems)
TABVELL_PY_VALUE_CLASS(ChartExLegend, "ChartExLegend", nullptr, nullptr, tabvell::py::kLegendItems)
TABVELL_PY_VALUE_CLASS(ChartExDataLabels, "ChartExDataLabels", nullptr, nullptr, tabvell::py::kDataLabelsItems)
TABVELL_PY_VALUE_CLASS(ChartExTitle, "ChartExTitle", nullptr, nullptr, tabvell::py::kTitleItems)
TABVELL_PY_VALUE_CLASS(ChartExLayoutPr, "ChartExLayoutPr", nullptr, nullptr, tabvell::py::kLayoutPrItems)
TABVELL_PY_VALUE_CLASS(ChartExOffset, "ChartExOffset", nullptr, nullptr, tabvell::py::kOffsetItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::ChartExTextValue, "ChartExText", nullptr, nullptr, tabvell::py::kTextItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::ChartExColorPositionValue, "ChartExColorPosition", nullptr, nullptr,
                       tabvell::py::kColorPositionItems)
TABVELL_PY_VALUE_CLASS(ChartExValueColorPositions, "ChartExValueColorPositions", nullptr, nullptr,
                       tabvell::py::kPositionsItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::ChartExScalingValue, "ChartExScaling", nullptr, nullptr,
                       tabvell::py::kScalingItems)
TABVELL_PY_VALUE_CLASS(ChartExAxisTitle, "ChartExAxisTitle", nullptr, nullptr, tabvell::py::kAxisTitleItems)
TABVELL_PY_VALUE_CLASS(ChartExAxisUnits, "ChartExAxisUnits", nullptr, nullptr, tabvell::py::kAxisUnitsItems)
TABVELL_PY_VALUE_CLASS(ChartExSeriesVisibility, "ChartExSeriesVisibility", nullptr, nullptr,
                       tabvell::py::kVisibilityItems)
TABVELL_PY_VALUE_CLASS(ChartExBinning, "ChartExBinning", nullptr, nullptr, tabvell::py::kBinningItems)
TABVELL_PY_VALUE_CLASS(ChartExGeography, "ChartExGeography", nullptr, nullptr, tabvell::py::kGeographyItems)
TABVELL_PY_VALUE_CLASS(ChartExStatistics, "ChartExStatistics", nullptr, nullptr, tabvell::py::kStatisticsItems)
TABVELL_PY_VALUE_CLASS(ChartExDataPoint, "ChartExDataPoint", nullptr, nullptr, tabvell::py::kDataPointItems)
TABVELL_PY_VALUE_CLASS(ChartExDataLabel, "ChartExDataLabel", nullptr, nullptr, tabvell::py::kDataLabelItems)
TABVELL_PY_VALUE_CLASS(ChartExFormatOverride, "ChartExFormatOverride", nullptr, nullptr,
                       tabvell::py::kFormatOverrideItems)
TABVELL_PY_VALUE_CLASS(ChartExHeaderFooter, "ChartExHeaderFooter", nullptr, nullptr, tabvell::py::kHeaderFooterItems)
TABVELL_PY_VALUE_CLASS(ChartExPageMargins, "ChartExPageMargins", nullptr, nullptr, tabvell::py::kPageMarginsItems)
TABVELL_PY_VALUE_CLASS(ChartExPageSetup, "ChartExPageSetup", nullptr, nullptr, tabvell::py::kPageSetupItems)
TABVELL_PY_VALUE_CLASS(ChartExPrintSettings, "ChartExPrintSettings", nullptr, nullptr,
                       tabvell::py::kPrintSettingsItems)
TABVELL_PY_VALUE_CLASS(ChartExPlotArea, "ChartExPlotArea", nullptr, nullptr, tabvell::py::kPlotAreaItems)
