// The drawings of a sheet, assembled after its last record from the shapes
// of its MSODRAWING records, its OBJ, TXO and NOTE records, its embedded
// charts and the workbook's pictures: each shape with client data owns the
// next OBJ record; an OBJ record of the form before BIFF8 places its object
// itself. The objects an embedded chart holds in a drawing of its own
// (text boxes, pictures, groups, charts) become the sheet's, over the
// chart; a chart there that no anchor places covers the chart that holds
// it, and one on the sheet takes the box its own records give it. What the
// model does not hold is kept as read for an XLS save, or named in the
// sheet's warning.
#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <utility>

#include "base/log.h"
#include "core/auto_filter.h"
#include "core/drawing/drawing_build.h"
#include "core/drawing/emu.h"
#include "core/drawing/sheet_drawings.h"
#include "core/drawing/worksheet_metrics.h"
#include "xls/biff/records.h"
#include "xls/biff/shape_types.h"
#include "xls/reader/office_art_drawings.h"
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

// An autofilter's drop-down arrow: a combo box of the user interface whose
// list is the autofilter's.
bool filter_button(const ObjRecord& o) {
  constexpr std::uint8_t kAutoFilterList = 3;
  return o.object_type == kObjDropDown && (o.flags & 0x0100) && o.list && o.list->high_flags == kAutoFilterList;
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

// The box on the sheet of each shape of the tree (EMU from the sheet's
// top-left corner): a top-level shape's from its client anchor, a group's
// child's from its child anchor through the group's frame and box.
void box_shapes(std::span<const EscherShape> shapes, const EmuBox* group_box, const OfficeArtRect* frame,
                const core::SheetMetrics& metrics, std::unordered_map<const EscherShape*, EmuBox>& out) {
  for (const EscherShape& s : shapes) {
    EmuBox box;
    if (group_box && frame && s.child_anchor) {
      const std::int64_t fw = std::int64_t{frame->right} - frame->left;
      const std::int64_t fh = std::int64_t{frame->bottom} - frame->top;
      const std::int64_t gw = group_box->x2 - group_box->x1, gh = group_box->y2 - group_box->y1;
      auto x = [&](std::int32_t v) {
        return fw == 0 ? group_box->x1 : group_box->x1 + scaled_rounded(v - std::int64_t{frame->left}, gw, fw);
      };
      auto y = [&](std::int32_t v) {
        return fh == 0 ? group_box->y1 : group_box->y1 + scaled_rounded(v - std::int64_t{frame->top}, gh, fh);
      };
      box = {x(s.child_anchor->left), y(s.child_anchor->top), x(s.child_anchor->right), y(s.child_anchor->bottom)};
    } else if (!group_box && s.client_anchor) {
      box = client_anchor_to_box(*s.client_anchor, metrics);
    }
    out.emplace(&s, box);
    if (s.is_group) box_shapes(s.children, &box, s.group_rect ? &*s.group_rect : nullptr, metrics, out);
  }
}

// A shape drawn inside a chart is anchored in 4,000ths of the chart's width
// and height: its client anchor holds flags and the four corners as 32-bit
// numbers, where a sheet's holds cells and offsets. Each top-level shape's
// anchor is written over in place with the sheet's anchor of the same box
// over the chart, so that the shape reads as a shape of the sheet.
void anchor_over_chart(Bytes& drawing, const EscherShape& s, const EmuBox& chart, const core::SheetMetrics& metrics) {
  constexpr std::int64_t kChartUnits = 4000;
  std::size_t at = s.container_begin + 8;
  while (at + 8 <= s.container_end) {
    const OfficeArtRecordHeader h = officeart_header_at(drawing.data() + at);
    if (h.length > s.container_end - at - 8) return;
    if (h.type == kOfficeArtClientAnchor && h.length >= 18) {
      std::uint8_t* body = drawing.data() + at + 8;
      auto corner = [&](std::size_t i, std::int64_t start, std::int64_t size) {
        const auto v = std::clamp<std::int64_t>(static_cast<std::int32_t>(le32(body + 2 + 4 * i)), 0, kChartUnits);
        return start + scaled_rounded(v, size, kChartUnits);
      };
      const std::int64_t w = std::max<std::int64_t>(0, chart.x2 - chart.x1);
      const std::int64_t h2 = std::max<std::int64_t>(0, chart.y2 - chart.y1);
      const std::int64_t x1 = corner(0, chart.x1, w), y1 = corner(1, chart.y1, h2);
      const std::int64_t x2 = corner(2, chart.x1, w), y2 = corner(3, chart.y1, h2);
      core::AbsoluteAnchor box{x1, y1, std::max<std::int64_t>(0, x2 - x1), std::max<std::int64_t>(0, y2 - y1)};
      const core::TwoCellAnchor two = core::to_two_cell_with_metrics(core::DrawingAnchor{box}, metrics);
      const OfficeArtClientAnchor a = markers_to_client_anchor(two.from, two.to, metrics);
      const std::uint16_t fields[9] = {0, a.col1, a.dx1, a.row1, a.dy1, a.col2, a.dx2, a.row2, a.dy2};
      for (std::size_t i = 0; i < 9; ++i) {
        body[2 * i] = static_cast<std::uint8_t>(fields[i]);
        body[2 * i + 1] = static_cast<std::uint8_t>(fields[i] >> 8);
      }
      return;
    }
    at += 8 + h.length;
  }
}

// A group's child kept on its own: its container as read, no longer marked
// a child, its child anchor replaced by the client anchor of its box on the
// sheet (with the flags of its group's anchor). None without a child anchor.
std::optional<Bytes> lifted_out_of_group(ByteView container, const EmuBox& box, std::uint16_t anchor_flags,
                                         const core::SheetMetrics& metrics) {
  constexpr std::uint8_t kFspChild = 0x02;
  if (container.size() < 8) return std::nullopt;
  Bytes out(container.begin(), container.begin() + 8);
  bool anchored = false;
  std::size_t at = 8;
  while (container.size() - at >= 8) {
    const OfficeArtRecordHeader h = officeart_header_at(container.data() + at);
    if (h.length > container.size() - at - 8) return std::nullopt;
    const std::size_t end = at + 8 + h.length;
    if (h.type == kOfficeArtChildAnchor) {
      const core::AbsoluteAnchor a{box.x1, box.y1, std::max<std::int64_t>(0, box.x2 - box.x1),
                                   std::max<std::int64_t>(0, box.y2 - box.y1)};
      const core::TwoCellAnchor two = core::to_two_cell_with_metrics(core::DrawingAnchor{a}, metrics);
      OfficeArtClientAnchor client = markers_to_client_anchor(two.from, two.to, metrics);
      client.flags = anchor_flags;
      write_officeart_client_anchor(out, client);
      anchored = true;
    } else {
      const std::size_t first = out.size();
      out.insert(out.end(), container.begin() + static_cast<std::ptrdiff_t>(at),
                 container.begin() + static_cast<std::ptrdiff_t>(end));
      if (h.type == kOfficeArtFsp && h.length >= 8) out[first + 12] &= static_cast<std::uint8_t>(~kFspChild);
    }
    at = end;
  }
  if (!anchored) return std::nullopt;
  const std::uint32_t length = static_cast<std::uint32_t>(out.size() - 8);
  for (int k = 0; k < 4; ++k) out[4 + k] = static_cast<std::uint8_t>(length >> (8 * k));
  return out;
}

// A group some of whose children went out of it (ActiveX controls kept as
// read on their own) is fitted to the children it keeps, whose places stay
// as they were: programs that take a group's box for the box of its
// children (LibreOffice) would stretch them over the box of all. A turned
// or flipped group is left as it stands.
void fit_group_to_children(core::Drawing& d, core::DrawingGroup& g, const core::SheetMetrics& metrics) {
  core::GroupTransform& t = g.transform;
  const core::DrawingAnchor* anchor = d.anchor();
  if (!anchor || t.rotation != 0 || t.flip_h || t.flip_v || t.child_cx_emu <= 0 || t.child_cy_emu <= 0) return;
  std::optional<std::array<std::int64_t, 4>> bounds;  // left, top, right, bottom in the child space
  for (const core::Drawing& c : g.children) {
    const auto* ct = std::get_if<core::ChildTransform>(&c.placement);
    if (!ct) return;
    const std::array<std::int64_t, 4> box{ct->x_emu, ct->y_emu, ct->x_emu + ct->cx_emu, ct->y_emu + ct->cy_emu};
    if (!bounds) {
      bounds = box;
      continue;
    }
    auto& b = *bounds;
    b = {std::min(b[0], box[0]), std::min(b[1], box[1]), std::max(b[2], box[2]), std::max(b[3], box[3])};
  }
  if (!bounds) return;
  const auto [left, top, right, bottom] = *bounds;
  auto x = [&](std::int64_t v) { return t.x_emu + scaled_rounded(v - t.child_x_emu, t.cx_emu, t.child_cx_emu); };
  auto y = [&](std::int64_t v) { return t.y_emu + scaled_rounded(v - t.child_y_emu, t.cy_emu, t.child_cy_emu); };
  const core::AbsoluteAnchor box{x(left), y(top), x(right) - x(left), y(bottom) - y(top)};
  t = core::GroupTransform{box.x, box.y, box.width, box.height, left, top, right - left, bottom - top, 0, false, false};
  core::TwoCellAnchor placed = core::to_two_cell_with_metrics(core::DrawingAnchor{box}, metrics);
  placed.edit_as = core::to_two_cell_with_metrics(*anchor, metrics).edit_as;
  d.placement = core::DrawingAnchor{std::move(placed)};
}

}  // namespace

