#include "xlsx/reader/chart_parts.h"

#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "base/xml/reader.h"
#include "drawingml/chart/chart_reader.h"
#include "opc/part_kind.h"
#include "opc/relationships.h"
#include "xlsx/file_extras.h"
#include "xlsx/reader/xml_part.h"

namespace tabvell::xlsx::detail {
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

// A relationship kept with the bytes of its part (internal targets the
// package holds) and, below it, the relationships of that part.
XlsxResult<core::RawDrawingRelationship> keep_relationship(opc::OpcPackage& package, const opc::Relationship& rel,
                                                           int depth = 0) {
  core::RawDrawingRelationship kept;
  kept.id = rel.id;
  kept.rel_type = rel.rel_type;
  kept.target = rel.target;
  kept.external = !rel.resolved.is_internal();
  if (kept.external) return kept;
  TABVELL_TRY(part, opc::part_for_relationship(package, rel));
  if (!part) return kept;
  TABVELL_TRY(bytes, part->read_all());
  kept.part_data = std::move(bytes);
  const std::string path(rel.resolved.part().zip_path());
  kept.content_type = content_type_of(package, path);
  if (depth + 1 < kKeptDepth) {
    TABVELL_TRY(below, opc::relationships_for_path(package, path));
    for (const opc::Relationship& r : below->relationships) {
      TABVELL_TRY(one, keep_relationship(package, r, depth + 1));
      kept.nested_relationships.push_back(std::move(one));
    }
  }
  return kept;
}

// The namespace declarations of the drawing's root that an anchor's XML may
// rely on, as attribute text (' xmlns:p="uri"'), leaving out those the
// written drawing declares itself.
std::string root_declarations(const xml::Reader& reader) {
  std::string out;
  for (const xml::Attribute& a : reader.attributes()) {
    if (!a.is_namespace_declaration() || a.qname == "xmlns:xdr" || a.qname == "xmlns:a" || a.qname == "xmlns:r") {
      continue;
    }
    if (a.raw_value.find('"') != std::string_view::npos) continue;
    out.append(" ").append(a.qname).append("=\"").append(a.raw_value).append("\"");
  }
  return out;
}

// One anchor of a drawing part: its XML, and the chart frame it holds.
struct ScannedAnchor {
  std::string xml;
  std::optional<std::string> chart_rel_id;  // the frame's chart reference
  bool chart_ex = false;
  bool frame = false;
};

// The anchors of a drawing part, each with the root's namespace
// declarations it may need put on its own start tag.
Result<std::vector<ScannedAnchor>, xml::Error> scan_drawing_anchors(std::string_view bytes) {
  std::vector<ScannedAnchor> anchors;
  xml::Reader reader(bytes);
  std::string declarations;
  std::size_t anchor_begin = 0, name_end = 0;
  ScannedAnchor current;
  std::string scratch;
  while (true) {
    if (!reader.advance()) return Err(reader.error());
    const xml::Event& e = reader.event();
    if (e.kind == xml::EventKind::kEndOfInput) break;
    const bool start = e.kind == xml::EventKind::kStartElement || e.kind == xml::EventKind::kEmptyElement;
    // An empty element opens no level of its own in the reader's count.
    const std::size_t depth = reader.depth() + (e.kind == xml::EventKind::kEmptyElement ? 1 : 0);
    if (start && depth == 1) {
      declarations = root_declarations(reader);
      continue;
    }
    if (start && depth == 2) {
      current = ScannedAnchor{};
      anchor_begin = e.begin;
      name_end = e.begin + 1 + e.name.size();
    } else if (start && depth > 2) {
      const std::string_view local = e.local_name();
      if (local == "graphicFrame") current.frame = true;
      if (local == "graphicData") {
        for (const xml::Attribute& a : reader.attributes()) {
          if (a.local_name() == "uri" && a.raw_value.ends_with("/office/drawing/2014/chartex")) current.chart_ex = true;
        }
      }
      if (local == "chart" && current.frame && !current.chart_rel_id) {
        for (const xml::Attribute& a : reader.attributes()) {
          if (a.local_name() != "id") continue;
          auto v = a.value(scratch);
          if (v) current.chart_rel_id = std::string(v->text);
          break;
        }
      }
    }
    const bool closes_anchor = (e.kind == xml::EventKind::kEndElement && depth == 2) ||
                               (e.kind == xml::EventKind::kEmptyElement && depth == 2);
    if (closes_anchor) {
      std::string xml(bytes.substr(anchor_begin, e.end - anchor_begin));
      xml.insert(name_end - anchor_begin, declarations);
      current.xml = std::move(xml);
      anchors.push_back(std::move(current));
    }
  }
  return anchors;
}

// The relationship ids an anchor's XML names: quoted values of attributes
// in the relationships namespace ("r:id", "r:embed", "r:link", ...).
std::set<std::string> named_relationship_ids(std::string_view anchor_xml) {
  std::set<std::string> ids;
  xml::Reader reader(anchor_xml, xml::Options::lenient());
  std::string scratch;
  while (reader.advance()) {
    const xml::Event& e = reader.event();
    if (e.kind == xml::EventKind::kEndOfInput) break;
    if (e.kind != xml::EventKind::kStartElement && e.kind != xml::EventKind::kEmptyElement) continue;
    for (const xml::Attribute& a : reader.attributes()) {
      if (a.is_namespace_declaration()) continue;
      // The anchor's text leaves out the declarations of the prefixes every
      // drawing declares; "r" is the relationships namespace there.
      const xml::Namespace ns = reader.attribute_namespace(a.qname);
      const bool relationships = ns.status == xml::NamespaceStatus::kBound
                                     ? ns.uri.ends_with("/officeDocument/2006/relationships")
                                     : a.prefix() == "r";
      if (!relationships) continue;
      auto v = a.value(scratch);
      if (v) ids.emplace(v->text);
    }
  }
  return ids;
}

// The relationship id of the chartsheet's first drawing element.
Result<std::optional<std::string>, xml::Error> drawing_relationship_id(std::string_view bytes) {
  xml::Reader reader(bytes);
  std::string scratch;
  while (true) {
    if (!reader.advance()) return Err(reader.error());
    const xml::Event& e = reader.event();
    if (e.kind == xml::EventKind::kEndOfInput) return std::optional<std::string>();
    const bool empty = e.kind == xml::EventKind::kEmptyElement;
    if ((e.kind == xml::EventKind::kStartElement || empty) && e.local_name() == "drawing" &&
        reader.depth() + (empty ? 1 : 0) == 2) {
      for (const xml::Attribute& a : reader.attributes()) {
        if (a.local_name() != "id") continue;
        auto v = a.value(scratch);
        if (v) return std::optional<std::string>(std::string(v->text));
      }
      return std::optional<std::string>();
    }
  }
}

std::shared_ptr<XlsxFileExtras> extras_copy(const core::Workbook& workbook) {
  if (const auto* x = dynamic_cast<const XlsxFileExtras*>(workbook.file_extras.get())) {
    return std::make_shared<XlsxFileExtras>(*x);
  }
  return std::make_shared<XlsxFileExtras>();
}

}  // namespace

