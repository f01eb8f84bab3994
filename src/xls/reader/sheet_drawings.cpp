// The drawings of a sheet, assembled after its last record from the shapes
// of its MSODRAWING records, its OBJ, TXO and NOTE records, its embedded
// charts and the workbook's pictures: each shape with client data owns the
// next OBJ record.
#include "base/log.h"
#include "core/drawing/drawing_build.h"
#include "core/drawing/sheet_drawings.h"
#include "core/drawing/worksheet_metrics.h"
#include "xls/reader/drawing_build.h"
#include "xls/reader/sheet_reader_impl.h"

namespace tabvell::xls::detail {
namespace {

core::Drawing picture_drawing(const EscherShape& s, core::EmbeddedImage image, const ObjRecord* obj,
                              const core::SheetMetrics& metrics) {
  const OfficeArtClientAnchor anchor = s.client_anchor.value_or(OfficeArtClientAnchor{});
  const EmuBox box = client_anchor_to_box(anchor, metrics);
  image.width_emu = std::max<std::int64_t>(0, box.x2 - box.x1);
  image.height_emu = std::max<std::int64_t>(0, box.y2 - box.y1);
  core::Drawing d;
  d.placement = core::DrawingAnchor{client_anchor_to_markers(anchor, metrics)};
  d.meta.name = s.name ? *s.name : "Picture " + std::to_string(s.shape_id);
  d.meta.alt_text = s.description;
  d.meta.hidden = s.hidden;
  d.meta.locked = obj ? (obj->flags & 0x0001) != 0 : true;
  d.meta.printable = obj ? (obj->flags & 0x0010) != 0 : true;
  d.payload = std::move(image);
  return d;
}

core::Comment note_content(const NoteRecord& n, const std::map<std::uint16_t, ObjectText>& texts) {
  core::Comment c;
  c.author = n.author;
  if (auto it = texts.find(n.object_id); it != texts.end()) {
    c.text.runs = it->second.runs;
    c.text.vertical_alignment = it->second.vertical;
    c.text.horizontal_alignment = it->second.horizontal;
  }
  return c;
}

}  // namespace

void SheetReader::begin_chart() {
  chart_.emplace(ctx_.render, ctx_.unread);
  chart_owner_.reset();
  // The chart belongs to the chart object just before it.
  if (!objects_.objs.empty()) {
    const Bytes& obj = objects_.objs.back();
    if (obj.size() >= 6 && le16(obj.data()) == 0x0015 && le16(obj.data() + 4) == 5) {
      chart_owner_ = objects_.objs.size() - 1;
    }
  }
}

void SheetReader::chart_record(std::uint16_t type, ByteView body) {
  if (chart_) chart_->record(type, body);
}

void SheetReader::end_chart() {
  if (!chart_) return;
  core::Chart chart = chart_->finish();
  chart_.reset();
  if (chart_owner_) {
    objects_.charts.insert_or_assign(*chart_owner_, std::move(chart));
  } else {
    ctx_.unread.note(UnreadKinds::kCharts, "charts without their chart objects are not read");
  }
  chart_owner_.reset();
}

// A note without a shape of its own: the cell's note in the default box.
void SheetReader::attach_note(const NoteRecord& n) {
  if (!ws_.drawings().set_comment(n.row, n.col, note_content(n, objects_.texts))) return;
  for (std::size_t i = 0; i < ws_.drawings().size(); ++i) {
    core::Drawing& d = ws_.drawings()[i];
    if (const core::DrawingComment* c = d.comment(); c && c->row == n.row && c->col == n.col) {
      d.meta.hidden = !n.shown;
      break;
    }
  }
}

void SheetReader::assemble_drawings() {
  if (objects_.drawing.empty() && objects_.objs.empty() && objects_.notes.empty()) return;
  std::vector<EscherShape> shapes;
  std::size_t budget = 1'000'000;
  parse_officeart_shapes(objects_.drawing, 0, shapes, budget);
  const core::WorksheetMetrics metrics(ws_);
  const DrawingInputs in{objects_.objs, objects_.texts, ctx_.pictures, ctx_.render, metrics, ctx_.unread,
                        objects_.charts};
  std::vector<NoteRecord>& notes = objects_.notes;
  std::vector<bool> used(notes.size(), false);

  const std::size_t shape_objs = count_obj_shapes(shapes);
  if (shape_objs != objects_.objs.size()) {
    log(LogLevel::kWarn, kReaderLogTarget,
        "escher shape count (" + std::to_string(shape_objs) + ") does not match OBJ count (" +
            std::to_string(objects_.objs.size()) + "); drawing objects will use default pairing");
    // Pictures from the tree, every note at its cell, controls from the OBJ
    // records alone.
    for (const EscherShape* s : flatten_shape_tree(shapes)) {
      if (auto image = picture_of(*s, ctx_.pictures)) ws_.drawings().append(picture_drawing(*s, std::move(*image), nullptr, metrics));
    }
    for (const NoteRecord& n : notes) attach_note(n);
    // Charts, like controls, without the anchor their shapes would give.
    for (std::size_t i = 0; i < objects_.objs.size(); ++i) {
      if (auto chart = take_chart_drawing(in, i)) {
        chart->placement = core::DrawingAnchor{core::TwoCellAnchor{}};
        ws_.drawings().append(std::move(*chart));
      }
    }
    for (const Bytes& body : objects_.objs) {
      auto obj = parse_obj_record(body);
      if (!obj) continue;
      auto control = build_xls_form_control(*obj, objects_.texts, false, 0, ctx_.render);
      if (!control) continue;
      core::Drawing d;
      d.placement = core::DrawingAnchor{core::TwoCellAnchor{}};
      d.meta.hidden = false;
      d.meta.locked = (obj->flags & 0x0001) != 0;
      d.meta.printable = (obj->flags & 0x0010) != 0;
      d.payload = std::move(*control);
      ws_.drawings().append(std::move(d));
    }
    return;
  }

  std::size_t cursor = 0;
  for (const EscherShape& s : shapes) {
    std::optional<ObjRecord> obj;
    std::optional<std::size_t> obj_index;
    if (s.has_client_data && cursor < objects_.objs.size()) {
      obj_index = cursor;
      auto parsed = parse_obj_record(objects_.objs[cursor++]);
      if (parsed) obj = std::move(*parsed);
    }
    const ObjRecord* o = obj ? &*obj : nullptr;
    const core::DrawingAnchor anchor =
        s.client_anchor ? core::DrawingAnchor{client_anchor_to_markers(*s.client_anchor, metrics)}
                        : core::DrawingAnchor{core::TwoCellAnchor{}};
    core::Drawing d;
    d.placement = anchor;
    d.meta.name = s.name;
    d.meta.alt_text = s.description;
    d.meta.hidden = s.hidden;
    d.meta.locked = o ? (o->flags & 0x0001) != 0 : true;
    d.meta.printable = o ? (o->flags & 0x0010) != 0 : true;
    if (s.is_group) {
      std::vector<core::Drawing> group_notes;
      d.payload = core::Box<core::DrawingGroup>(build_group_drawing(s, in, cursor, notes, used, group_notes));
      ws_.drawings().append(std::move(d));
      for (core::Drawing& n : group_notes) ws_.drawings().append(std::move(n));
      continue;
    }
    if (auto image = picture_of(s, ctx_.pictures)) {
      ws_.drawings().append(picture_drawing(s, std::move(*image), o, metrics));
      continue;
    }
    if (!o) continue;
    switch (o->object_type) {
      case 1: case 2: case 3: case 4: case 6: case 9: case 30:
        if (auto shape = build_shape_from_escher(s, o, objects_.texts)) {
          d.payload = core::Box<core::Shape>(std::move(*shape));
          ws_.drawings().append(std::move(d));
        } else {
          note_unread_object(o->object_type, ctx_.unread);
        }
        break;
      case 5:
        if (auto chart = take_chart_drawing(in, *obj_index)) {
          d.payload = std::move(chart->payload);
          ws_.drawings().append(std::move(d));
        } else {
          note_unread_object(o->object_type, ctx_.unread);
        }
        break;
      case 8:
        note_unread_object(o->object_type, ctx_.unread);
        break;
      case 25:
        for (std::size_t i = 0; i < notes.size(); ++i) {
          if (used[i] || notes[i].object_id != o->object_id) continue;
          used[i] = true;
          core::Drawing note = core::new_comment_drawing(notes[i].row, notes[i].col, note_content(notes[i], objects_.texts));
          if (s.client_anchor) note.placement = anchor;
          note.meta.hidden = !notes[i].shown;
          ws_.drawings().append(std::move(note));
          break;
        }
        break;
      default:
        if (auto control = build_xls_form_control(*o, objects_.texts, true, s.shape_type, ctx_.render)) {
          d.payload = std::move(*control);
          ws_.drawings().append(std::move(d));
        }
        break;
    }
  }
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (!used[i]) attach_note(notes[i]);
  }
}

}  // namespace tabvell::xls::detail
