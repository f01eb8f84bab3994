#include "python/errors.h"

namespace tabvell::py {

PyError core_error_to_runtime_error(const core::CoreError& error) { return lazy_runtime_error(error.display()); }
PyError core_error_to_value_error(const core::CoreError& error) { return lazy_value_error(error.display()); }

}  // namespace tabvell::py
