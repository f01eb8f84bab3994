/*
 * Checks, repairs and queries form controls by visiting the variant that holds the kind. KindCheck
 * stops at the first broken rule and changes nothing, whereas KindRepair edits the control in
 * place and gathers a note for each change. The two state the same limits separately, so a rule
 * changed in one needs a look at the other. The query functions at the end choose by whether a
 * kind has the field at all, not by a list of kinds.
 */
#include "core/drawing/form_control.h"

#include <algorithm>
#include <string>

#include "base/unicode.h"

namespace tabvell::core {
namespace {

Unexpected<CoreError> fail(std::string text) { return Err(CoreError::Other(std::move(text))); }

// Only text that is present can be blank: an unset optional gives false, while an empty string or
// one of white space gives true.
bool blank(const std::optional<std::string>& text) { return text && trim_white_space(*text).empty(); }

Result<void, CoreError> check_not_blank(const std::optional<std::string>& text, std::string_view what) {
  if (blank(text)) return fail(std::string(what) + " cannot be empty");
  return {};
}

Result<void, CoreError> check_range(std::uint16_t min, std::uint16_t value, std::uint16_t max,
                                    std::uint16_t increment) {
  // Both ends are allowed and may coincide, so the default control with min, value and max all 0
  // passes.
  if (!(min <= value && value <= max)) {
    return fail("control requires min <= value <= max, got " + std::to_string(min) + " <= " + std::to_string(value) +
                " <= " + std::to_string(max));
  }
  if (increment == 0) return fail("control increment must be greater than zero");
  return {};
}

// The one 16-bit value refused as a selection index, which leaves 65534 as the highest usable one.
constexpr std::uint16_t kNoSelection = 65535;

struct KindCheck {
  Result<void, CoreError> operator()(const ButtonControl&) const { return {}; }
  Result<void, CoreError> operator()(const LabelControl&) const { return {}; }
  Result<void, CoreError> operator()(const GroupBoxControl&) const { return {}; }
  Result<void, CoreError> operator()(const CheckboxControl& c) const { return check_not_blank(c.cell_link, "cell link"); }
  Result<void, CoreError> operator()(const OptionButtonControl& c) const {
    if (c.state == CheckState::Mixed) return fail("option buttons cannot use the mixed state");
    return check_not_blank(c.cell_link, "cell link");
  }
  Result<void, CoreError> operator()(const ListBoxControl& c) const {
    TABVELL_TRY_VOID(check_not_blank(c.input_range, "input range"));
    TABVELL_TRY_VOID(check_not_blank(c.cell_link, "cell link"));
    if (c.selection == ListSelection::Single && c.selected.size() > 1) {
      return fail("single-select list boxes can select at most one item");
    }
    for (std::uint16_t index : c.selected) {
      if (index == kNoSelection) {
        return fail("list selection index 65535 exceeds the maximum of 65534");
      }
    }
    for (std::size_t i = 1; i < c.selected.size(); ++i) {
      // Comparing each entry with the one before it catches disorder and duplicates together: 1,
      // 3, 3 fails at the third entry because 3 is not greater than 3.
      if (c.selected[i] <= c.selected[i - 1]) return fail("list selection indices must be sorted and unique");
    }
    return {};
  }
  Result<void, CoreError> operator()(const DropdownControl& c) const {
    TABVELL_TRY_VOID(check_not_blank(c.input_range, "input range"));
    TABVELL_TRY_VOID(check_not_blank(c.cell_link, "cell link"));
    // An unset optional never equals a number, so a dropdown with nothing selected passes.
    if (c.selected == kNoSelection) {
      return fail("dropdown selection index 65535 exceeds the maximum of 65534");
    }
    if (c.lines == 0) return fail("dropdown lines must be greater than zero");
    return {};
  }
  Result<void, CoreError> operator()(const ScrollbarControl& c) const {
    TABVELL_TRY_VOID(check_range(c.min, c.value, c.max, c.increment));
    if (c.page == 0) return fail("scrollbar page must be greater than zero");
    return check_not_blank(c.cell_link, "cell link");
  }
  Result<void, CoreError> operator()(const SpinnerControl& c) const {
    TABVELL_TRY_VOID(check_range(c.min, c.value, c.max, c.increment));
    return check_not_blank(c.cell_link, "cell link");
  }
  Result<void, CoreError> operator()(const UnknownControl& c) const {
    // All three tests below use the trimmed type, so padding cannot hide an empty, OLE or note
    // type.
    const std::string_view type = trim_white_space(c.object_type);
    if (type.empty()) return fail("unknown control object type cannot be empty");
    if (is_ole_object_type(type)) return fail("ActiveX/OLE controls cannot be represented as unknown Forms controls");
    if (ascii_equal_ignore_case(type, "note")) return fail("cell-comment Note shapes are not unknown Forms controls");
    return {};
  }
};

// The repairs of one control, worded as they are made.
struct KindRepair {
  std::string done;

