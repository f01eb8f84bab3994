/*
 * Adds the three parts of one chartEx chart to the package plan: the chart itself, its style and
 * its colour style. The relationships and paths are settled at once, while the XML is made later
 * by the closures stored with each part. The two style parts share one number, which may differ
 * from the chart's own.
 */
#include "xlsx/writer/chartex_parts.h"

#include <memory>

#include "core/drawing/chart_ex.h"
#include "drawingml/chart_style/chart_style_codec.h"
#include "drawingml/chartex/chartex_codec.h"
#include "opc/part_kind.h"

namespace tabvell::xlsx {
namespace {

using opc::RelationshipKind;

std::string path_of(RelationshipKind kind, std::uint64_t number) {
  return opc::conventional_part_path(kind, opc::PackageFormat::kXlsx, static_cast<std::uint32_t>(number));
}

std::string content_type(RelationshipKind kind) {
  return std::string(opc::part_content_type(kind, opc::PackageFormat::kXlsx));
}

// Wraps a finished text as an output of a single segment.
PartOutput whole(std::string bytes) {
  PartOutput out;
  out.segments.push_back(std::move(bytes));
  return out;
}

}  // namespace

void plan_chartex_part(PackagePlan& package, const ChartExPart& part) {
  // The closures capture this pointer alone, so `part` may go away after the call but the chart
  // may not.
  const core::ChartEx* chart = part.chart;
  std::vector<PartRelationship> rels = part.relationships;
  // The kept relationships keep the ids the chart's XML names; the style
  // parts take ids beside them.
  std::uint64_t next = 1;
  // Returns the next id not yet in `rels`. With numbers 1 and 3 taken, the two calls give 2 and 4.
  // It reads `rels` by reference, so it must not be used once that vector has been moved into the
  // plan.
  const auto free_id = [&] {
    while (true) {
      std::string id = relationship_id(next++);
      bool used = false;
      for (const PartRelationship& r : rels) used |= r.id == id;
      if (!used) return id;
    }
  };
  const std::string style_path = path_of(RelationshipKind::kChartStyle, part.style_number);
  const std::string colors_path = path_of(RelationshipKind::kChartColorStyle, part.style_number);
  // The target is a bare file name, resolved against the chart part's folder, and must agree with
  // the path planned for the style part.
  rels.push_back(PartRelationship{free_id(), std::string(opc::relationship_type_uri(RelationshipKind::kChartStyle)),
                                  "style" + std::to_string(part.style_number) + ".xml", false});
  rels.push_back(PartRelationship{free_id(),
                                  std::string(opc::relationship_type_uri(RelationshipKind::kChartColorStyle)),
                                  "colors" + std::to_string(part.style_number) + ".xml", false});
  package.parts.push_back(PlannedPart{path_of(RelationshipKind::kChartEx, part.number),
                                      content_type(RelationshipKind::kChartEx), std::move(rels),
                                      [chart] { return whole(drawingml::write_chartex_xml(*chart)); }});
  package.parts.push_back(PlannedPart{style_path, content_type(RelationshipKind::kChartStyle), {}, [chart] {
                                        // The choice between the chart's own style and the default
                                        // is made when the part is written, not when it is
                                        // planned.
                                        return whole(chart->style ? drawingml::chart_style_part_bytes(*chart->style)
                                                                  : drawingml::chart_style_part_bytes(
                                                                        drawingml::default_chart_style()));
                                      }});
  package.parts.push_back(PlannedPart{colors_path, content_type(RelationshipKind::kChartColorStyle), {}, [chart] {
                                        return whole(chart->color_style
                                                         ? drawingml::color_style_part_bytes(*chart->color_style)
                                                         : drawingml::color_style_part_bytes(
                                                               drawingml::default_color_style()));
                                      }});
}

}  // namespace tabvell::xlsx
