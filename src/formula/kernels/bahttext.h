// Kernel of BAHTTEXT: an amount of money in Thai words, the baht in words
// followed by the word for baht, and either the word for "exactly" or the
// satang (hundredths) in words followed by the word for satang.
#pragma once

#include <string>

namespace tabvell::formula::functions {

// BAHTTEXT: number (Empty 0; the argument kinds of text_functions.h).
// Rounded to whole satang half away from zero; a number below zero is
// written after the word for minus (the sign taken before rounding).
// Amounts of 2^64 satang and more (and infinities) are written as 2^64 - 1
// satang, NaN as zero.
std::string bahttext(double number);

}  // namespace tabvell::formula::functions
