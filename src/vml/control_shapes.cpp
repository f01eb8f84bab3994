/*
 * Builds the markup of one control shape and appends it to the caller's string, in the order the
 * pieces have to stand. write_control_shape leaves the start tag open after the style, fill_lines
 * completes it, the caption becomes one div per paragraph, and KindChildren adds the settings that
 * belong to the kind. Raw fragments come last, filtered by element name so that a modeled setting
 * is not written twice. The helpers share no state beyond the output string and the context, whose
 * metrics and theme must both be set.
 */
#include "vml/control_shapes.h"

#include <cmath>
#include <cstdio>

#include "base/utf.h"
#include "base/xml/writer.h"
#include "core/drawing/form_control.h"
#include "vml/vml_shapes.h"
#include "vml/vml_writer.h"

namespace tabvell::vml {
namespace {

using core::FormControlKindCode;
using core::HorizontalAlignment;
using core::VerticalAlignment;

// Appends the text as it is, so callers escape whatever comes from the model before they pass it.
// The indent is converted to an unsigned count and must not be negative.
void line(std::string& out, int indent, std::string_view text) {
  out.append(static_cast<std::size_t>(indent), ' ');
  out += text;
  out += '\n';
}

// Text in a double-quoted attribute value.
std::string escape_vml_attribute(std::string_view text) { return xml::escape(text, xml::Escape::kQuote); }

// The table follows the order of FormControlKindCode and has no entry for Unknown. The caller
// takes an unknown control's type from the control itself and must not ask here.
std::string_view object_type_name(FormControlKindCode kind) {
  static constexpr std::string_view kNames[] = {"Button", "Checkbox", "Radio",  "Label", "GBox",
                                                "List",   "Drop",     "Scroll", "Spin"};
  return kNames[static_cast<std::size_t>(kind)];
}

// An unset alignment depends on the kind: centred for a button, left for the others. Set values
// without a case of their own fall back to Left. The result serves both the caption's CSS, in
// lower case, and x:TextHAlign, which keeps the two in agreement.
std::string_view horizontal_name(const std::optional<HorizontalAlignment>& h, FormControlKindCode kind) {
  if (!h) return kind == FormControlKindCode::Button ? "Center" : "Left";
  switch (*h) {
    case HorizontalAlignment::Center:
    case HorizontalAlignment::CenterContinuous: return "Center";
    case HorizontalAlignment::Right: return "Right";
    case HorizontalAlignment::Justify: return "Justify";
    case HorizontalAlignment::Distributed: return "Distributed";
    default: return "Left";
  }
}

// Unset means the middle for buttons, check boxes and option buttons, and the top for the other
// kinds. The return after the switch covers a value that is none of the enumerators.
std::string_view vertical_name(const std::optional<VerticalAlignment>& v, FormControlKindCode kind) {
  if (!v) {
    const bool centred = kind == FormControlKindCode::Button || kind == FormControlKindCode::Checkbox ||
                         kind == FormControlKindCode::OptionButton;
    return centred ? "Center" : "Top";
  }
  switch (*v) {
    case VerticalAlignment::Top: return "Top";
    case VerticalAlignment::Center: return "Center";
    case VerticalAlignment::Bottom: return "Bottom";
    case VerticalAlignment::Justify: return "Justify";
    case VerticalAlignment::Distributed: return "Distributed";
  }
  return "Top";
}

// Changes ASCII letters only and does not depend on the locale, so Center becomes center for the
// CSS text-align value.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return out;
}

// Writes one font element for a piece of caption text. A null font, or a font without a given
// field, falls back to Segoe UI, default_size, the colour auto and no bold, italic or underline.
void write_caption_run(std::string& out, std::string_view text, const core::RunFont* font, std::uint32_t default_size,
                       const core::ThemePalette& theme) {
  const std::string face = font && font->name ? *font->name : std::string("Segoe UI");
  std::uint32_t size = default_size;
  // A size that is no finite number says nothing: the default stands.
  if (font && font->size && std::isfinite(*font->size)) {
    // The size is written in twentieths of a point and held between 1 and 65535: 8.25 points gives
    // 165, 0 gives 1, and 5000 points would be 100000 and becomes 65535. The range is checked
    // before the cast, because converting an out-of-range double to an integer is undefined.
    const double twentieths = std::round(*font->size * 20);
    size = twentieths < 1 ? 1 : twentieths > 65535 ? 65535 : static_cast<std::uint32_t>(twentieths);
  }
  std::string color = "auto";
  if (font && font->color) {
    // A colour the theme cannot resolve leaves auto in place. Red 255 with no green or blue
    // becomes #FF0000, whose seven characters and terminator fill the buffer exactly.
    if (const std::optional<core::Rgb> rgb = core::color_to_rgb(theme, *font->color)) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "#%02X%02X%02X", rgb->r, rgb->g, rgb->b);
      color = buf;
    }
  }
  out += "<font face=\"" + escape_vml_attribute(face) + "\" size=\"" + std::to_string(size) + "\" color=\"" + color +
         "\">";
  const bool bold = font && font->bold.value_or(false);
  const bool italic = font && font->italic.value_or(false);
  // Each underline style other than None is written as the same plain u element, so the style
  // itself does not survive here.
  const bool underline = font && font->underline && *font->underline != core::UnderlineStyle::None;
  if (bold) out += "<b>";
  if (italic) out += "<i>";
  if (underline) out += "<u>";
  out += escape_vml_text(text);
  // Closed in the reverse order of opening, so that the elements nest properly when several are
  // set.
  if (underline) out += "</u>";
  if (italic) out += "</i>";
  if (bold) out += "</b>";
  out += "</font>";
}

