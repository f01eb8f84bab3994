// Data validation and conditional format value classes, the core records
// themselves: DataValidation (one validation rule of a sheet) and
// ConditionalFormatRule (one conditional format rule). The attributes that
// belong to one kind of rule read None for the others.
#pragma once

#include "core/conditional_format.h"
#include "core/data_validation.h"
#include "python/values/value_class.h"

TABVELL_PY_DECLARE_RECORD(tabvell::core::DataValidation)
TABVELL_PY_DECLARE_RECORD(tabvell::core::ConditionalFormatRule)
