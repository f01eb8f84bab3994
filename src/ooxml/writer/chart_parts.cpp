#include "ooxml/writer/chart_parts.h"

#include <functional>
#include <memory>
#include <utility>

#include "drawingml/chart/chart_data_xml.h"
#include "drawingml/chart/chart_writer.h"
#include "core/drawing/chart_ex.h"
#include "drawingml/chart_style/chart_style_codec.h"
#include "drawingml/chartex/chartex_codec.h"
#include "opc/part_kind.h"
#include "opc/relationships.h"
#include "ooxml/kept_from_file.h"
#include "ooxml/writer/kept_parts.h"
#include "ooxml/writer/sheet_parts.h"
#include "ooxml/writer/xml_parts.h"

namespace tabvell::ooxml {
namespace {

using opc::RelationshipKind;

std::string fold(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string path_of(RelationshipKind kind, std::uint64_t number) {
  return opc::conventional_part_path(kind, opc::PackageFormat::kXlsx, static_cast<std::uint32_t>(number));
}

std::string content_type(RelationshipKind kind) {
  return std::string(opc::part_content_type(kind, opc::PackageFormat::kXlsx));
}

// The folder of a zip path, with its final "/" ("xl/charts/").
std::string_view folder_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

// Resolves a relative target against a folder, dropping "." and "..".
std::string resolve(std::string_view folder, std::string_view target) {
  if (!target.empty() && target.front() == '/') return std::string(target.substr(1));
  std::vector<std::string> segments;
  std::string_view whole_path = folder;
  std::string joined = std::string(whole_path) + std::string(target);
  std::string_view rest = joined;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view seg = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.emplace_back(seg);
  }
  std::string out;
  for (const std::string& s : segments) {
    if (!out.empty()) out.push_back('/');
    out += s;
  }
  return out;
}

// A free name beside `path` ("xl/drawings/drawing3.xml" -> ".../drawing3_1.xml").
std::string free_path(PlannedPaths& paths, const std::string& path) {
  if (paths.insert(path)) return path;
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  const std::size_t cut = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? path.size() : dot;
  for (std::uint32_t n = 1;; ++n) {
    std::string candidate = path.substr(0, cut) + "_" + std::to_string(n) + path.substr(cut);
    if (paths.insert(candidate)) return candidate;
  }
}

// Plans the kept relationships of a part at `source_path`, storing the parts
// kept with them, and returns them as the part's relationships.
std::vector<PartRelationship> plan_kept(PackagePlan& package, PlannedPaths& paths, const std::string& source_path,
                                        const std::vector<core::RawDrawingRelationship>& kept) {
  std::vector<PartRelationship> out;
  for (const core::RawDrawingRelationship& rel : kept) {
    if (rel.external) {
      out.push_back(PartRelationship{rel.id, rel.rel_type, rel.target, true});
      continue;
    }
    // A relationship whose part the file did not hold is not written: the
    // package never names a part it does not contain.
    if (!rel.part_data) continue;
    const std::string wanted = resolve(folder_of(source_path), rel.target);
    // The package's own structure is the save's to write, whatever the
    // package read held there.
    if (opc::is_package_structure_path(wanted)) continue;
    const std::optional<std::string> shared = paths.kept_path(wanted, *rel.part_data);
    const std::string path = shared ? *shared : free_path(paths, wanted);
    // Absolute targets need no path arithmetic against the source's folder.
    out.push_back(PartRelationship{rel.id, rel.rel_type, "/" + path, false});
    if (shared) continue;
    paths.note_kept(wanted, path, *rel.part_data);
    const std::string type = rel.content_type.empty() ? std::string("application/octet-stream") : rel.content_type;
    const core::SharedBytes* bytes = &*rel.part_data;
    // The kept part keeps its own folder, so its relative targets still hold.
    std::vector<PartRelationship> below = plan_kept(package, paths, path, rel.nested_relationships);
    package.parts.push_back(PlannedPart{path, type, std::move(below), [bytes] {
                                          return whole_part(std::string(bytes->view()));
                                        }});
  }
  return out;
}

}  // namespace

std::string chart_part_for_save(const core::Chart& chart, const bridge::ChartCaches* caches,
                                const drawingml::ChartFormulaText* formulas) {
  if (!caches || !caches->changed(chart)) return drawingml::chart_part_bytes(chart, formulas);
  // A chart kept as read goes back as read, but with the data its
  // references show now, so that what the model does not describe stays.
  if (const std::string* kept = core::unchanged_chart_source(chart)) {
    const drawingml::ChartDataLookup lookup = [&](std::string_view formula, core::ChartDataRole role,
                                                  bool numbers_preferred) {
      return caches->reference_data(chart, formula, role, numbers_preferred);
    };
    if (std::optional<std::string> refreshed = drawingml::refresh_chart_part_data(*kept, lookup)) {
      return drawingml::kept_chart_xml(std::move(*refreshed));
    }
    return drawingml::kept_chart_xml(*kept);
  }
  return drawingml::write_chart_xml(caches->for_save(chart), formulas);
}

void reserve_chart_paths(PlannedPaths& paths, std::uint32_t number) {
  paths.insert(path_of(RelationshipKind::kChart, number));
  paths.insert(path_of(RelationshipKind::kChartStyle, number));
  paths.insert(path_of(RelationshipKind::kChartColorStyle, number));
}

std::uint32_t free_chart_number(const PlannedPaths& paths, std::uint32_t from) {
  std::uint32_t n = from;
  while (paths.contains(path_of(RelationshipKind::kChart, n)) ||
         paths.contains(path_of(RelationshipKind::kChartStyle, n)) ||
         paths.contains(path_of(RelationshipKind::kChartColorStyle, n))) {
    ++n;
  }
  return n;
}

bool PlannedPaths::insert(const std::string& path) { return folded_.insert(fold(path)).second; }
bool PlannedPaths::contains(const std::string& path) const { return folded_.count(fold(path)) > 0; }
std::optional<std::string> PlannedPaths::kept_path(const std::string& wanted, const core::SharedBytes& bytes) const {
  const auto it = kept_.find(fold(wanted));
  if (it == kept_.end()) return std::nullopt;
  const std::string_view held = it->second.second.view();
  const bool same = held.data() == bytes.view().data() ? held.size() == bytes.size() : held == bytes.view();
  if (!same) return std::nullopt;
  return it->second.first;
}
void PlannedPaths::note_kept(const std::string& wanted, const std::string& path, const core::SharedBytes& bytes) {
  kept_[fold(wanted)] = {path, bytes};
  kept_.emplace(fold(path), std::make_pair(path, bytes));
}

namespace {

// The style and colour-style parts "xl/charts/style{n}.xml" and
// "colors{n}.xml" of a chart part, each when it has bytes to give, with the
// chart part's relationships to them (ids beside those it has).
void plan_style_parts(std::vector<PartRelationship>& rels, std::vector<PlannedPart>& parts, std::uint64_t number,
                      std::function<std::string()> style, std::function<std::string()> colors) {
  std::uint64_t next = 1;
  const auto free_id = [&] {
    while (true) {
      std::string id = relationship_id(next++);
      bool used = false;
      for (const PartRelationship& r : rels) used |= r.id == id;
      if (!used) return id;
    }
  };
  const std::pair<RelationshipKind, std::function<std::string()>*> kinds[] = {
      {RelationshipKind::kChartStyle, &style}, {RelationshipKind::kChartColorStyle, &colors}};
  for (const auto& [kind, produce] : kinds) {
    if (!*produce) continue;
    const std::string path = path_of(kind, number);
    rels.push_back(PartRelationship{free_id(), std::string(opc::relationship_type_uri(kind)), "/" + path, false});
    parts.push_back(PlannedPart{path, content_type(kind), {}, [produce = std::move(*produce)] {
                                  return whole_part(produce());
                                }});
  }
}

}  // namespace

void plan_chart_part(PackagePlan& package, PlannedPaths& paths, const core::Chart& chart, std::uint32_t number) {
  const std::string path = path_of(RelationshipKind::kChart, number);
  reserve_chart_paths(paths, number);
  const bool as_read = core::unchanged_chart_source(chart) != nullptr;
  std::vector<PartRelationship> rels;
  // The parts kept with the chart are named by the XML as read, so they go
  // along only when that XML does.
  const core::ChartSource* source = chart.source.source.get();
  if (as_read && source) rels = plan_kept(package, paths, path, source->relationships);
  std::vector<PlannedPart> styles;
  std::function<std::string()> style, colors;
  if (chart.style) style = [s = &*chart.style] { return drawingml::chart_style_part_bytes(*s); };
  if (chart.color_style) colors = [c = &*chart.color_style] { return drawingml::color_style_part_bytes(*c); };
  plan_style_parts(rels, styles, number, std::move(style), std::move(colors));
  const core::Chart* model = &chart;
  package.parts.push_back(PlannedPart{path, content_type(RelationshipKind::kChart), std::move(rels),
                                      [model, formulas = package.chart_formulas, caches = package.chart_caches] {
                                        return whole_part(chart_part_for_save(*model, caches, formulas.get()));
                                      }});
  for (PlannedPart& p : styles) package.parts.push_back(std::move(p));
}

void plan_chartex_part(PackagePlan& package, const ChartExPart& part) {
  const core::ChartEx* chart = part.chart;
  // The kept relationships keep the ids the chart's XML names. A chart
  // without style parts of its own gets the defaults, so that every chartEx
  // part has both.
  std::vector<PartRelationship> rels = part.relationships;
  std::vector<PlannedPart> styles;
  plan_style_parts(
      rels, styles, part.style_number,
      [chart] {
        return chart->style ? drawingml::chart_style_part_bytes(*chart->style)
                            : drawingml::chart_style_part_bytes(drawingml::default_chart_style());
      },
      [chart] {
        return chart->color_style ? drawingml::color_style_part_bytes(*chart->color_style)
                                  : drawingml::color_style_part_bytes(drawingml::default_color_style());
      });
  package.parts.push_back(PlannedPart{path_of(RelationshipKind::kChartEx, part.number),
                                      content_type(RelationshipKind::kChartEx), std::move(rels),
                                      [chart] { return whole_part(drawingml::chartex_part_bytes(*chart)); }});
  for (PlannedPart& p : styles) package.parts.push_back(std::move(p));
}

std::string free_relationship_id(const std::vector<core::RawDrawingRelationship>& relationships,
                                 const std::vector<std::string>& anchors) {
  std::set<std::uint64_t> used;
  for (const core::RawDrawingRelationship& r : relationships) {
    if (auto n = relationship_id_number(r.id)) used.insert(*n);
  }
  for (const std::string& xml : anchors) {
    for (std::size_t at = xml.find("rId"); at != std::string::npos; at = xml.find("rId", at + 3)) {
      if (at == 0) continue;
      const char quote = xml[at - 1];
      if (quote != '"' && quote != '\'') continue;
      std::size_t end = at + 3;
      while (end < xml.size() && xml[end] >= '0' && xml[end] <= '9') ++end;
      if (end == at + 3 || end >= xml.size() || xml[end] != quote) continue;
      if (auto n = relationship_id_number(std::string_view(xml).substr(at, end - at))) used.insert(*n);
    }
  }
  std::uint64_t n = 1;
  while (used.contains(n)) ++n;
  return relationship_id(n);
}

std::string chartsheet_drawing_xml(const std::string& chart_rel_id, const std::vector<std::string>& anchors) {
  xml::Writer w = part_xml_writer();
  w.declaration();
  w.start_element("xdr:wsDr");
  w.attribute("xmlns:xdr", "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing");
  w.attribute("xmlns:a", "http://schemas.openxmlformats.org/drawingml/2006/main");
  w.attribute("xmlns:r", kRelationshipsNamespace);
  if (!chart_rel_id.empty()) {
    w.start_element("xdr:absoluteAnchor");
    w.empty_element("xdr:pos");
    w.attribute_raw("x", "0");
    w.attribute_raw("y", "0");
    w.empty_element("xdr:ext");
    w.attribute_raw("cx", "9144000");
    w.attribute_raw("cy", "6858000");
    w.start_element("xdr:graphicFrame");
    w.attribute_raw("macro", "");
    w.start_element("xdr:nvGraphicFramePr");
    w.empty_element("xdr:cNvPr");
    w.attribute_raw("id", "2");
    w.attribute_raw("name", "Chart 1");
    w.start_element("xdr:cNvGraphicFramePr");
    w.empty_element("a:graphicFrameLocks");
    w.attribute_raw("noGrp", "1");
    w.end_element("xdr:cNvGraphicFramePr");
    w.end_element("xdr:nvGraphicFramePr");
    w.start_element("xdr:xfrm");
    w.empty_element("a:off");
    w.attribute_raw("x", "0");
    w.attribute_raw("y", "0");
    w.empty_element("a:ext");
    w.attribute_raw("cx", "0");
    w.attribute_raw("cy", "0");
    w.end_element("xdr:xfrm");
    w.start_element("a:graphic");
    w.start_element("a:graphicData");
    w.attribute_raw("uri", "http://schemas.openxmlformats.org/drawingml/2006/chart");
    w.empty_element("c:chart");
    w.attribute_raw("xmlns:c", "http://schemas.openxmlformats.org/drawingml/2006/chart");
    w.attribute("r:id", chart_rel_id);
    w.end_element("a:graphicData");
    w.end_element("a:graphic");
    w.end_element("xdr:graphicFrame");
    w.empty_element("xdr:clientData");
    w.end_element("xdr:absoluteAnchor");
  }
  for (const std::string& a : anchors) w.raw(a);
  w.end_element("xdr:wsDr");
  return w.take();
}

const core::RawDrawingRelationship* kept_chartsheet_printer_settings(const core::Workbook& workbook,
                                                                     std::size_t index) {
  const auto* kept = dynamic_cast<const KeptFromFile*>(workbook.kept_from_file.get());
  if (!kept || index >= kept->chartsheet_drawings.size() || index >= workbook.chartsheets().size() ||
      !workbook.chartsheets()[index].page_setup) {
    return nullptr;
  }
  const std::optional<core::RawDrawingRelationship>& printer = kept->chartsheet_drawings[index].printer_settings;
  if (!printer || printer->external || !printer->part_data) return nullptr;
  // The package's own structure is the save's to write (see plan_kept).
  const std::string sheet_path = opc::conventional_part_path(RelationshipKind::kChartsheet, opc::PackageFormat::kXlsx,
                                                             static_cast<std::uint32_t>(index + 1));
  if (opc::is_package_structure_path(resolve(folder_of(sheet_path), printer->target))) return nullptr;
  return &*printer;
}

// The drawing is the chartsheet's first relationship.
std::string chartsheet_printer_settings_id() { return relationship_id(2); }

void plan_chartsheets(PackagePlan& package, PlannedPaths& paths, const core::Workbook& workbook,
                      const std::vector<std::uint64_t>& drawing_numbers, std::uint32_t next_chart_number,
                      const ChartsheetWriting& writing) {
  const auto sheet_path = [&](std::size_t c) {
    return opc::conventional_part_path(RelationshipKind::kChartsheet, writing.format,
                                       static_cast<std::uint32_t>(c + 1));
  };
  const auto* kept = dynamic_cast<const KeptFromFile*>(workbook.kept_from_file.get());
  static const KeptChartsheetDrawing kNothingKept;
  struct Sheet {
    const core::Chart* chart = nullptr;
    const KeptChartsheetDrawing* kept = &kNothingKept;
    std::uint32_t chart_number = 0;
    bool has_drawing = false;
  };
  // The names this package writes come first; parts kept from the file
  // read take what is left.
  std::vector<Sheet> sheets(workbook.chartsheets().size());
  for (std::size_t c = 0; c < sheets.size(); ++c) {
    Sheet& s = sheets[c];
    s.chart = workbook.chartsheets()[c].chart.as<core::Chart>();
    if (s.chart && !core::chart_is_written(*s.chart)) s.chart = nullptr;
    if (kept && c < kept->chartsheet_drawings.size()) s.kept = &kept->chartsheet_drawings[c];
    // The format requires a chartsheet to have a drawing, even an empty one.
    s.has_drawing = true;
    paths.insert(sheet_path(c));
    if (s.has_drawing) paths.insert(path_of(RelationshipKind::kDrawing, drawing_numbers[c]));
    if (s.chart) {
      s.chart_number = free_chart_number(paths, next_chart_number);
      next_chart_number = s.chart_number + 1;
      reserve_chart_paths(paths, s.chart_number);
    }
  }
  for (std::size_t c = 0; c < sheets.size(); ++c) {
    const Sheet& s = sheets[c];
    const bool has_drawing = s.has_drawing;
    const std::uint64_t drawing = drawing_numbers[c];
    const std::string drawing_path = path_of(RelationshipKind::kDrawing, drawing);
    std::vector<PartRelationship> sheet_rels;
    if (has_drawing) {
      sheet_rels.push_back(PartRelationship{chartsheet_drawing_id(),
                                            std::string(opc::relationship_type_uri(RelationshipKind::kDrawing)),
                                            relative_target(sheet_path(c), drawing_path), false});
    }
    // The printer's settings go where the page setup that names them does:
    // an XLSB chartsheet's records name no such part.
    const core::RawDrawingRelationship* printer = kept_chartsheet_printer_settings(workbook, c);
    if (printer && writing.format == opc::PackageFormat::kXlsx) {
      core::RawDrawingRelationship renamed = *printer;
      renamed.id = chartsheet_printer_settings_id();
      for (PartRelationship& r : plan_kept(package, paths, sheet_path(c), {renamed})) sheet_rels.push_back(std::move(r));
    }
    const std::string_view sheet_type = opc::part_content_type(RelationshipKind::kChartsheet, writing.format);
    package.parts.push_back(
        PlannedPart{sheet_path(c), std::string(sheet_type), std::move(sheet_rels), writing.part(c, has_drawing)});
    if (!has_drawing) continue;
    // Every part the kept anchors name goes into the package with them.
    std::vector<PartRelationship> drawing_rels = plan_kept(package, paths, drawing_path, s.kept->raw_relationships);
    std::string chart_id;
    if (s.chart) {
      chart_id = free_relationship_id(s.kept->raw_relationships, s.kept->anchor_xml);
      drawing_rels.push_back(PartRelationship{chart_id,
                                              std::string(opc::relationship_type_uri(RelationshipKind::kChart)),
                                              "../charts/chart" + std::to_string(s.chart_number) + ".xml", false});
    }
    const std::vector<std::string>* anchors = &s.kept->anchor_xml;
    package.parts.push_back(PlannedPart{drawing_path, content_type(RelationshipKind::kDrawing), std::move(drawing_rels),
                                        [chart_id, anchors] {
                                          return whole_part(chartsheet_drawing_xml(chart_id, *anchors));
                                        }});
    if (s.chart) plan_chart_part(package, paths, *s.chart, s.chart_number);
  }
}

}  // namespace tabvell::ooxml
