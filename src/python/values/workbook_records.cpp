#include "python/values/workbook_records.h"

namespace tabvell::py {
namespace {

constexpr MethodItem kSheetSlotItems[] = {
    field<&SheetSlotValue::slot_type>("slot_type"),
    field<&SheetSlotValue::index>("index"),
};

constexpr MethodItem kSettingsItems[] = {
    field<&WorkbookSettingsValue::date_1904>("date_1904"),
    field<&WorkbookSettingsValue::is_protected>("protected"),
    field<&WorkbookSettingsValue::calc_on_open>("calc_on_open"),
    field<&WorkbookSettingsValue::theme>("theme"),
};

constexpr MethodItem kNamedRangeItems[] = {
    field<&NamedRangeValue::name>("name"),
    field<&NamedRangeValue::scope>("scope"),
    field<&NamedRangeValue::sheet_index>("sheet_index"),
    field<&NamedRangeValue::refers_to>("refers_to"),
    field<&NamedRangeValue::comment>("comment"),
    field<&NamedRangeValue::hidden>("hidden"),
};

}  // namespace

SheetSlotValue sheet_slot_value(const core::SheetSlot& slot) {
  return {slot.slot_type == core::SheetSlot::kChartsheet ? "chartsheet" : "worksheet", slot.index};
}

WorkbookSettingsValue workbook_settings_value(const core::WorkbookSettings& s) {
  return {s.date_1904, s.is_protected, s.calc_on_open, s.theme};
}

NamedRangeValue named_range_value(const core::NamedRange& r) {
  std::optional<std::uint64_t> sheet;
  if (r.sheet_index) sheet = *r.sheet_index;
  return {r.name, std::string(r.scope_name()), sheet, r.refers_to, r.comment, r.hidden};
}

}  // namespace tabvell::py

TABVELL_PY_VALUE_CLASS(tabvell::py::SheetSlotValue, "SheetSlot", nullptr, nullptr, tabvell::py::kSheetSlotItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::WorkbookSettingsValue, "WorkbookSettings", nullptr, nullptr,
                       tabvell::py::kSettingsItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::NamedRangeValue, "NamedRange", nullptr, nullptr, tabvell::py::kNamedRangeItems)
