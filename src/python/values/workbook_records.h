// Value classes of workbook-level records, the core records themselves:
// SheetSlot (one place in the sheet order), WorkbookSettings and NamedRange
// (one defined name).
#pragma once

#include "core/named_range.h"
#include "core/workbook.h"
#include "python/values/value_class.h"

TABVELL_PY_DECLARE_RECORD(tabvell::core::SheetSlot)
TABVELL_PY_DECLARE_RECORD(tabvell::core::WorkbookSettings)
TABVELL_PY_DECLARE_RECORD(tabvell::core::NamedRange)
