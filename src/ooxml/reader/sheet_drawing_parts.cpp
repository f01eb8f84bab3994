#include "ooxml/reader/sheet_drawing_parts.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "base/log.h"
#include "base/overloaded.h"
#include "base/unicode.h"
#include "base/xml/reader.h"
#include "drawingml/parsed_drawing.h"
#include "opc/part_kind.h"
#include "opc/relationships.h"
#include "ooxml/kept_markup.h"
#include "vml/placed_controls.h"
#include "ooxml/reader/chart_parts.h"
#include "ooxml/reader/chartex_parts.h"
#include "ooxml/reader/xml_part.h"

namespace tabvell::ooxml {
namespace {


using drawingml::ParsedAnchor;
using drawingml::ParsedGroup;
using drawingml::ParsedPicture;
using drawingml::ParsedShape;

// The sort key of a relationship id: "rId" + a decimal number sorts by the
// number, every other id after those, by its bytes.
struct IdKey {
  bool numbered;
  std::uint64_t number;
  std::string_view text;
  friend bool operator<(const IdKey& a, const IdKey& b) {
    if (a.numbered != b.numbered) return a.numbered;
    if (a.numbered && a.number != b.number) return a.number < b.number;
    return a.text < b.text;
  }
};
IdKey id_key(std::string_view id) {
  IdKey k{false, 0, id};
  if (id.size() < 4 || id.substr(0, 3) != "rId") return k;
  std::string_view d = id.substr(3);
  if (d.front() == '+') d.remove_prefix(1);
  if (d.empty()) return k;
  std::uint64_t v = 0;
  for (char c : d) {
    if (c < '0' || c > '9') return k;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - digit) / 10) return k;
    v = v * 10 + digit;
  }
  return IdKey{true, v, id};
}

std::string target_path(const opc::Relationship& rel) {
  if (rel.resolved.is_internal()) return std::string(opc::trim_leading_slashes(rel.resolved.part().zip_path()));
  if (rel.resolved.is_external()) return rel.resolved.external_target();
  return rel.target;
}

std::string_view extension_of(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  return dot == std::string_view::npos ? path : path.substr(dot + 1);
}

struct DrawingPartLoader {
  opc::OpcPackage& package;
  std::string part_path;
  const opc::PartRelationships& rels;
  std::string_view log_target;
  // Media read once per part, however many pictures show it.
  std::map<std::string, std::optional<core::SharedBytes>> media;
  // The sheet's controls waiting for their faces, and the shape id of the
  // control the last top-level anchor placed.
  std::vector<LoadedControl>* controls = nullptr;
  std::optional<std::uint32_t> placed_shape_id;
  const std::set<std::uint32_t>* kept_faces = nullptr;

  // The first unplaced control the face names, completed from the face; at
  // the top level a control without an anchor of its own takes the face's.
  std::optional<core::Drawing> control_for_face(const drawingml::ParsedControlShape& face,
                                                const core::DrawingAnchor* anchor) {
    if (!controls || !face.spid_number) return std::nullopt;
    auto found = std::find_if(controls->begin(), controls->end(), [&](const LoadedControl& c) {
      return !c.placed && c.shape_id == *face.spid_number;
    });
    if (found == controls->end()) return std::nullopt;
    found->placed = true;
    // A copy: should the drawing part fail further on, the control is
    // still there to be placed without it.
    core::Drawing d = found->drawing;
    if (anchor && found->anchor_missing) d.placement = *anchor;
    if (face.name) d.meta.name = face.name;
    if (face.descr) d.meta.alt_text = face.descr;
    d.meta.title = face.title;
    auto& control = *std::get<core::Box<core::FormControl>>(d.payload);
    if (face.text) {
      std::visit(
          [&](auto& k) {
            if constexpr (requires { k.caption; }) k.caption = drawingml::drawing_text_from_parsed(*face.text);
          },
          control.kind);
    }
    // The face's macro stands in for a missing one; an empty one (every
    // face that runs none says macro="") names no macro.
    if (!control.macro_name && face.macro) {
      std::string macro = vml::strip_macro_prefix(*face.macro);
      if (!trim_white_space(macro).empty()) control.macro_name = std::move(macro);
    }
    if (anchor) placed_shape_id = found->shape_id;
    return d;
  }

