// The engineering functions and the numeral conversions as worksheet
// functions: complex numbers as text (COMPLEX, IM...), conversions between
// binary, octal, decimal and hexadecimal text, the bitwise functions, the
// Bessel functions, CONVERT, DELTA and GESTEP, and ROMAN, ARABIC, BASE and
// DECIMAL. Each routine reads its arguments in the order its kernel states
// and calls the kernel; where a later argument must not be read before an
// earlier one is checked (BASE's length, the bit operands, the places of a
// conversion), the arguments are taken as values and read here in order.
#include <string>
#include <utility>
#include <vector>

#include "formula/eval/functions/args.h"
#include "formula/kernels/base_conversion.h"
#include "formula/kernels/bessel.h"
#include "formula/kernels/complex_number.h"
#include "formula/kernels/engineering.h"
#include "formula/kernels/numerals.h"
#include "formula/kernels/unit_conversion.h"

namespace tabvell::formula::functions {
namespace {

FormulaValue text_result(Result<std::string, CellError> r) {
  if (!r) return error_value(r.error());
  return FormulaValue::string(std::move(r).value());
}

// A value read as text by the functions that take any value as text (complex
// operands, digit texts): an error is the result, an array #VALUE!, any
// other value its text (the Number 101 as "101", TRUE as "TRUE", Empty "").
Read<std::string> any_as_text(const FormulaValue& v) {
  if (v.is_error()) return fail(v.as_error());
  if (v.is_array()) return fail(CellError::Value);
  if (v.is_string()) return std::string(v.as_string());
  return value_to_text(v);
}

Read<ComplexValue> complex_operand(const FormulaValue& v) {
  if (v.is_string()) return parse_complex(v.as_string());
  auto text = any_as_text(v);
  if (!text) return fail(text.error());
  return parse_complex(*text);
}

// A text argument that only a text satisfies: an error is the result, any
// other value #VALUE!.
Read<std::string_view> text_only(const FormulaValue& v) {
  if (v.is_error()) return fail(v.as_error());
  if (!v.is_string()) return fail(CellError::Value);
  return v.as_string();
}

// --- Numeral conversions -------------------------------------------------------

FunctionResult roman_fn(Args& a) {
  const std::int64_t form = a.size() > 1 ? a.integer(1) : 0;
  return text_result(roman(a.integer(0), form));
}

FunctionResult arabic_fn(Args& a) {
  TABVELL_FN_READ(text, text_only(a.value(0)));
  return kernel_result(arabic(text));
}

// The number and radix are checked before the length is read, so that
// BASE(-1, 2, "x") is #NUM!.
FunctionResult base_fn(Args& a) {
  TABVELL_FN_READ(number, integer_argument(a, 0));
  TABVELL_FN_READ(radix, integer_argument(a, 1));
  if (auto ok = base_check(number, radix); !ok) return error_value(ok.error());
  std::optional<std::int64_t> length;
  if (a.size() > 2) {
    TABVELL_FN_READ(l, integer_argument(a, 2));
    length = l;
  }
  return text_result(base(number, radix, length));
}

FunctionResult decimal_fn(Args& a) {
  TABVELL_FN_READ(text, text_only(a.value(0)));
  TABVELL_FN_READ(radix, integer_argument(a, 1));
  return kernel_result(decimal(text, radix));
}

// --- Complex numbers ---------------------------------------------------------------

FunctionResult complex_fn(Args& a) {
  if (a.size() < 3 || a.value(2).is_empty()) return text_result(complex(a.number(0), a.number(1)));
  const FormulaValue& s = a.value(2);
  if (s.is_error()) return s;
  if (s.is_array()) return error_value(CellError::Value);
  if (s.is_string()) return text_result(complex(a.number(0), a.number(1), s.as_string()));
  return text_result(complex(a.number(0), a.number(1), value_to_text(s)));
}

template <ComplexNumber (*F)(const ComplexValue&)>
FunctionResult im_number(Args& a) {
  TABVELL_FN_READ(z, complex_operand(a.value(0)));
  return kernel_result(F(z));
}

template <ComplexText (*F)(const ComplexValue&)>
FunctionResult im_unary(Args& a) {
  TABVELL_FN_READ(z, complex_operand(a.value(0)));
  return text_result(F(z));
}

template <ComplexText (*F)(const ComplexValue&, const ComplexValue&)>
FunctionResult im_binary(Args& a) {
  TABVELL_FN_READ(z1, complex_operand(a.value(0)));
  TABVELL_FN_READ(z2, complex_operand(a.value(1)));
  return text_result(F(z1, z2));
}

// One operand per argument: a range of several cells or an array is no
// operand (#VALUE!), it is not walked.
template <ComplexText (*F)(std::span<const ComplexValue>)>
FunctionResult im_list(Args& a) {
  std::vector<ComplexValue> operands;
  operands.reserve(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto v = single_value(a.range(i));
    if (!v) return error_value(CellError::Value);
    TABVELL_FN_READ(z, complex_operand(*v));
    operands.push_back(z);
  }
  return text_result(F(operands));
}

// The exponent is read after the operand.
FunctionResult impower_fn(Args& a) {
  TABVELL_FN_READ(z, complex_operand(a.value(0)));
  TABVELL_FN_READ(n, number_argument(a, 1));
  return text_result(im_power(z, n));
}

// --- Base conversions ------------------------------------------------------------

template <Radix From>
FunctionResult to_decimal(Args& a) {
  TABVELL_FN_READ(digits, any_as_text(a.value(0)));
  return kernel_result(base_to_decimal(digits, From));
}

// The places argument: left off or empty means none.
Read<int> places_of(const Args& a, std::size_t i) {
  if (a.size() <= i || a.value(i).is_empty()) return places_argument(std::nullopt);
  auto p = number_argument(a, i);
  if (!p) return fail(p.error());
  return places_argument(*p);
}

// The digit text becomes text first, then places is read, then the digits
// are checked (BIN2HEX("102", "x") is #VALUE!).
template <Radix From, Radix To>
FunctionResult between_bases(Args& a) {
  TABVELL_FN_READ(text, any_as_text(a.value(0)));
  TABVELL_FN_READ(places, places_of(a, 1));
  return text_result(base_to_base(text, From, To, places));
}

// The number's finiteness is checked before places is read.
template <Radix To>
FunctionResult from_decimal(Args& a) {
  TABVELL_FN_READ(value, decimal_operand(a.number(0)));
  TABVELL_FN_READ(places, places_of(a, 1));
  return text_result(decimal_to_base(value, To, places));
}

// --- Bitwise functions --------------------------------------------------------------

// The first operand is read and checked completely before the second is read.
Read<std::uint64_t> bit_argument(const Args& a, std::size_t i) {
  auto n = number_argument(a, i);
  if (!n) return fail(n.error());
  return bit_operand(*n);
}

template <double (*F)(std::uint64_t, std::uint64_t)>
FunctionResult bitwise(Args& a) {
  TABVELL_FN_READ(x, bit_argument(a, 0));
  TABVELL_FN_READ(y, bit_argument(a, 1));
  return number_result(F(x, y));
}

template <Result<double, CellError> (*F)(std::uint64_t, std::int32_t)>
FunctionResult bit_shift(Args& a) {
  TABVELL_FN_READ(x, bit_argument(a, 0));
  TABVELL_FN_READ(s, number_argument(a, 1));
  TABVELL_FN_READ(count, shift_count(s));
  return kernel_result(F(x, count));
}

// --- Bessel functions, CONVERT, DELTA, GESTEP -------------------------------------

template <Result<double, CellError> (*F)(double, double)>
FunctionResult bessel(Args& a) {
  return kernel_result(F(a.number(0), a.number(1)));
}

FunctionResult convert_fn(Args& a) {
  TABVELL_FN_READ(from, text_only(a.value(1)));
  TABVELL_FN_READ(to, text_only(a.value(2)));
  return kernel_result(convert(a.number(0), from, to));
}

std::optional<double> optional_number(const Args& a, std::size_t i) {
  if (a.size() <= i) return std::nullopt;
  return a.number(i);
}

FunctionResult delta_fn(Args& a) { return number_result(delta(a.number(0), optional_number(a, 1))); }
FunctionResult gestep_fn(Args& a) { return number_result(gestep(a.number(0), optional_number(a, 1))); }

constexpr Radix kBin = Radix::kBinary;
constexpr Radix kOct = Radix::kOctal;
constexpr Radix kHex = Radix::kHexadecimal;

constexpr FunctionEntry kEngineeringFunctionsTable[] = {
#include "formula/catalogue/functions/engineering_functions.def"
};

}  // namespace

std::span<const FunctionEntry> engineering_functions() { return kEngineeringFunctionsTable; }

}  // namespace tabvell::formula::functions