void SheetReader::begin_chart() {
  // The chart belongs to the chart object just before it, among the
  // sheet's objects or those of the chart whose drawing holds it.
  const SheetObjects& around = objects_now();
  std::optional<std::size_t> owner;
  if (!around.objs.empty()) {
    const Bytes& obj = around.objs.back();
    const bool chart = obj.size() >= 6 && le16(obj.data()) == 0x0015 && le16(obj.data() + 4) == 5;
    const std::optional<LegacyObjRecord> legacy = chart ? std::nullopt : parse_legacy_obj_record(obj);
    if (chart || (legacy && legacy->object_type == 5)) owner = around.objs.size() - 1;
  }
  charts_open_.push_back(
      OpenChart{ChartSubstreamReader(ctx_.render, ctx_.unread), owner, SheetObjects{}, std::nullopt});
}

void SheetReader::chart_record(std::uint16_t type, ByteView body, std::span<const std::uint32_t> continues) {
  if (charts_open_.empty()) return;
  OpenChart& chart = charts_open_.back();
  chart.reader.record(type, body);
  if (type == kRecordChart && body.size() >= 16) {
    // Its corner and size in points, 16.16 fixed-point.
    auto emu = [&](std::size_t at) {
      constexpr std::int64_t kEmuPerPoint = 12700;
      return scaled_rounded(static_cast<std::int32_t>(le32(body.data() + at)), kEmuPerPoint, 65536);
    };
    const core::AbsoluteAnchor frame{emu(0), emu(4), emu(8), emu(12)};
    if (frame.x >= 0 && frame.y >= 0 && frame.width > 0 && frame.height > 0) chart.frame = frame;
  }
  // The chart's own drawing: its shapes and their objects, read as a
  // sheet's are.
  switch (type) {
    case kRecordMsoDrawing: chart.objects.msodrawing(body); break;
    case kRecordObj: chart.objects.obj(body, continues); break;
    case kRecordTxo: chart.objects.txo(body, continues, ctx_.globals.style_table); break;
    default: break;
  }
}