  opc::PackageResult<std::optional<core::SharedBytes>> media_bytes(const opc::Relationship& rel) {
    const std::string path = target_path(rel);
    if (auto it = media.find(path); it != media.end()) return it->second;
    std::optional<core::SharedBytes> bytes;
    TABVELL_TRY(part, opc::part_for_relationship(package, rel));
    if (part) {
      // A part that cannot be read leaves the picture without bytes.
      if (auto all = part->read_all()) bytes = core::SharedBytes(std::move(*all));
    }
    media.emplace(path, bytes);
    return bytes;
  }

  opc::PackageResult<core::EmbeddedImage> load_picture_image(const ParsedPicture& pic, bool in_group) {
    core::EmbeddedImage image;
    image.width_emu = pic.cx;
    image.height_emu = pic.cy;
    if (!in_group) {
      image.rotation = pic.rotation;
      image.flip_h = pic.flip_h;
      image.flip_v = pic.flip_v;
    }
    image.media_path = pic.embed_rel_id.value_or("");
    if (pic.embed_rel_id) {
      if (const opc::Relationship* rel = opc::find_relationship_by_id(rels, *pic.embed_rel_id)) {
        image.media_path = target_path(*rel);
        if (auto format = core::image_format_from_extension(extension_of(image.media_path))) image.format = *format;
        TABVELL_TRY(bytes, media_bytes(*rel));
        if (bytes) image.data = std::move(*bytes);
      }
    }
    if (pic.svg_embed_rel_id) {
      image.svg_media_path = *pic.svg_embed_rel_id;
      if (const opc::Relationship* rel = opc::find_relationship_by_id(rels, *pic.svg_embed_rel_id)) {
        image.svg_media_path = target_path(*rel);
        TABVELL_TRY(bytes, media_bytes(*rel));
        image.svg_data = std::move(bytes);
      }
    }
    return image;
  }

  // A shape keeps the relationships its kept XML names (a picture fill, a
  // link), so that they reach the saved part.
  opc::PackageResult<core::Shape> shape_of(const ParsedShape& parsed) {
    core::Shape shape = drawingml::shape_from_parsed(parsed);
    std::string kept;
    if (parsed.preserved_properties_xml) kept += *parsed.preserved_properties_xml;
    if (parsed.preserved_text_body_xml) kept += *parsed.preserved_text_body_xml;
    if (!kept.empty() && !rels.relationships.empty()) {
      TABVELL_TRY(found, collect_raw_relationships(package, part_path, kept, rels));
      shape.preserved_relationships = std::move(found);
    }
    return shape;
  }

  static core::DrawingMeta meta_of(const std::string& name, const std::optional<std::string>& descr,
                                   const std::optional<std::string>& title, bool hidden) {
    core::DrawingMeta meta;
    meta.name = name;
    meta.alt_text = descr;
    meta.title = title;
    meta.hidden = hidden;
    return meta;
  }

  opc::PackageResult<core::DrawingGroup> group_of(const ParsedGroup& g) {
    core::DrawingGroup group;
    group.transform = g.transform;
    using Added = opc::PackageResult<void>;
    for (const drawingml::ParsedGroupChild& child : g.children) {
      TABVELL_TRY_VOID(std::visit(
          Overloaded{
              [&](const ParsedPicture& pic) -> Added {
                TABVELL_TRY(image, load_picture_image(pic, true));
                core::ChildTransform t{pic.x, pic.y, pic.cx, pic.cy, pic.rotation.value_or(0), pic.flip_h, pic.flip_v};
                group.children.push_back(
                    core::Drawing{t, meta_of(pic.name, pic.descr, pic.title, pic.hidden), std::move(image)});
                return {};
              },
              [&](const ParsedShape& s) -> Added {
                TABVELL_TRY(shape, shape_of(s));
                const auto& x = s.transform;
                core::ChildTransform t{x.x, x.y, x.cx, x.cy, x.rotation, x.flip_h, x.flip_v};
                group.children.push_back(core::Drawing{t, meta_of(s.name, s.descr, s.title, s.hidden),
                                                       core::Box<core::Shape>(std::move(shape))});
                return {};
              },
              [&](const core::Box<ParsedGroup>& ng) -> Added {
                TABVELL_TRY(inner, group_of(*ng));
                const auto& x = ng->transform;
                core::ChildTransform t{x.x_emu, x.y_emu, x.cx_emu, x.cy_emu, x.rotation, x.flip_h, x.flip_v};
                group.children.push_back(core::Drawing{t, meta_of(ng->name, ng->descr, ng->title, ng->hidden),
                                                       core::Box<core::DrawingGroup>(std::move(inner))});
                return {};
              },
              [&](const drawingml::ParsedControlShape& face) -> Added {
                // The face of a control that the controls markup or the VML
                // drawing carries; the group places it.
                if (std::optional<core::Drawing> control = control_for_face(face, nullptr)) {
                  const auto& x = face.transform;
                  control->placement = core::ChildTransform{x.x, x.y, x.cx, x.cy, x.rotation, x.flip_h, x.flip_v};
                  group.children.push_back(std::move(*control));
                }
                return {};
              },
          },
          child));
    }
    return group;
  }

