// Printing settings of a worksheet: margins, headers and footers, paper,
// scaling, the print area and print titles, and manual page breaks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/address.h"
#include "core/feature_enums.h"

namespace tabvell::core {

struct PageSetup {
  std::optional<std::string> odd_header, odd_footer;
  std::optional<std::string> even_header, even_footer;
  std::optional<std::string> first_header, first_footer;
  double top_margin = 0.75;  // inches
  double bottom_margin = 0.75;
  double left_margin = 0.7;
  double right_margin = 0.7;
  double header_margin = 0.3;
  double footer_margin = 0.3;
  std::uint8_t paper_size = 1;   // the paper code files store
  PageOrientation orientation = PageOrientation::Portrait;
  std::uint16_t scale = 100;     // percent
  std::optional<std::uint16_t> fit_to_width;
  std::optional<std::uint16_t> fit_to_height;
  bool print_gridlines = false;
  bool print_headings = false;
  bool different_odd_even = false;
  bool different_first = false;
  bool scale_with_doc = true;
  bool align_with_margins = true;
  // Whether the fit-to sizes above count (else `scale` does).
  bool fit_to_page = false;
  bool horizontal_centered = false;
  bool vertical_centered = false;
  PageOrder page_order = PageOrder::DownThenOver;
  bool black_and_white = false;
  // The number of the first page, and whether it counts (else pages number
  // from 1).
  std::optional<std::uint32_t> first_page_number{};
  bool use_first_page_number = false;
  bool draft = false;
  PrintedComments cell_comments = PrintedComments::None;
  PrintedErrors errors = PrintedErrors::Displayed;
  // The printer's resolution (dots per inch) and the number of copies.
  std::optional<std::uint32_t> horizontal_dpi;
  std::optional<std::uint32_t> vertical_dpi;
  std::uint32_t copies = 1;
  // The printer settings (paper, scale, orientation, resolution, copies)
  // were never set: the printer's own apply, and the values above are
  // the defaults that stand in for them.
  bool printer_settings_unset = false;
  // Kept with the page setup; files store these three as defined names.
  std::optional<CellRange> print_area;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> repeat_rows;  // first, last
  std::optional<std::pair<std::uint16_t, std::uint16_t>> repeat_cols;  // first, last

  friend bool operator==(const PageSetup&, const PageSetup&) = default;
};

struct PageBreak {
  std::uint32_t id = 0;  // the row or column of the break, as files store it
  std::uint32_t min = 0;
  std::uint32_t max = 0;
  bool manual = false;
  bool pt = false;  // a break a pivot table inserted

  friend bool operator==(const PageBreak&, const PageBreak&) = default;
};

}  // namespace tabvell::core