void SheetReader::end_chart() {
  if (charts_open_.empty()) return;
  OpenChart open = std::move(charts_open_.back());
  charts_open_.pop_back();
  SheetObjects& around = objects_now();
  // Every chart's drawing holds at least its patriarch; only one with
  // objects says more.
  const bool holds_objects = !open.objects.objs.empty();
  if (open.owner && holds_objects) {
    around.in_charts.insert_or_assign(*open.owner, std::make_unique<SheetObjects>(std::move(open.objects)));
  } else if (holds_objects) {
    ctx_.unread.note(UnreadKinds::kCharts, "the drawing objects of charts without their chart objects are not read");
  }
  core::Chart chart = open.reader.finish();
  // A chart substream without a chart group draws nothing: no format can
  // hold it as a chart.
  if (chart.chart_type.is_unsupported()) {
    ctx_.unread.note(UnreadKinds::kCharts, "charts without a chart group are not read");
    return;
  }
  if (open.owner) {
    around.charts.insert_or_assign(*open.owner, std::move(chart));
    if (open.frame) around.chart_frames.insert_or_assign(*open.owner, *open.frame);
  } else {
    ctx_.unread.note(UnreadKinds::kCharts, "charts without their chart objects are not read");
  }
}

void SheetReader::end_open_charts() {
  while (!charts_open_.empty()) end_chart();
}