  // The chart or chartEx part a chart frame names; none for a frame whose
  // relationship leads to no part of the package.
  const opc::Relationship* chart_part_of(const drawingml::ParsedChartFrame& frame) const {
    const opc::Relationship* rel = opc::find_relationship_by_id(rels, frame.chart_rel_id);
    if (rel == nullptr || !rel->resolved.is_internal() || !opc::contains_part(package, rel->resolved.part())) {
      return nullptr;
    }
    return rel;
  }

  opc::PackageResult<core::Drawing> raw_of(const ParsedAnchor& a) {
    core::RawDrawing raw;
    // Written back as read, into a part in the transitional namespaces.
    raw.xml = transitional_markup(a.xml);
    TABVELL_TRY(found, collect_raw_relationships(package, part_path, a.xml, rels));
    raw.relationships = std::move(found);
    return core::Drawing{a.anchor, core::DrawingMeta{}, std::move(raw)};
  }

  // A frame whose chart or chartEx part does not read: frame and part are
  // kept as read, for the next save.
  opc::PackageResult<core::Drawing> frame_as_read(const ParsedAnchor& a, const opc::Relationship& chart) {
    TABVELL_TRY(raw, raw_of(a));
    if (auto* kept = std::get_if<core::RawDrawing>(&raw.payload)) {
      TABVELL_TRY_VOID(keep_whole_chart_part(package, part_path, chart, kept->relationships));
    }
    return raw;
  }

  // One anchor; none when it is dropped.
  opc::PackageResult<std::optional<core::Drawing>> convert(const ParsedAnchor& a) {
    using Out = std::optional<core::Drawing>;
    if (!a.content) {
      TABVELL_TRY(d, raw_of(a));
      return Out(std::move(d));
    }
    const drawingml::ParsedObject& obj = *a.content;
    core::Drawing d;
    d.placement = a.anchor;
    using Converted = opc::PackageResult<Out>;
    // A modelled object, with the anchor's locks.
    const auto placed = [&]() -> Converted {
      d.meta.locked = a.locks_with_sheet;
      d.meta.printable = a.prints_with_sheet;
      return Out(std::move(d));
    };
    return std::visit(
        Overloaded{
            [&](const ParsedPicture& pic) -> Converted {
              TABVELL_TRY(image, load_picture_image(pic, false));
              d.meta = meta_of(pic.name, pic.descr, pic.title, pic.hidden);
              d.payload = std::move(image);
              return placed();
            },
            [&](const ParsedShape& s) -> Converted {
              TABVELL_TRY(shape, shape_of(s));
              d.meta = meta_of(s.name, s.descr, s.title, s.hidden);
              d.payload = core::Box<core::Shape>(std::move(shape));
              return placed();
            },
            [&](const core::Box<ParsedGroup>& g) -> Converted {
              TABVELL_TRY(group, group_of(*g));
              d.meta = meta_of(g->name, g->descr, g->title, g->hidden);
              d.payload = core::Box<core::DrawingGroup>(std::move(group));
              return placed();
            },
            [&](const drawingml::ParsedChartFrame& frame) -> Converted {
              // A frame whose chart or chartEx chart is not in the package
              // shows nothing; written back, it would name a part the package
              // does not hold. One whose part does not read is kept as read,
              // frame and part.
              const opc::Relationship* rel = chart_part_of(frame);
              if (!rel) return Out();
              const std::string path(rel->resolved.part().zip_path());
              if (frame.is_chart_ex) {
                TABVELL_TRY(chart, load_chartex_part(package, path, log_target));
                if (!chart) {
                  TABVELL_TRY(raw, frame_as_read(a, *rel));
                  return Out(std::move(raw));
                }
                chart->fallback_xml = frame.fallback_xml;
                d.payload = core::ChartExBox(std::make_unique<core::ChartEx>(std::move(*chart)));
              } else {
                TABVELL_TRY(chart, load_chart_part(package, path, log_target));
                if (!chart) {
                  TABVELL_TRY(raw, frame_as_read(a, *rel));
                  return Out(std::move(raw));
                }
                d.payload = core::ChartBox(std::make_unique<core::Chart>(std::move(*chart)));
              }
              d.meta.name = frame.name;
              d.meta.alt_text = frame.descr;
              d.meta.title = frame.title;
              d.meta.hidden = frame.hidden;
              return placed();
            },
            [&](const drawingml::ParsedControlShape& face) -> Converted {
              // A form-control face: the control comes from the controls
              // markup or the VML drawing, and keeps its own locks. The face
              // of a VML shape kept as read (an OLE object, an ActiveX
              // control) is kept so.
              std::optional<core::Drawing> control = control_for_face(face, &a.anchor);
              if (!control && face.spid_number && kept_faces && kept_faces->count(*face.spid_number)) {
                TABVELL_TRY(raw, raw_of(a));
                return Out(std::move(raw));
              }
              return Out(std::move(control));
            },
        },
        obj);
  }
};