// An unset link writes nothing, while a link that is set but empty still writes an empty element.
void fmla_link(std::string& out, const std::optional<std::string>& link) {
  if (link) line(out, 3, "<x:FmlaLink>" + escape_vml_text(*link) + "</x:FmlaLink>");
}
void fmla_range(std::string& out, const std::optional<std::string>& range) {
  if (range) line(out, 3, "<x:FmlaRange>" + escape_vml_text(*range) + "</x:FmlaRange>");
}
void number(std::string& out, std::string_view name, std::uint64_t value) {
  line(out, 3, "<x:" + std::string(name) + ">" + std::to_string(value) + "</x:" + std::string(name) + ">");
}

// The children of x:ClientData that say what the control of each kind is.
struct KindChildren {
  // Refers to the caller's string, so the visitor must not outlive it; it is made for a single
  // std::visit. The visit compiles only while there is an overload for each alternative of the
  // control's kind.
  std::string& out;
  bool is_group_head;

  void check(const std::optional<std::string>& link, core::CheckState state, bool no_3d) {
    line(out, 3, "<x:AutoFill>False</x:AutoFill>");
    line(out, 3, "<x:AutoLine>False</x:AutoLine>");
    // Unchecked is expressed by leaving the element out. Otherwise the enumerator's own number is
    // written, so renumbering CheckState would change the output.
    if (state != core::CheckState::Unchecked) number(out, "Checked", static_cast<std::uint64_t>(state));
    fmla_link(out, link);
    if (no_3d) line(out, 3, "<x:NoThreeD/>");
  }
  void operator()(const core::ButtonControl&) { line(out, 3, "<x:AutoFill>False</x:AutoFill>"); }
  void operator()(const core::LabelControl&) { line(out, 3, "<x:AutoFill>False</x:AutoFill>"); }
  void operator()(const core::CheckboxControl& c) { check(c.cell_link, c.state, c.no_3d); }
  void operator()(const core::OptionButtonControl& c) {
    check(c.cell_link, c.state, c.no_3d);
    // The flag comes from the context and not from the control, so the caller decides which button
    // heads a group.
    if (is_group_head) line(out, 3, "<x:FirstButton/>");
  }
  void operator()(const core::GroupBoxControl& c) {
    if (c.no_3d) line(out, 3, "<x:NoThreeD/>");
  }
  // The common start of list boxes and drop-downs. Only the link and the page differ between them
  // (6 for a list box, 10 for a drop-down); the other scroll values are constants.
  void list_head(const std::optional<std::string>& link, std::uint64_t page) {
    line(out, 3, "<x:AutoFill>False</x:AutoFill>");
    fmla_link(out, link);
    line(out, 3, "<x:Val>0</x:Val>");
    line(out, 3, "<x:Min>0</x:Min>");
    line(out, 3, "<x:Max>0</x:Max>");
    line(out, 3, "<x:Inc>1</x:Inc>");
    number(out, "Page", page);
    line(out, 3, "<x:Dx>22</x:Dx>");
  }
  void operator()(const core::ListBoxControl& c) {
    list_head(c.cell_link, 6);
    fmla_range(out, c.input_range);
    // Selections are zero-based in the model and one-based in the markup, so index 0 is written as
    // 1. The sum is made in 64 bits, which lets index 65535 become 65536 without wrapping. An
    // empty selection writes no Sel at all.
    if (!c.selected.empty()) number(out, "Sel", std::uint64_t{c.selected.front()} + 1);
    if (c.no_3d) line(out, 3, "<x:NoThreeD2/>");
    // Indexed by ListSelection, so the names must stay in the order of its enumerators.
    static constexpr std::string_view kSelTypes[] = {"Single", "Multi", "Extend"};
    line(out, 3, "<x:SelType>" + std::string(kSelTypes[static_cast<std::size_t>(c.selection)]) + "</x:SelType>");
    line(out, 3, "<x:LCT>Normal</x:LCT>");
    // Written in addition to Sel, which holds just the first index: selected 0 and 2 give a Sel of
    // 1 and a MultiSel of 1,3. A single-selection list leaves it out, as form_control_kind reads
    // only Sel for such a list.
    if (c.selection != core::ListSelection::Single && !c.selected.empty()) {
      std::string list;
      for (std::uint16_t i : c.selected) {
        if (!list.empty()) list += ',';
        list += std::to_string(std::uint64_t{i} + 1);
      }
      line(out, 3, "<x:MultiSel>" + list + "</x:MultiSel>");
    }
  }
  void operator()(const core::DropdownControl& c) {
    list_head(c.cell_link, 10);
    fmla_range(out, c.input_range);
    if (c.selected) number(out, "Sel", std::uint64_t{*c.selected} + 1);
    if (c.no_3d) line(out, 3, "<x:NoThreeD2/>");
    line(out, 3, "<x:SelType>Single</x:SelType>");
    line(out, 3, "<x:LCT>Normal</x:LCT>");
    line(out, 3, "<x:DropStyle>Combo</x:DropStyle>");
    number(out, "DropLines", c.lines);
  }
  void operator()(const core::ScrollbarControl& c) {
    fmla_link(out, c.cell_link);
    number(out, "Val", c.value);
    number(out, "Min", c.min);
    number(out, "Max", c.max);
    number(out, "Inc", c.increment);
    number(out, "Page", c.page);
    if (c.horizontal) line(out, 3, "<x:Horiz/>");
    line(out, 3, "<x:Dx>22</x:Dx>");
  }
  void operator()(const core::SpinnerControl& c) {
    fmla_link(out, c.cell_link);
    number(out, "Val", c.value);
    number(out, "Min", c.min);
    number(out, "Max", c.max);
    number(out, "Inc", c.increment);
    line(out, 3, "<x:Page>10</x:Page>");
    line(out, 3, "<x:Dx>22</x:Dx>");
  }
  void operator()(const core::UnknownControl&) {}
};

