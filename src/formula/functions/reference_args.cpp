/*
 * Matches names exactly, case included, and answers false for one it does not list.
 */
#include "formula/functions/reference_args.h"

namespace tabvell::formula::functions {

bool reads_reference_argument(std::string_view name, std::size_t index) {
  // Every argument: the lists of numbers.
  static constexpr std::string_view kAll[] = {"SUM",   "AVERAGE", "MIN", "MAX",       "PRODUCT",
                                              "COUNT", "SUMSQ",   "GCD", "LCM",       "PERCENTOF"};
  for (std::string_view n : kAll) {
    if (n == name) return true;
  }
  // The positions left out hold plain numbers: SUBTOTAL's code, and AGGREGATE's function and
  // options.
  if (name == "SUBTOTAL") return index >= 1;
  if (name == "AGGREGATE") return index >= 2;
  if (name == "CELL") return index == 1;
  if (name == "N") return index == 0;
  return false;
}

}  // namespace tabvell::formula::functions