// The parts read so far, by lower-cased zip path (each read once, however
// many relationships lead to it), and those whose relationships are
// collected.
struct CollectedParts {
  std::unordered_map<std::string, core::SharedBytes> read;
  std::unordered_set<std::string> followed;
};

opc::PackageResult<std::vector<core::RawDrawingRelationship>> collect_from(
    opc::OpcPackage& package, const std::string& source_path, std::string_view xml, const opc::PartRelationships& rels,
    int depth, CollectedParts& parts) {
  std::vector<std::string> ids;
  {
    xml::Reader r(xml, xml::Options::lenient());
    std::string scratch;
    while (r.advance()) {
      const xml::Event& e = r.event();
      if (e.kind == xml::EventKind::kEndOfInput) break;
      if (e.kind != xml::EventKind::kStartElement && e.kind != xml::EventKind::kEmptyElement) continue;
      for (const xml::Attribute& a : r.attributes()) {
        auto v = a.value(scratch);
        if (!v) continue;
        if (rels.by_id.count(std::string(v->text)) && std::find(ids.begin(), ids.end(), v->text) == ids.end()) {
          ids.emplace_back(v->text);
        }
      }
    }
  }
  const auto source = opc::part_name_from_path(source_path);
  std::vector<core::RawDrawingRelationship> out;
  for (const std::string& id : ids) {
    const opc::Relationship& rel = *opc::find_relationship_by_id(rels, id);
    core::RawDrawingRelationship record;
    record.id = rel.id;
    record.rel_type = rel.rel_type;
    record.target = rel.target;
    record.external = rel.resolved.is_external();
    if (rel.resolved.is_internal() && !(source && *source == rel.resolved.part())) {
      const std::string name(rel.resolved.part().zip_path());
      const std::string folded = ascii_to_lower(name);
      auto read = parts.read.find(folded);
      if (read == parts.read.end()) {
        TABVELL_TRY(part, opc::part_for_relationship(package, rel));
        if (part) {
          TABVELL_TRY(bytes, part->read_all());
          read = parts.read.emplace(folded, core::SharedBytes(std::move(bytes))).first;
        }
      }
      if (read != parts.read.end()) {
        if (auto type = opc::content_type_for(package.content_types, rel.resolved.part())) {
          record.content_type = std::string(*type);  // stored again under the same type
        }
        const core::SharedBytes bytes = read->second;
        if (depth > 0 && parts.followed.insert(folded).second) {
          TABVELL_TRY(nested_rels, opc::relationships_for_path(package, name));
          TABVELL_TRY(nested, collect_from(package, name, bytes.view(), *nested_rels, depth - 1, parts));
          record.nested_relationships = std::move(nested);
        }
        record.part_data = bytes;
      }
    }
    out.push_back(std::move(record));
  }
  return out;
}