  // Notes are joined with a semicolon in the order the repairs run. An empty string at the end
  // means that nothing was changed.
  void note(const std::string& what) { done += (done.empty() ? "" : "; ") + what; }
  void link(std::optional<std::string>& text, std::string_view what) {
    // Leaves an unset or meaningful text alone and adds no note for it.
    if (!blank(text)) return;
    text.reset();
    note("blank " + std::string(what) + " dropped");
  }
  void at_least_one(std::uint16_t& v, std::uint16_t fallback, std::string_view what) {
    if (v != 0) return;
    v = fallback;
    note(std::string(what) + " 0 read as " + std::to_string(fallback));
  }
  void bounds(std::uint16_t& min, std::uint16_t& value, std::uint16_t& max) {
    // The swap must come before the clamp, since std::clamp is undefined when the lower bound
    // exceeds the upper. With min 100, max 10 and value 200 the bounds become 10 and 100, the
    // value becomes 100, and both changes are noted.
    if (min > max) {
      std::swap(min, max);
      note("minimum and maximum swapped");
    }
    if (value < min || value > max) {
      const std::uint16_t was = value;
      value = std::clamp(value, min, max);
      note("value " + std::to_string(was) + " read as " + std::to_string(value));
    }
  }
  void selection(std::vector<std::uint16_t>& selected, bool single) {
    // Works on a copy so that it can tell whether anything changed. The list 5, 65535, 2, 5 loses
    // 65535, is sorted to 2, 5, 5 and then cut to 2, 5.
    std::vector<std::uint16_t> fixed = selected;
    std::erase(fixed, kNoSelection);
    std::sort(fixed.begin(), fixed.end());
    // std::unique removes only neighbouring duplicates, so it depends on the sort just above.
    fixed.erase(std::unique(fixed.begin(), fixed.end()), fixed.end());
    // A single-select list keeps its lowest index, so 2, 5 becomes 2.
    if (single && fixed.size() > 1) fixed.erase(fixed.begin() + 1, fixed.end());
    if (fixed == selected) return;
    selected = std::move(fixed);
    note("list selection repaired");
  }

  void operator()(ButtonControl&) {}
  void operator()(LabelControl&) {}
  void operator()(GroupBoxControl&) {}
  void operator()(UnknownControl&) {}
  void operator()(CheckboxControl& c) { link(c.cell_link, "cell link"); }
  void operator()(OptionButtonControl& c) {
    if (c.state == CheckState::Mixed) {
      // Mixed is the one state an option button may not have; any other state is kept as read.
      c.state = CheckState::Checked;
      note("mixed option button read as checked");
    }
    link(c.cell_link, "cell link");
  }
  void operator()(ListBoxControl& c) {
    link(c.input_range, "input range");
    link(c.cell_link, "cell link");
    selection(c.selected, c.selection == ListSelection::Single);
  }
  void operator()(DropdownControl& c) {
    link(c.input_range, "input range");
    link(c.cell_link, "cell link");
    if (c.selected == kNoSelection) {
      c.selected.reset();
      note("selection 65535 dropped");
    }
    at_least_one(c.lines, DropdownControl{}.lines, "drop-down lines");
  }
  void operator()(ScrollbarControl& c) {
    // Bounds are settled first, but increment and page do not depend on them; the order only fixes
    // the wording of the result.
    bounds(c.min, c.value, c.max);
    at_least_one(c.increment, ScrollbarControl{}.increment, "increment");
    at_least_one(c.page, ScrollbarControl{}.page, "page");
    link(c.cell_link, "cell link");
  }
  void operator()(SpinnerControl& c) {
    bounds(c.min, c.value, c.max);
    at_least_one(c.increment, SpinnerControl{}.increment, "increment");
    link(c.cell_link, "cell link");
  }
};

}  // namespace

std::optional<std::string> repair_form_control_kind(FormControlKind& kind) {
  KindRepair repair;
  // The visitor is passed as a named object, so the notes it gathers are still in it after the
  // visit.
  std::visit(repair, kind);
  if (repair.done.empty()) return std::nullopt;
  return std::move(repair.done);
}

bool is_ole_object_type(std::string_view text) {
  const std::string t = ascii_to_lower(trim_white_space(text));
  // The whole trimmed word must match: " Pict " is true, "picture" is false.
  return t == "ole" || t == "pict" || t == "activex" || t == "oleobject";
}

Result<void, CoreError> validate_form_control_kind(const FormControlKind& kind) { return std::visit(KindCheck{}, kind); }

Result<void, CoreError> validate_form_control(const FormControl& control) {
  // The macro name belongs to the control rather than its kind, so it is checked here, before the
  // kind. An unset name passes.
  if (blank(control.macro_name)) return fail("macro name cannot be empty");
  return validate_form_control_kind(control.kind);
}

// The pointer leads into the control itself. It must not be used after the control is destroyed or
// its kind is replaced by another.
const DrawingText* form_control_caption(const FormControl& control) {
  return std::visit(
      [](const auto& k) -> const DrawingText* {
        // Resolved at compile time for each kind, so a new kind with a member named caption is
        // picked up without a change here. Renaming that member would silently turn the result
        // into null.
        if constexpr (requires { k.caption; }) {
          return &k.caption;
        } else {
          return nullptr;
        }
      },
      control.kind);
}

// A kind that has a caption with no runs gives an empty string, while nullopt means that the kind
// has no caption.
std::optional<std::string> form_control_caption_text(const FormControl& control) {
  const DrawingText* caption = form_control_caption(control);
  if (!caption) return std::nullopt;
  return drawing_text_plain(*caption);
}

// Returns a copy, and nullopt both for a kind that cannot link a cell and for one whose link is
// unset, so callers cannot tell these apart.
std::optional<std::string> form_control_cell_link(const FormControl& control) {
  return std::visit(
      [](const auto& k) -> std::optional<std::string> {
        if constexpr (requires { k.cell_link; }) {
          return k.cell_link;
        } else {
          return std::nullopt;
        }
      },
      control.kind);
}

}  // namespace tabvell::core
