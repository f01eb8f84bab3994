// Formula texts of cells, validations and conditional formats as BIFF8
// tokens, against the tables of the write context; and the two small
// encoders of the sheet writer: hyperlink strings and autofilter operands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/auto_filter.h"
#include "xls/biff/biff_bytes.h"
#include "xls/biff/formula_encode.h"

namespace tabvell::xls {

struct CellFormula {
  Bytes rgce;
  Bytes rgcb;
};

// A cell's formula ("=" optional; "{=...}" an array formula's text): the
// tokens start with the volatile attribute when the formula is volatile.
// None when the text does not parse or BIFF8 cannot express it, or when
// the record could not hold it. `sheet_tab`: the tab of the cell's sheet,
// whose own names the formula sees first. `cell`: the workbook, worksheet
// and cell the formula stands in, which a structured reference needs.
struct FormulaCell {
  const core::Workbook* workbook = nullptr;
  std::size_t worksheet = 0;
  std::uint32_t row = 0;
  std::uint16_t col = 0;
};
std::optional<CellFormula> compile_cell_formula(std::string_view text, const Biff8FormulaMaps& maps,
                                                std::optional<std::uint16_t> sheet_tab = std::nullopt,
                                                const FormulaCell& cell = {});

// A validation or conditional-format formula: the tokens with any array
// data after them, relative references as offsets from `base` (the first
// cell of the ranges it applies to); a text that does not compile is kept
// as a string constant (at most 255 units: a longer one gives no tokens);
// empty text gives none.
Bytes compile_condition_formula(std::string_view text, const Biff8FormulaMaps& maps, Biff8BaseCell base,
                                std::optional<std::uint16_t> sheet_tab = std::nullopt);
// The same without the string constant: none when the text does not
// compile (for a condition a rule's kind also states, better left out than
// turned into a constant).
std::optional<Bytes> compile_condition_tokens(std::string_view text, const Biff8FormulaMaps& maps,
                                              Biff8BaseCell base, std::optional<std::uint16_t> sheet_tab = std::nullopt);

// HyperlinkString: the unit count with its terminating NUL, the UTF-16LE
// units and the NUL.
void write_hyperlink_string(Bytes& out, std::string_view text);

// One autofilter operand (10 bytes) for a condition; a text operand's
// characters are appended to `strings` (the AUTOFILTER record writes them
// after both operands).
void encode_filter_doper(const core::CustomFilterCondition& condition, std::uint8_t* doper,
                         std::vector<std::string>& strings);

}  // namespace tabvell::xls
