/*
 * Turns one attribute at a time, given by name and raw text, into a field of the page setup the
 * caller passes in. The three functions split the work by element and keep no state of their own,
 * so attributes may come in any order. A name that matches no branch changes nothing. What an
 * unreadable value does depends on the branch: some keep the old setting, some fall back to a
 * fixed default, and some store the empty parse result.
 */
#include "xlsx/reader/page_setup_attributes.h"

#include "base/number_text.h"
#include "core/enum_names.h"
#include "ooxml/attribute_values.h"

namespace tabvell::xlsx {

using ooxml::parse_double_attr;
using ooxml::parse_u32_attr;
using ooxml::parse_u8_attr;
using ooxml::xsd_bool_or;

// The name picks the field first, so a single parse at the end serves all six margins.
void read_page_margin(std::string_view name, std::string_view value, core::PageSetup& setup) {
  double* field = nullptr;
  if (name == "left") field = &setup.left_margin;
  else if (name == "right") field = &setup.right_margin;
  else if (name == "top") field = &setup.top_margin;
  else if (name == "bottom") field = &setup.bottom_margin;
  else if (name == "header") field = &setup.header_margin;
  else if (name == "footer") field = &setup.footer_margin;
  if (!field) return;
  if (auto v = parse_double_attr(value)) *field = *v;
}

void read_page_setup_attribute(std::string_view name, std::string_view value, core::PageSetup& setup) {
  if (name == "scale") {
    if (auto v = parse_u16(value)) setup.scale = *v;
  } else if (name == "paperSize") {
    if (auto v = parse_u8_attr(value)) setup.paper_size = *v;
  } else if (name == "fitToWidth") {
    // The parse result is stored unchecked, unlike scale above, so unreadable text replaces an
    // earlier number with no value.
    setup.fit_to_width = parse_u16(value);
  } else if (name == "fitToHeight") {
    setup.fit_to_height = parse_u16(value);
  } else if (name == "orientation") {
    // Any text other than exactly "landscape" gives portrait.
    setup.orientation = value == "landscape" ? core::PageOrientation::Landscape : core::PageOrientation::Portrait;
  } else if (name == "pageOrder") {
    setup.page_order = value == "overThenDown" ? core::PageOrder::OverThenDown : core::PageOrder::DownThenOver;
  } else if (name == "blackAndWhite") {
    setup.black_and_white = xsd_bool_or(value, false);
  } else if (name == "firstPageNumber") {
    setup.first_page_number = parse_u32_attr(value);
  } else if (name == "useFirstPageNumber") {
    setup.use_first_page_number = xsd_bool_or(value, false);
  } else if (name == "draft") {
    setup.draft = xsd_bool_or(value, false);
  } else if (name == "cellComments") {
    setup.cell_comments = core::parse_enum<core::PrintedComments>(value).value_or(core::PrintedComments::None);
  } else if (name == "errors") {
    setup.errors = core::parse_enum<core::PrintedErrors>(value).value_or(core::PrintedErrors::Displayed);
  } else if (name == "horizontalDpi") {
    setup.horizontal_dpi = parse_u32_attr(value);
  } else if (name == "verticalDpi") {
    setup.vertical_dpi = parse_u32_attr(value);
  } else if (name == "copies") {
    setup.copies = parse_u32_attr(value).value_or(1);
  }
}

// The current flag is passed as the fallback, so unreadable text keeps it, whereas the flags in
// read_page_setup_attribute fall to false.
void read_header_footer_attribute(std::string_view name, std::string_view value, core::PageSetup& setup) {
  if (name == "differentOddEven") setup.different_odd_even = xsd_bool_or(value, setup.different_odd_even);
  else if (name == "differentFirst") setup.different_first = xsd_bool_or(value, setup.different_first);
  else if (name == "scaleWithDoc") setup.scale_with_doc = xsd_bool_or(value, setup.scale_with_doc);
  else if (name == "alignWithMargins") setup.align_with_margins = xsd_bool_or(value, setup.align_with_margins);
}

}  // namespace tabvell::xlsx
