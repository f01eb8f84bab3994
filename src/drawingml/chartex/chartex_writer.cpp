/*
 * Serializes a ChartEx model into the XML text of a chart part, or hands back the part's source
 * text when the model still counts as unchanged. A private writer walks the model from the root
 * element down, with one method per larger element, and all of them append to one shared XML
 * stream. Absent optional values produce no output, so unset and explicitly set stay distinct.
 * Fragments held as ready-made XML are copied in verbatim between the generated elements. Output
 * order is call order, and OOXML content models are ordered sequences, so the statements cannot be
 * rearranged freely.
 */
#include <string>

#include "base/xml/writer.h"
#include "drawingml/chart/chart_writer.h"
#include "drawingml/chartex/chartex_codec.h"

namespace tabvell::drawingml {
namespace {

using namespace core;

// Builds one document per instance: document() drives the other methods and finally takes the text
// out of w_. Each method must close what it opens, because the next one continues at the same
// nesting level.
class Writer {
 public:
  Writer() : w_(xml::WriterOptions{xml::kFiveEntities, xml::kFiveEntities}) {}

  std::string document(const ChartEx& c);

 private:
  // The single output stream shared by all methods. Attributes go to the element started last, so
  // they must be written before any text, child or raw fragment of that element. This holds for
  // empty_element too: attribute calls that follow it still belong to that empty element.
  xml::Writer w_;

  // Copies an already serialized fragment without escaping. The string must be well-formed XML in
  // itself, and its prefixes must be bound either inside it or on the root element.
  void raw(const std::optional<std::string>& xml) {
    if (xml) w_.raw(*xml);
  }
  void text_attr(std::string_view name, const std::optional<std::string>& v) {
    if (v) w_.attribute(name, *v);
  }
  // Tri-state output: unset writes nothing, true writes 1 and false writes 0. An explicit false
  // therefore survives instead of falling back to the reader's default.
  void flag_attr(std::string_view name, const std::optional<bool>& v) {
    if (v) w_.attribute_raw(name, *v ? "1" : "0");
  }
  void uint_attr(std::string_view name, const std::optional<std::uint32_t>& v) {
    if (v) w_.attribute_uint(name, *v);
  }
  // Numbers in the spellings of xsd:double (INF, -INF and NaN included).
  void number_attr(std::string_view name, const std::optional<double>& v) {
    if (v) w_.attribute_raw(name, format_f64(*v));
  }
  // Writes a simple element with text content. The text goes through w_.text rather than raw, so
  // formulas and captions are passed as plain strings, not as XML.
  void text_element(std::string_view name, std::string_view text) {
    w_.start_element(name);
    w_.text(text);
    w_.end_element(name);
  }

