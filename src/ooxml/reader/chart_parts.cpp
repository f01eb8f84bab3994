#include "ooxml/reader/chart_parts.h"

#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "base/log.h"
#include "base/unicode.h"
#include "base/xml/reader.h"
#include "drawingml/chart/chart_reader.h"
#include "drawingml/parsed_drawing.h"
#include "opc/part_kind.h"
#include "opc/relationships.h"
#include "ooxml/kept_from_file.h"
#include "ooxml/reader/chartex_parts.h"
#include "ooxml/reader/sheet_drawing_parts.h"
#include "ooxml/remembered.h"

namespace tabvell::ooxml {
namespace {

using opc::RelationshipKind;

// The content type the package gives a part (empty when it gives none).
std::string content_type_of(opc::OpcPackage& package, std::string_view zip_path) {
  auto name = opc::part_name_from_path(zip_path);
  if (!name) return {};
  const auto type = opc::content_type_for(package.content_types, *name);
  return type ? std::string(*type) : std::string();
}

// Kept parts that name parts of their own (a drawing over a chart that
// holds a picture) keep those too, this many levels down.
constexpr int kKeptDepth = 4;

}  // namespace

RelationshipKeeper::RelationshipKeeper(opc::OpcPackage& package, std::string_view source_path)
    : package_(package) {
  followed_.insert(ascii_to_lower(source_path));
}

opc::PackageResult<core::RawDrawingRelationship> RelationshipKeeper::keep(const opc::Relationship& rel, int depth) {
  core::RawDrawingRelationship kept;
  kept.id = rel.id;
  kept.rel_type = rel.rel_type;
  kept.target = rel.target;
  kept.external = !rel.resolved.is_internal();
  if (kept.external) return kept;
  // Part names are the same whatever the case of their letters.
  const std::string path(rel.resolved.part().zip_path());
  const std::string folded = ascii_to_lower(path);
  auto read = read_.find(folded);
  if (read == read_.end()) {
    TABVELL_TRY(part, opc::part_for_relationship(package_, rel));
    if (!part) return kept;
    TABVELL_TRY(bytes, part->read_all());
    read = read_.emplace(folded, core::SharedBytes(std::move(bytes))).first;
  }
  kept.part_data = read->second;
  kept.content_type = content_type_of(package_, path);
  // A part's own relationships are kept below the first relationship that
  // leads to it; the others lead to the same part.
  if (depth + 1 < kKeptDepth && followed_.insert(folded).second) {
    TABVELL_TRY(below, opc::relationships_for_path(package_, path));
    for (const opc::Relationship& r : below->relationships) {
      TABVELL_TRY(one, keep(r, depth + 1));
      kept.nested_relationships.push_back(std::move(one));
    }
  }
  return kept;
}

opc::PackageResult<void> keep_whole_chart_part(opc::OpcPackage& package, std::string_view source_path,
                                               const opc::Relationship& rel,
                                               std::vector<core::RawDrawingRelationship>& kept) {
  RelationshipKeeper keeper(package, source_path);
  for (core::RawDrawingRelationship& r : kept) {
    if (r.id != rel.id) continue;
    TABVELL_TRY(whole, keeper.keep(rel));
    r = std::move(whole);
  }
  return {};
}

opc::PackageResult<std::optional<core::Chart>> load_chart_part(opc::OpcPackage& package, const std::string& path,
                                                               std::string_view log_target) {
  TABVELL_TRY(part, opc::find_part_by_path(package, path));
  TABVELL_TRY(bytes, read_xml_part(part));
  auto read = drawingml::read_chart_part(bytes);
  if (!read) {
    log(LogLevel::kWarn, log_target, "failed to parse chart part " + path + ": " + read.error().display());
    return std::optional<core::Chart>();
  }
  core::Chart chart = std::move(*read);
  // The style parts belong to the model; every other relationship of the
  // part (drawings over the chart, embedded data, theme overrides) is kept
  // with the part as read.
  TABVELL_TRY(rels, opc::relationships_for_path(package, path));
  std::vector<core::RawDrawingRelationship> kept;
  RelationshipKeeper keeper(package, path);
  for (const opc::Relationship& rel : rels->relationships) {
    const RelationshipKind kind = opc::relationship_kind_of(rel);
    if ((kind == RelationshipKind::kChartStyle || kind == RelationshipKind::kChartColorStyle) &&
        rel.resolved.is_internal()) {
      TABVELL_TRY(style_part, opc::part_for_relationship(package, rel));
      if (!style_part) continue;
      TABVELL_TRY(style_bytes, style_part->read_all());
      if (kind == RelationshipKind::kChartStyle) {
        chart.style = load_chart_style_part(std::move(style_bytes));
      } else {
        chart.color_style = load_chart_color_style_part(std::move(style_bytes));
      }
      continue;
    }
    TABVELL_TRY(one, keeper.keep(rel));
    kept.push_back(std::move(one));
  }
  core::keep_chart_source(chart, std::move(bytes), std::move(kept));
  return std::optional<core::Chart>(std::move(chart));
}

opc::PackageResult<ChartsheetContent> load_chartsheet_drawing(opc::OpcPackage& package, const std::string& path,
                                                              const std::string& drawing_id,
                                                              std::string_view log_target) {
  ChartsheetContent content;
  std::optional<core::Chart>& chart = content.chart;
  KeptChartsheetDrawing& kept = content.kept;
  TABVELL_TRY(sheet_rels, opc::relationships_for_path(package, path));
  const auto found = sheet_rels->by_id.find(drawing_id);
  const opc::Relationship* drawing_rel =
      found == sheet_rels->by_id.end() ? nullptr : &sheet_rels->relationships[found->second];
  if (!drawing_rel || !drawing_rel->resolved.is_internal()) return content;
  const std::string drawing_path(drawing_rel->resolved.part().zip_path());
  TABVELL_TRY(drawing_part, opc::part_for_relationship(package, *drawing_rel));
  std::vector<drawingml::ParsedAnchor> anchors;
  if (drawing_part) {
    TABVELL_TRY(drawing_bytes, read_xml_part(*drawing_part));
    auto read = drawingml::read_drawing_part(drawing_bytes);
    if (read) {
      anchors = std::move(*read);
    } else {
      log(LogLevel::kWarn, log_target, "failed to parse drawing part " + drawing_path + ": " + read.error().display());
      content.lost.push_back("the drawing part " + drawing_path + " does not parse and is not saved");
    }
  }
  TABVELL_TRY(drawing_rels, opc::relationships_for_path(package, drawing_path));
  const auto frame_of = [](const drawingml::ParsedAnchor& a) -> const drawingml::ParsedChartFrame* {
    return a.content ? std::get_if<drawingml::ParsedChartFrame>(&*a.content) : nullptr;
  };
  std::set<std::string> frame_ids;
  for (const drawingml::ParsedAnchor& a : anchors) {
    if (const auto* f = frame_of(a)) frame_ids.insert(f->chart_rel_id);
  }
  // Each relationship is kept once, however many anchors name it; the
  // chart frames' own relationships are the chart's, not the anchors'.
  std::set<std::string> taken;
  const auto keep_anchor = [&](const drawingml::ParsedAnchor& a, bool frame) -> opc::PackageResult<void> {
    kept.anchor_xml.push_back(a.xml);
    TABVELL_TRY(named, collect_raw_relationships(package, drawing_path, a.xml, *drawing_rels));
    for (core::RawDrawingRelationship& r : named) {
      if ((!frame && frame_ids.contains(r.id)) || !taken.insert(r.id).second) continue;
      kept.raw_relationships.push_back(std::move(r));
    }
    return {};
  };
  for (const drawingml::ParsedAnchor& a : anchors) {
    if (!frame_of(a)) TABVELL_TRY_VOID(keep_anchor(a, false));
  }
  for (const drawingml::ParsedAnchor& a : anchors) {
    const drawingml::ParsedChartFrame* f = frame_of(a);
    if (!f || f->is_chart_ex) continue;
    const opc::Relationship* chart_rel = opc::find_relationship_by_id(*drawing_rels, f->chart_rel_id);
    if (!chart_rel || !chart_rel->resolved.is_internal() || !opc::contains_part(package, chart_rel->resolved.part())) {
      continue;
    }
    TABVELL_TRY(loaded, load_chart_part(package, std::string(chart_rel->resolved.part().zip_path())));
    // A chart part that does not read keeps its frame, and the part, as read.
    if (loaded) {
      chart = std::move(*loaded);
    } else {
      TABVELL_TRY_VOID(keep_anchor(a, true));
      TABVELL_TRY_VOID(keep_whole_chart_part(package, drawing_path, *chart_rel, kept.raw_relationships));
    }
    break;
  }
  // A chartsheet that shows a chartEx chart (which the chart model does
  // not describe) keeps its frame as read, with the chartEx part, rather
  // than losing it.
  if (!chart) {
    for (const drawingml::ParsedAnchor& a : anchors) {
      const drawingml::ParsedChartFrame* f = frame_of(a);
      if (f && f->is_chart_ex) TABVELL_TRY_VOID(keep_anchor(a, true));
    }
  }
  return content;
}

opc::PackageResult<std::optional<core::RawDrawingRelationship>> keep_chartsheet_printer_settings(
    opc::OpcPackage& package, const std::string& path, const std::string& id) {
  std::optional<core::RawDrawingRelationship> out;
  TABVELL_TRY(rels, opc::relationships_for_path(package, path));
  const opc::Relationship* rel = opc::find_relationship_by_id(*rels, id);
  if (!rel || !rel->resolved.is_internal() || !opc::contains_part(package, rel->resolved.part())) return out;
  RelationshipKeeper keeper(package, path);
  TABVELL_TRY(kept, keeper.keep(*rel));
  if (kept.part_data) out = std::move(kept);
  return out;
}

void set_chartsheet_content(core::Workbook& workbook, std::size_t index, ChartsheetContent content) {
  // A chartsheet whose chain to a chart breaks keeps its place with a
  // placeholder chart, which is not written back.
  core::Chart chart = content.chart ? std::move(*content.chart)
                                    : core::new_chart(core::ChartType::unsupported_kind("missing"));
  workbook.chartsheet(index)->chart = core::ChartBox(std::make_unique<core::Chart>(std::move(chart)));
  if (!content.kept.anchor_xml.empty() || content.kept.printer_settings) {
    auto kept = kept_copy(workbook);
    if (kept->chartsheet_drawings.size() <= index) kept->chartsheet_drawings.resize(index + 1);
    kept->chartsheet_drawings[index] = std::move(content.kept);
    workbook.kept_from_file = std::move(kept);
  }
}

}  // namespace tabvell::ooxml
