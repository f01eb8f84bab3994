/*
 * Turns a chartEx part and its style parts into the chart model while holding on to the bytes they
 * were read from. The chart XML is parsed first, then the part's relationships are walked:
 * internal style ones go through the two style loaders, the others through a RelationshipKeeper. A
 * style part that does not parse is still kept as bytes, whereas chart XML that does not parse
 * gives no chart.
 */
#include "ooxml/reader/chartex_parts.h"

#include <memory>

#include "base/log.h"
#include "drawingml/chart_style/chart_style_codec.h"
#include "drawingml/chartex/chartex_codec.h"
#include "opc/part_kind.h"
#include "opc/relationships.h"
#include "ooxml/reader/chart_parts.h"
#include "ooxml/reader/xml_part.h"

namespace tabvell::ooxml {

core::ChartStyle load_chart_style_part(std::string bytes) {
  auto parsed = drawingml::parse_chart_style(bytes);
  if (parsed) {
    // The bytes are moved only here, after the parser has read them.
    return core::ChartStyle{std::move(*parsed), {std::make_shared<const std::string>(std::move(bytes))}};
  }
  if (log_enabled(LogLevel::kDebug)) {
    log(LogLevel::kDebug, kReaderLogTarget, "keeping chart style part as read: " + parsed.error());
  }
  return core::ChartStyle::kept_as_read(std::move(bytes));
}

core::ChartColorStyle load_chart_color_style_part(std::string bytes) {
  auto parsed = drawingml::parse_color_style(bytes);
  if (parsed) {
    return core::ChartColorStyle{std::move(*parsed), {std::make_shared<const std::string>(std::move(bytes))}};
  }
  if (log_enabled(LogLevel::kDebug)) {
    log(LogLevel::kDebug, kReaderLogTarget, "keeping chart colour style part as read: " + parsed.error());
  }
  return core::ChartColorStyle::kept_as_read(std::move(bytes));
}

opc::PackageResult<std::optional<core::ChartEx>> load_chartex_part(opc::OpcPackage& package, const std::string& path,
                                                                   std::string_view log_target) {
  TABVELL_TRY(part, opc::find_part_by_path(package, path));
  TABVELL_TRY(bytes, read_xml_part(part));
  auto read = drawingml::read_chartex_part(bytes);
  if (!read) {
    log(LogLevel::kWarn, log_target, "failed to parse chartEx part " + path + ": " + read.error().display());
    // An empty optional is a successful result, so the caller can tell an unreadable chart from a
    // package error.
    return std::optional<core::ChartEx>();
  }
  core::ChartEx chart = std::move(*read);
  core::keep_chart_ex_source(chart, std::move(bytes));
  chart.part_path = path;
  TABVELL_TRY(rels, opc::relationships_for_path(package, path));
  // One keeper serves the whole loop, so a part named by two relationships is read once. It counts
  // this part as followed already, so a relationship leading back here does not walk the list
  // again.
  RelationshipKeeper keeper(package, path);
  for (const opc::Relationship& rel : rels->relationships) {
    const opc::RelationshipKind kind = opc::relationship_kind_of(rel);
    // An external style relationship goes to the keeper instead, which records its id, type and
    // target without bytes.
    if ((kind == opc::RelationshipKind::kChartStyle || kind == opc::RelationshipKind::kChartColorStyle) &&
        rel.resolved.is_internal()) {
      TABVELL_TRY(style_part, opc::part_for_relationship(package, rel));
      if (!style_part) continue;
      TABVELL_TRY(style_bytes, style_part->read_all());
      if (kind == opc::RelationshipKind::kChartStyle) {
        chart.style = load_chart_style_part(std::move(style_bytes));
      } else {
        chart.color_style = load_chart_color_style_part(std::move(style_bytes));
      }
      continue;
    }
    // Embedded data, pictures and the like go back beside the part as read.
    TABVELL_TRY(kept, keeper.keep(rel));
    chart.relationships.push_back(std::move(kept));
  }
  return std::optional<core::ChartEx>(std::move(chart));
}

}  // namespace tabvell::ooxml
