// The pieces of the binary formula token forms that BIFF8 (XLS) and BIFF12
// (XLSB) share, byte for byte: the operator tokens, the attribute tokens
// (IF and CHOOSE jumps, SUM, volatility, spaces) and the texts of the
// elements of array constants. Each format's decoder and encoder keeps its
// own references, strings and names, and calls these for the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formula/syntax/expr.h"
#include "formula/syntax/render.h"

namespace tabvell::formula {

// The kind of an operator token (keys 0x03 to 0x16, no operands), or none.
std::optional<PtgKind> operator_token_kind(std::uint8_t key);

// The attribute token (key 0x19) at `tokens[at]`: appends what it stands for
// (nothing for a type it does not know) and returns the bytes it takes, or
// 0 when those run past `size`. A choose token takes the offsets that fit.
std::size_t decode_attribute_token(const std::uint8_t* tokens, std::size_t size, std::size_t at,
                                   std::vector<Ptg>& out);

// The text of an error element of an array constant: the formats define
// the codes up to #N/A there ("#UNKNOWN!" for any other).
const char* array_error_text(std::uint8_t code);

// The code an error constant is written with (#CALC! and #SPILL! with the
// codes the renderer reads back for them).
std::uint8_t error_token_code(CellError error);
// The error a cell's code stands for: the inverse of error_token_code, and
// #VALUE! for a code no error is written with.
CellError cell_error_from_token_code(std::uint8_t code);

// The operator token bytes of the encoders.
std::uint8_t binary_operator_token(BinaryOperator op);
// Negation, plus, percent and parentheses (the other unary operators have
// no token).
std::uint8_t unary_operator_token(UnaryOperator op);

}  // namespace tabvell::formula