// The drawings of one drawing part, appended to `out`.
opc::PackageResult<void> load_drawing_part(opc::OpcPackage& package, const opc::Relationship& rel,
                                           const std::string& path, std::vector<LoadedControl>& controls,
                                           std::string_view log_target, const std::set<std::uint32_t>* kept_faces,
                                           std::vector<vml::SheetDrawingEntry>& out, std::vector<std::string>* lost) {
  TABVELL_TRY(part, opc::part_for_relationship(package, rel));
  if (!part) return {};
  TABVELL_TRY(bytes, read_xml_part(*part));
  auto anchors = drawingml::read_drawing_part(bytes);
  if (!anchors) {
    log(LogLevel::kWarn, log_target, "failed to parse drawing part " + path + ": " + anchors.error().display());
    if (lost) lost->push_back("the drawing part " + path + " does not parse and is not saved");
    return {};
  }
  if (anchors->empty()) return {};
  TABVELL_TRY(rels, opc::relationships_for_path(package, path));
  DrawingPartLoader loader{package, path, *rels, log_target, {}, &controls, std::nullopt, kept_faces};
  for (const ParsedAnchor& a : *anchors) {
    loader.placed_shape_id.reset();
    TABVELL_TRY(d, loader.convert(a));
    if (d) out.push_back(vml::SheetDrawingEntry{std::move(*d), loader.placed_shape_id});
  }
  return {};
}

}  // namespace

opc::PackageResult<std::vector<core::RawDrawingRelationship>> collect_raw_relationships(
    opc::OpcPackage& package, const std::string& source_path, std::string_view xml,
    const opc::PartRelationships& relationships) {
  CollectedParts parts;
  return collect_from(package, source_path, xml, relationships, 4, parts);
}

opc::PackageResult<std::vector<vml::SheetDrawingEntry>> load_sheet_drawing_parts(
    opc::OpcPackage& package, const opc::PartRelationships& sheet_relationships,
    std::vector<LoadedControl>& controls, std::string_view log_target, const std::set<std::uint32_t>* kept_faces,
    std::vector<std::string>* lost) {
  std::vector<const opc::Relationship*> parts;
  for (const opc::Relationship& rel : sheet_relationships.relationships) {
    if (opc::relationship_kind_of(rel) == opc::RelationshipKind::kDrawing && rel.resolved.is_internal()) {
      parts.push_back(&rel);
    }
  }
  std::stable_sort(parts.begin(), parts.end(), [](const opc::Relationship* a, const opc::Relationship* b) {
    return id_key(a->id) < id_key(b->id);
  });
  std::vector<vml::SheetDrawingEntry> out;
  for (const opc::Relationship* rel : parts) {
    const std::string path(opc::trim_leading_slashes(rel->resolved.part().zip_path()));
    // A drawing part that cannot be read, or whose pictures, charts or
    // kept parts cannot, gives nothing, as one that does not parse: the
    // sheet loads without it, and its controls are placed as if it were
    // not there.
    std::vector<bool> placed;
    for (const LoadedControl& c : controls) placed.push_back(c.placed);
    const std::size_t before = out.size();
    auto read = load_drawing_part(package, *rel, path, controls, log_target, kept_faces, out, lost);
    if (!read) {
      out.erase(out.begin() + static_cast<std::ptrdiff_t>(before), out.end());
      for (std::size_t i = 0; i < controls.size(); ++i) controls[i].placed = placed[i];
      log(LogLevel::kWarn, log_target,
          "drawing part " + path + " cannot be read (" + read.error().display() + "); skipped");
      if (lost) lost->push_back("the drawing part " + path + " cannot be read and is not saved");
    }
  }
  return out;
}

opc::PackageResult<std::vector<core::Drawing>> load_sheet_drawing_parts(
    opc::OpcPackage& package, const opc::PartRelationships& sheet_relationships, std::string_view log_target,
    const std::set<std::uint32_t>* kept_faces, std::vector<std::string>* lost) {
  std::vector<LoadedControl> none;
  TABVELL_TRY(entries, load_sheet_drawing_parts(package, sheet_relationships, none, log_target, kept_faces, lost));
  std::vector<core::Drawing> out;
  out.reserve(entries.size());
  for (vml::SheetDrawingEntry& e : entries) out.push_back(std::move(e.drawing));
  return out;
}

}  // namespace tabvell::ooxml