void SheetReader::assemble_drawings() {
  if (objects_.drawing.empty() && objects_.objs.empty() && objects_.notes.empty()) return;
  std::vector<EscherShape> shapes;
  std::size_t budget = 1'000'000;
  parse_officeart_shapes(objects_.drawing, 0, shapes, budget);
  const core::WorksheetMetrics metrics(ws_);
  std::vector<const EscherShape*> with_data;
  for (const EscherShape* s : flatten_shape_tree(shapes)) {
    if (s->has_client_data) with_data.push_back(s);
  }
  // OBJ records of the form before BIFF8 (met before any drawing record,
  // where writers put them) place their objects themselves: no shape
  // claims them. The others pair with the shapes.
  std::vector<std::optional<LegacyObjRecord>> legacy(objects_.objs.size());
  std::vector<std::size_t> paired_objs;
  std::vector<std::size_t> paired_offsets;
  for (std::size_t i = 0; i < objects_.objs.size(); ++i) {
    if (objects_.obj_offsets[i] == 0) legacy[i] = parse_legacy_obj_record(objects_.objs[i]);
    if (legacy[i]) continue;
    paired_objs.push_back(i);
    paired_offsets.push_back(objects_.obj_offsets[i]);
  }
  if (with_data.size() != paired_objs.size() && !(with_data.empty() && paired_objs.empty())) {
    log(LogLevel::kWarn, kReaderLogTarget,
        "escher shape count (" + std::to_string(with_data.size()) + ") does not match OBJ count (" +
            std::to_string(paired_objs.size()) + "); shapes and OBJ records are paired by where they stand");
  }
  std::unordered_map<const EscherShape*, std::size_t> obj_of = pair_shapes_with_objs(with_data, paired_offsets);
  for (auto& [shape, index] : obj_of) index = paired_objs[index];
  NoteTable notes(objects_.notes);
  std::map<std::string, std::size_t> left_out;
  std::vector<std::pair<const EscherShape*, std::size_t>> grouped_controls;
  const DrawingInputs in{objects_.objs, objects_.texts, ctx_.pictures, ctx_.render,   metrics,  ctx_.unread,
                         objects_.charts, obj_of,       notes,         ctx_.embedded, left_out, grouped_controls};
  std::vector<bool> obj_used(objects_.objs.size(), false);
  for (const auto& [shape, index] : obj_of) obj_used[index] = true;
  std::set<std::uint16_t> button_columns;
  for (const EscherShape& s : shapes) add_shape_drawing(s, in, button_columns);
  if (!button_columns.empty()) hide_filter_buttons(button_columns);
  add_legacy_objects(legacy, in);
  for (std::size_t i = 0; i < legacy.size(); ++i) obj_used[i] = obj_used[i] || legacy[i].has_value();
  add_unclaimed_objects(in, obj_used);
  warn_objects_left_out(left_out, "are not read: the workbook holds no model of them, and an XLS save cannot "
                                  "write them as read");
  attach_untaken_notes(notes);
  if (objects_.in_charts.empty()) return;
  // What the charts hold in their own drawings is drawn over each chart's
  // box: that of its shape, or of its OBJ record of the form before BIFF8.
  std::unordered_map<const EscherShape*, EmuBox> boxes;
  box_shapes(shapes, nullptr, nullptr, metrics, boxes);
  std::map<std::size_t, EmuBox> chart_boxes;
  for (const auto& [shape, index] : obj_of) chart_boxes[index] = boxes[shape];
  for (std::size_t i = 0; i < legacy.size(); ++i) {
    if (legacy[i]) chart_boxes[i] = client_anchor_to_box(legacy[i]->anchor, metrics);
  }
  std::map<std::size_t, std::unique_ptr<SheetObjects>> in_charts = std::move(objects_.in_charts);
  for (auto& [index, inner] : in_charts) assemble_chart_objects(*inner, chart_boxes[index]);
}

