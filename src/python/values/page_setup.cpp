/*
 * Gives Python a sheet's page setup and page breaks as plain value records. A core record is
 * copied field by field into PageSetupValue or PageBreakValue, and the two item tables expose
 * those copies under their Python names. The copy runs one way here, from core to Python, and the
 * result keeps no link back to the core record it came from.
 */
#include "python/values/page_setup.h"

namespace tabvell::py {
namespace {

// Ties members to the attribute names Python sees. A field needs both an entry here and a copy
// line in page_setup_to_py: with the entry alone, Python would read the default from
// PageSetupValue, such as 100 for scale.
constexpr MethodItem kPageSetupItems[] = {
    field<&PageSetupValue::paper_size>("paper_size"),
    field<&PageSetupValue::orientation>("orientation"),
    field<&PageSetupValue::scale>("scale"),
    field<&PageSetupValue::fit_to_width>("fit_to_width"),
    field<&PageSetupValue::fit_to_height>("fit_to_height"),
    field<&PageSetupValue::top_margin>("top_margin"),
    field<&PageSetupValue::bottom_margin>("bottom_margin"),
    field<&PageSetupValue::left_margin>("left_margin"),
    field<&PageSetupValue::right_margin>("right_margin"),
    field<&PageSetupValue::header_margin>("header_margin"),
    field<&PageSetupValue::footer_margin>("footer_margin"),
    field<&PageSetupValue::print_gridlines>("print_gridlines"),
    field<&PageSetupValue::print_headings>("print_headings"),
    field<&PageSetupValue::odd_header>("odd_header"),
    field<&PageSetupValue::odd_footer>("odd_footer"),
    field<&PageSetupValue::even_header>("even_header"),
    field<&PageSetupValue::even_footer>("even_footer"),
    field<&PageSetupValue::first_header>("first_header"),
    field<&PageSetupValue::first_footer>("first_footer"),
    field<&PageSetupValue::different_odd_even>("different_odd_even"),
    field<&PageSetupValue::different_first>("different_first"),
    field<&PageSetupValue::scale_with_doc>("scale_with_doc"),
    field<&PageSetupValue::align_with_margins>("align_with_margins"),
};

constexpr MethodItem kPageBreakItems[] = {
    field<&PageBreakValue::id>("id"),
    field<&PageBreakValue::min>("min"),
    field<&PageBreakValue::max>("max"),
    field<&PageBreakValue::manual>("manual"),
};

}  // namespace

PageSetupValue page_setup_to_py(const core::PageSetup& s) {
  PageSetupValue v;
  v.paper_size = s.paper_size;
  // The core's numeric orientation becomes a word: 1 gives "landscape", and any other value, 0
  // included, gives "portrait".
  v.orientation = s.orientation == 1 ? "landscape" : "portrait";
  v.scale = s.scale;
  v.fit_to_width = s.fit_to_width;
  v.fit_to_height = s.fit_to_height;
  v.top_margin = s.top_margin;
  v.bottom_margin = s.bottom_margin;
  v.left_margin = s.left_margin;
  v.right_margin = s.right_margin;
  v.header_margin = s.header_margin;
  v.footer_margin = s.footer_margin;
  v.print_gridlines = s.print_gridlines;
  v.print_headings = s.print_headings;
  v.odd_header = s.odd_header;
  v.odd_footer = s.odd_footer;
  v.even_header = s.even_header;
  v.even_footer = s.even_footer;
  v.first_header = s.first_header;
  v.first_footer = s.first_footer;
  v.different_odd_even = s.different_odd_even;
  v.different_first = s.different_first;
  v.scale_with_doc = s.scale_with_doc;
  v.align_with_margins = s.align_with_margins;
  return v;
}

// The braces fill PageBreakValue by position, so this order must match its declaration. The first
// three members share one type, so swapping two of them would still compile.
PageBreakValue page_break_to_py(const core::PageBreak& b) { return {b.id, b.min, b.max, b.manual}; }

}  // namespace tabvell::py

TABVELL_PY_VALUE_CLASS(tabvell::py::PageSetupValue, "PageSetup", nullptr, nullptr, tabvell::py::kPageSetupItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::PageBreakValue, "PageBreak", nullptr, nullptr, tabvell::py::kPageBreakItems)
