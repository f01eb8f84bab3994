// The style value classes: a cell style as a read-only tree, the core style
// records themselves (Style at the root; FontStyle, FillStyle with its
// GradientStops, BorderStyle with its BorderEdges, Alignment, NumberFormat,
// CellProtection). Enumerated settings read as their spreadsheet names;
// attributes that belong to another kind of fill or number format read None.
#pragma once

#include "core/style.h"
#include "python/values/color.h"
#include "python/values/value_class.h"

TABVELL_PY_DECLARE_RECORD(tabvell::core::FontStyle)
TABVELL_PY_DECLARE_RECORD(tabvell::core::GradientStop)
TABVELL_PY_DECLARE_RECORD(tabvell::core::FillStyle)
TABVELL_PY_DECLARE_RECORD(tabvell::core::BorderEdge)
TABVELL_PY_DECLARE_RECORD(tabvell::core::BorderStyle)
TABVELL_PY_DECLARE_RECORD(tabvell::core::Alignment)
TABVELL_PY_DECLARE_RECORD(tabvell::core::NumberFormat)
TABVELL_PY_DECLARE_RECORD(tabvell::core::CellProtection)
TABVELL_PY_DECLARE_RECORD(tabvell::core::Style)
