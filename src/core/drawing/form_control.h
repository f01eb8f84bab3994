// FormControl: the legacy worksheet controls (buttons, check boxes, option
// buttons, labels, group boxes, list boxes, drop-down lists, scroll bars,
// spinners, and any other control type carried by name) as a drawing
// payload: what the control does, plus verbatim copies of what the model
// does not cover, so that a file read and written again keeps them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "core/drawing/drawing_text.h"
#include "core/enum_names.h"
#include "core/error.h"

namespace tabvell::core {

enum class CheckState : std::uint8_t { Unchecked = 0, Checked = 1, Mixed = 2 };
template <>
inline constexpr std::string_view kEnumNames<CheckState>[] = {"unchecked", "checked", "mixed"};

enum class ListSelection : std::uint8_t { Single = 0, Multi = 1, Extend = 2 };
template <>
inline constexpr std::string_view kEnumNames<ListSelection>[] = {"single", "multi", "extend"};

// The kinds in their fixed order; the index of FormControlKind's variant.
enum class FormControlKindCode : std::uint8_t {
  Button = 0, Checkbox, OptionButton, Label, GroupBox, ListBox, Dropdown, Scrollbar, Spinner, Unknown,
};
template <>
inline constexpr std::string_view kEnumNames<FormControlKindCode>[] = {
    "button", "checkbox", "option_button", "label", "group_box",
    "list_box", "dropdown", "scrollbar", "spinner", "unknown"};

struct ButtonControl {
  DrawingText caption;
  friend bool operator==(const ButtonControl&, const ButtonControl&) = default;
};
struct CheckboxControl {
  DrawingText caption;
  CheckState state = CheckState::Unchecked;
  std::optional<std::string> cell_link;
  bool no_3d = false;
  friend bool operator==(const CheckboxControl&, const CheckboxControl&) = default;
};
struct OptionButtonControl {
  DrawingText caption;
  CheckState state = CheckState::Unchecked;  // never Mixed once read
  std::optional<std::string> cell_link;
  bool no_3d = false;
  bool first_in_group = false;  // as read; writers work groups out afresh
  friend bool operator==(const OptionButtonControl&, const OptionButtonControl&) = default;
};
struct LabelControl {
  DrawingText caption;
  friend bool operator==(const LabelControl&, const LabelControl&) = default;
};
struct GroupBoxControl {
  DrawingText caption;
  bool no_3d = false;
  friend bool operator==(const GroupBoxControl&, const GroupBoxControl&) = default;
};
struct ListBoxControl {
  std::vector<std::uint16_t> selected;  // zero-based, ascending, unique
  std::optional<std::string> input_range;
  std::optional<std::string> cell_link;
  ListSelection selection = ListSelection::Single;
  bool no_3d = false;
  friend bool operator==(const ListBoxControl&, const ListBoxControl&) = default;
};
struct DropdownControl {
  std::optional<std::string> input_range;
  std::optional<std::string> cell_link;
  std::optional<std::uint16_t> selected;  // zero-based
  std::uint16_t lines = 8;
  bool no_3d = false;
  friend bool operator==(const DropdownControl&, const DropdownControl&) = default;
};
struct ScrollbarControl {
  std::optional<std::string> cell_link;
  std::uint16_t value = 0, min = 0, max = 0, increment = 1, page = 10;
  bool horizontal = false;
  friend bool operator==(const ScrollbarControl&, const ScrollbarControl&) = default;
};
struct SpinnerControl {
  std::optional<std::string> cell_link;
  std::uint16_t value = 0, min = 0, max = 0, increment = 1;
  friend bool operator==(const SpinnerControl&, const SpinnerControl&) = default;
};
struct UnknownControl {
  std::string object_type;  // the control type as the file names it
  DrawingText caption;
  std::optional<std::uint16_t> legacy_object_type;
  friend bool operator==(const UnknownControl&, const UnknownControl&) = default;
};

using FormControlKind = std::variant<ButtonControl, CheckboxControl, OptionButtonControl, LabelControl,
                                     GroupBoxControl, ListBoxControl, DropdownControl, ScrollbarControl,
                                     SpinnerControl, UnknownControl>;

struct FormControl {
  FormControlKind kind;
  std::optional<std::string> macro_name;  // without a leading "[0]!"
  // Control-properties attributes the model does not cover (name as written,
  // value), in document order.
  std::vector<std::pair<std::string, std::string>> raw_properties;
  // x:ClientData children the model does not cover, each one well-formed
  // element as written.
  std::vector<std::string> raw_client_data;
  // The BIFF OBJ record body of a control read from an XLS file.
  std::optional<std::string> raw_obj;

  FormControlKindCode kind_code() const { return static_cast<FormControlKindCode>(kind.index()); }
  friend bool operator==(const FormControl&, const FormControl&) = default;
};

// The texts "ole", "pict", "activex" and "oleobject", trimmed and in any
// ASCII case: object types that name embedded objects rather than controls.
bool is_ole_object_type(std::string_view text);

// The first broken invariant of the control (blank macro, link or range; a
// mixed option button; list selections; zero lines, increment or page;
// min <= value <= max; unknown types that are OLE objects or notes).
Result<void, CoreError> validate_form_control(const FormControl& control);
Result<void, CoreError> validate_form_control_kind(const FormControlKind& kind);

// Brings a control read from a file within those invariants, so that what
// opens can be saved: zero lines, increment or page become the defaults,
// bounds given the wrong way round change places, a value outside them
// comes within, list selections are sorted and cut to what the kind
// allows, blank links and ranges are dropped, a mixed option button is
// checked. Returns what was changed ("increment 0 read as 1", ...), or
// nothing when the control was valid.
std::optional<std::string> repair_form_control_kind(FormControlKind& kind);

// The caption of the kinds that have one, as one text; none for the others.
std::optional<std::string> form_control_caption_text(const FormControl& control);
// The caption of the kinds that have one.
const DrawingText* form_control_caption(const FormControl& control);
// The linked cell of the kinds that link one, when set.
std::optional<std::string> form_control_cell_link(const FormControl& control);

}  // namespace tabvell::core