  void shape_properties(const std::optional<ChartShapeProperties>& sp);
  void offset(const std::optional<ChartExOffset>& o);
  void text_source(const std::optional<ChartExTextSource>& t);
  void number_format(const std::optional<ChartNumberFormat>& f);
  void visibility(const ChartExLabelSettings& s);
  void data(const ChartExData& d);
  void title(const ChartExTitle& t);
  void series(const ChartExSeries& s);
  void data_labels(const ChartExDataLabels& d);
  void layout_properties(const ChartExLayoutPr& l);
  void axis(const ChartExAxis& a);
  void legend(const ChartExLegend& l);
  void print_settings(const ChartExPrintSettings& p);
};

// Writes fill first, then line, inside cx:spPr. An engaged but empty value still yields the
// cx:spPr element, whereas a disengaged one yields nothing, so callers can pass their optional
// straight in.
void Writer::shape_properties(const std::optional<ChartShapeProperties>& sp) {
  if (!sp) return;
  w_.start_element("cx:spPr");
  // At most one fill is written. The no-fill test comes first, so a colour that is also present is
  // ignored; with neither, no fill element appears and the fill stays unspecified. The line below
  // follows the same rule.
  if (sp->no_fill) {
    w_.empty_element("a:noFill");
  } else if (sp->solid_fill_hex) {
    w_.start_element("a:solidFill");
    w_.empty_element("a:srgbClr");
    w_.attribute("val", *sp->solid_fill_hex);
    w_.end_element("a:solidFill");
  }
  if (sp->line) {
    const ChartLineProperties& ln = *sp->line;
    w_.start_element("a:ln");
    if (ln.width) w_.attribute_int("w", *ln.width);
    if (ln.no_fill) {
      w_.empty_element("a:noFill");
    } else if (ln.color_hex) {
      w_.start_element("a:solidFill");
      w_.empty_element("a:srgbClr");
      w_.attribute("val", *ln.color_hex);
      w_.end_element("a:solidFill");
    }
    // The dash is independent of the line's fill and comes after it, as DrawingML orders the
    // children of a:ln.
    if (ln.dash_style) {
      w_.empty_element("a:prstDash");
      w_.attribute("val", *ln.dash_style);
    }
    w_.end_element("a:ln");
  }
  w_.end_element("cx:spPr");
}

void Writer::offset(const std::optional<ChartExOffset>& o) {
  if (!o) return;
  w_.empty_element("cx:offset");
  number_attr("t", o->top);
  number_attr("l", o->left);
}

// Writes the caption of a series, axis title or units label. The variant holds either rich text,
// kept as raw XML, or text data with an optional formula and an optional cached value.
void Writer::text_source(const std::optional<ChartExTextSource>& t) {
  if (!t) return;
  w_.start_element("cx:tx");
  if (const auto* rich = std::get_if<ChartExRichText>(&*t)) {
    w_.raw(rich->xml);
  } else if (const auto& data = std::get<ChartExTextData>(*t).data) {
    w_.start_element("cx:txData");
    if (data->formula) text_element("cx:f", *data->formula);
    if (data->value) text_element("cx:v", *data->value);
    w_.end_element("cx:txData");
  }
  w_.end_element("cx:tx");
}

void Writer::number_format(const std::optional<ChartNumberFormat>& f) {
  if (!f) return;
  w_.empty_element("cx:numFmt");
  w_.attribute("formatCode", f->format_code);
  flag_attr("sourceLinked", f->source_linked);
}

// Takes the settings shared by the series-wide labels and the single-label overrides, so
// data_labels uses it for both. With all three flags unset the element is left out; if only
// visibility_value is set, to false, the element appears with value 0 alone.
void Writer::visibility(const ChartExLabelSettings& s) {
  if (!s.visibility_series_name && !s.visibility_category_name && !s.visibility_value) return;
  w_.empty_element("cx:visibility");
  flag_attr("seriesName", s.visibility_series_name);
  flag_attr("categoryName", s.visibility_category_name);
  flag_attr("value", s.visibility_value);
}

void Writer::data(const ChartExData& d) {
  w_.start_element("cx:data");
  w_.attribute_uint("id", d.id);
  for (const ChartExDimension& dim : d.dimensions) {
    // The kind picks the element name, is passed on to look up the type name, and decides below
    // whether levels may carry a format code.
    const bool str = dim.kind == ChartExDimensionKind::String;
    const std::string_view element = str ? "cx:strDim" : "cx:numDim";
    w_.start_element(element);
    w_.attribute("type", chart_ex_dimension_type_name(dim.kind, dim.dim_type));
    if (dim.formula) text_element("cx:f", *dim.formula);
    if (dim.nf_formula) text_element("cx:nf", *dim.nf_formula);
    for (const ChartExLevel& lvl : dim.levels) {
      w_.start_element("cx:lvl");
      // The count comes from the model, not from the number of stored points, so sparse levels
      // keep their length. For example, a point_count of 5 with points at idx 0 and 3 writes
      // ptCount 5 and just two cx:pt elements.
      w_.attribute_uint("ptCount", lvl.point_count);
      // Only numeric levels get a formatCode; one set on a string level is dropped.
      if (!str) text_attr("formatCode", lvl.format_code);
      text_attr("name", lvl.name);
      for (const ChartExPoint& p : lvl.points) {
        w_.start_element("cx:pt");
        w_.attribute_uint("idx", p.idx);
        w_.text(p.value);
        w_.end_element("cx:pt");
      }
      w_.end_element("cx:lvl");
    }
    w_.end_element(element);
  }
  raw(d.extension_list_xml);
  w_.end_element("cx:data");
}

// Writes the chart's own title. Axis titles are written in axis() instead, since their text comes
// as a ChartExTextSource and they have no pos, align or overlay here.
void Writer::title(const ChartExTitle& t) {
  w_.start_element("cx:title");
  text_attr("pos", t.position);
  text_attr("align", t.align);
  flag_attr("overlay", t.overlay);
  // Rich text takes precedence: when it is present, the plain text and formula are not written.
  // Otherwise either of the two is enough to open cx:txData, with the formula ahead of its text.
  // With none of the three, cx:tx is omitted.
  if (t.rich_text_xml) {
    w_.start_element("cx:tx");
    w_.raw(*t.rich_text_xml);
    w_.end_element("cx:tx");
  } else if (t.text || t.formula) {
    w_.start_element("cx:tx");
    w_.start_element("cx:txData");
    if (t.formula) text_element("cx:f", *t.formula);
    if (t.text) text_element("cx:v", *t.text);
    w_.end_element("cx:txData");
    w_.end_element("cx:tx");
  }
  shape_properties(t.shape_properties);
  raw(t.text_properties_xml);
  offset(t.offset);
  raw(t.extension_list_xml);
  w_.end_element("cx:title");
}

// Writes the series-wide label settings first, then the overrides for single points, then the
// indices of hidden labels. Each override repeats the same sequence of settings under its own idx.
void Writer::data_labels(const ChartExDataLabels& d) {
  w_.start_element("cx:dataLabels");
  text_attr("pos", d.position);
  number_format(d.number_format);
  shape_properties(d.shape_properties);
  raw(d.text_properties_xml);
  visibility(d);
  if (d.separator) text_element("cx:separator", *d.separator);
  for (const ChartExDataLabel& l : d.overrides) {
    w_.start_element("cx:dataLabel");
    w_.attribute_uint("idx", l.idx);
    text_attr("pos", l.position);
    number_format(l.number_format);
    shape_properties(l.shape_properties);
    raw(l.text_properties_xml);
    visibility(l);
    if (l.separator) text_element("cx:separator", *l.separator);
    raw(l.extension_list_xml);
    w_.end_element("cx:dataLabel");
  }
  for (std::uint32_t idx : d.hidden_labels) {
    w_.empty_element("cx:dataLabelHidden");
    w_.attribute_uint("idx", idx);
  }
  raw(d.extension_list_xml);
  w_.end_element("cx:dataLabels");
}

void Writer::layout_properties(const ChartExLayoutPr& l) {
  w_.start_element("cx:layoutPr");
  if (l.parent_label_layout) {
    w_.empty_element("cx:parentLabelLayout");
    w_.attribute("val", *l.parent_label_layout);
  }
  if (l.region_label_layout) {
    w_.empty_element("cx:regionLabelLayout");
    w_.attribute("val", *l.region_label_layout);
  }
  // This cx:visibility has other flags than the one for labels, so it does not go through
  // visibility(). It is written whenever the struct is present, even with all five flags unset.
  if (l.visibility) {
    w_.empty_element("cx:visibility");
    flag_attr("connectorLines", l.visibility->connector_lines);
    flag_attr("meanLine", l.visibility->mean_line);
    flag_attr("meanMarker", l.visibility->mean_marker);
    flag_attr("nonoutliers", l.visibility->nonoutliers);
    flag_attr("outliers", l.visibility->outliers);
  }
  // The element has no attributes or content; its presence alone carries the setting.
  if (l.aggregation) w_.empty_element("cx:aggregation");
  if (l.binning) {
    w_.start_element("cx:binning");
    text_attr("intervalClosed", l.binning->interval_closed);
    text_attr("underflow", l.binning->underflow);
    text_attr("overflow", l.binning->overflow);
    // The size is a floating-point value and the count an unsigned integer, hence the different
    // attribute helpers. Each is tested on its own, so the model decides which of them appear.
    if (l.binning->bin_size) {
      w_.empty_element("cx:binSize");
      number_attr("val", l.binning->bin_size);
    }
    if (l.binning->bin_count) {
      w_.empty_element("cx:binCount");
      uint_attr("val", l.binning->bin_count);
    }
    w_.end_element("cx:binning");
  }
  if (l.geography) {
    const ChartExGeography& g = *l.geography;
    w_.start_element("cx:geography");
    text_attr("projectionType", g.projection_type);
    text_attr("viewedRegionType", g.viewed_region_type);
    text_attr("cultureLanguage", g.culture_language);
    text_attr("cultureRegion", g.culture_region);
    text_attr("attribution", g.attribution);
    raw(g.geo_cache_xml);
    w_.end_element("cx:geography");
  }
  if (l.statistics) {
    w_.empty_element("cx:statistics");
    text_attr("quartileMethod", l.statistics->quartile_method);
  }
  // Three cases are kept apart: no list writes nothing, an empty list writes an empty
  // cx:subtotals, and a filled list writes one cx:idx per entry. For example, indices 0 and 4 give
  // two cx:idx children with val 0 and val 4.
  if (l.subtotals) {
    if (l.subtotals->empty()) {
      w_.empty_element("cx:subtotals");
    } else {
      w_.start_element("cx:subtotals");
      for (std::uint32_t idx : *l.subtotals) {
        w_.empty_element("cx:idx");
        w_.attribute_uint("val", idx);
      }
      w_.end_element("cx:subtotals");
    }
  }
  raw(l.extension_list_xml);
  w_.end_element("cx:layoutPr");
}

// Writes one series. Its data and axes are referred to by number only: data_id and axis_ids are
// written as given, so the model must keep them in step with the ids of its ChartExData and
// ChartExAxis entries.
void Writer::series(const ChartExSeries& s) {
  w_.start_element("cx:series");
  w_.attribute("layoutId", s.layout.name());
  text_attr("uniqueId", s.unique_id);
  flag_attr("hidden", s.hidden);
  uint_attr("ownerIdx", s.owner_idx);
  uint_attr("formatIdx", s.format_idx);
  text_source(s.text);
  shape_properties(s.shape_properties);
  if (s.value_colors) {
    w_.start_element("cx:valueColors");
    raw(s.value_colors->min_color_xml);
    raw(s.value_colors->mid_color_xml);
    raw(s.value_colors->max_color_xml);
    w_.end_element("cx:valueColors");
  }
  if (s.value_color_positions) {
    const ChartExValueColorPositions& p = *s.value_color_positions;
    w_.start_element("cx:valueColorPositions");
    uint_attr("count", p.count);
    // Pointers to the optionals avoid copying them and keep the min, mid, max order. In the loop,
    // *stop is the optional and (*stop)-> reaches its content. With only min and max set, mid is
    // skipped and two elements are written.
    const std::pair<std::string_view, const std::optional<ChartExColorPosition>*> stops[] = {
        {"cx:min", &p.min}, {"cx:mid", &p.mid}, {"cx:max", &p.max}};
    for (const auto& [element, stop] : stops) {
      if (!*stop) continue;
      w_.start_element(element);
      // An extreme-value stop has no number, so any stored value is ignored. The other two kinds
      // write val if it is set. There is no default case, so a new position type needs its own
      // branch or its stop element comes out empty.
      switch ((*stop)->position_type) {
        case ChartExColorPositionType::ExtremeValue: w_.empty_element("cx:extremeValue"); break;
        case ChartExColorPositionType::Number:
          w_.empty_element("cx:number");
          number_attr("val", (*stop)->value);
          break;
        case ChartExColorPositionType::Percent:
          w_.empty_element("cx:percent");
          number_attr("val", (*stop)->value);
          break;
      }
      w_.end_element(element);
    }
    w_.end_element("cx:valueColorPositions");
  }
  for (const ChartExDataPoint& p : s.data_points) {
    w_.start_element("cx:dataPt");
    w_.attribute_uint("idx", p.idx);
    shape_properties(p.shape_properties);
    raw(p.extension_list_xml);
    w_.end_element("cx:dataPt");
  }
  if (s.data_labels) data_labels(*s.data_labels);
  // Written unconditionally, unlike the optional parts around it, and placed between the labels
  // and the layout properties.
  w_.empty_element("cx:dataId");
  w_.attribute_uint("val", s.data_id);
  if (s.layout_properties) layout_properties(*s.layout_properties);
  // One element per axis, with the id as text content, whereas axis() writes its own id as an
  // attribute.
  for (std::uint32_t id : s.axis_ids) {
    w_.start_element("cx:axisId");
    w_.text_uint(id);
    w_.end_element("cx:axisId");
  }
  raw(s.extension_list_xml);
  w_.end_element("cx:series");
}

void Writer::axis(const ChartExAxis& a) {
  w_.start_element("cx:axis");
  w_.attribute_uint("id", a.id);
  flag_attr("hidden", a.hidden);
  // The scaling variant decides whether this is a category or a value axis. One scaling element is
  // written in either case, even if none of its numbers is set.
  if (const auto* cat = std::get_if<ChartExCategoryScaling>(&a.scaling)) {
    w_.empty_element("cx:catScaling");
    number_attr("gapWidth", cat->gap_width);
  } else {
    const auto& val = std::get<ChartExValueScaling>(a.scaling);
    w_.empty_element("cx:valScaling");
    number_attr("min", val.min);
    number_attr("max", val.max);
    number_attr("majorUnit", val.major_unit);
    number_attr("minorUnit", val.minor_unit);
  }
  if (a.title) {
    w_.start_element("cx:title");
    text_source(a.title->text);
    shape_properties(a.title->shape_properties);
    raw(a.title->text_properties_xml);
    offset(a.title->offset);
    raw(a.title->extension_list_xml);
    w_.end_element("cx:title");
  }
  // The label is nested inside the units element and has its own text, shape and text properties.
  // It can be absent while the unit itself is still written.
  if (a.units) {
    w_.start_element("cx:units");
    text_attr("unit", a.units->unit);
    if (a.units->label) {
      w_.start_element("cx:unitsLabel");
      text_source(a.units->label->text);
      shape_properties(a.units->label->shape_properties);
      raw(a.units->label->text_properties_xml);
      raw(a.units->label->extension_list_xml);
      w_.end_element("cx:unitsLabel");
    }
    raw(a.units->extension_list_xml);
    w_.end_element("cx:units");
  }
  const std::pair<std::string_view, const std::optional<ChartExGridlines>*> grids[] = {
      {"cx:majorGridlines", &a.major_gridlines}, {"cx:minorGridlines", &a.minor_gridlines}};
  for (const auto& [element, grid] : grids) {
    if (!*grid) continue;
    // Gridlines that are present but unformatted still need their element, because its presence is
    // what turns them on. The start and end form is used only when there is a cx:spPr child to
    // hold.
    if (!(*grid)->shape_properties) {
      w_.empty_element(element);
      continue;
    }
    w_.start_element(element);
    shape_properties((*grid)->shape_properties);
    w_.end_element(element);
  }
  if (a.major_tick_marks) {
    w_.empty_element("cx:majorTickMarks");
    w_.attribute("type", *a.major_tick_marks);
  }
  if (a.minor_tick_marks) {
    w_.empty_element("cx:minorTickMarks");
    w_.attribute("type", *a.minor_tick_marks);
  }
  if (a.tick_labels) w_.empty_element("cx:tickLabels");
  number_format(a.number_format);
  shape_properties(a.shape_properties);
  raw(a.text_properties_xml);
  raw(a.extension_list_xml);
  w_.end_element("cx:axis");
}

void Writer::legend(const ChartExLegend& l) {
  w_.start_element("cx:legend");
  text_attr("pos", l.position);
  text_attr("align", l.align);
  flag_attr("overlay", l.overlay);
  shape_properties(l.shape_properties);
  raw(l.text_properties_xml);
  offset(l.offset);
  raw(l.extension_list_xml);
  w_.end_element("cx:legend");
}

// Writes up to three independent blocks: header and footer, page margins, page setup. An engaged
// block is written even if all its fields are unset.
void Writer::print_settings(const ChartExPrintSettings& p) {
  w_.start_element("cx:printSettings");
  if (p.header_footer) {
    const ChartExHeaderFooter& h = *p.header_footer;
    w_.start_element("cx:headerFooter");
    flag_attr("alignWithMargins", h.align_with_margins);
    flag_attr("differentOddEven", h.different_odd_even);
    flag_attr("differentFirst", h.different_first);
    const std::pair<std::string_view, const std::optional<std::string>*> texts[] = {
        {"cx:oddHeader", &h.odd_header},   {"cx:oddFooter", &h.odd_footer},     {"cx:evenHeader", &h.even_header},
        {"cx:evenFooter", &h.even_footer}, {"cx:firstHeader", &h.first_header}, {"cx:firstFooter", &h.first_footer}};
    // The table fixes the order odd, even, first, with header before footer in each pair. A text
    // that is set but empty still gets an element; only unset ones are skipped.
    for (const auto& [element, text] : texts) {
      if (*text) text_element(element, **text);
    }
    w_.end_element("cx:headerFooter");
  }
  if (p.page_margins) {
    const ChartExPageMargins& m = *p.page_margins;
    w_.empty_element("cx:pageMargins");
    number_attr("l", m.left);
    number_attr("r", m.right);
    number_attr("t", m.top);
    number_attr("b", m.bottom);
    number_attr("header", m.header);
    number_attr("footer", m.footer);
  }
  if (p.page_setup) {
    const ChartExPageSetup& s = *p.page_setup;
    w_.empty_element("cx:pageSetup");
    uint_attr("paperSize", s.paper_size);
    uint_attr("firstPageNumber", s.first_page_number);
    text_attr("orientation", s.orientation);
    flag_attr("blackAndWhite", s.black_and_white);
    flag_attr("draft", s.draft);
    flag_attr("useFirstPageNumber", s.use_first_page_number);
    uint_attr("horizontalDpi", s.horizontal_dpi);
    uint_attr("verticalDpi", s.vertical_dpi);
    uint_attr("copies", s.copies);
  }
  w_.end_element("cx:printSettings");
}

// Writes the whole part: chart data first, then the chart with its title, plot area and legend,
// then chart-wide formatting, overrides and print settings. It ends by taking the text out of w_,
// so it is meant to be called once per Writer.
std::string Writer::document(const ChartEx& c) {
  w_.declaration();
  w_.start_element("cx:chartSpace");
  // The three prefixes are bound on the root so that they also hold inside raw fragments copied in
  // further down. A fragment that uses another prefix has to declare it itself.
  w_.attribute("xmlns:cx", kChartExNamespace);
  w_.attribute("xmlns:a", "http://schemas.openxmlformats.org/drawingml/2006/main");
  w_.attribute("xmlns:r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships");
  text_attr("version", c.version);
  text_attr("featureList", c.feature_list);
  text_attr("fallbackImg", c.fallback_img);

  w_.start_element("cx:chartData");
  if (c.external_data) {
    w_.empty_element("cx:externalData");
    w_.attribute("r:id", c.external_data->relationship_id);
    flag_attr("cx:autoUpdate", c.external_data->auto_update);
  }
  for (const ChartExData& d : c.data) data(d);
  w_.end_element("cx:chartData");

  w_.start_element("cx:chart");
  if (c.title) title(*c.title);
  w_.start_element("cx:plotArea");
  w_.start_element("cx:plotAreaRegion");
  // plot_surface is itself an optional set of shape properties. The test here prevents an empty
  // cx:plotSurface wrapper, since shape_properties would only skip its own element.
  if (c.plot_area.plot_surface) {
    w_.start_element("cx:plotSurface");
    shape_properties(c.plot_area.plot_surface);
    w_.end_element("cx:plotSurface");
  }
  // All series go inside the plot area region; the axes follow after it as siblings, still within
  // the plot area.
  for (const ChartExSeries& s : c.plot_area.series) series(s);
  w_.end_element("cx:plotAreaRegion");
  for (const ChartExAxis& a : c.plot_area.axes) axis(a);
  shape_properties(c.plot_area.shape_properties);
  raw(c.plot_area.extension_list_xml);
  w_.end_element("cx:plotArea");
  if (c.legend) legend(*c.legend);
  w_.end_element("cx:chart");

  shape_properties(c.shape_properties);
  raw(c.text_properties_xml);
  raw(c.color_map_override_xml);
  // The wrapper is written only when there is at least one override, so an empty list leaves no
  // trace in the output.
  if (!c.format_overrides.empty()) {
    w_.start_element("cx:fmtOvrs");
    for (const ChartExFormatOverride& o : c.format_overrides) {
      w_.start_element("cx:fmtOvr");
      w_.attribute_uint("idx", o.idx);
      shape_properties(o.shape_properties);
      raw(o.extension_list_xml);
      w_.end_element("cx:fmtOvr");
    }
    w_.end_element("cx:fmtOvrs");
  }
  if (c.print_settings) print_settings(*c.print_settings);
  raw(c.extension_list_xml);
  w_.end_element("cx:chartSpace");
  return w_.take();
}

}  // namespace

// Always generates the XML from the model, even when an unchanged source text exists. The Writer
// is created per call, so no state carries over between charts.
std::string write_chartex_xml(const core::ChartEx& chart) {
  Writer w;
  return w.document(chart);
}

// Prefers the source text, which keeps content and formatting exactly as they were read. A null
// pointer means there is no such text to reuse, and the part is then generated from the model. The
// string is returned as a copy, so the result does not depend on the chart's lifetime.
std::string chartex_part_bytes(const core::ChartEx& chart) {
  if (const std::string* read = core::unchanged_chart_ex_source(chart)) return *read;
  return write_chartex_xml(chart);
}

}  // namespace tabvell::drawingml
