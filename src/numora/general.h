// The General format: whole numbers in full up to eleven digits, other numbers
// with ten significant digits, scientific notation for numbers too large or
// too small for that. One renderer serves every route to General.
#pragma once

#include <string>

namespace numora {

std::string render_general(double value);

}  // namespace numora
