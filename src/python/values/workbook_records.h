// Value classes of workbook-level records: SheetSlot (one place in the sheet
// order), WorkbookSettings and NamedRange (one defined name).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/named_range.h"
#include "core/workbook.h"
#include "python/values/value_class.h"

namespace tabvell::py {

struct SheetSlotValue {
  using IsValueRecord = void;
  std::string slot_type;  // "worksheet" or "chartsheet"
  std::uint64_t index = 0;
};

struct WorkbookSettingsValue {
  using IsValueRecord = void;
  bool date_1904 = false;
  bool is_protected = false;
  bool calc_on_open = true;
  std::optional<std::string> theme;
};

struct NamedRangeValue {
  using IsValueRecord = void;
  std::string name;
  std::string scope;  // "workbook" or "sheet"
  std::optional<std::uint64_t> sheet_index;
  std::string refers_to;
  std::optional<std::string> comment;
  bool hidden = false;
};

SheetSlotValue sheet_slot_value(const core::SheetSlot& slot);
WorkbookSettingsValue workbook_settings_value(const core::WorkbookSettings& settings);
NamedRangeValue named_range_value(const core::NamedRange& range);

}  // namespace tabvell::py

TABVELL_PY_DECLARE_CLASS(tabvell::py::SheetSlotValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::WorkbookSettingsValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::NamedRangeValue)
