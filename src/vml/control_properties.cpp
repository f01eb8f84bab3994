/*
 * Converts form controls between the in-memory model and the attributes of a formControlPr
 * element. On reading, the element becomes a property record, which is then combined with the
 * sheet's control entry and an optional VML shape into a drawing. On writing, a visitor emits the
 * attributes of the control's kind, the macro and the surviving raw attributes follow, and the
 * result is wrapped as a complete part. A table of names per object type links the two directions:
 * attributes the model handles for that type are dropped from the raw list on reading, and the
 * others are carried through.
 */
#include "vml/control_properties.h"

#include <algorithm>

#include "base/unicode.h"
#include "base/utf.h"
#include "base/xml/reader.h"
#include "base/xml/writer.h"
#include "vml/placed_controls.h"
#include "vml/vml_notes.h"

namespace tabvell::vml {
namespace {

using namespace core;

// Decimal digits with an optional leading "+", 0 to 65535.
std::optional<std::uint16_t> parse_u16(std::string_view text) {
  // "+8" gives 8, while a lone "+" becomes empty and is refused by the next test.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // Five digits reach at most 99999, so the sum below cannot overflow 32 bits. The limit counts
  // leading zeros, so "000001" is refused.
  if (text.empty() || text.size() > 5) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
  }
  // 65535 passes and 65536 does not, which makes the narrowing cast lossless.
  if (v > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(v);
}

// Anything other than "1" or "true" in any letter case counts as false, an empty value included.
bool parse_flag(std::string_view text) { return text == "1" || ascii_equal_ignore_case(text, "true"); }

// Matching is case-sensitive. An unknown word gives no value, which lets build_form_control keep
// the alignment taken from the shape.
std::optional<HorizontalAlignment> parse_text_h_align(std::string_view text) {
  if (text == "left") return HorizontalAlignment::Left;
  if (text == "center") return HorizontalAlignment::Center;
  if (text == "right") return HorizontalAlignment::Right;
  if (text == "justify") return HorizontalAlignment::Justify;
  if (text == "distributed") return HorizontalAlignment::Distributed;
  return std::nullopt;
}

std::optional<VerticalAlignment> parse_text_v_align(std::string_view text) {
  if (text == "top") return VerticalAlignment::Top;
  if (text == "center") return VerticalAlignment::Center;
  if (text == "bottom") return VerticalAlignment::Bottom;
  if (text == "justify") return VerticalAlignment::Justify;
  if (text == "distributed") return VerticalAlignment::Distributed;
  return std::nullopt;
}

// Stores one attribute in its typed field, chosen by the name without prefix. A name outside the
// chain changes nothing here; the caller may still keep it as a raw attribute.
void apply_attribute(FormControlProperties& p, std::string_view local, const std::string& value) {
  // Unreadable numbers are treated in two ways: this form resets the field to 0, the next leaves
  // what it already held. With "abc", sel becomes 0 but inc keeps its earlier value.
  auto number_or_zero = [&](std::uint16_t& field) { field = parse_u16(value).value_or(0); };
  auto number_or_keep = [&](std::uint16_t& field) { field = parse_u16(value).value_or(field); };
  // An unrecognised "checked" value reads as 0. The two noThreeD spellings are combined with "or",
  // so noThreeD="1" followed by noThreeD2="0" still leaves the flag set.
  if (local == "objectType") p.object_type = value;
  else if (local == "checked") p.checked = value == "Mixed" ? 2 : value == "Checked" ? 1 : 0;
  else if (local == "fmlaLink") p.fmla_link = value;
  else if (local == "fmlaRange") p.fmla_range = value;
  else if (local == "macro") p.macro = strip_macro_prefix(value);
  else if (local == "seltype") p.sel_type = value;
  else if (local == "multiSel") p.multi_sel = parse_multi_sel(value);
  else if (local == "sel") number_or_zero(p.sel);
  else if (local == "val") number_or_zero(p.val);
  else if (local == "min") number_or_zero(p.min);
  else if (local == "max") number_or_zero(p.max);
  else if (local == "inc") number_or_keep(p.inc);
  else if (local == "page") number_or_keep(p.page);
  else if (local == "dropLines") number_or_keep(p.drop_lines);
  else if (local == "horiz") p.horiz = parse_flag(value);
  else if (local == "firstButton") p.first_button = parse_flag(value);
  else if (local == "noThreeD" || local == "noThreeD2") p.no_three_d = p.no_three_d || parse_flag(value);
  else if (local == "textHAlign") p.text_h_align = parse_text_h_align(value);
  else if (local == "textVAlign") p.text_v_align = parse_text_v_align(value);
}

bool is_note(std::string_view type) { return ascii_equal_ignore_case(type, "note"); }

std::string_view object_type_of(const FormControl& control) {
  // Indexed by the position of the active alternative, so these names must stay in the order of
  // the alternatives of FormControl's kind. Reordering one without the other would write a control
  // under the wrong type.
  static constexpr std::string_view kTypes[] = {"Button", "CheckBox", "Radio",  "Label", "GBox",
                                                "List",   "Drop",     "Scroll", "Spin"};
  // An unknown control carries its own type name and must be handled before the table lookup,
  // which has no entry for it.
  if (const auto* u = std::get_if<UnknownControl>(&control.kind)) return u->object_type;
  return kTypes[control.kind.index()];
}

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Writes only alignments that are set. A horizontal value with no case of its own is written as
// "left".
void caption_tail(Attributes& out, const DrawingText& caption) {
  if (const auto& h = caption.horizontal_alignment) {
    std::string_view name = "left";
    switch (*h) {
      case HorizontalAlignment::Center:
      case HorizontalAlignment::CenterContinuous: name = "center"; break;
      case HorizontalAlignment::Right: name = "right"; break;
      case HorizontalAlignment::Justify: name = "justify"; break;
      case HorizontalAlignment::Distributed: name = "distributed"; break;
      default: break;
    }
    out.emplace_back("textHAlign", name);
  }
  if (const auto& v = caption.vertical_alignment) {
    // Indexed by the enumerator's numeric value, so the order here must match VerticalAlignment.
    static constexpr std::string_view kNames[] = {"top", "center", "bottom", "justify", "distributed"};
    out.emplace_back("textVAlign", kNames[static_cast<std::size_t>(*v)]);
  }
}

// An unchecked state writes no attribute at all.
void push_checked(Attributes& out, CheckState state) {
  if (state == CheckState::Checked) out.emplace_back("checked", "Checked");
  if (state == CheckState::Mixed) out.emplace_back("checked", "Mixed");
}

void push_if(Attributes& out, std::string_view name, const std::optional<std::string>& value) {
  if (value) out.emplace_back(name, *value);
}

// Visitor with one overload for each control kind. The order of the calls is the order of the
// attributes in the finished element, because nothing sorts the list later. Values equal to a
// default the writer assumes, such as an increment of 1, are left out. It appends to the caller's
// list through a reference, so that list must outlive it.
struct PropsOf {
  Attributes& out;
  bool heads_group;
  void operator()(const ButtonControl& c) {
    out.emplace_back("lockText", "1");
    caption_tail(out, c.caption);
  }
  void operator()(const LabelControl& c) {
    out.emplace_back("lockText", "1");
    caption_tail(out, c.caption);
  }
  void operator()(const CheckboxControl& c) {
    push_checked(out, c.state);
    push_if(out, "fmlaLink", c.cell_link);
    out.emplace_back("lockText", "1");
    if (c.no_3d) out.emplace_back("noThreeD", "1");
    caption_tail(out, c.caption);
  }
  void operator()(const OptionButtonControl& c) {
    push_checked(out, c.state);
    // Only option buttons use heads_group; whether the button is the first of its group is for the
    // caller to work out.
    if (heads_group) out.emplace_back("firstButton", "1");
    push_if(out, "fmlaLink", c.cell_link);
    out.emplace_back("lockText", "1");
    if (c.no_3d) out.emplace_back("noThreeD", "1");
    caption_tail(out, c.caption);
  }
  void operator()(const GroupBoxControl& c) {
    if (c.no_3d) out.emplace_back("noThreeD", "1");
    caption_tail(out, c.caption);
  }
  void operator()(const ListBoxControl& c) {
    out.emplace_back("dx", "22");
    push_if(out, "fmlaLink", c.cell_link);
    push_if(out, "fmlaRange", c.input_range);
    // A list that allows several choices records them in multiSel, and a single-choice list uses
    // sel further down, so the two attributes are not written together.
    if (c.selection != ListSelection::Single && !c.selected.empty()) {
      std::string list;
      for (std::uint16_t i : c.selected) {
        if (!list.empty()) list += ',';
        // Indices are zero-based in the model and one-based in the attribute: selected {0, 2} is
        // written as "1,3".
        list += std::to_string(std::uint32_t{i} + 1);
      }
      out.emplace_back("multiSel", list);
    }
    if (c.no_3d) out.emplace_back("noThreeD", "1");
    if (c.selection == ListSelection::Multi) out.emplace_back("seltype", "multi");
    if (c.selection == ListSelection::Extend) out.emplace_back("seltype", "extended");
    // A single-choice list writes just its first stored index, plus one. With nothing selected,
    // sel is left out.
    if (c.selection == ListSelection::Single && !c.selected.empty()) {
      out.emplace_back("sel", std::to_string(std::uint32_t{c.selected.front()} + 1));
    }
    out.emplace_back("val", "0");
  }
  void operator()(const DropdownControl& c) {
    // Eight lines is the value left unwritten.
    if (c.lines != 8) out.emplace_back("dropLines", std::to_string(c.lines));
    out.emplace_back("dropStyle", "combo");
    out.emplace_back("dx", "22");
    push_if(out, "fmlaLink", c.cell_link);
    push_if(out, "fmlaRange", c.input_range);
    if (c.no_3d) out.emplace_back("noThreeD", "1");
    // The same shift to one-based numbering as in list boxes: index 4 becomes "5", and no
    // selection writes no sel.
    if (c.selected) out.emplace_back("sel", std::to_string(std::uint32_t{*c.selected} + 1));
    out.emplace_back("val", "0");
  }
  void operator()(const ScrollbarControl& c) {
    out.emplace_back("dx", "22");
    push_if(out, "fmlaLink", c.cell_link);
    if (c.horizontal) out.emplace_back("horiz", "1");
    // An increment of 1 and a minimum of 0 are omitted, while max, page and val are written
    // whatever their value.
    if (c.increment != 1) out.emplace_back("inc", std::to_string(c.increment));
    out.emplace_back("max", std::to_string(c.max));
    if (c.min != 0) out.emplace_back("min", std::to_string(c.min));
    out.emplace_back("page", std::to_string(c.page));
    out.emplace_back("val", std::to_string(c.value));
  }
  void operator()(const SpinnerControl& c) {
    out.emplace_back("dx", "22");
    push_if(out, "fmlaLink", c.cell_link);
    if (c.increment != 1) out.emplace_back("inc", std::to_string(c.increment));
    out.emplace_back("max", std::to_string(c.max));
    if (c.min != 0) out.emplace_back("min", std::to_string(c.min));
    // Written as a constant for spinners; a different page value read from a part is not kept,
    // since "page" is in the Spin name table.
    out.emplace_back("page", "10");
    out.emplace_back("val", std::to_string(c.value));
  }
  // Only the caption alignment is typed here. The other attributes of an unknown type come back
  // through raw_properties, because the name table is empty for it.
  void operator()(const UnknownControl& c) { caption_tail(out, c.caption); }
};

}  // namespace

// Lists, for each object type, the names PropsOf can emit, apart from the text alignments. Keep
// the two in step. If "inc" were missing for Scroll, its old value would stay among the raw
// attributes, and after the increment was set back to 1, which PropsOf omits, that old value would
// be written again. The spans refer to static arrays and stay valid.
std::span<const std::string_view> form_control_attribute_names(std::string_view type) {
  static constexpr std::string_view kLockText[] = {"lockText"};
  static constexpr std::string_view kGBox[] = {"noThreeD"};
  static constexpr std::string_view kCheckBox[] = {"checked", "fmlaLink", "lockText", "noThreeD"};
  static constexpr std::string_view kRadio[] = {"checked", "firstButton", "fmlaLink", "lockText", "noThreeD"};
  static constexpr std::string_view kList[] = {"dx",       "fmlaLink", "fmlaRange", "multiSel",
                                               "noThreeD", "sel",      "seltype",   "val"};
  static constexpr std::string_view kDrop[] = {"dropLines", "dropStyle", "dx",  "fmlaLink",
                                               "fmlaRange", "noThreeD",  "sel", "val"};
  static constexpr std::string_view kScroll[] = {"dx", "fmlaLink", "horiz", "inc", "max", "min", "page", "val"};
  static constexpr std::string_view kSpin[] = {"dx", "fmlaLink", "inc", "max", "min", "page", "val"};
  if (type == "Button" || type == "Label") return kLockText;
  if (type == "GBox") return kGBox;
  if (type == "CheckBox") return kCheckBox;
  if (type == "Radio") return kRadio;
  if (type == "List") return kList;
  if (type == "Drop") return kDrop;
  if (type == "Scroll") return kScroll;
  if (type == "Spin") return kSpin;
  // No names for other types, so nothing is removed from their raw attributes.
  return {};
}

std::optional<FormControlProperties> parse_form_control_pr(std::string_view part) {
  xml::Options options;
  // Repeated attributes and unknown entities are let through here and dealt with in the loop
  // below, so they do not cost the whole control.
  options.allow_duplicate_attributes = true;
  options.allow_unknown_entities = true;
  xml::Reader reader(part, options);
  // A reader error ends the loop and gives no value, the same result as reaching the end without
  // finding the element.
  while (reader.advance()) {
    const xml::Event& e = reader.event();
    if (e.kind == xml::EventKind::kEndOfInput) return std::nullopt;
    if (e.kind != xml::EventKind::kStartElement && e.kind != xml::EventKind::kEmptyElement) continue;
    // Compares the local name only, so any prefix is accepted, and the first match at any depth is
    // used.
    if (e.local_name() != "formControlPr") continue;
    FormControlProperties p;
    std::string scratch;
    for (const xml::Attribute& a : reader.attributes()) {
      if (a.duplicate) continue;  // the first occurrence counts
      std::string value;
      // A value that cannot be unescaped is kept as its raw text instead of being dropped.
      if (auto unescaped = a.value(scratch)) {
        value = std::string(unescaped->text);
      } else {
        value = std::string(a.raw_value);
      }
      const std::string_view local = a.local_name();
      // These four names have places of their own in the model, and namespace declarations belong
      // to the old part, so none of them goes into the raw list.
      if (!a.is_namespace_declaration() && local != "macro" && local != "objectType" && local != "textHAlign" &&
          local != "textVAlign") {
        p.raw_attributes.emplace_back(utf8_lossy(a.qname), value);
      }
      apply_attribute(p, local, value);
    }
    // The filter has to wait until all attributes are read, because objectType may come after the
    // ones it decides about. Names are compared with their prefix, so "x:val" stays raw even where
    // "val" is known.
    const std::span<const std::string_view> known = form_control_attribute_names(p.object_type);
    std::erase_if(p.raw_attributes, [&](const auto& attribute) {
      return std::find(known.begin(), known.end(), attribute.first) != known.end();
    });
    return p;
  }
  return std::nullopt;
}

// Merges three sources into one drawing: the sheet's entry, the parsed properties and, if there is
// one, the VML shape. No value is returned when the shape shows that this is not a form control or
// when the object type yields no kind.
std::optional<Drawing> build_form_control(const ControlEntryFacts& entry, const FormControlProperties& props,
                                          const VmlControlShape* shape) {
  // Notes, OLE objects and shapes flagged ui_obj are turned away before anything is built.
  if (shape && (is_note(shape->object_type) || is_ole_object_type(shape->object_type) || shape->ui_obj)) {
    return std::nullopt;
  }
  DrawingText caption;
  if (shape) caption = DrawingText{shape->caption_runs, shape->text_h_align, shape->text_v_align};
  // Alignment from the properties replaces that of the shape only where it is present; the caption
  // text itself comes from the shape alone.
  if (props.text_h_align) caption.horizontal_alignment = props.text_h_align;
  if (props.text_v_align) caption.vertical_alignment = props.text_v_align;
  // The caption is moved from here and must not be read afterwards.
  std::optional<FormControlKind> kind = form_control_kind(props.object_type, props, std::move(caption), kPropertiesSpelling);
  if (!kind) return std::nullopt;

  FormControl control;
  control.kind = std::move(*kind);
  // The properties win, then the sheet's entry, then the shape. A macro set in the first source
  // hides the other two.
  control.macro_name = props.macro ? props.macro : entry.macro ? entry.macro : shape ? shape->fmla_macro : std::nullopt;
  control.raw_properties = props.raw_attributes;
  if (shape) control.raw_client_data = shape->raw_client_data;

  Drawing d;
  d.meta.name = entry.name;
  d.meta.alt_text = entry.alt_text ? entry.alt_text : shape ? shape->alt_text : std::nullopt;
  // Only the shape can mark the control hidden; without one it is visible.
  d.meta.hidden = shape && shape->hidden;
  d.meta.locked = entry.locked;
  d.meta.printable = entry.print;
  // The entry's anchor is preferred. Failing that, the shape is converted to a drawing just for
  // its placement, and if that yields nothing a default two-cell anchor is used, so the drawing
  // has a placement in each case.
  if (entry.anchor) {
    d.placement = DrawingAnchor{*entry.anchor};
  } else if (std::optional<Drawing> from_shape = shape ? control_from_vml_shape(*shape) : std::nullopt) {
    d.placement = from_shape->placement;
  } else {
    d.placement = DrawingAnchor{TwoCellAnchor{}};
  }
  d.payload = std::move(control);
  return d;
}

// Returns the attributes in writing order, without objectType, which form_control_pr_part writes
// itself.
std::vector<std::pair<std::string, std::string>> write_form_control_props(const FormControl& control,
                                                                          bool heads_group) {
  Attributes out;
  // Typed attributes go in first so that they take precedence over raw ones of the same name
  // below.
  std::visit(PropsOf{out, heads_group}, control.kind);
  // Restores the prefix that apply_attribute strips when it reads the macro.
  if (control.macro_name) out.emplace_back("macro", macro_ref_with_prefix(*control.macro_name));
  for (const auto& [name, value] : control.raw_properties) {
    // The element already has its own xmlns and objectType, and a repeated attribute would make
    // the XML ill-formed.
    if (name == "xmlns" || name.starts_with("xmlns:") || name == "objectType") continue;
    // The part declares no prefix but "xml": an attribute of another
    // namespace would make it unreadable.
    if (name.find(':') != std::string::npos && !name.starts_with("xml:")) continue;
    // A named copy: older compilers cannot capture a structured binding.
    const std::string& key = name;
    // The list grows as raw attributes are added, so this also drops a second raw entry of the
    // same name. If the control has a value of 5 and a raw "val" of "3", only "5" is written.
    if (std::any_of(out.begin(), out.end(), [&key](const auto& a) { return a.first == key; })) continue;
    out.emplace_back(name, value);
  }
  return out;
}

// Builds the whole part as one string: the XML declaration and a single empty element.
std::string form_control_pr_part(const FormControl& control, bool heads_group) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
  // The literal ends just inside the objectType value; its closing quote is added after the
  // escaped type name.
  out += R"(<formControlPr xmlns="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main" objectType=")";
  // Every text is escaped, the object type of an unknown control included.
  out += xml::escape(object_type_of(control), xml::Escape::kQuote);
  out += '"';
  for (const auto& [name, value] : write_form_control_props(control, heads_group)) {
    out += ' ';
    out += name;
    out += "=\"";
    // Values stand between double quotes, so the quote character has to be escaped along with the
    // markup characters.
    out += xml::escape(value, xml::Escape::kQuote);
    out += '"';
  }
  out += "/>";
  return out;
}

}  // namespace tabvell::vml
