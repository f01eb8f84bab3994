#include "vml/vml_notes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <unordered_set>

#include "base/log.h"
#include "base/unicode.h"
#include "base/xml/plain_scan.h"
#include "core/drawing/drawing_build.h"

namespace tabvell::vml {
namespace {

using namespace core;

TwoCellAnchor anchor_of(const VmlAnchor& a, std::optional<MoveSizeFlags> flags) {
  return anchor_from_vml_anchor({a.left_column, a.left_offset, a.top_row, a.top_offset},
                                {a.right_column, a.right_offset, a.bottom_row, a.bottom_offset}, flags);
}

}  // namespace

namespace {

std::optional<FormControlKind> kind_as_read(std::string_view t, const ControlValues& v, DrawingText caption,
                                            const ControlSpelling& spelling) {
  if (is(t, "Button")) return ButtonControl{std::move(caption)};
  if (t == spelling.checkbox) {
    const CheckState state =
        v.checked == 0 ? CheckState::Unchecked : (v.checked == 2 ? CheckState::Mixed : CheckState::Checked);
    return CheckboxControl{std::move(caption), state, v.fmla_link, v.no_three_d};
  }
  if (is(t, "Radio")) {
    // An option button is never mixed: any set state reads as checked.
    return OptionButtonControl{std::move(caption), v.checked != 0 ? CheckState::Checked : CheckState::Unchecked,
                               v.fmla_link, v.no_three_d, v.first_button};
  }
  if (is(t, "Label")) return LabelControl{std::move(caption)};
  if (is(t, "GBox")) return GroupBoxControl{std::move(caption), v.no_three_d};
  if (is(t, "List")) {
    ListBoxControl list;
    list.selection = v.sel_type == spelling.multi ? ListSelection::Multi
                     : v.sel_type == spelling.extend || v.sel_type == spelling.extend_alias ? ListSelection::Extend
                                                                                            : ListSelection::Single;
    if (list.selection != ListSelection::Single && !v.multi_sel.empty()) {
      list.selected = selected_from_multi_sel(v.multi_sel);
    } else if (v.sel > 0) {
      list.selected = {static_cast<std::uint16_t>(v.sel - 1)};
    }
    list.input_range = v.fmla_range;
    list.cell_link = v.fmla_link;
    list.no_3d = v.no_three_d;
    return list;
  }
  if (is(t, "Drop")) {
    // Drop-downs of other list types (an AutoFilter's arrows) are no form
    // controls.
    if (!v.lct.empty() && !is(v.lct, "Normal")) return std::nullopt;
    DropdownControl drop;
    drop.input_range = v.fmla_range;
    drop.cell_link = v.fmla_link;
    if (v.sel > 0) drop.selected = static_cast<std::uint16_t>(v.sel - 1);
    drop.lines = v.drop_lines;
    drop.no_3d = v.no_three_d;
    return drop;
  }
  if (is(t, "Spin")) return SpinnerControl{v.fmla_link, v.val, v.min, v.max, v.inc};
  if (is(t, "Scroll")) return ScrollbarControl{v.fmla_link, v.val, v.min, v.max, v.inc, v.page, v.horiz};
  if (trim_white_space(t).empty() || ascii_equal_ignore_case(t, "note") || is_ole_object_type(t)) return std::nullopt;
  return UnknownControl{std::string(t), std::move(caption), std::nullopt};
}

}  // namespace

std::optional<FormControlKind> form_control_kind(std::string_view t, const ControlValues& v, DrawingText caption,
                                                 const ControlSpelling& spelling) {
  std::optional<FormControlKind> kind = kind_as_read(t, v, std::move(caption), spelling);
  // What opens must save: values no writer can write are brought within
  // the kind's bounds, with a word of what changed.
  if (kind) {
    if (auto repaired = repair_form_control_kind(*kind); repaired && log_enabled(LogLevel::kWarn)) {
      log(LogLevel::kWarn, kControlsLogTarget, "form control of type '" + std::string(t) + "': " + *repaired);
    }
  }
  return kind;
}

std::vector<std::uint16_t> selected_from_multi_sel(const std::vector<std::uint16_t>& one_based) {
  std::vector<std::uint16_t> out;
  out.reserve(one_based.size());
  for (std::uint16_t i : one_based) {
    if (i > 0) out.push_back(static_cast<std::uint16_t>(i - 1));
  }
  return out;
}

std::optional<Drawing> control_from_vml_shape(const VmlControlShape& shape) {
  if (shape.ui_obj) return std::nullopt;
  auto kind = form_control_kind(shape.object_type, shape,
                                DrawingText{shape.caption_runs, shape.text_h_align, shape.text_v_align}, kVmlSpelling);
  if (!kind) return std::nullopt;
  FormControl control;
  control.kind = std::move(*kind);
  control.macro_name = shape.fmla_macro;
  control.raw_client_data = shape.raw_client_data;
  Drawing d;
  d.meta.alt_text = shape.alt_text;
  d.meta.hidden = shape.hidden;
  d.meta.locked = shape.locked;
  d.meta.printable = shape.print_object;
  d.placement = DrawingAnchor{shape.anchor ? anchor_of(*shape.anchor, MoveSizeFlags{shape.move_with_cells,
                                                                                     shape.size_with_cells})
                                           : TwoCellAnchor{}};
  d.payload = std::move(control);
  return d;
}

std::vector<Drawing> merge_vml_drawings(std::vector<SheetDrawingEntry> entries, std::vector<CommentEntry> comments,
                                        const std::vector<VmlShape>& shapes) {
  std::set<std::uint32_t> control_ids;
  for (const SheetDrawingEntry& e : entries) {
    if (e.shape_id) control_ids.insert(*e.shape_id);
  }
  // The first comment of each cell; later ones on the same cell are dropped.
  // The comments in cell order (the first of a cell first) find a note's
  // comment by a search, at a few bytes a note.
  std::vector<std::size_t> by_cell(comments.size());
  std::iota(by_cell.begin(), by_cell.end(), std::size_t{0});
  const auto cell_of = [&](std::size_t i) { return note_cell_key(comments[i].row, comments[i].col); };
  const auto by_key = [&](std::size_t a, std::size_t b) { return cell_of(a) < cell_of(b); };
  // Files list their notes in cell order, nearly always.
  if (!std::is_sorted(by_cell.begin(), by_cell.end(), by_key)) std::stable_sort(by_cell.begin(), by_cell.end(), by_key);
  std::vector<bool> keep(comments.size(), false);
  std::size_t kept = 0;
  for (std::size_t k = 0; k < by_cell.size(); ++k) {
    if (k == 0 || cell_of(by_cell[k]) != cell_of(by_cell[k - 1])) {
      keep[by_cell[k]] = true;
      ++kept;
    }
  }
  // Looked for first just after the cell found last: boxes come in the
  // order of their cells nearly always.
  std::size_t hint = 0;
  const auto first_of_cell = [&](std::uint32_t row, std::uint16_t column) -> std::optional<std::size_t> {
    const std::uint64_t key = note_cell_key(row, column);
    if (hint < by_cell.size() && cell_of(by_cell[hint]) == key && (hint == 0 || cell_of(by_cell[hint - 1]) < key)) {
      return by_cell[hint++];
    }
    const auto it = std::lower_bound(by_cell.begin(), by_cell.end(), key,
                                     [&](std::size_t i, std::uint64_t k) { return cell_of(i) < k; });
    if (it == by_cell.end() || cell_of(*it) != key) return std::nullopt;
    hint = static_cast<std::size_t>(it - by_cell.begin()) + 1;
    return *it;
  };
  // Where each note goes, by its comment and its box: the drawings are made
  // once, in the list returned.
  struct PlacedNote {
    std::size_t comment;
    const VmlNote* box;
  };
  std::vector<bool> taken(comments.size(), false);
  std::vector<PlacedNote> leading;
  std::map<std::uint32_t, std::vector<PlacedNote>> after_control;
  std::optional<std::uint32_t> current;
  for (const VmlShape& shape : shapes) {
    if (shape.control()) {
      if (control_ids.count(shape.shape_id)) current = shape.shape_id;
      continue;
    }
    const VmlNote& note = *shape.note();
    const std::optional<std::size_t> first = first_of_cell(note.row, note.column);
    if (!first || taken[*first]) continue;
    taken[*first] = true;
    (current ? after_control[*current] : leading).push_back(PlacedNote{*first, &note});
  }

  std::vector<Drawing> out;
  out.reserve(entries.size() + kept);
  const auto place = [&](const PlacedNote& p) {
    CommentEntry& c = comments[p.comment];
    Drawing d = new_comment_drawing(c.row, c.col, std::move(c.comment));
    if (p.box->anchor) d.placement = DrawingAnchor{anchor_of(*p.box->anchor, std::nullopt)};
    d.meta.hidden = !p.box->visible;
    out.push_back(std::move(d));
  };
  bool leading_placed = false;
  auto place_leading = [&] {
    if (leading_placed) return;
    leading_placed = true;
    for (const PlacedNote& p : leading) place(p);
  };
  for (SheetDrawingEntry& e : entries) {
    if (e.shape_id) place_leading();
    out.push_back(std::move(e.drawing));
    if (!e.shape_id) continue;
    auto group = after_control.find(*e.shape_id);
    if (group == after_control.end()) continue;
    for (const PlacedNote& p : group->second) place(p);
    after_control.erase(group);
  }
  place_leading();
  for (std::size_t i = 0; i < comments.size(); ++i) {
    if (keep[i] && !taken[i]) out.push_back(new_comment_drawing(comments[i].row, comments[i].col,
                                                                std::move(comments[i].comment)));
  }
  return out;
}

namespace {

NoteCells note_cells(const std::vector<core::CommentEntry>& comments) {
  std::vector<std::uint64_t> keys;
  keys.reserve(comments.size());
  for (const core::CommentEntry& c : comments) keys.push_back(note_cell_key(c.row, c.col));
  return NoteCells(std::move(keys));
}

// The bytes of the reader's current event as the part has them.
std::string_view event_text(const xml::Reader& reader) {
  const xml::Event& ev = reader.event();
  const std::size_t size = ev.end - ev.begin;
  return std::string_view(reader.unread().data() - size, size);
}

// A shape of the part's top level, held until its end says whether it is
// a note's box that shows no note.
class ShownShapes {
 public:
  ShownShapes(const std::vector<core::CommentEntry>& comments, ShownVml& out, bool scanned)
      : out_(out.text), boxes_(out.note_boxes), box_at_(out.note_box_at), notes_(note_cells(comments)),
        shapes_(&notes_), scanned_(scanned) {
    // At most one box a cell is shown.
    boxes_.reserve(notes_.size());
    box_at_.reserve(notes_.size());
  }

