// How a worksheet is shown: its grid lines and kind of view, its selections
// with the active cell, frozen or split panes, and the hyperlinks attached
// to cells.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/feature_enums.h"

namespace tabvell::core {

// The panes of a split window as the binary formats number them: bottom
// right 0, top right 1, bottom left 2, top left 3. The name of a code
// ("bottomRight", ...) is none for the top-left pane, where a window
// without panes has its one pane, and for codes beyond; a pane without a
// name is the top-left one.
inline std::optional<std::string_view> pane_name_of_code(std::uint32_t code) {
  switch (code) {
    case 0: return "bottomRight";
    case 1: return "topRight";
    case 2: return "bottomLeft";
    default: return std::nullopt;
  }
}
inline std::uint32_t pane_code_of_name(const std::optional<std::string>& pane) {
  if (pane == "bottomRight") return 0;
  if (pane == "topRight") return 1;
  if (pane == "bottomLeft") return 2;
  return 3;
}

// Every field as read from a file; the active cell and the selected ranges
// are A1 texts.
struct Selection {
  std::optional<std::string> pane;
  std::optional<std::string> active_cell;
  std::optional<std::string> sqref;

  friend bool operator==(const Selection&, const Selection&) = default;
};

// How the sheet's window shows it besides its panes and selections: grid
// lines, the kind of view, and the cell in its top-left corner (A1 text as
// read).
struct SheetViewOptions {
  bool show_grid_lines = true;
  SheetViewKind view = SheetViewKind::Normal;
  std::optional<std::string> top_left_cell{};

  friend bool operator==(const SheetViewOptions&, const SheetViewOptions&) = default;
};

// Rows frozen above and columns frozen to the left, and the cell the
// scrolling pane shows first when that is not the one right below and
// beside the frozen ones.
struct FreezePanes {
  std::uint32_t row = 0;
  std::uint16_t col = 0;
  std::optional<std::uint32_t> top_left_row{};
  std::optional<std::uint16_t> top_left_col{};
  // The window was split before it was frozen: unfreezing it leaves the
  // split where the freeze was.
  bool frozen_split = false;

  friend bool operator==(const FreezePanes&, const FreezePanes&) = default;
};

struct SplitPanes {
  double x_split = 0.0;
  double y_split = 0.0;
  std::optional<std::uint32_t> top_left_row;
  std::optional<std::uint32_t> top_left_col;
  std::optional<std::string> active_pane;

  friend bool operator==(const SplitPanes&, const SplitPanes&) = default;
};

struct Hyperlink {
  std::string target;
  std::optional<std::string> display;
  std::optional<std::string> tooltip;
  std::optional<std::string> location;  // a place inside the workbook

  friend bool operator==(const Hyperlink&, const Hyperlink&) = default;
};

}  // namespace tabvell::core
