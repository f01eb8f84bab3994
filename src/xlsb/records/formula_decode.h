// BIFF12 formula tokens into the decoded tokens of the formula renderer.
// XLSB stores every formula (cells, shared and array formulas, defined
// names, conditional formats, validations) as a token stream in reverse
// Polish order (the rgce), followed by the values of its array constants
// (the rgcb). References carry 32-bit rows and a 16-bit column word whose
// bits 14 and 15 are the relative flags.
//
// Decoding never fails: a token whose operands run past the end ends the
// list without it; a token byte it does not know ends the list with an
// Unknown token (which the renderer shows); a broken array constant reads
// as "{<?>}" or, element by element, "<?>".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_cursor.h"
#include "formula/syntax/biff_tokens.h"
#include "formula/syntax/render.h"

namespace tabvell::xlsb {

// How BIFF12 lays out its tokens, for the decoder and the encoder.
const formula::TokenLayout& biff12_token_layout();

std::vector<formula::Ptg> decode_biff12_rgce(ByteView tokens, ByteView trailing);

// The formula text (without "=") of tokens and trailing data; empty when
// nothing decodes.
std::string biff12_formula_text(ByteView tokens, ByteView trailing, const formula::FormulaRenderContext& context);

}  // namespace tabvell::xlsb
