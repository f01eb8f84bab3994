/*
 * Exposes three core records to Python as value classes. Each table pairs attribute names with
 * member pointers, or with a function where the value is computed, and the macros at global scope
 * tie each table to its record type.
 */
#include "python/values/workbook_records.h"

#include <string>

namespace tabvell::py {
namespace {

using core::NamedRange;
using core::WorkbookSettings;

constexpr MethodItem kSheetSlotItems[] = {
    field<&core::SheetSlot::slot_type>("slot_type"),
    field<&core::SheetSlot::index>("index"),
};

constexpr MethodItem kSettingsItems[] = {
    field<&WorkbookSettings::date_1904>("date_1904"),
    field<&WorkbookSettings::is_protected>("protected"),
    field<&WorkbookSettings::calc_on_open>("calc_on_open"),
    field<&WorkbookSettings::theme>("theme"),
};

// Gives the text its own std::string, so that it does not depend on the record once the call is
// over. The table below refers to this function through computed, not field.
std::string scope(const NamedRange& r) { return std::string(r.scope_name()); }

constexpr MethodItem kNamedRangeItems[] = {
    field<&NamedRange::name>("name"),
    computed<&scope>("scope"),
    field<&NamedRange::sheet_index>("sheet_index"),
    field<&NamedRange::refers_to>("refers_to"),
    field<&NamedRange::comment>("comment"),
    field<&NamedRange::hidden>("hidden"),
};

}  // namespace
}  // namespace tabvell::py

TABVELL_PY_VALUE_CLASS(tabvell::core::SheetSlot, "SheetSlot", nullptr, nullptr, tabvell::py::kSheetSlotItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::WorkbookSettings, "WorkbookSettings", nullptr, nullptr,
                       tabvell::py::kSettingsItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::NamedRange, "NamedRange", nullptr, nullptr, tabvell::py::kNamedRangeItems)