  void add(xml::StreamReader& stream) {
    const xml::Reader& reader = stream.reader();
    const xml::Event& ev = reader.event();
    const bool empty = ev.kind == xml::EventKind::kEmptyElement;
    const bool start = ev.kind == xml::EventKind::kStartElement || empty;
    if (!held_) {
      if (start && reader.depth() + (empty ? 1 : 0) == 2 && is(ev.local_name(), "shape")) {
        held_ = true;
        shape_.assign(event_text(reader));
        object_type_.clear();
        client_data_depth_ = 0;
        shapes_.add(reader);
        if (empty) finish();
      } else {
        out_.append(event_text(reader));
      }
    } else {
      shape_.append(event_text(reader));
      held(ev, reader.attributes(), reader.depth());
    }
    // What follows is read among the root's children: the shapes there in
    // plain markup are read from the window.
    if (scanned_ && !held_ && reader.depth() - (ev.kind == xml::EventKind::kEndElement ? 1 : 0) == 1) {
      scan_shapes(stream);
    }
  }

  // The end of the part: a shape it ends inside is kept as far as it goes.
  void end() {
    if (held_) out_.append(shape_);
    held_ = false;
  }

 private:
  static bool is_shape_end(std::string_view name) {
    return name.starts_with("shape") && trim_white_space(name.substr(5)).empty();
  }