XlsxResult<core::Chart> load_chart_part(opc::OpcPackage& package, const std::string& path) {
  TABVELL_TRY(part, opc::find_part_by_path(package, path));
  TABVELL_TRY(bytes, read_xml_part(part));
  auto read = drawingml::read_chart_part(bytes);
  if (!read) return Err(XlsxError::Xml(read.error().error).in_part(path));
  core::Chart chart = std::move(*read);
  // The style parts belong to the model; every other relationship of the
  // part (drawings over the chart, embedded data, theme overrides) is kept
  // with the part as read.
  TABVELL_TRY(rels, opc::relationships_for_path(package, path));
  std::vector<core::RawDrawingRelationship> kept;
  for (const opc::Relationship& rel : rels->relationships) {
    const RelationshipKind kind = opc::relationship_kind_of(rel);
    if ((kind == RelationshipKind::kChartStyle || kind == RelationshipKind::kChartColorStyle) &&
        rel.resolved.is_internal()) {
      TABVELL_TRY(style_part, opc::part_for_relationship(package, rel));
      if (!style_part) continue;
      TABVELL_TRY(style_bytes, style_part->read_all());
      if (kind == RelationshipKind::kChartStyle) {
        chart.style = core::ChartStyle{std::move(style_bytes)};
      } else {
        chart.color_style = core::ChartColorStyle{std::move(style_bytes)};
      }
      continue;
    }
    TABVELL_TRY(one, keep_relationship(package, rel));
    kept.push_back(std::move(one));
  }
  core::keep_chart_source(chart, std::move(bytes), std::move(kept));
  return chart;
}

