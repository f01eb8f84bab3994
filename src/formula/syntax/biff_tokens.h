// The binary formula token forms of BIFF8 (XLS) and BIFF12 (XLSB): one
// decoding of a token list and one encoding (biff_encode.h), with the
// operands the formats lay out apart (row and column sizes, name index
// widths, strings, array constants) and the few choices their writers make
// apart as a layout each format gives, and the pieces both directions share
// (operator tokens, attribute tokens, the texts of array constant elements).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_cursor.h"
#include "formula/syntax/expr.h"
#include "formula/syntax/render.h"

namespace tabvell::formula {

// What sets a format's tokens apart. References hold a row (`row_bytes`)
// and a column word whose bits 14 and 15 are the column's and the row's
// relative flags; in the relative form of shared formulas a relative row
// or column is a signed offset of its field's width.
// A constant element of an array, as the encoder hands it to a format.
struct ArrayElement {
  enum class Kind : std::uint8_t { Number, String, Boolean, Error };
  Kind kind = Kind::Number;
  double number = 0;
  std::string_view text;
  bool boolean = false;
  CellError error = CellError::Null;
};

struct TokenLayout {
  std::uint8_t row_bytes;             // 2 or 4
  std::uint16_t column_mask;          // the column's bits of the column word
  std::uint8_t column_bits;           // the width of a relative column offset
  bool wide_name_index;               // a defined name's index in 4 bytes, not 2
  std::uint8_t array_token_bytes;     // the array token, key and reserved bytes
  std::uint8_t func_var_count_mask;   // the argument count's bits
  // The string token at `token` (`left` bytes from its key on): its text,
  // and the bytes it takes, or 0 when they run past `left`.
  std::size_t (*string_token)(const std::uint8_t* token, std::size_t left, std::string& text);
  // The token of key 0x18 at `token`, whose meaning the format's second
  // byte gives: appends what it stands for (nothing for a token that only
  // annotates the ones after it) and returns the bytes it takes; 0 for one
  // it does not know or that runs past `left`. Null: none is known.
  std::size_t (*extended_token)(const std::uint8_t* token, std::size_t left, std::vector<Ptg>& out);

  // Writing. The grid's last row and column: references beyond them
  // cannot be written, an area's last row beyond it is cut to it.
  std::uint32_t last_row;
  std::uint16_t last_col;
  // The largest array constant, in rows and in columns.
  std::size_t max_array_rows;
  std::size_t max_array_cols;
  // The string token's operands (after its key); false when the format
  // cannot hold the text.
  bool (*put_string)(Bytes& out, std::string_view text);
  // An array constant's size and elements in the trailing data; an element
  // false when the format cannot hold it.
  void (*put_array_size)(Bytes& out, std::size_t rows, std::size_t cols);
  bool (*put_array_element)(Bytes& out, const ArrayElement& element);
  // Where the formats' writers choose apart. A 3-D area in the reference
  // class whatever its context asks; SUM over a range, union or
  // intersection with its operand inside a memory-function token; the "@"
  // and "#" operators written as their operand
  // alone (else they cannot be written); a function called by name (the
  // name, a later function's arguments and the call) in the value class
  // rather than the classes the reference and the catalogue give.
  bool area3d_reference_class;
  bool sum_in_memory_function;
  bool bare_at_and_spill;
  bool names_called_as_values;
};

// The array constants that follow the tokens (the rgcb), one per array
// token in order.
class ArrayConstants {
 public:
  virtual ~ArrayConstants() = default;
  // The text of the next one; none when it cannot be read, which ends the
  // list with an Unknown token.
  virtual std::optional<std::string> next() = 0;
};

// The tokens of a formula in reverse Polish order. Never fails: a token
// whose operands run past the end ends the list without it; an unknown
// token byte ends it with an Unknown token carrying the byte.
std::vector<Ptg> decode_binary_tokens(ByteView tokens, const TokenLayout& layout, ArrayConstants& arrays);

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
