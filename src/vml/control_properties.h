// A form control's properties part (xl/ctrlProps/ctrlPropN.xml: one
// formControlPr element), read and written, and the control a worksheet's
// controls entry, its properties part and its VML shape build together.
// The attributes each object type uses are one table shared by the reader
// (which keeps the others raw) and the writer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/drawing/drawing.h"
#include "core/style.h"
#include "vml/vml_shapes.h"

namespace tabvell::vml {

// `checked` holds 0 unchecked, 1 checked or 2 mixed.
struct FormControlProperties : ControlValues {
  std::string object_type;
  std::vector<std::pair<std::string, std::string>> raw_attributes;
  std::optional<std::string> macro;  // without a leading "[0]!"
  std::optional<core::VerticalAlignment> text_v_align;
  std::optional<core::HorizontalAlignment> text_h_align;
};

// None when the part holds no formControlPr element before it ends or
// stops being readable.
std::optional<FormControlProperties> parse_form_control_pr(std::string_view part);

// The attributes of a properties part that the model covers for an object
// type (compared exactly); none for types it does not know.
std::span<const std::string_view> form_control_attribute_names(std::string_view object_type);

// What a worksheet's controls entry says of its control.
struct ControlEntryFacts {
  std::optional<std::string> name, alt_text, macro;
  std::optional<core::TwoCellAnchor> anchor;
  bool locked = true, print = true;
};

// The control of an entry, its properties and the VML shape with the same
// shape id (may be null); none when they describe no form control (a note,
// an embedded object, a UI object, no object type).
std::optional<core::Drawing> build_form_control(const ControlEntryFacts& entry, const FormControlProperties& props,
                                                const VmlControlShape* shape);

// The properties part of a control: its attributes in writing order, and
// the whole part. `heads_group`: an option button first in its radio group.
std::vector<std::pair<std::string, std::string>> write_form_control_props(const core::FormControl& control,
                                                                          bool heads_group);
std::string form_control_pr_part(const core::FormControl& control, bool heads_group);

}  // namespace tabvell::vml