XlsxResult<ChartsheetContent> load_chartsheet_drawing(opc::OpcPackage& package, const std::string& path,
                                                      const std::string& drawing_id) {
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
  std::vector<ScannedAnchor> anchors;
  if (drawing_part) {
    TABVELL_TRY(drawing_bytes, read_xml_part(*drawing_part));
    auto scanned = scan_drawing_anchors(drawing_bytes);
    if (scanned) {
      anchors = std::move(*scanned);
    } else {
      warn(concat({"failed to parse drawing part ", drawing_path, ": XML error: ", scanned.error().message()}));
    }
  }
  TABVELL_TRY(drawing_rels, opc::relationships_for_path(package, drawing_path));
  std::set<std::string> frame_ids;
  for (const ScannedAnchor& a : anchors) {
    if (a.chart_rel_id) frame_ids.insert(*a.chart_rel_id);
  }
  std::set<std::string> taken;
  const auto keep_anchor = [&](const ScannedAnchor& a, bool frame) -> XlsxResult<void> {
    kept.anchor_xml.push_back(a.xml);
    for (const std::string& id : named_relationship_ids(a.xml)) {
      if ((!frame && frame_ids.contains(id)) || !taken.insert(id).second) continue;
      const auto rel = drawing_rels->by_id.find(id);
      if (rel == drawing_rels->by_id.end()) continue;
      TABVELL_TRY(one, keep_relationship(package, drawing_rels->relationships[rel->second]));
      kept.raw_relationships.push_back(std::move(one));
    }
    return {};
  };
  for (const ScannedAnchor& a : anchors) {
    if (!a.chart_rel_id) TABVELL_TRY_VOID(keep_anchor(a, false));
  }
  for (const ScannedAnchor& a : anchors) {
    if (!a.chart_rel_id || a.chart_ex) continue;
    const auto rel = drawing_rels->by_id.find(*a.chart_rel_id);
    if (rel == drawing_rels->by_id.end()) continue;
    const opc::Relationship& chart_rel = drawing_rels->relationships[rel->second];
    if (!chart_rel.resolved.is_internal() || !opc::contains_part(package, chart_rel.resolved.part())) continue;
    TABVELL_TRY(loaded, load_chart_part(package, std::string(chart_rel.resolved.part().zip_path())));
    chart = std::move(loaded);
    break;
  }
  // A chartsheet that shows a chartEx chart (which the chart model does
  // not describe) keeps its frame as read, with the chartEx part, rather
  // than losing it.
  if (!chart) {
    for (const ScannedAnchor& a : anchors) {
      if (a.chart_rel_id && a.chart_ex) TABVELL_TRY_VOID(keep_anchor(a, true));
    }
  }
  return content;
}

void set_chartsheet_content(core::Workbook& workbook, std::size_t index, ChartsheetContent content) {
  // A chartsheet whose chain to a chart breaks keeps its place with a
  // placeholder chart, which is not written back.
  core::Chart chart = content.chart ? std::move(*content.chart)
                                    : core::new_chart(core::ChartType::unsupported_kind("missing"));
  workbook.chartsheet(index)->chart = core::ChartBox(std::make_unique<core::Chart>(std::move(chart)));
  if (!content.kept.anchor_xml.empty()) {
    auto extras = extras_copy(workbook);
    if (extras->chartsheet_drawings.size() <= index) extras->chartsheet_drawings.resize(index + 1);
    extras->chartsheet_drawings[index] = std::move(content.kept);
    workbook.file_extras = std::move(extras);
  }
}

XlsxResult<void> load_chartsheet(SheetLoadContext& context, const SheetEntry& entry, const std::string& path) {
  opc::OpcPackage& package = context.package;
  TABVELL_TRY(part, opc::find_part_by_path(package, path));
  TABVELL_TRY(sheet_bytes, read_xml_part(part));
  auto drawing_id = drawing_relationship_id(sheet_bytes);
  if (!drawing_id) return Err(XlsxError::Xml(drawing_id.error()).in_part(path));
  ChartsheetContent content;
  if (*drawing_id) {
    TABVELL_TRY(read, load_chartsheet_drawing(package, path, **drawing_id));
    content = std::move(read);
  }
  const std::size_t index = context.builder.add_chartsheet(entry.name, entry.visibility);
  set_chartsheet_content(context.builder.workbook(), index, std::move(content));
  return {};
}

}  // namespace tabvell::xlsx::detail
