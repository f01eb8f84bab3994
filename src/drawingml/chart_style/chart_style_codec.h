// The chart style (cs:chartStyle) and chart colour-style (cs:colorStyle)
// parts: strict parsers into the core's style models, the writers back to
// part bytes (a part kept as read goes back byte for byte), and the default
// style and colour style a chartEx chart without parts of its own is saved
// with.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/drawing/chart_style.h"

namespace tabvell::drawingml {

inline constexpr std::string_view kChartStyleNamespace = "http://schemas.microsoft.com/office/drawing/2012/chartStyle";

// One element of a style part as the parsers see it: local name, attributes
// by local name (values unescaped), child elements, and the element's XML
// exactly as it stands in the part.
struct StyleXmlNode {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<StyleXmlNode> children;
  std::string_view xml;  // a view into the bytes given to the loader
  bool in_chart_style_namespace = false;

  const std::string* attribute(std::string_view local) const;
};

// The root element of a part; the nodes' XML views point into `bytes`.
Result<StyleXmlNode, std::string> load_style_part_tree(std::string_view bytes);

Result<core::ParsedChartStyle, std::string> parse_chart_style(std::string_view bytes);
Result<core::ParsedColorStyle, std::string> parse_color_style(std::string_view bytes);
Result<core::ChartStyleEntry, std::string> parse_style_entry(const StyleXmlNode& entry);
Result<core::ChartStyleReference, std::string> parse_style_reference(const StyleXmlNode& entry,
                                                                      std::string_view reference);

std::string write_chart_style(const core::ParsedChartStyle& style);
std::string write_color_style(const core::ParsedColorStyle& style);
// The bytes of the part: the serialised model, or the bytes kept as read.
std::string chart_style_part_bytes(const core::ChartStyle& style);
std::string color_style_part_bytes(const core::ChartColorStyle& style);

core::ChartStyle default_chart_style();
core::ChartColorStyle default_color_style();

}  // namespace tabvell::drawingml
