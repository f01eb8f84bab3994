// Page setup and page break value classes: PageSetup (paper, scaling,
// margins, headers and footers of a sheet) and PageBreak (one manual or
// automatic break of the row or column break list).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/page_setup.h"
#include "python/values/value_class.h"

namespace tabvell::py {

struct PageSetupValue {
  using IsValueRecord = void;
  std::uint8_t paper_size = 1;
  std::string orientation;  // "portrait" or "landscape"
  std::uint16_t scale = 100;
  std::optional<std::uint16_t> fit_to_width;
  std::optional<std::uint16_t> fit_to_height;
  double top_margin = 0.0;
  double bottom_margin = 0.0;
  double left_margin = 0.0;
  double right_margin = 0.0;
  double header_margin = 0.0;
  double footer_margin = 0.0;
  bool print_gridlines = false;
  bool print_headings = false;
  std::optional<std::string> odd_header;
  std::optional<std::string> odd_footer;
  std::optional<std::string> even_header;
  std::optional<std::string> even_footer;
  std::optional<std::string> first_header;
  std::optional<std::string> first_footer;
  bool different_odd_even = false;
  bool different_first = false;
  bool scale_with_doc = true;
  bool align_with_margins = true;
};

struct PageBreakValue {
  using IsValueRecord = void;
  std::uint32_t id = 0;
  std::uint32_t min = 0;
  std::uint32_t max = 0;
  bool manual = false;
};

PageSetupValue page_setup_to_py(const core::PageSetup& setup);
PageBreakValue page_break_to_py(const core::PageBreak& page_break);

}  // namespace tabvell::py

TABVELL_PY_DECLARE_CLASS(tabvell::py::PageSetupValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::PageBreakValue)
