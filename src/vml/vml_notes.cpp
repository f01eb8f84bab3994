#include "vml/vml_notes.h"

#include <map>
#include <set>
#include <unordered_set>

#include "base/log.h"
#include "base/unicode.h"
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
  if (t == "Button") return ButtonControl{std::move(caption)};
  if (t == spelling.checkbox) {
    const CheckState state =
        v.checked == 0 ? CheckState::Unchecked : (v.checked == 2 ? CheckState::Mixed : CheckState::Checked);
    return CheckboxControl{std::move(caption), state, v.fmla_link, v.no_three_d};
  }
  if (t == "Radio") {
    // An option button is never mixed: any set state reads as checked.
    return OptionButtonControl{std::move(caption), v.checked != 0 ? CheckState::Checked : CheckState::Unchecked,
                               v.fmla_link, v.no_three_d, v.first_button};
  }
  if (t == "Label") return LabelControl{std::move(caption)};
  if (t == "GBox") return GroupBoxControl{std::move(caption), v.no_three_d};
  if (t == "List") {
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
  if (t == "Drop") {
    // Drop-downs of other list types (an AutoFilter's arrows) are no form
    // controls.
    if (!v.lct.empty() && v.lct != "Normal") return std::nullopt;
    DropdownControl drop;
    drop.input_range = v.fmla_range;
    drop.cell_link = v.fmla_link;
    if (v.sel > 0) drop.selected = static_cast<std::uint16_t>(v.sel - 1);
    drop.lines = v.drop_lines;
    drop.no_3d = v.no_three_d;
    return drop;
  }
  if (t == "Spin") return SpinnerControl{v.fmla_link, v.val, v.min, v.max, v.inc};
  if (t == "Scroll") return ScrollbarControl{v.fmla_link, v.val, v.min, v.max, v.inc, v.page, v.horiz};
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
  std::map<std::pair<std::uint32_t, std::uint16_t>, std::size_t> first_of_cell;
  std::vector<bool> keep(comments.size(), false);
  for (std::size_t i = 0; i < comments.size(); ++i) {
    if (first_of_cell.emplace(std::pair{comments[i].row, comments[i].col}, i).second) keep[i] = true;
  }
  std::vector<bool> taken(comments.size(), false);
  std::vector<Drawing> leading;
  std::map<std::uint32_t, std::vector<Drawing>> after_control;
  std::optional<std::uint32_t> current;
  for (const VmlShape& shape : shapes) {
    if (const auto* control = std::get_if<VmlControlShape>(&shape.kind)) {
      (void)control;
      if (control_ids.count(shape.shape_id)) current = shape.shape_id;
      continue;
    }
    const VmlNote& note = std::get<VmlNote>(shape.kind);
    const auto it = first_of_cell.find({note.row, note.column});
    if (it == first_of_cell.end() || taken[it->second]) continue;
    taken[it->second] = true;
    CommentEntry& c = comments[it->second];
    Drawing d = new_comment_drawing(c.row, c.col, std::move(c.comment));
    if (note.anchor) d.placement = DrawingAnchor{anchor_of(*note.anchor, std::nullopt)};
    d.meta.hidden = !note.visible;
    (current ? after_control[*current] : leading).push_back(std::move(d));
  }

  std::vector<Drawing> out;
  out.reserve(entries.size() + comments.size());
  bool leading_placed = false;
  auto place_leading = [&] {
    if (leading_placed) return;
    leading_placed = true;
    for (Drawing& d : leading) out.push_back(std::move(d));
  };
  for (SheetDrawingEntry& e : entries) {
    if (e.shape_id) place_leading();
    out.push_back(std::move(e.drawing));
    if (!e.shape_id) continue;
    auto group = after_control.find(*e.shape_id);
    if (group == after_control.end()) continue;
    for (Drawing& d : group->second) out.push_back(std::move(d));
    after_control.erase(group);
  }
  place_leading();
  for (std::size_t i = 0; i < comments.size(); ++i) {
    if (keep[i] && !taken[i]) out.push_back(new_comment_drawing(comments[i].row, comments[i].col,
                                                                std::move(comments[i].comment)));
  }
  return out;
}

std::vector<VmlShape> read_sheet_vml(std::string_view part, std::string_view path, std::string_view sheet,
                                     const std::vector<core::CommentEntry>& comments, std::string_view log_target) {
  NoteCells notes;
  for (const core::CommentEntry& c : comments) notes.insert(note_cell_key(c.row, c.col));
  VmlShapesRead read = read_vml_shapes_up_to_fault(part, &notes);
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
    const auto* control = std::get_if<VmlControlShape>(&shape.kind);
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
