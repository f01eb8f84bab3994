// A sheet's drawings as the drawing part writers take them.
#include "drawingml/drawing_writer.h"

#include "core/drawing/chart_ex.h"

namespace tabvell::drawingml {
namespace {

std::optional<core::ControlColor> writer_color(const std::optional<core::Color>& c) {
  if (!c) return std::nullopt;
  return core::control_color_from_color(*c);
}

// The ids are carried over unchanged, so whatever the preserved XML beside them refers to by id
// still finds its entry. Order and duplicates are kept as they are.
std::vector<WriteRawRelationship> write_relationships(const std::vector<core::RawDrawingRelationship>& rels) {
  std::vector<WriteRawRelationship> out;
  out.reserve(rels.size());
  for (const core::RawDrawingRelationship& r : rels) out.push_back({r.id, r.rel_type, r.target, r.external});
  return out;
}

// Carries the shape in two forms at once: the modelled values, and the preserved XML with its
// relationships. The `*_unchanged` flags go along with both, so a new field that belongs to one of
// those aspects needs its flag considered too.
WriteShape write_shape_of(const core::Shape& s) {
  WriteShape w;
  w.geometry = s.geometry;
  w.fill = writer_color(s.fill.solid);
  w.line_color = writer_color(s.line.color);
  w.line_width = s.line.width_emu;
  w.dash_style = s.line.dash_style;
  w.line_no_fill = s.line.no_fill;
  if (s.text) w.text = core::copy_rich_text_with_alignment(*s.text);
  w.text_warp = s.text_warp;
  w.rotation = s.rotation;
  w.flip_h = s.flip_h;
  w.flip_v = s.flip_v;
  w.text_box = s.text_box;
  w.custom_paths = s.custom_paths;
  w.preserved_properties_xml = s.preserved_properties_xml;
  w.preserved_text_body_xml = s.preserved_text_body_xml;
  // Each flag is worked out from the source shape `s` and covers one aspect alone, so a changed
  // fill does not by itself clear the flags for geometry, line or text.
  w.geometry_unchanged = core::shape_geometry_unchanged(s);
  w.fill_unchanged = core::shape_fill_unchanged(s);
  w.line_unchanged = core::shape_line_unchanged(s);
  w.text_unchanged = core::shape_text_unchanged(s);
  w.relationships = write_relationships(s.preserved_relationships);
  return w;
}

// Fills the fields common to every kind first, then picks the payload by kind. An empty result
// means the drawing gets no item at all, and the caller must drop it rather than write a blank.
// Groups call this again for their children, with the same `form_controls`.
std::optional<DrawingWriteItem> item_of(const core::Drawing& d, bool form_controls) {
  DrawingWriteItem item;
  item.placement = d.placement;
  item.name = d.meta.name;
  item.alt_text = d.meta.alt_text;
  item.title = d.meta.title;
  item.locked = d.meta.locked;
  item.printable = d.meta.printable;
  // An unset hidden state counts as visible.
  item.hidden = d.meta.hidden.value_or(false);
  switch (d.kind()) {
    case core::DrawingKind::Image: item.payload = WritePicture{d.image()}; break;
    case core::DrawingKind::Shape: item.payload = write_shape_of(*d.shape()); break;
    case core::DrawingKind::Group: {
      WriteGroup g;
      g.transform = d.group()->transform;
      // A child without an item is left out, but the group itself stays, even if no child remains.
      // A group of a picture and a comment becomes a group of one.
      for (const core::Drawing& child : d.group()->children) {
        if (auto c = item_of(child, form_controls)) g.children.push_back(std::move(*c));
      }
      item.payload = core::Box<WriteGroup>(std::move(g));
      break;
    }
    case core::DrawingKind::Raw: {
      const auto& raw = std::get<core::RawDrawing>(d.payload);
      item.payload = WriteRaw{raw.xml, write_relationships(raw.relationships)};
      break;
    }
    case core::DrawingKind::Chart: {
      // A chart the model can neither write nor give back as read has no
      // part to point at.
      const core::Chart* chart = std::get<core::ChartBox>(d.payload).as<core::Chart>();
      // The null test has to come first, because the second test dereferences the pointer.
      if (chart == nullptr || !core::chart_is_written(*chart)) return std::nullopt;
      // The item is given the address of the chart inside `d`, not a copy, so the source drawings
      // must stay alive and unmoved while the items are in use. The same holds for the chartEx and
      // form control payloads below.
      item.payload = WriteChart{chart};
      break;
    }
    case core::DrawingKind::ChartEx: {
      const core::ChartEx* chart = std::get<core::ChartExBox>(d.payload).as<core::ChartEx>();
      if (chart == nullptr) return std::nullopt;
      item.payload = WriteChartEx{chart, chart->fallback_xml};
      break;
    }
    case core::DrawingKind::FormControl: {
      // The control itself is its VML shape; the drawing part carries only
      // an object that points at that shape.
      if (!form_controls) return std::nullopt;
      const core::FormControl& control = *d.form_control();
      WriteFormControl face{&control, control.macro_name, std::nullopt};
      const core::DrawingText* caption = core::form_control_caption(control);
      // A caption without runs is treated like no caption, and `face.caption` stays empty.
      if (caption && !caption->runs.empty()) face.caption = core::copy_rich_text_with_alignment(*caption);
      item.payload = std::move(face);
      break;
    }
    // Notes live in the comments and VML parts.
    case core::DrawingKind::Comment: return std::nullopt;
  }
  return item;
}

}  // namespace

// Keeps the order of the drawings but leaves no gap for one without an item, so indexes can
// differ: image, comment, shape gives the image at 0 and the shape at 1.
std::vector<DrawingWriteItem> build_drawing_write_items(const std::vector<core::Drawing>& drawings,
                                                        bool form_controls) {
  std::vector<DrawingWriteItem> items;
  for (const core::Drawing& d : drawings) {
    if (auto item = item_of(d, form_controls)) items.push_back(std::move(*item));
  }
  return items;
}

}  // namespace tabvell::drawingml
