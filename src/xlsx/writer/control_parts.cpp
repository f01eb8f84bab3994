/*
 * Prepares a sheet's form controls for saving in two steps: the first makes a numbered properties
 * part for each, the second the element that ties each to its shape and relationship. Both collect
 * the controls afresh from the sheet and match them by position, so the sheet must not change in
 * between.
 */
#include "xlsx/writer/control_parts.h"

#include "core/drawing/sheet_drawings.h"
#include "core/drawing/worksheet_metrics.h"
#include "vml/client_data.h"
#include "vml/control_properties.h"
#include "vml/controls_element.h"
#include "vml/placed_controls.h"

namespace tabvell::xlsx {

SheetControlParts plan_sheet_controls(const core::Worksheet& sheet, std::uint64_t& next_number) {
  SheetControlParts out;
  const std::vector<vml::PlacedControl> placed = vml::collect_placed_drawings(sheet);
  if (placed.empty()) return out;
  if (auto ok = vml::validate_sheet_raw_client_data(sheet); !ok) {
    out.error = XlsxError::InvalidFormat(ok.error());
    return out;
  }
  const std::vector<bool> heads = vml::radio_group_heads(sheet);
  for (std::size_t i = 0; i < placed.size(); ++i) {
    // Only the first error is kept, and the loop goes on, so parts and numbers still cover every
    // control.
    if (auto ok = core::validate_form_control(*placed[i].control); !ok && !out.error) {
      out.error = XlsxError::Core(ok.error());
    }
    out.parts.push_back(ControlPart{next_number++, vml::form_control_pr_part(*placed[i].control, heads[i])});
  }
  return out;
}

std::string controls_element_xml(const core::Worksheet& sheet, const vml::VmlIdBlocks& ids,
                                 const std::vector<std::string>& relationship_ids, std::string_view more,
                                 std::string_view fallback) {
  const std::vector<vml::PlacedControl> placed = vml::collect_placed_drawings(sheet);
  const std::size_t notes = sheet.drawings().comment_count();
  std::vector<vml::ControlElementEntry> entries;
  entries.reserve(placed.size());
  // Stops at the shorter list, so a control without a relationship id gets no entry.
  for (std::size_t i = 0; i < placed.size() && i < relationship_ids.size(); ++i) {
    vml::ControlElementEntry e;
    e.relationship_id = relationship_ids[i];
    // Notes come before controls in the numbering: with 3 notes, the first control's default name
    // uses 4.
    e.shape_id = ids.control_shape_id(notes, i);
    // The default name's number is the shape's place in the sheet's block.
    e.name = placed[i].drawing->meta.name ? *placed[i].drawing->meta.name
                                          : vml::control_default_name(*placed[i].control, notes + i + 1);
    e.placed = &placed[i];
    entries.push_back(std::move(e));
  }
  return vml::write_controls_element(entries, core::WorksheetMetrics(sheet), more, fallback);
}

}  // namespace tabvell::xlsx
