// The worksheet's controls element: each form control named by its VML
// shape id and the relationship id of its properties part, with its
// properties and anchor, inside markup-compatibility wrappers so that
// readers that do not know the newer form read the bare entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/drawing/emu.h"
#include "vml/placed_controls.h"

namespace tabvell::vml {

struct ControlElementEntry {
  std::string relationship_id;  // of the control's properties part
  std::string name;             // the drawing's name, or the default name
  std::uint64_t shape_id = 0;
  const PlacedControl* placed = nullptr;
};

// `more`: further entries as markup (controls kept as read), written after
// the list's; `fallback`: the plain entries of the controls the programs
// that do not know the form controls' markup still read (none: the block
// has no fallback).
std::string write_controls_element(const std::vector<ControlElementEntry>& entries, const core::SheetMetrics& metrics,
                                   std::string_view more = {}, std::string_view fallback = {});

}  // namespace tabvell::vml
