#include "ooxml/reader/kept_vml.h"

#include <algorithm>

#include "base/unicode.h"
#include "core/drawing/form_control.h"
#include "ooxml/kept_markup.h"
#include "vml/vml_shapes.h"

namespace tabvell::ooxml {

KeptVml keep_vml_shapes(std::string_view part, const std::set<std::uint32_t>& taken,
                        const opc::PartRelationships& relationships, KeptPartCollector& collector) {
  KeptVml out;
  // The shape types by id, and the types the kept shapes name.
  std::vector<std::pair<std::string, std::string>> types;
  std::set<std::string> named_types;
  std::vector<std::string> ids;  // relationship ids the kept shapes name

  xml::Reader reader(part, xml::Options::lenient());
  MarkupCapture capture;
  enum class Into { kShape, kShapeType } into = Into::kShape;
  std::uint32_t shape_id = 0;
  std::string type, object_type, scratch;
  std::vector<std::string> shape_ids;  // relationship ids of the shape being read
  auto finish = [&] {
    std::string xml = capture.take();
    if (into == Into::kShapeType) {
      types.emplace_back(std::move(type), std::move(xml));
      return;
    }
    // A note's box is the model's; so is the shape of a form control. A
    // control's shape without an id cannot be told from the controls the
    // model holds: with 0 in `taken`, it is one of theirs.
    const std::string_view kind = trim_white_space(object_type);
    if (ascii_equal_ignore_case(kind, "Note") ||
        (taken.count(shape_id) && (shape_id != 0 || (!kind.empty() && !core::is_ole_object_type(kind))))) {
      return;
    }
    if (!type.empty()) named_types.insert(type);
    for (std::string& id : shape_ids) {
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(std::move(id));
    }
    out.shapes.push_back(KeptVmlShape{shape_id, std::move(xml)});
  };
  while (reader.advance()) {
    const xml::Event& e = reader.event();
    if (e.kind == xml::EventKind::kEndOfInput) break;
    const bool start = e.kind == xml::EventKind::kStartElement || e.kind == xml::EventKind::kEmptyElement;
    if (capture.active()) {
      if (start) {
        // What the shape's markup refers to: its client data's type and
        // the relationships its image data names.
        if (e.local_name() == "ClientData") {
          if (const xml::Attribute* t = reader.find_attribute("ObjectType")) object_type.assign(t->raw_value);
        }
        for (const xml::Attribute& a : reader.attributes()) {
          if (names_relationship(reader, a, true) && opc::find_relationship_by_id(relationships, a.raw_value)) {
            shape_ids.emplace_back(a.raw_value);
          }
        }
      }
      if (capture.add(reader)) finish();
      continue;
    }
    if (!start || element_depth(reader) != 2) continue;
    const std::string_view name = e.local_name();
    if (name != "shape" && name != "shapetype") continue;
    into = name == "shape" ? Into::kShape : Into::kShapeType;
    shape_id = 0;
    type.clear();
    object_type.clear();
    shape_ids.clear();
    std::string_view id, spid;
    for (const xml::Attribute& a : reader.attributes()) {
      if (a.qname == "id") {
        if (into == Into::kShapeType) type.assign(a.raw_value);
        else id = a.raw_value;
      } else if (a.local_name() == "spid") {
        spid = a.raw_value;
      } else if (a.qname == "type" && into == Into::kShape) {
        std::string_view t = a.raw_value;
        if (!t.empty() && t.front() == '#') t.remove_prefix(1);
        type.assign(t);
      }
    }
    shape_id = vml::vml_shape_number(id, spid);
    if (capture.start(reader)) finish();
  }
  if (out.shapes.empty()) return out;
  for (auto& [id, xml] : types) {
    if (named_types.count(id)) out.shapetypes.emplace_back(std::move(id), std::move(xml));
  }
  for (const std::string& id : ids) {
    if (const opc::Relationship* rel = opc::find_relationship_by_id(relationships, id)) {
      collector.keep(*rel, out.relationships);
    }
  }
  return out;
}

}  // namespace tabvell::ooxml