void SheetReader::assemble_chart_objects(SheetObjects& inner, const EmuBox& chart_box) {
  std::vector<EscherShape> shapes;
  std::size_t budget = 1'000'000;
  parse_officeart_shapes(inner.drawing, 0, shapes, budget);
  const core::WorksheetMetrics metrics(ws_);
  for (const EscherShape& s : shapes) anchor_over_chart(inner.drawing, s, chart_box, metrics);
  // Read as the sheet's own objects, the sheet's put aside meanwhile.
  std::swap(objects_, inner);
  const EmuBox* around = std::exchange(container_box_, &chart_box);
  assemble_drawings();
  container_box_ = around;
  std::swap(objects_, inner);
}

core::DrawingAnchor SheetReader::unplaced_chart_anchor(std::size_t obj_index, const core::SheetMetrics& metrics) const {
  std::optional<core::AbsoluteAnchor> box;
  if (container_box_) {
    const EmuBox& c = *container_box_;
    box = core::AbsoluteAnchor{c.x1, c.y1, std::max<std::int64_t>(0, c.x2 - c.x1),
                               std::max<std::int64_t>(0, c.y2 - c.y1)};
  } else if (auto it = objects_.chart_frames.find(obj_index); it != objects_.chart_frames.end()) {
    box = it->second;
  }
  if (!box) return core::DrawingAnchor{core::TwoCellAnchor{}};
  return core::DrawingAnchor{core::to_two_cell_with_metrics(core::DrawingAnchor{*box}, metrics)};
}

