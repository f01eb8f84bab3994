// Table and autofilter value classes, the core records themselves: Table
// with its TableColumn list and optional TableStyleInfo, AutoFilter with its
// FilterColumn list.
#pragma once

#include "core/auto_filter.h"
#include "core/table.h"
#include "python/values/value_class.h"

TABVELL_PY_DECLARE_RECORD(tabvell::core::TableColumn)
TABVELL_PY_DECLARE_RECORD(tabvell::core::TableStyleInfo)
TABVELL_PY_DECLARE_RECORD(tabvell::core::Table)
TABVELL_PY_DECLARE_RECORD(tabvell::core::FilterColumn)
TABVELL_PY_DECLARE_RECORD(tabvell::core::AutoFilter)