  // An event of the held shape (its bytes are in shape_ already), at the
  // reader's depth.
  void held(const xml::Event& ev, std::span<const xml::Attribute> attributes, std::size_t depth) {
    const bool empty = ev.kind == xml::EventKind::kEmptyElement;
    const bool start = ev.kind == xml::EventKind::kStartElement || empty;
    // A note's box is all in the shape's attributes and its client data:
    // the rest (its fill, its empty text box) is not read, nor is any of a
    // shape that turns out to be no note (kept as text, read later).
    if (start) {
      const std::string_view name = ev.local_name();
      if (is(name, "ClientData")) {
        if (const xml::Attribute* type = xml::find_attribute(attributes, "ObjectType")) {
          object_type_.assign(type->raw_value);
        }
        if (!empty && client_data_depth_ == 0) client_data_depth_ = depth;
        shapes_.add(ev, attributes);
      } else if (client_data_depth_ != 0 || is(name, "shape")) {
        shapes_.add(ev, attributes);
      }
    } else if (ev.kind == xml::EventKind::kEndElement) {
      if (client_data_depth_ != 0 || depth == 2 || is_shape_end(ev.local_name())) shapes_.add(ev, attributes);
      if (depth == client_data_depth_) client_data_depth_ = 0;
      if (depth == 2) finish();
    } else if (client_data_depth_ != 0) {
      shapes_.add(ev, attributes);
    }
  }