void SheetReader::add_shape_drawing(const EscherShape& s, const DrawingInputs& in,
                                    std::set<std::uint16_t>& button_columns) {
  core::SheetDrawings& out = ws_.drawings();
  std::optional<ObjRecord> obj;
  std::optional<std::size_t> obj_index;
  if (auto it = in.obj_of.find(&s); it != in.obj_of.end()) {
    obj_index = it->second;
    auto parsed = parse_obj_record(objects_.objs[it->second]);
    if (parsed) obj = std::move(*parsed);
  }
  const ObjRecord* o = obj ? &*obj : nullptr;
  const core::DrawingAnchor anchor =
      s.client_anchor ? core::DrawingAnchor{client_anchor_to_markers(*s.client_anchor, in.metrics)}
                      : core::DrawingAnchor{core::TwoCellAnchor{}};
  core::Drawing d;
  d.placement = anchor;
  d.meta.name = s.name;
  d.meta.alt_text = s.description;
  d.meta.hidden = s.hidden;
  d.meta.locked = o ? (o->flags & 0x0001) != 0 : true;
  d.meta.printable = o ? (o->flags & 0x0010) != 0 : true;
  using Kept = XlsKeptObject::Kind;
  // What the model does not hold is kept as read, beside the model's
  // drawings, for an XLS save; what cannot be kept is counted.
  auto keep_or_leave_out = [&](Kept kind) {
    if (!keep_object(kind, s, *obj_index, *o, out.size())) leave_out_object(*o, in);
  };
  if (o && o->picture && (o->picture->flags & kPioControl)) {
    keep_or_leave_out(Kept::kActiveXControl);
    return;
  }
  if (s.is_group) {
    std::vector<core::Drawing> group_notes;
    in.grouped_controls.clear();
    core::DrawingGroup group = build_group_drawing(s, in, group_notes);
    keep_grouped_controls(s, in);
    // A group that framed ActiveX controls alone has nothing left to show.
    if (!group.children.empty() || in.grouped_controls.empty()) {
      if (!in.grouped_controls.empty()) fit_group_to_children(d, group, in.metrics);
      d.payload = core::Box<core::DrawingGroup>(std::move(group));
      out.append(std::move(d));
    }
    for (core::Drawing& n : group_notes) out.append(std::move(n));
    return;
  }
  // A picture is kept whenever the store holds its image, with or
  // without an OBJ record.
  if (auto image = picture_of(s, ctx_.pictures, o, ctx_.embedded, &ctx_.unread)) {
    out.append(picture_drawing(s, std::move(*image), o, in.metrics));
    return;
  }
  if (!o) return;
  switch (o->object_type) {
    case 1: case 2: case 3: case 4: case 6: case 9: case 30:
      if (auto shape = build_shape_from_escher(s, o, objects_.texts)) {
        d.payload = core::Box<core::Shape>(std::move(*shape));
        out.append(std::move(d));
      } else if (s.shape_type == kShapeTypeFreeform && !objects_.texts.count(o->object_id)) {
        keep_or_leave_out(Kept::kFreeform);
      } else {
        leave_out_object(*o, in);
      }
      return;
    case 5:
      if (auto chart = take_chart_drawing(in, *obj_index)) {
        // A chart whose shape has no anchor is drawn where its container
        // or its own records put it, never in a box of no size.
        if (!s.client_anchor) d.placement = unplaced_chart_anchor(*obj_index, in.metrics);
        d.payload = std::move(chart->payload);
        out.append(std::move(d));
      } else {
        leave_out_object(*o, in);
      }
      return;
    case 8:
      // A picture without one of its own stands for what it links to: a
      // file its shape names, an object its OBJ record's formula names.
      if (s.picture_file || (o->picture && !o->picture->tokens.empty())) {
        keep_or_leave_out(Kept::kLinkedPicture);
      } else {
        leave_out_object(*o, in);
      }
      return;
    case 25:
      if (auto note = note_of_object(*o, in)) {
        if (s.client_anchor) note->placement = anchor;
        out.append(std::move(*note));
      } else {
        leave_out_object(*o, in);  // no NOTE record names its cell
      }
      return;
    default:
      // An autofilter's arrows are drawn again from the filter; where the
      // sheet holds none, such an arrow is kept as read, as are the other
      // drop-downs no control of the model stands for.
      if (filter_button(*o) && ws_.auto_filter()) {
        if (s.client_anchor) button_columns.insert(s.client_anchor->col1);
      } else if (auto control = build_xls_form_control(*o, objects_.texts, true, s.shape_type, ctx_.render)) {
        d.payload = std::move(*control);
        out.append(std::move(d));
      } else if (o->object_type == kObjDropDown || o->object_type == kObjListBox) {
        keep_or_leave_out(Kept::kInterfaceDropDown);
      } else {
        leave_out_object(*o, in);
      }
      return;
  }
}

