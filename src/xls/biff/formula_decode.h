// BIFF8 formula tokens (the rgce of MS-XLS, in reverse Polish order) into
// the decoded tokens of the formula renderer, and on to formula text. Cell
// formulas, shared and array formulas, defined names, conditional formats,
// data validations and object links are all stored this way; the values of
// array constants follow the tokens in the record (the rgcb).
//
// Decoding never fails: it returns what it could read. A token whose bytes
// run past the end ends the list; an unknown token byte, or an array
// constant whose data runs out, ends it with an Unknown token carrying the
// byte, which the renderer shows and a reader may treat as unreadable.
#pragma once

#include <string>
#include <vector>

#include "formula/syntax/biff_tokens.h"
#include "formula/syntax/render.h"
#include "xls/biff/biff_bytes.h"

namespace tabvell::xls {

// How BIFF8 lays out its tokens, for the decoder and the encoder.
const formula::TokenLayout& biff8_token_layout();

std::vector<formula::Ptg> decode_biff8_rgce(ByteView rgce, ByteView trailing);

// Formula text without a leading "="; empty for empty tokens. The context
// (sheet names, external sheets, defined names, the cell of a shared
// formula) is the caller's and passes through to the renderer.
std::string biff8_formula_to_text(ByteView rgce, ByteView trailing, const formula::FormulaRenderContext& context);

}  // namespace tabvell::xls
