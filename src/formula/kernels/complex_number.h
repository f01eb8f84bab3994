// Complex numbers as worksheet text ("3+4i", "-2.5-j", "i", "7"): reading an
// operand, writing a result, COMPLEX and the IM functions. Operands reach the
// kernels already read (parse_complex); results leave as text or a number.
//
// How a routine reads an operand argument, in argument order, stopping at the
// first failure: an Error value is the result; an Array is #VALUE!; any
// other value becomes text by value_to_text (a Number 12 as "12", TRUE as
// "TRUE", Empty as "") and goes through parse_complex.
//
// A result with a part that is not finite (an overflow, an infinite or
// not-a-number operand) is #NUM!.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/cell_error.h"

namespace tabvell::formula::functions {

struct ComplexValue {
  double re = 0.0;
  double im = 0.0;
  char suffix = 'i';  // 'i' or 'j'
};

// One operand's text: trimmed of Unicode white space; a last character "i"
// or "j" (lower case only) marks an imaginary part; each part is a decimal
// literal (inf and nan words accepted). The empty text is #VALUE!, any
// other text #NUM!.
Result<ComplexValue, CellError> parse_complex(std::string_view text);

// A complex number as text: parts below 1e-10 in magnitude are zero, parts
// within 1e-10 of a whole number below 1e15 are written as that integer,
// others with 15 significant digits in positional notation; "0" for zero, the
// suffix alone for a unit imaginary part ("i", "-j", "3+i").
std::string format_complex(double re, double im, char suffix);

using ComplexText = Result<std::string, CellError>;
using ComplexNumber = Result<double, CellError>;

// COMPLEX: real_num number, i_num number (both by the number rule: text and
// booleans convert), suffix optional text (omitted or Empty: "i"; other
// values by value_to_text). The suffix must be "i" or "j" in lower case,
// else #VALUE!.
ComplexText complex(double re, double im, std::string_view suffix = "i");

// IMREAL, IMAGINARY: z operand. A part below 1e-10 in magnitude is 0.
ComplexNumber im_real(const ComplexValue& z);
ComplexNumber im_imaginary(const ComplexValue& z);
// IMABS: z operand.
ComplexNumber im_abs(const ComplexValue& z);
// IMARGUMENT: z operand. #DIV/0! for zero.
ComplexNumber im_argument(const ComplexValue& z);

// Text results keep a single operand's suffix; with several operands the
// suffix is "j" when any operand has it.

// IMCONJUGATE: z operand.
ComplexText im_conjugate(const ComplexValue& z);
// IMSUM, IMPRODUCT: operands, one per argument (two or more; an argument that
// is a range or array is #VALUE!, it is not walked), read in argument order.
ComplexText im_sum(std::span<const ComplexValue> operands);
ComplexText im_product(std::span<const ComplexValue> operands);
// IMSUB: z1 operand, z2 operand.
ComplexText im_sub(const ComplexValue& z1, const ComplexValue& z2);
// IMDIV: z1 operand, z2 operand. #NUM! when |z2|^2 < 1e-10.
ComplexText im_div(const ComplexValue& z1, const ComplexValue& z2);
// IMPOWER: z operand, n number (number rule, read after z; a real exponent,
// not truncated). Zero to a power n <= 0 is #NUM!, to n > 0 "0".
ComplexText im_power(const ComplexValue& z, double n);
// IMSQRT: z operand (principal root; "0" for zero).
ComplexText im_sqrt(const ComplexValue& z);
// IMEXP, IMLN, IMLOG10, IMLOG2: z operand. The logarithms of zero are #NUM!.
ComplexText im_exp(const ComplexValue& z);
ComplexText im_ln(const ComplexValue& z);
ComplexText im_log10(const ComplexValue& z);
ComplexText im_log2(const ComplexValue& z);
// IMSIN, IMCOS, IMSINH, IMCOSH: z operand.
ComplexText im_sin(const ComplexValue& z);
ComplexText im_cos(const ComplexValue& z);
ComplexText im_sinh(const ComplexValue& z);
ComplexText im_cosh(const ComplexValue& z);
// IMTAN, IMCOT, IMSEC, IMCSC, IMSECH, IMCSCH: z operand. #NUM! when the
// squared magnitude of the denominator (cos z, sin z, cos z, sin z, cosh z,
// sinh z) is below 1e-10.
ComplexText im_tan(const ComplexValue& z);
ComplexText im_cot(const ComplexValue& z);
ComplexText im_sec(const ComplexValue& z);
ComplexText im_csc(const ComplexValue& z);
ComplexText im_sech(const ComplexValue& z);
ComplexText im_csch(const ComplexValue& z);

}  // namespace tabvell::formula::functions