  // An event of a shape read from plain markup, and where its attributes
  // are in plain_attributes_.
  struct PlainEvent {
    xml::Event event;
    std::size_t first_attribute = 0, attributes = 0;
  };

  // The shapes among the root's children in the reader's window, each with
  // the text before it, read straight from the window while they are plain
  // markup (see base/xml/plain_scan.h): a part may hold a million note
  // boxes, each some forty events. A shape is taken as its events would
  // take it (see read_plain_shape), and the reader passes over it. At
  // anything else - another element, a shape holding a reference, a
  // comment or a shape, markup the reader would refuse, a shape cut by the
  // end of the window - the events read on.
  void scan_shapes(xml::StreamReader& stream) {
    for (;;) {
      const std::string_view window = stream.unread();
      const char* const start = window.data();
      const char* const end = start + window.size();
      const char* const lt = xml::plain::plain_text_end(start, end);
      if (!lt) return;
      const char* const after = read_plain_shape(lt, end, stream.offset() + static_cast<std::size_t>(lt - start));
      if (!after) return;
      // The text before the shape is an event of the root's children, kept
      // as it stands; the shape follows it.
      out_.append(start, static_cast<std::size_t>(lt - start));
      take_plain_shape(std::string_view(lt, static_cast<std::size_t>(after - lt)));
      stream.skip(static_cast<std::size_t>(after - start));
    }
  }

