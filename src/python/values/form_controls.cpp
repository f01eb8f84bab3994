/*
 * Turns Python arguments into core form controls and reads their fields back as Python values.
 * Each static constructor converts its arguments, fills the core struct of one control kind and
 * passes it to build, which validates the whole control before a Python object is made. The
 * getters look into the kind variant of the stored control and answer None when that kind lacks
 * the field. Two constant tables tie these functions to Python names, and the macros at the end
 * attach the tables to their classes.
 */
#include "python/values/form_controls.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/enum_names.h"
#include "python/errors.h"
#include "python/values/drawing_values.h"

namespace tabvell::py {
namespace {

// Failures raised here share the bad-input category, which reaches Python as a ValueError.
PyError value_error(std::string text) { return py_error(Failure::kBadInput, std::move(text)); }

// Wraps to_list with the element converter fixed, so that it has the one-argument form that
// Args::optional expects of a converter.
PyResult<std::vector<std::uint16_t>> index_list(PyObject* object) { return to_list(object, &to_u16); }

// The common fields, then the checks every constructor ends with.
PyResult<OwnedRef> build(core::FormControlKind kind, std::optional<std::string> macro_name) {
  // The concrete struct given by a constructor has become the kind variant by now. The remaining
  // members start empty, so a control built from Python carries no preserved raw data.
  core::FormControl control{std::move(kind), std::move(macro_name), {}, {}, std::nullopt};
  // Validation sees the assembled control, since rules such as the consistency of value, min and
  // max span several arguments. A refusal returns before to_py_value, so Python never receives a
  // control that failed the check.
  if (auto ok = core::validate_form_control(control); !ok) {
    return Err(value_error(core::core_error_display(ok.error())));
  }
  return to_py_value(FormControlValue{std::move(control)});
}

// The macro is converted before the caption, so when both arguments are bad the macro's error is
// the one reported. The caption is passed as the raw object because caption_from_py itself tells a
// str from a DrawingText; an empty str gives a text without runs.
PyResult<OwnedRef> fc_button(PyObject*, const Args& a) {
  TABVELL_TRY(macro, a.optional(1, &to_string));
  TABVELL_TRY(caption, caption_from_py(a[0]));
  return build(core::ButtonControl{std::move(caption)}, std::move(macro));
}

PyResult<OwnedRef> fc_label(PyObject*, const Args& a) {
  TABVELL_TRY(macro, a.optional(1, &to_string));
  TABVELL_TRY(caption, caption_from_py(a[0]));
  return build(core::LabelControl{std::move(caption)}, std::move(macro));
}

// The caption is read last although it is argument 0; no_3d and the macro name report their errors
// first.
PyResult<OwnedRef> fc_group_box(PyObject*, const Args& a) {
  TABVELL_TRY(no_3d, a.get_or(1, &to_bool, false));
  TABVELL_TRY(macro, a.optional(2, &to_string));
  TABVELL_TRY(caption, caption_from_py(a[0]));
  return build(core::GroupBoxControl{std::move(caption), no_3d}, std::move(macro));
}

// checkbox and option_button: (caption, *, state, cell_link, no_3d, macro_name).
template <bool Option>
PyResult<OwnedRef> fc_check(PyObject*, const Args& a) {
  // The state stays text until every other argument has been converted, so a bad caption is
  // reported before an unknown state word. For checkbox("A", state="mixed", no_3d=True), index 1
  // gives "mixed", index 2 is absent and leaves no link, index 3 gives true and index 4 leaves no
  // macro.
  TABVELL_TRY(state_text, a.get_or(1, &to_string, std::string("unchecked")));
  TABVELL_TRY(link, a.optional(2, &to_string));
  TABVELL_TRY(no_3d, a.get_or(3, &to_bool, false));
  TABVELL_TRY(macro, a.optional(4, &to_string));
  TABVELL_TRY(caption, caption_from_py(a[0]));
  // An unknown word gives an empty optional, which must be refused before *state is read below.
  const std::optional<core::CheckState> state = core::parse_enum<core::CheckState>(state_text);
  if (!state) return Err(value_error("state must be unchecked, checked, or mixed"));
  if constexpr (Option) {
    // The trailing false is first_in_group. It is not a Python argument, because writers derive
    // the grouping from group-box containment.
    return build(core::OptionButtonControl{std::move(caption), *state, std::move(link), no_3d, false},
                 std::move(macro));
  } else {
    return build(core::CheckboxControl{std::move(caption), *state, std::move(link), no_3d}, std::move(macro));
  }
}

// Every argument has a default, so list_box() reaches build with single selection, no ranges and
// nothing selected.
PyResult<OwnedRef> fc_list_box(PyObject*, const Args& a) {
  TABVELL_TRY(input_range, a.optional(0, &to_string));
  TABVELL_TRY(link, a.optional(1, &to_string));
  TABVELL_TRY(selection_text, a.get_or(2, &to_string, std::string("single")));
  TABVELL_TRY(selected, a.optional(3, &index_list));
  TABVELL_TRY(no_3d, a.get_or(4, &to_bool, false));
  TABVELL_TRY(macro, a.optional(5, &to_string));
  const std::optional<core::ListSelection> selection = core::parse_enum<core::ListSelection>(selection_text);
  if (!selection) return Err(value_error("selection must be single, multi, or extend"));
  // An absent selection list becomes an empty vector, as the struct stores a plain list with no
  // "unset" state. The indexes go on in the order given; nothing is sorted here.
  return build(core::ListBoxControl{selected.value_or(std::vector<std::uint16_t>{}), std::move(input_range),
                                    std::move(link), *selection, no_3d},
               std::move(macro));
}

PyResult<OwnedRef> fc_dropdown(PyObject*, const Args& a) {
  TABVELL_TRY(input_range, a.optional(0, &to_string));
  TABVELL_TRY(link, a.optional(1, &to_string));
  // Unlike a list box, a dropdown holds at most one index, so the optional is stored as it is and
  // an empty one means nothing is selected.
  TABVELL_TRY(selected, a.optional(2, &to_u16));
  // The default of 8 is also written in the Python signature in kFormControlItems; the two must
  // change together.
  TABVELL_TRY(lines, a.get_or(3, &to_u16, std::uint16_t{8}));
  TABVELL_TRY(no_3d, a.get_or(4, &to_bool, false));
  TABVELL_TRY(macro, a.optional(5, &to_string));
  return build(core::DropdownControl{std::move(input_range), std::move(link), selected, lines, no_3d},
               std::move(macro));
}

// The first three arguments use get because they have no default.
PyResult<OwnedRef> fc_scrollbar(PyObject*, const Args& a) {
  TABVELL_TRY(value, a.get(0, &to_u16));
  TABVELL_TRY(min, a.get(1, &to_u16));
  TABVELL_TRY(max, a.get(2, &to_u16));
  TABVELL_TRY(increment, a.get_or(3, &to_u16, std::uint16_t{1}));
  TABVELL_TRY(page, a.get_or(4, &to_u16, std::uint16_t{1}));
  TABVELL_TRY(horizontal, a.get_or(5, &to_bool, false));
  TABVELL_TRY(link, a.optional(6, &to_string));
  TABVELL_TRY(macro, a.optional(7, &to_string));
  // The initializer is positional and its five numbers share one type, so a swapped pair would
  // still compile. The order must follow the struct, which puts the link first although it is
  // argument 6 in Python.
  return build(core::ScrollbarControl{std::move(link), value, min, max, increment, page, horizontal},
               std::move(macro));
}

PyResult<OwnedRef> fc_spinner(PyObject*, const Args& a) {
  TABVELL_TRY(value, a.get(0, &to_u16));
  TABVELL_TRY(min, a.get(1, &to_u16));
  TABVELL_TRY(max, a.get(2, &to_u16));
  TABVELL_TRY(increment, a.get_or(3, &to_u16, std::uint16_t{1}));
  TABVELL_TRY(link, a.optional(4, &to_string));
  TABVELL_TRY(macro, a.optional(5, &to_string));
  return build(core::SpinnerControl{std::move(link), value, min, max, increment}, std::move(macro));
}

// The caption is argument 1 here, not 0, because the object type name comes first.
PyResult<OwnedRef> fc_unknown(PyObject*, const Args& a) {
  TABVELL_TRY(object_type, a.get(0, &to_string));
  TABVELL_TRY(legacy, a.optional(2, &to_u16));
  TABVELL_TRY(macro, a.optional(3, &to_string));
  TABVELL_TRY(caption, caption_from_py(a[1]));
  return build(core::UnknownControl{std::move(object_type), std::move(caption), legacy}, std::move(macro));
}

// --- attributes: None where the kind has no such field ----------------------------------

template <class K, class F>
auto field_of(const FormControlValue& v, F&& f) -> std::optional<decltype(f(std::declval<const K&>()))> {
  if (const K* k = std::get_if<K>(&v.control.kind)) return f(*k);
  return std::nullopt;
}

core::FormControlKindCode fc_kind(const FormControlValue& v) { return v.control.kind_code(); }
std::optional<std::string> fc_macro(const FormControlValue& v) { return v.control.macro_name; }
// The text is copied into its own value record, so the Python DrawingText does not point into the
// control it came from.
std::optional<DrawingTextValue> fc_caption(const FormControlValue& v) {
  const core::DrawingText* caption = core::form_control_caption(v.control);
  if (!caption) return std::nullopt;
  return DrawingTextValue{*caption};
}
std::optional<std::string> fc_caption_text(const FormControlValue& v) {
  return core::form_control_caption_text(v.control);
}
std::optional<core::CheckState> fc_state(const FormControlValue& v) {
  if (const auto* c = std::get_if<core::CheckboxControl>(&v.control.kind)) return c->state;
  if (const auto* b = std::get_if<core::OptionButtonControl>(&v.control.kind)) return b->state;
  return std::nullopt;
}
std::optional<std::string> fc_cell_link(const FormControlValue& v) { return core::form_control_cell_link(v.control); }
// None has two meanings here: the kind has no input range, or it has one that is not set.
std::optional<std::string> fc_input_range(const FormControlValue& v) {
  if (const auto* l = std::get_if<core::ListBoxControl>(&v.control.kind)) return l->input_range;
  if (const auto* d = std::get_if<core::DropdownControl>(&v.control.kind)) return d->input_range;
  return std::nullopt;
}
std::optional<bool> fc_no_3d(const FormControlValue& v) {
  return std::visit(
      [](const auto& k) -> std::optional<bool> {
        // The test is made at compile time for each kind in the variant. A kind whose struct has a
        // no_3d member is picked up without a change here, and the others answer None.
        if constexpr (requires { k.no_3d; }) {
          return k.no_3d;
        } else {
          return std::nullopt;
        }
      },
      v.control.kind);
}
std::optional<bool> fc_first_in_group(const FormControlValue& v) {
  return field_of<core::OptionButtonControl>(v, [](const auto& k) { return k.first_in_group; });
}
std::optional<core::ListSelection> fc_selection(const FormControlValue& v) {
  return field_of<core::ListBoxControl>(v, [](const auto& k) { return k.selection; });
}
// Gives both kinds the same list form: a dropdown with index 3 yields [3] and one without a
// selection yields an empty list. None is left for kinds that have no selection at all.
std::optional<std::vector<std::uint16_t>> fc_selected(const FormControlValue& v) {
  if (const auto* l = std::get_if<core::ListBoxControl>(&v.control.kind)) return l->selected;
  if (const auto* d = std::get_if<core::DropdownControl>(&v.control.kind)) {
    return d->selected ? std::vector<std::uint16_t>{*d->selected} : std::vector<std::uint16_t>{};
  }
  return std::nullopt;
}
std::optional<std::uint16_t> fc_lines(const FormControlValue& v) {
  return field_of<core::DropdownControl>(v, [](const auto& k) { return k.lines; });
}
// value, min, max, increment of scroll bars and spinners.
template <auto ScrollMember, auto SpinMember>
std::optional<std::uint16_t> fc_range_field(const FormControlValue& v) {
  if (const auto* s = std::get_if<core::ScrollbarControl>(&v.control.kind)) return s->*ScrollMember;
  if (const auto* s = std::get_if<core::SpinnerControl>(&v.control.kind)) return s->*SpinMember;
  return std::nullopt;
}
std::optional<std::uint16_t> fc_page(const FormControlValue& v) {
  return field_of<core::ScrollbarControl>(v, [](const auto& k) { return k.page; });
}
std::optional<bool> fc_horizontal(const FormControlValue& v) {
  return field_of<core::ScrollbarControl>(v, [](const auto& k) { return k.horizontal; });
}
std::optional<std::string> fc_object_type(const FormControlValue& v) {
  return field_of<core::UnknownControl>(v, [](const auto& k) { return k.object_type; });
}
std::optional<std::uint16_t> fc_legacy_object_type(const FormControlValue& v) {
  if (const auto* u = std::get_if<core::UnknownControl>(&v.control.kind)) return u->legacy_object_type;
  return std::nullopt;
}

// Builds a new list of (name, value) tuples in stored order on each call, so changing the list in
// Python leaves the control as it was.
PyResult<OwnedRef> fc_raw_properties(PyObject* self) {
  TABVELL_TRY(v, extract_py_ref<FormControlValue>(self));
  const auto& pairs = v->control.raw_properties;
  // The list has its full length but empty slots until the loop fills them. It must not reach
  // Python code before that; on an early return the OwnedRef drops it, and CPython accepts empty
  // slots when freeing a list.
  OwnedRef list = OwnedRef::steal(PyList_New(static_cast<Py_ssize_t>(pairs.size())));
  if (!list) return Err(PyError::fetch());
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    TABVELL_TRY(name, py_str(pairs[i].first));
    TABVELL_TRY(value, py_str(pairs[i].second));
    OwnedRef tuple = OwnedRef::steal(PyTuple_New(2));
    if (!tuple) return Err(PyError::fetch());
    // PyTuple_SetItem and PyList_SetItem take over the reference they are given, hence release().
    // Passing get() would leave two owners and free the object too early.
    PyTuple_SetItem(tuple.get(), 0, name.release());
    PyTuple_SetItem(tuple.get(), 1, value.release());
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), tuple.release());
  }
  return list;
}

