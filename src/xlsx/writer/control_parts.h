// The form controls of a worksheet in an XLSX save: one properties part per
// control (numbered across the package, sheet by sheet), and the sheet's
// controls element naming each control's VML shape and properties part.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/worksheet.h"
#include "vml/vml_writer.h"
#include "xlsx/xlsx_error.h"

namespace tabvell::xlsx {

struct ControlPart {
  std::uint64_t number = 0;  // "xl/ctrlProps/ctrlProp{number}.xml"
  std::string xml;
};

struct SheetControlParts {
  std::vector<ControlPart> parts;  // in drawing order
  // The first control that cannot be saved (a broken invariant, a kept
  // client-data fragment that is no longer well-formed).
  std::optional<XlsxError> error;
};

// The sheet's properties parts, numbered from `next_number` on (advanced).
SheetControlParts plan_sheet_controls(const core::Worksheet& sheet, std::uint64_t& next_number);
// The sheet's controls element; `relationship_ids` beside the controls.
std::string controls_element_xml(const core::Worksheet& sheet, const vml::VmlIdBlocks& ids,
                                 const std::vector<std::string>& relationship_ids, std::string_view more = {},
                                 std::string_view fallback = {});

}  // namespace tabvell::xlsx