  // Reads the shape whose start tag is at p (at document offset `offset`)
  // when it is plain markup through its end tag, into plain_events_ and
  // plain_attributes_: the events held() would take (its start and end, and
  // those of its client data; no other does anything there), and the
  // object type the client data says. Gives the position after the shape,
  // or null with nothing taken.
  const char* read_plain_shape(const char* p, const char* end, std::size_t offset) {
    const char* const first = p;
    const auto at = [&](const char* q) { return offset + static_cast<std::size_t>(q - first); };
    plain_events_.clear();
    plain_attributes_.clear();
    open_.clear();
    plain_object_type_.reset();
    std::size_t client_data = 0;  // elements open in a client data element, itself included
    while (p < end) {
      if (p != first) {
        const char* const lt = xml::plain::plain_text_end(p, end);
        if (!lt) return nullptr;
        if (lt != p && client_data != 0) {
          plain_events_.push_back({xml::Event{xml::EventKind::kText, at(p), at(lt), {},
                                              std::string_view(p, static_cast<std::size_t>(lt - p))}});
        }
        p = lt;
      }
      if (end - p < 2) return nullptr;
      if (p[1] == '/') {
        if (open_.empty()) return nullptr;
        // The end tag of the innermost element, by its name as its start
        // tag wrote it.
        const std::string_view name = open_.back();
        if (static_cast<std::size_t>(end - p) < name.size() + 3 || std::memcmp(p + 2, name.data(), name.size()) != 0 ||
            p[name.size() + 2] != '>') {
          return nullptr;
        }
        const char* const after = p + name.size() + 3;
        open_.pop_back();
        if (client_data != 0 || open_.empty()) {
          plain_events_.push_back({xml::Event{xml::EventKind::kEndElement, at(p), at(after), name, {}}});
        }
        if (client_data != 0) --client_data;
        p = after;
        if (open_.empty()) return p;
        continue;
      }
      const char* local = nullptr;
      const char* const name_end = xml::plain::scan_name(p + 1, end, local);
      if (!name_end) return nullptr;
      const std::string_view local_name(local, static_cast<std::size_t>(name_end - local));
      // The shape itself, and no shape inside it.
      if ((is(local_name, "shape")) != (p == first)) return nullptr;
      xml::plain::ScanAttribute* const attributes = tag_attributes_.data();
      int count = 0;
      bool empty = false;
      const char* const after = xml::plain::scan_tag_rest(name_end, end, attributes, count, empty);
      if (!after) return nullptr;
      const std::string_view name(p + 1, static_cast<std::size_t>(name_end - p - 1));
      const bool client = is(local_name, "ClientData");
      if (client_data != 0 || client || p == first) {
        plain_events_.push_back({xml::Event{empty ? xml::EventKind::kEmptyElement : xml::EventKind::kStartElement,
                                            at(p), at(after), name, {}},
                                 plain_attributes_.size(), static_cast<std::size_t>(count)});
        for (int i = 0; i < count; ++i) {
          plain_attributes_.push_back(
              xml::Attribute{attributes[i].qname, attributes[i].value, at(attributes[i].qname.data())});
          if (client && is(attributes[i].qname, "ObjectType")) plain_object_type_ = attributes[i].value;
        }
      }
      if (!empty) {
        if (open_.size() == kMostPlainDepth) return nullptr;
        open_.push_back(name);
        if (client_data != 0 || client) ++client_data;
      }
      p = after;
      if (open_.empty()) return p;  // an empty shape
    }
    return nullptr;
  }

  // The shape read by read_plain_shape (its bytes `markup`), taken as its
  // events are.
  void take_plain_shape(std::string_view markup) {
    if (plain_object_type_) object_type_.assign(*plain_object_type_);
    else object_type_.clear();
    const std::span<const xml::Attribute> attributes(plain_attributes_);
    for (const PlainEvent& e : plain_events_) shapes_.add(e.event, attributes.subspan(e.first_attribute, e.attributes));
    held_ = true;
    finish(markup);
  }

  void finish() { finish(shape_); }

  // The held shape has ended; `markup` is all of it.
  void finish(std::string_view markup) {
    held_ = false;
    std::vector<VmlShape>& read = shapes_.finished();
    if (is(object_type_, "Note")) {
      // The box is read as the part streams, and kept only when it is the
      // first box of a cell that holds a note.
      for (VmlShape& s : read) {
        if (!s.note()) continue;
        boxes_.push_back(std::move(s));
        box_at_.push_back(out_.size());
      }
    } else {
      out_.append(markup);
    }
    read.clear();
  }

  // Elements open in a shape that plain markup may have; more are left to
  // the events.
  static constexpr std::size_t kMostPlainDepth = 32;

