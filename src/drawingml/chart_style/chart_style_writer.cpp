/*
 * Writes the chart style and colour style parts as XML text and builds a default model for each.
 * Output grows by appending to one string: attribute values are escaped, while stored child
 * elements are copied in as they stand, so they must already be well-formed XML. The two
 * part_bytes functions prefer the raw text, then the bytes once read if they still parse to the
 * same model, and write the model afresh only when neither serves.
 */
#include <string>

#include "base/number_text.h"
#include "base/xml/writer.h"
#include "drawingml/chart/chart_writer.h"
#include "drawingml/chart_style/chart_style_codec.h"

namespace tabvell::drawingml {
namespace {

constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
constexpr std::string_view kDrawingMainNamespace = "http://schemas.openxmlformats.org/drawingml/2006/main";

// Stored attribute texts are escaped like every other attribute value, so
// that a text holding "<", "&" or a quote cannot break the part.
void append_attribute(std::string& out, std::string_view name, std::string_view value) {
  // The leading space lets a call follow the element name or another attribute directly. The name
  // is not escaped, so it has to be a valid attribute name already.
  out.append(" ").append(name).append("=\"");
  xml::append_escaped(out, value, xml::kAttributeEscape);
  out.push_back('"');
}

// A reference without a colour is closed at once; with one, the colour text becomes its only
// child. That text is not escaped because it is an element, not character data.
void write_style_reference(std::string& out, std::string_view name, const core::ChartStyleReference& reference) {
  out.append("<cs:").append(name);
  append_attribute(out, "idx", format_uint(reference.idx));
  if (!reference.color) {
    out.append("/>");
    return;
  }
  out.append(">").append(*reference.color).append("</cs:").append(name).append(">");
}

// Minor leaves the switch by break to share the last return, which also covers a value outside the
// enumerators. With no default label, a compiler that checks enum switches can report an
// enumerator added later.
std::string_view collection_name(core::FontCollection c) {
  switch (c) {
    case core::FontCollection::Major: return "major";
    case core::FontCollection::None: return "none";
    case core::FontCollection::Minor: break;
  }
  return "minor";
}

// The children come out in one fixed sequence whatever the entry sets, and the same name closes
// the element that it opened.
void write_style_entry(std::string& out, std::string_view name, const core::ChartStyleEntry& entry) {
  out.append("<cs:").append(name);
  if (entry.mods) append_attribute(out, "mods", *entry.mods);
  out.append(">");
  write_style_reference(out, "lnRef", entry.line_reference);
  if (entry.line_width_scale) {
    out.append("<cs:lineWidthScale>").append(format_f64(*entry.line_width_scale)).append("</cs:lineWidthScale>");
  }
  write_style_reference(out, "fillRef", entry.fill_reference);
  write_style_reference(out, "effectRef", entry.effect_reference);
  // fontRef is spelled out here because its idx is a collection name such as minor, where
  // write_style_reference takes a number.
  out.append("<cs:fontRef");
  append_attribute(out, "idx", collection_name(entry.font_collection));
  if (entry.font_color) {
    out.append(">").append(*entry.font_color).append("</cs:fontRef>");
  } else {
    out.append("/>");
  }
  // The order of this list is the order in the output. Pointers avoid copying the strings, and an
  // absent fragment writes nothing.
  for (const auto* fragment :
       {&entry.shape_properties, &entry.default_run_properties, &entry.body_properties, &entry.extension_list}) {
    if (*fragment) out.append(**fragment);
  }
  out.append("</cs:").append(name).append(">");
}

}  // namespace

std::string write_chart_style(const core::ParsedChartStyle& style) {
  std::string out;
  out.reserve(8192);
  out.append(kDeclaration);
  out.append("<cs:chartStyle");
  append_attribute(out, "xmlns:cs", kChartStyleNamespace);
  append_attribute(out, "xmlns:a", kDrawingMainNamespace);
  append_attribute(out, "id", format_uint(style.id));
  out.append(">");
  // Names and entries are paired by index alone: entries[i] is written under
  // kChartStyleEntryNames[i], so a change in the order of the names changes what each entry means.
  for (std::size_t i = 0; i < core::kChartStyleEntryNames.size(); ++i) {
    const std::string_view name = core::kChartStyleEntryNames[i];
    write_style_entry(out, name, style.entries[i]);
    // The callout entry is kept outside the entries array, so its place in the output is fixed
    // here, directly after dataLabel.
    if (name == "dataLabel" && style.data_label_callout) {
      write_style_entry(out, "dataLabelCallout", *style.data_label_callout);
    }
    if (name == "dataPointMarker" && style.marker_layout) {
      out.append("<cs:dataPointMarkerLayout");
      if (style.marker_layout->symbol) append_attribute(out, "symbol", *style.marker_layout->symbol);
      if (style.marker_layout->size) append_attribute(out, "size", format_uint(*style.marker_layout->size));
      out.append("/>");
    }
  }
  if (style.extension_list) out.append(*style.extension_list);
  out.append("</cs:chartStyle>");
  return out;
}

std::string write_color_style(const core::ParsedColorStyle& style) {
  std::string out;
  out.reserve(1024);
  out.append(kDeclaration);
  out.append("<cs:colorStyle");
  append_attribute(out, "xmlns:cs", kChartStyleNamespace);
  append_attribute(out, "xmlns:a", kDrawingMainNamespace);
  append_attribute(out, "meth", style.method.name());
  if (style.id) append_attribute(out, "id", format_uint(*style.id));
  out.append(">");
  // Colours go before variations, and each string is a complete element that is copied unchanged.
  for (const std::string& c : style.colors) out.append(c);
  for (const std::string& v : style.variations) out.append(v);
  out.append("</cs:colorStyle>");
  return out;
}

std::string chart_style_part_bytes(const core::ChartStyle& style) {
  if (const std::string* raw = style.raw()) return *raw;
  if (const auto& read = style.source.bytes) {
    // Edits are found by comparison, not by a flag: if the id was 201 when read and is now 202,
    // the bytes parse to 201, the models differ and the part is written anew. Bytes that no longer
    // parse also lead to the writer. A style without raw text must have a parsed model, since
    // parsed() is dereferenced here.
    auto again = parse_chart_style(*read);
    if (again && *again == *style.parsed()) return *read;
  }
  return write_chart_style(*style.parsed());
}

std::string color_style_part_bytes(const core::ChartColorStyle& style) {
  if (const std::string* raw = style.raw()) return *raw;
  if (const auto& read = style.source.bytes) {
    // The same comparison as for the chart style, so an unchanged colour style keeps its bytes
    // exactly as read.
    auto again = parse_color_style(*read);
    if (again && *again == *style.parsed()) return *read;
  }
  return write_color_style(*style.parsed());
}

core::ChartStyle default_chart_style() {
  // DrawingML line widths are in EMU, 12700 to the point: 9525 is 0.75 pt, and the 28575 of the
  // thick line below is 2.25 pt.
  const std::string line =
      R"(<a:ln w="9525" cap="flat" cmpd="sng" algn="ctr"><a:solidFill><a:schemeClr val="tx1"><a:lumMod val="15000"/><a:lumOff val="85000"/></a:schemeClr></a:solidFill><a:round/></a:ln>)";
  const std::string text = R"(<a:schemeClr val="tx1"><a:lumMod val="65000"/><a:lumOff val="35000"/></a:schemeClr>)";
  // The entry's shape and run properties are elements of the chart style
  // namespace with DrawingML content, as the schema has them.
  const std::string sp_line = "<cs:spPr>" + line + "</cs:spPr>";
  const std::string sp_area = R"(<cs:spPr><a:solidFill><a:schemeClr val="bg1"/></a:solidFill>)" + line + "</cs:spPr>";
  // phClr is DrawingML's placeholder for the colour given by the style reference, so the rows that
  // use such a shape also set a fill colour.
  const std::string sp_fill = R"(<cs:spPr><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></cs:spPr>)";
  const std::string sp_thick =
      R"(<cs:spPr><a:ln w="28575" cap="rnd"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:round/></a:ln></cs:spPr>)";
  const std::string sp_marker =
      R"(<cs:spPr><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:ln w="9525"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln></cs:spPr>)";
  const std::string sp_wire =
      R"(<cs:spPr><a:ln w="9525"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln></cs:spPr>)";
  const std::string auto_color = R"(<cs:styleClr val="auto"/>)";
  const std::string mods = "allowNoFillOverride allowNoLineOverride";
  // Run sizes are in hundredths of a point: 900 gives 9 pt text.
  const auto run = [](int size) { return "<cs:defRPr sz=\"" + std::to_string(size) + "\"/>"; };

  struct Row {
    std::string_view name;
    // The pointers refer to the strings above, which live as long as the rows do; null leaves the
    // field of the entry absent.
    const std::string* fill_color;
    const std::string* font_color;
    const std::string* shape;
    int run_size;  // 0: none
    bool mods;
  };
  // Apart from dataLabelCallout, the rows must follow the order of kChartStyleEntryNames, because
  // they fill the entries by position and their names are not checked against that table.
  const Row rows[] = {
      {"axisTitle", nullptr, &text, nullptr, 900, false},
      {"categoryAxis", nullptr, &text, &sp_line, 900, false},
      {"chartArea", nullptr, nullptr, &sp_area, 1000, true},
      {"dataLabel", nullptr, &text, nullptr, 900, false},
      {"dataLabelCallout", nullptr, &text, &sp_line, 900, false},
      {"dataPoint", &auto_color, nullptr, &sp_fill, 0, false},
      {"dataPoint3D", &auto_color, nullptr, &sp_fill, 0, false},
      {"dataPointLine", &auto_color, nullptr, &sp_thick, 0, false},
      {"dataPointMarker", &auto_color, nullptr, &sp_marker, 0, false},
      {"dataPointWireframe", &auto_color, nullptr, &sp_wire, 0, false},
      {"dataTable", nullptr, &text, &sp_line, 900, false},
      {"downBar", nullptr, nullptr, nullptr, 0, false},
      {"dropLine", nullptr, nullptr, &sp_line, 0, false},
      {"errorBar", nullptr, nullptr, &sp_line, 0, false},
      {"floor", nullptr, nullptr, nullptr, 0, false},
      {"gridlineMajor", nullptr, nullptr, &sp_line, 0, false},
      {"gridlineMinor", nullptr, nullptr, &sp_line, 0, false},
      {"hiLoLine", nullptr, nullptr, &sp_line, 0, false},
      {"leaderLine", nullptr, nullptr, &sp_line, 0, false},
      {"legend", nullptr, &text, nullptr, 900, false},
      {"plotArea", nullptr, nullptr, nullptr, 0, true},
      {"plotArea3D", nullptr, nullptr, nullptr, 0, true},
      {"seriesAxis", nullptr, &text, &sp_line, 900, false},
      {"seriesLine", nullptr, nullptr, &sp_line, 0, false},
      {"title", nullptr, &text, nullptr, 1400, false},
      {"trendline", nullptr, nullptr, &sp_line, 0, false},
      {"trendlineLabel", nullptr, &text, nullptr, 900, false},
      {"upBar", nullptr, nullptr, nullptr, 0, false},
      {"valueAxis", nullptr, &text, nullptr, 900, false},
      {"wall", nullptr, nullptr, nullptr, 0, false},
  };
  core::ParsedChartStyle style;
  style.id = 201;
  style.marker_layout = core::ChartStyleMarkerLayout{std::string("circle"), 5u};
  std::size_t slot = 0;
  for (const Row& r : rows) {
    core::ChartStyleEntry e;
    e.font_collection = core::FontCollection::Minor;
    if (r.fill_color) e.fill_reference.color = *r.fill_color;
    if (r.font_color) e.font_color = *r.font_color;
    if (r.shape) e.shape_properties = *r.shape;
    if (r.run_size != 0) e.default_run_properties = run(r.run_size);
    if (r.mods) e.mods = mods;
    // The callout does not use up a slot: dataLabel takes slot 3, the callout goes to its own
    // field, and dataPoint takes slot 4.
    if (r.name == "dataLabelCallout") {
      style.data_label_callout = std::move(e);
    } else {
      style.entries[slot++] = std::move(e);
    }
  }
  // No source bytes are given, so chart_style_part_bytes has none to return and writes the model.
  return core::ChartStyle{std::move(style), {}};
}

core::ChartColorStyle default_color_style() {
  core::ParsedColorStyle style;
  style.method = core::color_method_from_name("cycle");
  style.id = 10;
  // Gives accent1 to accent6, in that order.
  for (int i = 1; i <= 6; ++i) style.colors.push_back("<a:schemeClr val=\"accent" + std::to_string(i) + "\"/>");
  // Where a variation has both values they add up to 100 percent, which lightens without passing
  // full luminance: with 80000 and 20000, a luminance of 0.5 becomes 0.5 * 0.8 + 0.2 = 0.6.
  style.variations = {
      "<cs:variation/>",
      R"(<cs:variation><a:lumMod val="60000"/></cs:variation>)",
      R"(<cs:variation><a:lumMod val="80000"/><a:lumOff val="20000"/></cs:variation>)",
      R"(<cs:variation><a:lumMod val="80000"/></cs:variation>)",
      R"(<cs:variation><a:lumMod val="60000"/><a:lumOff val="40000"/></cs:variation>)",
      R"(<cs:variation><a:lumMod val="50000"/></cs:variation>)",
      R"(<cs:variation><a:lumMod val="70000"/><a:lumOff val="30000"/></cs:variation>)",
      R"(<cs:variation><a:lumMod val="70000"/></cs:variation>)",
      R"(<cs:variation><a:lumMod val="50000"/><a:lumOff val="50000"/></cs:variation>)",
  };
  return core::ChartColorStyle{std::move(style), {}};
}

}  // namespace tabvell::drawingml