void SheetReader::add_legacy_objects(const std::vector<std::optional<LegacyObjRecord>>& legacy,
                                     const DrawingInputs& in) {
  std::map<std::string, std::size_t> left_out;  // by kind
  for (std::size_t i = 0; i < legacy.size(); ++i) {
    if (!legacy[i]) continue;
    const LegacyObjRecord& o = *legacy[i];
    std::optional<core::Drawing> d = legacy_object_drawing(o, ctx_.globals.style_table, in.metrics);
    if (!d && o.object_type == 5) {
      d = take_chart_drawing(in, i);
      if (d) d->placement = core::DrawingAnchor{client_anchor_to_markers(o.anchor, in.metrics)};
    }
    if (d) {
      ws_.drawings().append(std::move(*d));
    } else {
      ++left_out[obj_kind_name(o.object_type)];
    }
  }
  warn_objects_left_out(left_out, "stored in the form before BIFF8 are not read, only lines, rectangles, ovals, "
                                  "arcs and charts are");
}

void SheetReader::add_unclaimed_objects(const DrawingInputs& in, const std::vector<bool>& obj_used) {
  for (std::size_t i = 0; i < objects_.objs.size(); ++i) {
    if (obj_used[i]) continue;
    if (auto chart = take_chart_drawing(in, i)) {
      chart->placement = unplaced_chart_anchor(i, in.metrics);
      ws_.drawings().append(std::move(*chart));
      continue;
    }
    auto obj = parse_obj_record(objects_.objs[i]);
    if (!obj) continue;
    auto control = build_xls_form_control(*obj, objects_.texts, false, 0, ctx_.render);
    if (!control) {
      // A note's own NOTE record places it below; an autofilter's arrows
      // come again from the filter.
      if (obj->object_type != 25 && !(filter_button(*obj) && ws_.auto_filter())) ++in.left_out[obj_kind_name(obj->object_type)];
      continue;
    }
    core::Drawing d;
    d.placement = core::DrawingAnchor{core::TwoCellAnchor{}};
    d.meta.hidden = false;
    d.meta.locked = (obj->flags & 0x0001) != 0;
    d.meta.printable = (obj->flags & 0x0010) != 0;
    d.payload = std::move(*control);
    ws_.drawings().append(std::move(d));
  }
}

void SheetReader::attach_untaken_notes(const NoteTable& notes) {
  // Each the note of its cell, in the default box, replacing a note the
  // cell has already. Looked up by cell, so that many notes cost no more
  // than their number.
  const std::vector<const NoteRecord*> left = notes.untaken();
  if (left.empty()) return;
  core::SheetDrawings& out = ws_.drawings();
  std::map<std::pair<std::uint32_t, std::uint16_t>, std::size_t> note_at;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (const core::DrawingComment* c = out[i].comment()) note_at.emplace(std::pair{c->row, c->col}, i);
  }
  for (const NoteRecord* n : left) {
    if (n->row > core::kMaxRow || n->col > core::kMaxColumn) continue;
    core::Comment content = note_content(*n, objects_.texts);
    if (auto it = note_at.find({n->row, n->col}); it != note_at.end()) {
      core::Drawing& d = out[it->second];
      core::DrawingComment* c = d.comment();
      c->author = std::move(content.author);
      c->rich_text = std::move(content.text);
      d.meta.hidden = !n->shown;
      continue;
    }
    core::Drawing d = core::new_comment_drawing(n->row, n->col, std::move(content));
    d.meta.hidden = !n->shown;
    note_at.emplace(std::pair{n->row, n->col}, out.size());
    out.append(std::move(d));
  }
}

void SheetReader::warn_objects_left_out(const std::map<std::string, std::size_t>& by_kind, std::string_view why) {
  if (by_kind.empty()) return;
  const CountedKinds counted = counted_kinds(by_kind);
  log(LogLevel::kWarn, kReaderLogTarget,
      "sheet '" + ws_.name + "': " + std::to_string(counted.total) + " drawing objects " + std::string(why) + ": " +
          counted.text);
  // What the open left out, each save names again: a caller who hears the
  // save's warnings alone learns of it too.
  if (ctx_.kept) {
    ctx_.kept->not_read.push_back("sheet '" + ws_.name + "': " + std::to_string(counted.total) +
                                  " drawing objects of the XLS file read are not saved, as they were not read: " +
                                  counted.text);
  }
}