// The fill and lock lines of each kind; the first closes the shape's tag.
void fill_lines(std::string& out, FormControlKindCode kind) {
  using K = FormControlKindCode;
  // The first lines are attributes of the v:shape tag that write_control_shape has left open, so
  // nothing may be written between the style and this call. For check boxes and option buttons the
  // tag takes two lines and closes on the second. List boxes, drop-downs, scroll bars and spinners
  // also lock their text.
  switch (kind) {
    case K::Button:
      line(out, 2, R"(fillcolor="buttonFace [67]" o:insetmode="auto">)");
      line(out, 2, R"(<v:fill color2="buttonFace [67]" o:detectmouseclick="t"/>)");
      line(out, 2, R"(<o:lock v:ext="edit" rotation="t"/>)");
      return;
    case K::Checkbox:
    case K::OptionButton:
      line(out, 2, R"(filled="f" fillcolor="windowText [64]" stroked="f" strokecolor="window [65]")");
      line(out, 2, R"(strokeweight="3e-5mm" o:insetmode="auto">)");
      line(out, 2, R"(<v:fill color2="window [65]"/>)");
      line(out, 2, R"(<v:path shadowok="t" strokeok="t" fillok="t"/>)");
      line(out, 2, R"(<o:lock v:ext="edit" rotation="t"/>)");
      return;
    case K::Label:
    case K::Unknown:
      line(out, 2, R"(filled="f" fillcolor="windowText [64]" strokecolor="windowText [64]" o:insetmode="auto">)");
      line(out, 2, R"(<v:fill color2="window [65]"/>)");
      line(out, 2, R"(<o:lock v:ext="edit" rotation="t"/>)");
      return;
    case K::GroupBox:
      line(out, 2, R"(fillcolor="window [65]" strokecolor="windowText [64]" o:insetmode="auto">)");
      line(out, 2, R"(<v:fill color2="window [65]"/>)");
      line(out, 2, R"(<o:lock v:ext="edit" rotation="t"/>)");
      return;
    case K::ListBox:
      line(out, 2, R"(fillcolor="window [65]" strokecolor="windowText [64]" o:insetmode="auto">)");
      line(out, 2, R"(<v:fill color2="window [65]"/>)");
      line(out, 2, R"(<o:lock v:ext="edit" rotation="t" text="t"/>)");
      return;
    case K::Dropdown:
      line(out, 2, R"(filled="f" fillcolor="windowText [64]" strokecolor="windowText [64]" o:insetmode="auto">)");
      line(out, 2, R"(<v:fill color2="window [65]"/>)");
      line(out, 2, R"(<o:lock v:ext="edit" rotation="t" text="t"/>)");
      return;
    case K::Scrollbar:
    case K::Spinner:
      line(out, 2, R"(o:insetmode="auto">)");
      line(out, 2, R"(<o:lock v:ext="edit" rotation="t" text="t"/>)");
      return;
  }
}

}  // namespace

