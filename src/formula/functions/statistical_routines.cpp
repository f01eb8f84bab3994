// Catalogue hook of this function family: maps catalogue names to routines.
// The family's functions are not built yet, so every name falls back to the
// catalogue's unsupported-function routine.
#include "formula/functions/families.h"

namespace tabvell::formula {

FunctionImpl resolve_statistical_routine(std::string_view /*name*/, CatalogueFamily /*family*/) {
  return nullptr;
}

}  // namespace tabvell::formula
