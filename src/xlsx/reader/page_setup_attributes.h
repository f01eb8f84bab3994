// The attributes of the page setup elements (pageMargins, pageSetup,
// headerFooter) as worksheets and chartsheets both write them, each read
// into the page setup it changes; a value that does not parse leaves the
// setting as it was.
#pragma once

#include <string_view>

#include "core/page_setup.h"

namespace tabvell::xlsx {

void read_page_margin(std::string_view name, std::string_view value, core::PageSetup& setup);
void read_page_setup_attribute(std::string_view name, std::string_view value, core::PageSetup& setup);
void read_header_footer_attribute(std::string_view name, std::string_view value, core::PageSetup& setup);

}  // namespace tabvell::xlsx
