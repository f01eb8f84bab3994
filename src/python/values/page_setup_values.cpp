/*
 * Registers the core page setup and page break records directly as Python classes. The item tables
 * point at members of the core types, so no separate value struct or copy function stands in
 * between, and the form an attribute takes in Python rests on the conversion for its core member
 * type.
 */
#include "python/values/page_setup_values.h"

namespace tabvell::py {
namespace {

using core::PageSetup;

// The strings are the names Python code uses and are independent of the C++ names: renaming a core
// member changes only the left part, while changing a string breaks scripts that read it.
constexpr MethodItem kPageSetupItems[] = {
    field<&PageSetup::paper_size>("paper_size"),
    field<&PageSetup::orientation>("orientation"),
    field<&PageSetup::scale>("scale"),
    field<&PageSetup::fit_to_width>("fit_to_width"),
    field<&PageSetup::fit_to_height>("fit_to_height"),
    field<&PageSetup::top_margin>("top_margin"),
    field<&PageSetup::bottom_margin>("bottom_margin"),
    field<&PageSetup::left_margin>("left_margin"),
    field<&PageSetup::right_margin>("right_margin"),
    field<&PageSetup::header_margin>("header_margin"),
    field<&PageSetup::footer_margin>("footer_margin"),
    field<&PageSetup::print_gridlines>("print_gridlines"),
    field<&PageSetup::print_headings>("print_headings"),
    field<&PageSetup::odd_header>("odd_header"),
    field<&PageSetup::odd_footer>("odd_footer"),
    field<&PageSetup::even_header>("even_header"),
    field<&PageSetup::even_footer>("even_footer"),
    field<&PageSetup::first_header>("first_header"),
    field<&PageSetup::first_footer>("first_footer"),
    field<&PageSetup::different_odd_even>("different_odd_even"),
    field<&PageSetup::different_first>("different_first"),
    field<&PageSetup::scale_with_doc>("scale_with_doc"),
    field<&PageSetup::align_with_margins>("align_with_margins"),
};

constexpr MethodItem kPageBreakItems[] = {
    field<&core::PageBreak::id>("id"),
    field<&core::PageBreak::min>("min"),
    field<&core::PageBreak::max>("max"),
    field<&core::PageBreak::manual>("manual"),
};

}  // namespace
}  // namespace tabvell::py

// The macros stand outside the namespaces, hence the fully qualified names of types and tables.
TABVELL_PY_VALUE_CLASS(tabvell::core::PageSetup, "PageSetup", nullptr, nullptr, tabvell::py::kPageSetupItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::PageBreak, "PageBreak", nullptr, nullptr, tabvell::py::kPageBreakItems)
