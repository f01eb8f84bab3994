// The fixed order in which the module adds its classes (also the order of
// its __all__). A class is added when its definition is part of the program;
// the others are skipped until their sources register them.
#pragma once

#include <span>

namespace tabvell::py {

std::span<const char* const> native_class_order();

}  // namespace tabvell::py