std::string escape_vml_text(std::string_view text) { return xml::escape(text, xml::kTextEscape); }

// Starts with one paragraph, so a caption without runs still gives one, empty. Runs do not start
// paragraphs, only line feeds do: the runs "a\nb" and "c" give the paragraphs [a] and [b, c]. The
// font pointers refer into the caption, which must outlive the result.
std::vector<std::vector<std::pair<std::string, const core::RunFont*>>> caption_paragraphs(
    const core::DrawingText& caption) {
  std::vector<std::vector<std::pair<std::string, const core::RunFont*>>> out(1);
  for (const core::RichTextRun& run : caption.runs) {
    const core::RunFont* font = run.font ? &*run.font : nullptr;
    std::string_view text = run.text;
    while (true) {
      const std::size_t lf = text.find('\n');
      std::string_view piece = text.substr(0, lf);
      // Applies to the last piece of a run as well, so a carriage return and line feed split
      // across two runs leave no stray carriage return.
      if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
      out.back().emplace_back(std::string(piece), font);
      if (lf == std::string_view::npos) break;
      text.remove_prefix(lf + 1);
      out.emplace_back();
    }
  }
  return out;
}

// Takes the first tag's name up to white space, a slash or a closing bracket, then drops the
// prefix: "<x:Foo/>" gives Foo. A fragment with no tag, an end tag first, or nothing after the
// colon gives none.
std::optional<std::string> raw_fragment_element_name(std::string_view fragment) {
  const std::size_t lt = fragment.find('<');
  if (lt == std::string_view::npos) return std::nullopt;
  std::string_view rest = fragment.substr(lt + 1);
  const std::size_t end = rest.find_first_of("\t\n\f\r />");
  const std::string_view name = rest.substr(0, end);
  if (name.empty()) return std::nullopt;
  const std::size_t colon = name.rfind(':');
  if (colon == std::string_view::npos) return std::string(name);
  if (colon + 1 == name.size()) return std::nullopt;
  return std::string(name.substr(colon + 1));
}

