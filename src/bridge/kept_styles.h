// What a reader keeps of a file's style lists for the next save, beyond the
// core styles of the cells: the cell-style formats, the named cell styles
// and each cell format's parent, which the core model has no place for, the
// cell formats as read (so a saved style finds its parent again) and the
// differential formats as read. Every
// format with such lists (the XLSX and XLSB styles parts, the BIFF XF and
// STYLE records) reads into this shape and the style table of a save reads
// from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/style.h"

namespace tabvell::bridge {

// One named cell style: its name, its cell-style format and, for a built-in
// style, the built-in number.
struct NamedCellStyle {
  std::string name = "Normal";
  std::uint32_t xf_id = 0;
  std::optional<std::uint32_t> builtin_id;

  friend bool operator==(const NamedCellStyle&, const NamedCellStyle&) = default;
};

struct KeptStyles {
  std::vector<core::Style> cell_xf_styles;
  std::vector<core::Style> cell_style_xf_styles;
  std::vector<NamedCellStyle> named_cell_styles;
  std::vector<std::uint32_t> cell_xf_parent_ids;
  // The differential formats as read, in the file's order: conditional
  // formats, filters, table styles and pivot tables refer to them by
  // position, so a save keeps each at its place.
  std::vector<core::Style> dxf_styles;
};

}  // namespace tabvell::bridge