  std::string& out_;
  std::vector<VmlShape>& boxes_;
  std::vector<std::size_t>& box_at_;
  // The cells that hold notes.
  NoteCells notes_;
  // The held shape's fields, read from its events (the first box of each
  // cell with a note; no other).
  VmlShapeEvents shapes_;
  bool scanned_ = true;
  bool held_ = false;
  std::size_t client_data_depth_ = 0;  // of the held shape's client data, while it is open
  std::string shape_, object_type_;
  // A body's plain markup, reused from shape to shape.
  std::vector<PlainEvent> plain_events_;
  std::vector<xml::Attribute> plain_attributes_;
  std::vector<std::string_view> open_;
  std::optional<std::string_view> plain_object_type_;
  std::array<xml::plain::ScanAttribute, xml::plain::kMaxAttributes> tag_attributes_;
};

}  // namespace

ShownVml read_shown_vml(const xml::StreamReader::Source& source, const std::vector<core::CommentEntry>& comments) {
  return read_shown_vml(source, comments, true, 64 * 1024);
}

ShownVml read_shown_vml(const xml::StreamReader::Source& source, const std::vector<core::CommentEntry>& comments,
                        bool scanned, std::size_t piece_size) {
  ShownVml out;
  xml::Options options = xml::Options::lenient();
  options.allow_unmatched_end_tags = false;  // as the shapes reader reads
  xml::StreamReader reader(
      [&](char* to, std::size_t size, std::size_t& got) {
        if (source(to, size, got)) return true;
        out.source_failed = true;
        return false;
      },
      options, piece_size);
  ShownShapes shapes(comments, out, scanned);
  while (reader.advance()) {
    if (reader.event().kind == xml::EventKind::kEndOfInput) {
      shapes.end();
      return out;
    }
    shapes.add(reader);
  }
  if (!out.source_failed) out.fault = reader.error().message();
  return out;
}

std::vector<VmlShape> read_sheet_vml(ShownVml& part, std::string_view path, std::string_view sheet,
                                     const std::vector<core::CommentEntry>& comments, std::string_view log_target) {
  const NoteCells notes = note_cells(comments);
  VmlShapesRead read = read_vml_shapes_up_to_fault(part.text, &notes);
  // The text stops where the part's markup failed, which is what stopped
  // the reading.
  if (part.fault) read.fault = part.fault;
  if (read.shapes.empty()) {
    read.shapes = std::move(part.note_boxes);
  } else if (!part.note_boxes.empty()) {
    // The note boxes join the shapes of the text where they stood: after
    // each shape that ended before them.
    std::vector<VmlShape> shapes;
    shapes.reserve(read.shapes.size() + part.note_boxes.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < part.note_boxes.size(); ++i) {
      for (; next < read.shapes.size() && read.ends[next] <= part.note_box_at[i]; ++next) {
        shapes.push_back(std::move(read.shapes[next]));
      }
      shapes.push_back(std::move(part.note_boxes[i]));
    }
    for (; next < read.shapes.size(); ++next) shapes.push_back(std::move(read.shapes[next]));
    read.shapes = std::move(shapes);
  }
  part.note_boxes = {};
  part.note_box_at = {};
  if (read.fault && log_enabled(LogLevel::kWarn)) {
    const std::size_t kept = read.shapes.size();
    log(LogLevel::kWarn, log_target,
        "VML drawing part " + std::string(path) + " of sheet '" + std::string(sheet) +
            "' cannot be read past its damage (" + *read.fault + "); " + std::to_string(kept) +
            (kept == 1 ? " shape before it is kept" : " shapes before it are kept"));
  }
  return std::move(read.shapes);
}

std::vector<core::Drawing> drawings_from_vml(const std::vector<VmlShape>& shapes,
                                             std::vector<core::CommentEntry> comments,
                                             std::set<std::uint32_t>* control_shapes) {
  std::vector<SheetDrawingEntry> controls;
  std::unordered_set<std::uint32_t> used;
  for (const VmlShape& shape : shapes) {
    const VmlControlShape* control = shape.control();
    if (!control || used.contains(shape.shape_id)) continue;
    if (auto drawing = control_from_vml_shape(*control)) {
      used.insert(shape.shape_id);
      if (control_shapes) control_shapes->insert(shape.shape_id);
      controls.push_back(SheetDrawingEntry{std::move(*drawing), shape.shape_id});
    }
  }
  return merge_vml_drawings(std::move(controls), std::move(comments), shapes);
}

}  // namespace tabvell::vml
