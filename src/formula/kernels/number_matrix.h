// A rectangular table of numbers, row by row (a view): the matrix the
// regression and the test kernels take.
#pragma once

#include <cstddef>
#include <span>

namespace tabvell::formula::functions {

struct NumberMatrix {
  std::span<const double> values;  // rows * cols numbers
  std::size_t rows = 0;
  std::size_t cols = 0;
};

}  // namespace tabvell::formula::functions
