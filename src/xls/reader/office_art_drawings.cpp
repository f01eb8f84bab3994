/*
 * Turns OfficeArt shapes, with their OBJ records and texts, into the model's drawings: shapes,
 * pictures, form controls, charts, notes and groups. pair_shapes_with_objs matches shapes to OBJ
 * records, and build_group_drawing looks up such a pairing for each child, tries it as a nested
 * group, then as a picture, then by its object type. DrawingInputs is passed as const but carries
 * shared state that changes: charts and notes are used up as they are taken, and objects that
 * cannot be built are counted in left_out. The order of calls therefore decides which drawing gets
 * a record.
 */
#include "xls/reader/office_art_drawings.h"

#include <cmath>
#include <limits>

#include "base/log.h"
#include "base/unicode.h"
#include "core/drawing/drawing_build.h"
#include "core/drawing/shape.h"
#include "xls/biff/formula_decode.h"
#include "xls/biff/shape_types.h"
#include "xls/kept_from_file.h"

namespace tabvell::xls {
namespace {

constexpr std::uint16_t kPictureShape = 75;
constexpr std::uint16_t kHostControlShape = 201;

// Whether the low three bytes are the colour itself. With one of these flag bits set they mean
// something else, and callers fall back to an automatic or default colour.
bool plain_rgb(std::uint32_t color) { return (color & 0x19000000u) == 0; }

// Red is in the lowest byte: 0x00FF8000 gives red 0, green 0x80 and blue 0xFF.
core::Color rgb_of(std::uint32_t color) {
  return core::Color::rgb(static_cast<std::uint8_t>(color), static_cast<std::uint8_t>(color >> 8),
                          static_cast<std::uint8_t>(color >> 16));
}

// The dash code is the index into the table, so the order of names matters: 6 gives "dash". Codes
// above 10 become solid.
const char* dash_name(std::uint32_t dash) {
  static const char* const kNames[] = {"solid",  "sysDash", "sysDot",   "sysDashDot", "sysDashDotDot", "dot",
                                       "dash",   "lgDash",  "dashDot",  "lgDashDot",  "lgDashDotDot"};
  return dash <= 10 ? kNames[dash] : "solid";
}

// The cast holds only while both enums give each format the same number; a format added to one
// must be added to the other at the same value.
core::ImageFormat image_format(ImageFormat f) { return static_cast<core::ImageFormat>(static_cast<int>(f)); }

// The meta every drawing takes from its shape and OBJ.
core::DrawingMeta meta_of(const EscherShape& s, const ObjRecord* obj) {
  core::DrawingMeta m;
  m.name = s.name;
  m.alt_text = s.description;
  m.hidden = s.hidden;
  // A shape without an OBJ has no flags to read and counts as locked and printable.
  m.locked = obj ? (obj->flags & 0x0001) != 0 : true;
  m.printable = obj ? (obj->flags & 0x0010) != 0 : true;
  return m;
}

// The caption alignments a control shows when it says nothing.
struct DefaultAlignment {
  core::VerticalAlignment vertical;
  core::HorizontalAlignment horizontal;
};

// An alignment equal to the control's default is left unset: a button's centred caption states
// nothing, while one aligned to the top does. An object with no text gets an empty caption.
core::DrawingText caption_of(const ObjRecord& obj, const std::map<std::uint16_t, ObjectText>& texts,
                             DefaultAlignment defaults) {
  core::DrawingText out;
  auto it = texts.find(obj.object_id);
  if (it == texts.end()) return out;
  out.runs = it->second.runs;
  if (it->second.vertical != defaults.vertical) out.vertical_alignment = it->second.vertical;
  if (it->second.horizontal != defaults.horizontal) out.horizontal_alignment = it->second.horizontal;
  return out;
}

// A control's link to cells or its list's range, as text; none for a
// reference to cells or a sheet since deleted, which names no cells.
std::optional<std::string> reference_of(ByteView tokens, const formula::FormulaRenderContext& render) {
  if (tokens.empty()) return std::nullopt;
  std::string text = biff8_formula_to_text(tokens, {}, render);
  if (text.empty() || text.ends_with("#REF!")) return std::nullopt;
  return text;
}

std::optional<std::string> link_of(const ObjFormula& f, const formula::FormulaRenderContext& render) {
  if (f.state != ObjFormula::State::Present) return std::nullopt;
  return reference_of(f.tokens, render);
}

// A text effect's style flags: each with the bit 16 places higher that
// says it is set.
constexpr std::uint32_t kGtextStrike = 0x01, kGtextUnderline = 0x08, kGtextItalic = 0x10, kGtextBold = 0x20;

// Tells apart unset, off and on. For bold (0x20), 0x00200020 gives true, 0x00200000 gives false,
// and 0x00000020 alone gives none, because the bit that makes it count is missing.
std::optional<bool> gtext_flag(const EscherShape& s, std::uint32_t bit) {
  if (!s.gtext_flags || (*s.gtext_flags & (bit << 16)) == 0) return std::nullopt;
  return (*s.gtext_flags & bit) != 0;
}

// The text of a text effect: one run in the effect's font, in the colour
// given.
core::DrawingText gtext_of(const EscherShape& s, std::optional<core::Color> color) {
  core::RunFont font;
  font.name = s.gtext_font;
  // The size is 16.16 fixed point: 0x00240000 is 36.0. Zero leaves the size unset.
  if (s.gtext_size && *s.gtext_size > 0) font.size = static_cast<double>(*s.gtext_size) / 65536.0;
  font.bold = gtext_flag(s, kGtextBold);
  font.italic = gtext_flag(s, kGtextItalic);
  if (auto u = gtext_flag(s, kGtextUnderline)) font.underline = *u ? core::UnderlineStyle::Single : core::UnderlineStyle::None;
  font.strikethrough = gtext_flag(s, kGtextStrike);
  font.color = std::move(color);
  core::RichTextRun run;
  // The caller must have checked that the shape has this text.
  run.text = *s.gtext;
  // A run whose effect states nothing about its font carries no font, rather than an empty one.
  if (font != core::RunFont{}) run.font = std::move(font);
  core::DrawingText text;
  text.runs.push_back(std::move(run));
  return text;
}

// Reads the 16 bits as signed: 0xFFFF is -1 and becomes 0, while 0x7FFF passes unchanged.
std::uint16_t non_negative(std::uint16_t v) { return static_cast<std::int16_t>(v) < 0 ? 0 : v; }

}  // namespace

// Moves the chart out and erases its entry, so a second call with the same index finds none. Call
// it only when the drawing will be used.
std::optional<core::Drawing> take_chart_drawing(const DrawingInputs& in, std::size_t obj_index) {
  auto it = in.charts.find(obj_index);
  if (it == in.charts.end()) return std::nullopt;
  core::Drawing d = core::drawing_payload_chart(std::make_unique<core::Chart>(std::move(it->second)));
  in.charts.erase(it);
  return d;
}

// Counts an object that gives no drawing under the name of its kind and, for some kinds, notes why
// it was not read.
void leave_out_object(const ObjRecord& obj, const DrawingInputs& in) {
  const bool activex = obj.picture && (obj.picture->flags & kPioControl);
  ++in.left_out[activex ? std::string("ActiveX controls") : obj_kind_name(obj.object_type)];
  UnreadKinds& unread = in.unread;
  // The control flag is tested before the object type, and the return keeps the type from adding a
  // second reason.
  if (obj.picture && (obj.picture->flags & kPioControl)) {
    unread.note(UnreadKinds::kActiveXControls, "ActiveX controls inside groups or of damaged shapes are not read");
    return;
  }
  switch (obj.object_type) {
    case 5: unread.note(UnreadKinds::kCharts, "charts without their chart records are not read"); break;
    case 8: unread.note(UnreadKinds::kOleObjects, "embedded objects without a picture are not read"); break;
    case 1: case 2: case 3: case 4: case 6: case 9: case 30:
      unread.note(UnreadKinds::kShapeGeometries, "freeforms without an outline that can be drawn are not read");
      break;
    default: break;  // named by the sheet's warning alone
  }
}

// Converts 16.16 fixed-point degrees to 60000ths of a degree: 90 degrees, stored as 5898240, gives
// 5400000. The signed cast keeps a negative angle negative, so 0xFFA60000 gives -5400000.
std::int32_t shape_rotation(const EscherShape& s) {
  if (!s.rotation) return 0;
  return static_cast<std::int32_t>(scaled_rounded(static_cast<std::int32_t>(*s.rotation), 60000, 65536));
}

// Settles the geometry first, since a freeform without an outline ends here, then the fill, line
// and text. The WordArt step later overrides some of these, so it has to stay after them.
std::optional<core::Shape> build_shape_from_escher(const EscherShape& s, const ObjRecord* obj,
                                                   const std::map<std::uint16_t, ObjectText>& texts) {
  std::optional<std::string_view> preset = officeart_shape_preset(s.shape_type);
  // A shape of no preset type draws its own outline, when it has one; so
  // does a shape of a preset type that brings vertices of its own (some
  // programs write their custom shapes so): its vertices are what it shows.
  std::optional<core::GeometryPath> outline;
  // WordArt types are kept out even when they have vertices, because their look comes from the
  // text warp. If the outline of another preset type cannot be built, its preset stays in use.
  if (!s.is_group && (s.shape_type == kShapeTypeFreeform ||
                      (s.geometry.vertices && !officeart_text_warp(s.shape_type)))) {
    outline = officeart_geometry_path(s.geometry);
  }
  // The shape is drawn from a preset or from its own path, not both.
  if (outline) preset.reset();
  if (!preset && !outline) {
    // A freeform whose outline cannot be drawn has nothing to show.
    if (s.shape_type == kShapeTypeFreeform) return std::nullopt;
    // A type no table here names (one never met, or one its program made
    // up) is kept as a rectangle with its text rather than lost; its own
    // type goes back out with it.
    preset = "rect";
  }
  core::Shape shape = core::default_shape();
  if (preset) shape.geometry = std::string(*preset);
  if (outline) shape.custom_paths.push_back(std::move(*outline));
  std::optional<core::Color> fill;
  if (s.filled.value_or(false)) {
    // A filled shape whose colour is missing or not plain RGB gets the automatic colour; a shape
    // not marked as filled gets no fill here.
    fill = s.fill_color && plain_rgb(*s.fill_color) ? rgb_of(*s.fill_color) : core::Color::automatic();
  }
  const std::optional<std::string_view> warp = officeart_text_warp(s.shape_type);
  if (!warp && fill) shape.fill = core::ShapeFill::solid_color(*fill);
  if (s.line_color && plain_rgb(*s.line_color)) shape.line.color = rgb_of(*s.line_color);
  if (s.line_width) shape.line.width_emu = *s.line_width;
  if (s.line_dash) shape.line.dash_style = dash_name(*s.line_dash);
  shape.line.no_fill = s.no_line.value_or(false);
  bool has_text = false;
  if (obj) {
    if (auto it = texts.find(obj->object_id); it != texts.end()) {
      core::DrawingText text;
      text.runs = it->second.runs;
      // Top and Left are treated as the defaults and left unset, as caption_of does for controls.
      if (it->second.vertical != core::VerticalAlignment::Top) text.vertical_alignment = it->second.vertical;
      if (it->second.horizontal != core::HorizontalAlignment::Left) text.horizontal_alignment = it->second.horizontal;
      shape.text = std::move(text);
      has_text = true;
    }
  }
  if (warp) {
    // WordArt: the fill and outline OfficeArt gives it are its letters'.
    // The letters take the fill as their colour; the frame has neither,
    // and the letters' outline has no place in the model.
    shape.text_warp = std::string(*warp);
    // Replaces the colour, width and dash set above, so it must follow them.
    shape.line = core::ShapeLine{};
    shape.line.no_fill = true;
  }
  // For WordArt the effect's text replaces any TXO text; for other shapes it serves only when
  // there was no TXO text. An automatic fill is not passed on, which leaves the letters' colour
  // unset.
  if (s.gtext && (warp || !has_text)) {
    shape.text = gtext_of(s, warp && fill && fill->type == core::Color::Type::Rgb ? fill : std::nullopt);
  }
  shape.rotation = shape_rotation(s);
  shape.flip_h = s.flip_h;
  shape.flip_v = s.flip_v;
  shape.text_box = s.shape_type == kShapeTypeTextBox;
  // The kind (an older one, or an OfficeArt shape) and the type are kept,
  // so that a save writes each object as what it was.
  if (obj) shape.legacy_object_type = obj->object_type;
  shape.legacy_shape_type = s.shape_type;
  return shape;
}

// Looks up the stored picture a shape refers to, whatever the shape's type, and without the
// shape's rotation and flips.
std::optional<core::EmbeddedImage> stored_picture(const EscherShape& s, std::span<const StoredPicture> pictures) {
  if (!s.blip_index) return std::nullopt;
  // The index counts from 1: 3 selects pictures[2]. Raising 0 to 1 keeps the subtraction from
  // wrapping, so 0 also selects the first picture.
  const std::size_t index = std::max<std::uint32_t>(*s.blip_index, 1) - 1;
  if (index >= pictures.size() || !pictures[index].shared) return std::nullopt;
  core::EmbeddedImage image;
  image.format = image_format(pictures[index].format);
  image.data = *pictures[index].shared;
  return image;
}

// Reads a picture-frame shape as an image with its rotation and flips and, where the storage is
// found, the embedded document it stands for. The obj, embedded and unread pointers may be null;
// each then leaves out its part of the work.
std::optional<core::EmbeddedImage> picture_of(const EscherShape& s, std::span<const StoredPicture> pictures,
                                              const ObjRecord* obj, const EmbeddedStorages* embedded,
                                              UnreadKinds* unread) {
  if (s.shape_type != kPictureShape || !s.blip_index) return std::nullopt;
  const std::size_t index = std::max<std::uint32_t>(*s.blip_index, 1) - 1;
  if (index >= pictures.size() || !pictures[index].shared) return std::nullopt;
  const StoredPicture& p = pictures[index];
  core::EmbeddedImage image;
  image.format = image_format(p.format);
  image.data = *p.shared;
  // Set only when the shape states a rotation, so that none stays distinct from zero.
  if (s.rotation) image.rotation = shape_rotation(s);
  image.flip_h = s.flip_h;
  image.flip_v = s.flip_v;
  if (obj && obj->picture && obj->picture->embedded() && obj->picture->position && embedded) {
    if (auto it = embedded->find(embedded_storage_name(*obj->picture->position)); it != embedded->end()) {
      const std::string& class_name = obj->picture->class_name;
      // The class name in the OBJ takes precedence over the storage's own prog_id.
      image.document = core::EmbeddedDocument{class_name.empty() ? it->second.prog_id : class_name,
                                               it->second.storage, (obj->picture->flags & kPioIcon) != 0};
    }
  }
  // What the picture stood for, where the workbook keeps only the picture.
  if (obj && obj->picture && !image.document && unread && !(obj->picture->flags & kPioControl)) {
    if (obj->picture->embedded()) {
      unread->note(UnreadKinds::kDocumentsWithoutStorage,
                   "embedded documents whose storage the file does not hold are read as their pictures alone");
    } else if (!obj->picture->tokens.empty()) {
      unread->note(UnreadKinds::kLinkedPictures, "pictures linked to other files or to cells (OLE links, camera "
                                                 "pictures) are read as plain pictures: their links are not kept");
    }
  }
  return image;
}

// Builds a form control from its OBJ record, or returns none when the type, flags, list data or
// shape type rule it out. The caller then has to account for the object.
std::optional<core::FormControl> build_xls_form_control(const ObjRecord& obj,
                                                        const std::map<std::uint16_t, ObjectText>& texts,
                                                        bool require_host, std::uint16_t shape_type,
                                                        const formula::FormulaRenderContext& render) {
  const std::uint16_t ot = obj.object_type;
  const bool list_kind = ot == 18 || ot == 20;
  // The list kinds need readable list data here because their cases below dereference obj.list
  // without a further test.
  const bool accepted = (ot == 7 || (ot >= 11 && ot <= 17) || ot == 19 || (list_kind && obj.list && !obj.list_unreadable));
  if (!accepted || (obj.flags & 0x0100)) return std::nullopt;
  if (obj.list && obj.list->use_callback && (obj.list->high_flags != 0)) return std::nullopt;
  // With require_host set, the shape must also be of the host control type; grouped children are
  // checked this way.
  if (require_host && shape_type != kHostControlShape) return std::nullopt;

  const std::optional<std::string> link = link_of(obj.link, render);
  const std::uint16_t checked = obj.check ? obj.check->checked : 0;
  // 2 is mixed, any other nonzero value is checked, and a record without check data is unchecked.
  const core::CheckState state = checked == 2   ? core::CheckState::Mixed
                                 : checked != 0 ? core::CheckState::Checked
                                                : core::CheckState::Unchecked;
  using V = core::VerticalAlignment;
  using H = core::HorizontalAlignment;
  // The link and the value range that spinners and scroll bars share;
  // without the record that holds the range, no step either.
  auto read_range = [&](auto& k) {
    k.cell_link = link;
    if (!obj.scroll) {
      k.increment = 0;
      return false;
    }
    // The link is set before this point in either case; the result tells the scroll bar whether it
    // may read its page and direction.
    k.value = non_negative(obj.scroll->value);
    k.min = non_negative(obj.scroll->min);
    k.max = non_negative(obj.scroll->max);
    k.increment = non_negative(obj.scroll->increment);
    return true;
  };
  core::FormControl c;
  switch (ot) {
    case 7: c.kind = core::ButtonControl{caption_of(obj, texts, {V::Center, H::Center})}; break;
    case 14: c.kind = core::LabelControl{caption_of(obj, texts, {V::Top, H::Left})}; break;
    case 11: {
      core::CheckboxControl k;
      k.caption = caption_of(obj, texts, {V::Center, H::Left});
      k.state = state;
      k.cell_link = link;
      k.no_3d = obj.check && obj.check->no_3d;
      c.kind = std::move(k);
      break;
    }
    case 12: {
      core::OptionButtonControl k;
      k.caption = caption_of(obj, texts, {V::Center, H::Left});
      // Option buttons get no mixed state here: 2 counts as checked.
      k.state = checked != 0 ? core::CheckState::Checked : core::CheckState::Unchecked;
      k.cell_link = link;
      k.no_3d = obj.check && obj.check->no_3d;
      k.first_in_group = obj.radio && obj.radio->first;
      c.kind = std::move(k);
      break;
    }
    case 19: {
      core::GroupBoxControl k;
      k.caption = caption_of(obj, texts, {V::Top, H::Left});
      k.no_3d = obj.group_no_3d.value_or(false);
      c.kind = std::move(k);
      break;
    }
    case 16: {
      core::SpinnerControl k;
      read_range(k);
      c.kind = std::move(k);
      break;
    }
    case 17: {
      core::ScrollbarControl k;
      if (read_range(k)) {
        // The page is tested as signed, so 0xFFFF becomes 0 rather than 65535.
        k.page = static_cast<std::int16_t>(obj.scroll->page) > 0 ? obj.scroll->page : 0;
        k.horizontal = obj.scroll->horizontal;
      } else {
        k.page = 0;
      }
      c.kind = std::move(k);
      break;
    }
    case 18: {
      core::ListBoxControl k;
      const ObjListData& l = *obj.list;
      k.input_range = reference_of(l.link_tokens, render);
      k.cell_link = link;
      k.selection = l.selection_type == 1   ? core::ListSelection::Multi
                    : l.selection_type == 2 ? core::ListSelection::Extend
                                            : core::ListSelection::Single;
      // Single selection stores one position counted from 1, with 0 for nothing chosen: 3 gives
      // index 2. The other modes store a flag per entry, so flags 0, 1, 1 give indices 1 and 2.
      if (k.selection == core::ListSelection::Single) {
        if (l.selected != 0) k.selected.push_back(static_cast<std::uint16_t>(l.selected - 1));
      } else {
        for (std::size_t i = 0; i < l.selection.size(); ++i) {
          if (l.selection[i]) k.selected.push_back(static_cast<std::uint16_t>(i));
        }
      }
      k.no_3d = l.no_3d;
      c.kind = std::move(k);
      break;
    }
    case 20: {
      core::DropdownControl k;
      const ObjListData& l = *obj.list;
      k.input_range = reference_of(l.link_tokens, render);
      k.cell_link = link;
      // A list without drop-down data gets 8 lines.
      k.lines = l.drop_down ? l.drop_down->lines : 8;
      if (l.selected != 0) k.selected = static_cast<std::uint16_t>(l.selected - 1);
      k.no_3d = l.no_3d;
      c.kind = std::move(k);
      break;
    }
    // Of the accepted types only 13 and 15 come here. The model has no kind of its own for them,
    // so the raw OBJ body is kept beside the caption.
    default: {
      core::UnknownControl k;
      k.object_type = ot == 13 ? "EditBox" : "Dialog";
      k.caption = caption_of(obj, texts, {V::Top, H::Left});
      k.legacy_object_type = ot;
      c.kind = std::move(k);
      c.raw_obj = std::string(obj.body.begin(), obj.body.end());
      break;
    }
  }
  if (obj.macro.state == ObjFormula::State::Present) {
    std::string macro = biff8_formula_to_text(obj.macro.tokens, {}, render);
    std::string_view m = trim_white_space(macro);
    // A leading equals sign and the white space around it are dropped: "= Module1.Run" gives
    // "Module1.Run". A name left empty is not set.
    if (m.starts_with("=")) m = trim_white_space(m.substr(1));
    if (!m.empty()) c.macro_name = std::string(m);
  }
  // What opens must save: values no writer can write are brought within
  // the kind's bounds.
  if (auto repaired = core::repair_form_control_kind(c.kind); repaired && log_enabled(LogLevel::kWarn)) {
    log(LogLevel::kWarn, kReaderLogTarget, "form control (object " + std::to_string(obj.object_id) + "): " + *repaired);
  }
  return c;
}

// Pairs in two passes, first by unique offset, then by order. With OBJ offsets 100, 250, 250 and
// shapes A, B, C ending at 100, 200, 250, A takes OBJ 0 by offset; 250 is shared, so B and C take
// OBJs 1 and 2 in turn.
std::unordered_map<const EscherShape*, std::size_t> pair_shapes_with_objs(
    const std::vector<const EscherShape*>& shapes, std::span<const std::size_t> obj_offsets) {
  std::unordered_map<const EscherShape*, std::size_t> out;
  // An offset that one OBJ alone follows names its shape; where several
  // follow one drawing record, only their order tells.
  std::unordered_map<std::size_t, std::size_t> objs_at;
  for (const std::size_t at : obj_offsets) ++objs_at[at];
  std::unordered_map<std::size_t, const EscherShape*> shape_at;
  // When shapes end at the same offset, emplace keeps the first of them.
  for (const EscherShape* s : shapes) shape_at.emplace(s->client_data_end, s);
  std::vector<bool> obj_used(obj_offsets.size(), false);
  for (std::size_t i = 0; i < obj_offsets.size(); ++i) {
    if (objs_at[obj_offsets[i]] != 1) continue;
    auto it = shape_at.find(obj_offsets[i]);
    if (it == shape_at.end() || out.count(it->second)) continue;
    out.emplace(it->second, i);
    obj_used[i] = true;
  }
  std::size_t next = 0;
  // This pass relies on the shapes being listed in the same order as their OBJ records.
  for (const EscherShape* s : shapes) {
    if (out.count(s)) continue;
    while (next < obj_used.size() && obj_used[next]) ++next;
    // Shapes left when the OBJs run out get no entry, so callers must handle a failed lookup.
    if (next == obj_used.size()) break;
    out.emplace(s, next);
    obj_used[next] = true;
  }
  return out;
}

// Joins the NOTE record, which gives cell, author and visibility, with the TXO text of the same
// object id. It takes the NOTE, so another call for this id gets the next one or none. A note
// without text still becomes a comment.
std::optional<core::Drawing> note_of_object(const ObjRecord& obj, const DrawingInputs& in) {
  const NoteRecord* n = in.notes.take(obj.object_id);
  if (!n) return std::nullopt;
  core::Comment content;
  content.author = n->author;
  if (auto it = in.texts.find(obj.object_id); it != in.texts.end()) {
    content.text.runs = it->second.runs;
    content.text.vertical_alignment = it->second.vertical;
    content.text.horizontal_alignment = it->second.horizontal;
  }
  core::Drawing note = core::new_comment_drawing(n->row, n->col, std::move(content));
  note.meta.hidden = !n->shown;
  return note;
}

// Draws the line, rectangle, oval and arc of the older object records as shapes. Other kinds, and
// records without an outline, give none.
std::optional<core::Drawing> legacy_object_drawing(const LegacyObjRecord& o, const XlsStyleTable& styles,
                                                   const core::SheetMetrics& metrics) {
  // The OfficeArt shape type each kind is drawn as.
  std::uint16_t shape_type = 0;
  switch (o.object_type) {
    case 1: shape_type = 20; break;  // line
    case 2: shape_type = 1; break;   // rectangle
    case 3: shape_type = 3; break;   // oval
    case 4: shape_type = 19; break;  // arc
    default: return std::nullopt;
  }
  if (!o.line) return std::nullopt;
  core::Shape shape = core::default_shape();
  shape.geometry = std::string(officeart_shape_preset(shape_type).value_or("rect"));
  shape.legacy_object_type = o.object_type;
  shape.legacy_shape_type = shape_type;
  const LegacyObjRecord::Outline& line = *o.line;
  if (line.style == 5) {
    shape.line.no_fill = true;
  } else {
    // An automatic colour leaves the default shape's line colour in place.
    if (!line.automatic) shape.line.color = palette_color(styles, line.color);
    static constexpr const char* kDashes[] = {"sysDash", "sysDot", "sysDashDot", "sysDashDotDot"};
    // Styles 1 to 4 index the table from 0, so 3 gives "sysDashDot". Other styles keep the default
    // dash.
    if (line.style >= 1 && line.style <= 4) shape.line.dash_style = kDashes[line.style - 1];
    // Single, double and triple widths; a hairline is the thinnest line.
    constexpr std::int64_t kEmuPerPoint = 12700;
    // Weight 2 gives 25400 EMU; a weight outside 1 to 3 keeps the default width.
    if (line.weight >= 1 && line.weight <= 3) shape.line.width_emu = kEmuPerPoint * line.weight;
  }
  if (o.fill && o.fill->pattern != 0) {
    // A patterned fill becomes solid in its foreground colour, or automatic when the palette gives
    // no colour.
    const std::optional<core::Color> color = o.fill->automatic ? std::nullopt : palette_color(styles, o.fill->fore);
    shape.fill = core::ShapeFill::solid_color(color.value_or(core::Color::automatic()));
  }
  // A line runs from the corner it starts at; an arc bends into its
  // quadrant. Both come out as flips of the shape drawn from the top left.
  if (o.object_type == 1 || o.object_type == 4) {
    // Corner 0 flips nothing, 1 flips horizontally, 2 both ways and 3 vertically.
    shape.flip_h = o.corner == 1 || o.corner == 2;
    shape.flip_v = o.corner == 2 || o.corner == 3;
  }
  core::Drawing d;
  d.placement = core::DrawingAnchor{client_anchor_to_markers(o.anchor, metrics)};
  d.payload = core::Box<core::Shape>(std::move(shape));
  return d;
}

// Builds a group and, by recursion, the groups inside it. Notes found at any depth go to
// notes_out, and controls with the ActiveX flag go to in.grouped_controls, so the caller must
// collect both.
core::DrawingGroup build_group_drawing(const EscherShape& g, const DrawingInputs& in,
                                       std::vector<core::Drawing>& notes_out) {
  core::DrawingGroup out;
  core::GroupTransform& t = out.transform;
  // A group anchored to cells gets its box from the sheet's metrics; otherwise the box is in the
  // coordinates of the group around it.
  if (g.client_anchor) {
    const EmuBox b = client_anchor_to_box(*g.client_anchor, in.metrics);
    t.x_emu = b.x1;
    t.y_emu = b.y1;
    t.cx_emu = std::max<std::int64_t>(0, b.x2 - b.x1);
    t.cy_emu = std::max<std::int64_t>(0, b.y2 - b.y1);
  } else if (g.child_anchor) {
    t.x_emu = g.child_anchor->left;
    t.y_emu = g.child_anchor->top;
    // Widening to 64 bits before subtracting avoids overflow for far-apart edges: 2000000000 less
    // -2000000000 is 4000000000. An inverted box gets a width of 0.
    t.cx_emu = std::max<std::int64_t>(0, std::int64_t{g.child_anchor->right} - g.child_anchor->left);
    t.cy_emu = std::max<std::int64_t>(0, std::int64_t{g.child_anchor->bottom} - g.child_anchor->top);
  }
  // This rectangle is the coordinate space the children's anchors use; it is mapped onto the box
  // above. In a space from 0 to 1000, a child at 500 starts halfway across the group.
  if (g.group_rect) {
    t.child_x_emu = g.group_rect->left;
    t.child_y_emu = g.group_rect->top;
    t.child_cx_emu = std::int64_t{g.group_rect->right} - g.group_rect->left;
    t.child_cy_emu = std::int64_t{g.group_rect->bottom} - g.group_rect->top;
  }
  t.rotation = shape_rotation(g);
  t.flip_h = g.flip_h;
  t.flip_v = g.flip_v;

  for (const EscherShape& child : g.children) {
    std::optional<ObjRecord> obj;
    std::optional<std::size_t> obj_index;
    // The lookup is by the child's address, so the shape tree must not be moved or copied after
    // pairing.
    if (auto it = in.obj_of.find(&child); it != in.obj_of.end()) {
      obj_index = it->second;
      auto parsed = parse_obj_record(in.objs[it->second]);
      if (parsed) obj = std::move(*parsed);
    }
    if (obj && obj->picture && (obj->picture->flags & kPioControl)) {
      // Passed on with its OBJ index instead of being added here; obj being set implies that
      // obj_index is too.
      in.grouped_controls.emplace_back(&child, *obj_index);
      continue;
    }
    core::ChildTransform ct;
    if (child.child_anchor) {
      ct.x_emu = child.child_anchor->left;
      ct.y_emu = child.child_anchor->top;
      ct.cx_emu = std::max<std::int64_t>(0, std::int64_t{child.child_anchor->right} - child.child_anchor->left);
      ct.cy_emu = std::max<std::int64_t>(0, std::int64_t{child.child_anchor->bottom} - child.child_anchor->top);
    }
    ct.rotation = shape_rotation(child);
    ct.flip_h = child.flip_h;
    ct.flip_v = child.flip_v;
    core::Drawing d;
    d.placement = ct;
    d.meta = meta_of(child, obj ? &*obj : nullptr);
    if (!child.name) d.meta.name.reset();
    if (child.is_group) {
      d.payload = core::Box<core::DrawingGroup>(build_group_drawing(child, in, notes_out));
      out.children.push_back(std::move(d));
      continue;
    }
    // Pictures are tried before the object type is looked at, and so need no OBJ.
    if (auto image = picture_of(child, in.pictures, obj ? &*obj : nullptr, in.embedded, &in.unread)) {
      image->width_emu = ct.cx_emu;
      image->height_emu = ct.cy_emu;
      // The child transform already holds the rotation and flips; leaving them on the image too
      // would state them twice.
      image->rotation.reset();
      image->flip_h = image->flip_v = false;
      if (!d.meta.name) d.meta.name = "Picture " + std::to_string(child.shape_id);
      d.payload = std::move(*image);
      out.children.push_back(std::move(d));
      continue;
    }
    // From here the OBJ's type decides what is built, so a child without one goes no further.
    if (!obj) continue;
    switch (obj->object_type) {
      case 1: case 2: case 3: case 4: case 6: case 9: case 30:
        if (auto shape = build_shape_from_escher(child, &*obj, in.texts)) {
          d.payload = core::Box<core::Shape>(std::move(*shape));
          out.children.push_back(std::move(d));
        } else {
          leave_out_object(*obj, in);
        }
        break;
      case 5:
        if (auto chart = take_chart_drawing(in, *obj_index)) {
          // Only the payload is taken over; placement and meta stay those of the child.
          d.payload = std::move(chart->payload);
          out.children.push_back(std::move(d));
        } else {
          leave_out_object(*obj, in);
        }
        break;
      case 8:
        // An embedded object that has a picture was already handled as an image above.
        leave_out_object(*obj, in);
        break;
      case 25:
        if (auto note = note_of_object(*obj, in)) {
          // A note is placed by its own cell, so it leaves the group instead of becoming a child.
          notes_out.push_back(std::move(*note));
        } else {
          leave_out_object(*obj, in);
        }
        break;
      default:
        // Types not listed above are tried as form controls, which refuses those it does not know.
        if (auto control = build_xls_form_control(*obj, in.texts, true, child.shape_type, in.render)) {
          d.payload = std::move(*control);
          out.children.push_back(std::move(d));
        } else {
          leave_out_object(*obj, in);
        }
        break;
    }
  }
  return out;
}

}  // namespace tabvell::xls