// Follows the same fill pattern as fc_raw_properties, but hands out each fragment as bytes, so no
// text decoding takes place.
PyResult<OwnedRef> fc_raw_client_data(PyObject* self) {
  TABVELL_TRY(v, extract_py_ref<FormControlValue>(self));
  const auto& fragments = v->control.raw_client_data;
  OwnedRef list = OwnedRef::steal(PyList_New(static_cast<Py_ssize_t>(fragments.size())));
  if (!list) return Err(PyError::fetch());
  for (std::size_t i = 0; i < fragments.size(); ++i) {
    TABVELL_TRY(bytes, py_bytes(fragments[i]));
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), bytes.release());
  }
  return list;
}

PyResult<OwnedRef> fc_raw_obj(PyObject* self) {
  TABVELL_TRY(v, extract_py_ref<FormControlValue>(self));
  // None means that no body is stored.
  if (!v->control.raw_obj) return py_none();
  return py_bytes(*v->control.raw_obj);
}

// The index a constructor uses on Args is the parameter's place in its signature here, counted
// from 0 without the bare star: in option_button, cell_link is 2 and no_3d is 3. Moving a
// parameter means changing both places, and so does changing a default. The "--" line ends the
// signature that CPython separates from the help text.
constexpr MethodItem kFormControlItems[] = {
    static_method<&fc_button>("button",
                              "button(caption, *, macro_name=None)\n--\n\n"
                              "Create a push button with its caption and the macro it runs."),
    static_method<&fc_check<false>>(
        "checkbox", "checkbox(caption, *, state=\"unchecked\", cell_link=None, no_3d=False, macro_name=None)\n--\n\n"
        "Create a check box. `state` is \"unchecked\", \"checked\" or \"mixed\"\n"
        "(anything else raises ValueError); `cell_link` is the cell it writes."),
    static_method<&fc_check<true>>(
        "option_button",
        "option_button(caption, *, state=\"unchecked\", cell_link=None, no_3d=False, macro_name=None)\n--\n\n"
        "Create an option (radio) button. Radio grouping is derived\nfrom group-box containment when writing, so "
        "there is no\ngrouping argument; `first_in_group` is read-side information."),
    static_method<&fc_label>("label",
                             "label(caption, *, macro_name=None)\n--\n\n"
                             "Create a label showing its caption."),
    static_method<&fc_group_box>("group_box",
                                 "group_box(caption, *, no_3d=False, macro_name=None)\n--\n\n"
                                 "Create a group box; the option buttons it contains form one group."),
    static_method<&fc_list_box>(
        "list_box",
        "list_box(*, input_range=None, cell_link=None, selection=\"single\", selected=None, no_3d=False, "
        "macro_name=None)\n--\n\nCreate a list box. `selected` holds zero-based item indexes,\nsorted ascending; a "
        "linked cell still receives Excel's\none-based value at runtime."),
    static_method<&fc_dropdown>(
        "dropdown",
        "dropdown(*, input_range=None, cell_link=None, selected=None, lines=8, no_3d=False, macro_name=None)\n--\n\n"
        "Create a dropdown (combo box). `selected` is a zero-based item\nindex; a linked cell still receives Excel's "
        "one-based value at\nruntime."),
    static_method<&fc_scrollbar>(
        "scrollbar",
        "scrollbar(*, value, min, max, increment=1, page=1, horizontal=False, cell_link=None, macro_name=None)\n"
        "--\n\n"
        "Create a scroll bar over the range `min`..`max` with its current `value`.\n"
        "Raises ValueError if the settings are not consistent."),
    static_method<&fc_spinner>("spinner",
                               "spinner(*, value, min, max, increment=1, cell_link=None, macro_name=None)\n--\n\n"
                               "Create a spinner over the range `min`..`max` with its current `value`.\n"
                               "Raises ValueError if the settings are not consistent."),
    static_method<&fc_unknown>("unknown",
                               "unknown(object_type, caption, *, legacy_object_type=None, macro_name=None)\n--\n\n"
                               "Create a control of a kind this library does not model, kept by its\n"
                               "object type name (and legacy XLS object type) for writing back."),
    computed<&fc_kind>("kind"),
    computed<&fc_macro>("macro_name"),
    computed<&fc_caption>("caption"),
    computed<&fc_caption_text>("caption_text"),
    computed<&fc_state>("state"),
    computed<&fc_cell_link>("cell_link"),
    computed<&fc_input_range>("input_range"),
    computed<&fc_no_3d>("no_3d"),
    computed<&fc_first_in_group>("first_in_group",
                                 "Whether this radio heads its group (writers recompute this\nfrom group-box "
                                 "containment)."),
    computed<&fc_selection>("selection"),
    computed<&fc_selected>("selected", "Zero-based selected item indexes (list boxes and dropdowns)."),
    computed<&fc_lines>("lines"),
    computed<&fc_range_field<&core::ScrollbarControl::value, &core::SpinnerControl::value>>("value"),
    computed<&fc_range_field<&core::ScrollbarControl::min, &core::SpinnerControl::min>>("min"),
    computed<&fc_range_field<&core::ScrollbarControl::max, &core::SpinnerControl::max>>("max"),
    computed<&fc_range_field<&core::ScrollbarControl::increment, &core::SpinnerControl::increment>>("increment"),
    computed<&fc_page>("page"),
    computed<&fc_horizontal>("horizontal"),
    computed<&fc_object_type>("object_type"),
    computed<&fc_legacy_object_type>("legacy_object_type"),
    attribute("raw_properties", &fc_raw_properties,
              "Unmodeled XLSX `formControlPr` attributes preserved on any\ncontrol kind; read-only passthrough echoed "
              "back on write."),
    attribute("raw_client_data", &fc_raw_client_data,
              "Unmodeled VML `ClientData` fragments preserved on any control\nkind; read-only passthrough echoed back "
              "on write."),
    attribute("raw_obj", &fc_raw_obj,
              "Original BIFF OBJ body for XLS passthrough of unknown\ncontrols; read-only passthrough echoed back on "
              "write."),
};

// Both counters are stored members, so they are bound directly without a getter function.
constexpr MethodItem kInteractionItems[] = {
    field<&FormControlInteractionResultValue::controls_changed>("controls_changed"),
    field<&FormControlInteractionResultValue::linked_cells_changed>("linked_cells_changed"),
};

}  // namespace

// Takes a raw Python object, for callers outside the constructors. A non-string fails in to_string
// with that converter's error; an unknown word gets the same message as in fc_check, and the two
// texts should stay equal.
PyResult<core::CheckState> check_state_argument(PyObject* object) {
  TABVELL_TRY(text, to_string(object));
  if (auto state = core::parse_enum<core::CheckState>(text)) return *state;
  return Err(value_error("state must be unchecked, checked, or mixed"));
}

}  // namespace tabvell::py

// Neither class lists a constructor item; FormControl objects come from the static methods in its
// table.
TABVELL_PY_VALUE_CLASS(tabvell::py::FormControlInteractionResultValue, "FormControlInteractionResult", nullptr, "",
                       tabvell::py::kInteractionItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::FormControlValue, "FormControl", nullptr, "", tabvell::py::kFormControlItems)