// Needs the control, drawing, metrics and theme pointers set; none is checked. The shape type is
// referred to by id but not written here, so the surrounding part has to define it.
void write_control_shape(std::string& out, const PlacedControl& placed, const ControlShapeContext& context) {
  const core::FormControl& control = *placed.control;
  const core::Drawing& drawing = *placed.drawing;
  const FormControlKindCode kind = control.kind_code();
  const core::DrawingText* caption = core::form_control_caption(control);
  // Both the position in the style and the x:Anchor text come from this one box, so they describe
  // the same rectangle.
  const VmlBox box = vml_box(placed.anchor, *context.metrics);

  std::string text = R"(<v:shape id="_x0000_s)" + std::to_string(context.shape_id) + R"(" type="#_x0000_t201")";
  if (drawing.meta.alt_text) text += " alt=\"" + escape_vml_attribute(*drawing.meta.alt_text) + "\"";
  text += " style='position:absolute;";
  line(out, 1, text);
  text = "margin-left:" + box.left + "pt;margin-top:" + box.top + "pt;width:" + box.width + "pt;height:" + box.height +
         "pt;z-index:" + std::to_string(context.z);
  if (drawing.meta.hidden.value_or(false)) text += ";visibility:hidden";
  // The style value continues on a new line inside the same string. The two spaces are part of the
  // text because line() indents only its beginning.
  if (caption) text += ";\n  mso-wrap-style:tight";
  text += "'";
  line(out, 2, text);
  fill_lines(out, kind);

  if (caption) {
    // In twentieths of a point: 11 points for a button, 8 for the other kinds.
    const std::uint32_t default_size = kind == FormControlKindCode::Button ? 220 : 160;
    const std::string align = lower(horizontal_name(caption->horizontal_alignment, kind));
    line(out, 2, R"(<v:textbox style='mso-direction-alt:auto' o:singleclick="f">)");
    for (const auto& paragraph : caption_paragraphs(*caption)) {
      text = "<div style='text-align:" + align + "'>";
      // Happens for a caption without runs; the empty run keeps a font element in its div.
      if (paragraph.empty()) write_caption_run(text, "", nullptr, default_size, *context.theme);
      for (const auto& [piece, font] : paragraph) write_caption_run(text, piece, font, default_size, *context.theme);
      text += "</div>";
      line(out, 3, text);
    }
    line(out, 2, "</v:textbox>");
  }

  const std::string type = kind == FormControlKindCode::Unknown
                               ? std::get<core::UnknownControl>(control.kind).object_type
                               : std::string(object_type_name(kind));
  line(out, 2, "<x:ClientData ObjectType=\"" + escape_vml_attribute(type) + "\">");
  if (!drawing.meta.locked) line(out, 3, "<x:Locked>False</x:Locked>");
  // These flags have the opposite sense to the moveWithCells and sizeWithCells attributes in the
  // controls element. An absolute anchor writes both elements here and neither attribute there; a
  // two-cell anchor without edit_as writes neither here and both there. A change to one mapping
  // needs the matching change in the other.
  bool move = false, size = false;
  if (const auto* two = std::get_if<core::TwoCellAnchor>(&placed.anchor)) {
    move = two->edit_as == core::EditAs::Absolute;
    size = two->edit_as == core::EditAs::OneCell || two->edit_as == core::EditAs::Absolute;
  } else if (std::holds_alternative<core::OneCellAnchor>(placed.anchor)) {
    size = true;
  } else {
    move = size = true;
  }
  if (move) line(out, 3, "<x:MoveWithCells/>");
  if (size) line(out, 3, "<x:SizeWithCells/>");
  line(out, 3, "<x:Anchor>");
  line(out, 4, box.anchor + "</x:Anchor>");
  if (!drawing.meta.printable) line(out, 3, "<x:PrintObject>False</x:PrintObject>");
  if (control.macro_name) {
    line(out, 3, "<x:FmlaMacro>" + escape_vml_text(macro_ref_with_prefix(*control.macro_name)) + "</x:FmlaMacro>");
  }
  if (caption) {
    line(out, 3, "<x:TextHAlign>" + std::string(horizontal_name(caption->horizontal_alignment, kind)) +
                     "</x:TextHAlign>");
    line(out, 3, "<x:TextVAlign>" + std::string(vertical_name(caption->vertical_alignment, kind)) +
                     "</x:TextVAlign>");
  }
  // An unknown control adds nothing at this point, so its specific settings can come only from the
  // raw fragments below.
  std::visit(KindChildren{out, context.is_group_head}, control.kind);
  for (const std::string& fragment : control.raw_client_data) {
    // What the writer has produced itself is not repeated.
    const std::optional<std::string> name = raw_fragment_element_name(fragment);
    // A fragment whose name cannot be determined is kept, since it cannot be matched to a modeled
    // child.
    if (name && is_modeled_client_data_child(type, *name)) continue;
    line(out, 3, utf8_lossy(fragment));
  }
  line(out, 2, "</x:ClientData>");
  line(out, 1, "</v:shape>");
}

}  // namespace tabvell::vml
