#include "python/binding/gil.h"

namespace tabvell::py {
namespace {
thread_local int gil_depth = 0;
}

GilScope::GilScope() noexcept { ++gil_depth; }
GilScope::~GilScope() { --gil_depth; }
bool gil_held_by_this_thread() noexcept { return gil_depth > 0; }

}  // namespace tabvell::py
