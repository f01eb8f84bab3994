// Page setup and page break value classes: PageSetup (paper, scaling,
// margins, headers and footers of a sheet) and PageBreak (one manual or
// automatic break of the row or column break list), the core records
// themselves.
#pragma once

#include "core/page_setup.h"
#include "python/values/value_class.h"

TABVELL_PY_DECLARE_RECORD(tabvell::core::PageSetup)
TABVELL_PY_DECLARE_RECORD(tabvell::core::PageBreak)