bool SheetReader::keep_object(XlsKeptObject::Kind kind, const EscherShape& s, std::size_t obj_index,
                              const ObjRecord& obj, std::size_t position, std::optional<Bytes> container) {
  if (!ctx_.kept) return false;
  XlsKeptObject c;
  c.kind = kind;
  const ByteView drawing(objects_.drawing);
  if (container) {
    c.shape = std::move(*container);
  } else {
    if (s.container_end > drawing.size() || s.container_end - s.container_begin < 8) return false;
    c.shape.assign(drawing.begin() + static_cast<std::ptrdiff_t>(s.container_begin),
                   drawing.begin() + static_cast<std::ptrdiff_t>(s.container_end));
  }
  c.obj = objects_.objs[obj_index];
  for (auto& [ft, tokens] : obj_link_formulas(c.obj)) c.links.emplace_back(ft, formula_text(tokens));
  c.picture = stored_picture(s, ctx_.pictures);
  // A store entry without a picture is kept as read: a linked picture's
  // names its file.
  if (!c.picture && s.blip_index) {
    const std::size_t index = std::max<std::uint32_t>(*s.blip_index, 1) - 1;
    if (index < ctx_.pictures.size()) c.store_entry = ctx_.pictures[index].entry;
  }
  c.position = position;
  // An object whose data is no part of the controls' stream keeps it in a
  // storage of its own.
  if (obj.picture && !(obj.picture->flags & kPioStream) && obj.picture->position && ctx_.embedded) {
    if (auto it = ctx_.embedded->find(embedded_storage_name(*obj.picture->position)); it != ctx_.embedded->end()) {
      c.storage = it->second.storage;
    }
  }
  ctx_.kept->objects.push_back(std::move(c));
  return true;
}

void SheetReader::keep_grouped_controls(const EscherShape& group, const DrawingInputs& in) {
  if (in.grouped_controls.empty()) return;
  std::unordered_map<const EscherShape*, EmuBox> boxes;
  box_shapes(std::span<const EscherShape>(&group, 1), nullptr, nullptr, in.metrics, boxes);
  const std::uint16_t flags = group.client_anchor ? group.client_anchor->flags : 0;
  for (const auto& [child, index] : in.grouped_controls) {
    auto obj = parse_obj_record(objects_.objs[index]);
    if (!obj) continue;
    std::optional<Bytes> lifted;
    if (child->container_end <= objects_.drawing.size() && child->container_begin < child->container_end) {
      const ByteView container = ByteView(objects_.drawing).subspan(child->container_begin,
                                                                    child->container_end - child->container_begin);
      lifted = lifted_out_of_group(container, boxes[child], flags, in.metrics);
    }
    if (!lifted || !keep_object(XlsKeptObject::Kind::kActiveXControl, *child, index, *obj, ws_.drawings().size(),
                                std::move(lifted))) {
      leave_out_object(*obj, in);
    }
  }
}

void SheetReader::hide_filter_buttons(const std::set<std::uint16_t>& columns) {
  std::optional<core::AutoFilter> filter = ws_.auto_filter();
  if (!filter) return;
  const core::CellRange& r = filter->range;
  bool changed = false;
  for (std::uint32_t col = r.start.col; col <= r.end.col; ++col) {
    if (columns.count(static_cast<std::uint16_t>(col))) continue;
    const std::uint32_t id = col - r.start.col;
    auto it = std::find_if(filter->filter_columns.begin(), filter->filter_columns.end(),
                           [&](const core::FilterColumn& c) { return c.col_id == id; });
    if (it == filter->filter_columns.end()) {
      it = filter->filter_columns.insert(
          std::lower_bound(filter->filter_columns.begin(), filter->filter_columns.end(), id,
                           [](const core::FilterColumn& c, std::uint32_t i) { return c.col_id < i; }),
          core::FilterColumn{id, false, true, core::FilterValues{}});
    }
    it->hidden_button = true;
    changed = true;
  }
  if (changed) ws_.set_auto_filter(std::move(filter));
}

}  // namespace tabvell::xls::detail
