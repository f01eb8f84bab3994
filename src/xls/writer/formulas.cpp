/*
 * Both formula paths, for cells and for conditions, parse the text first and then hand the tree to
 * compile_biff8_expr, which fills one buffer of tokens and one of array data. Cell formulas keep
 * the two buffers apart, while conditions join them. Failure travels up as an empty optional, and
 * only compile_condition_formula turns it into a string constant. The last two functions stand
 * alone and write straight into the caller's buffers.
 */
#include "xls/writer/formulas.h"

#include <cstring>
#include <iterator>

#include "base/number_text.h"
#include "base/utf.h"
#include "formula/syntax/biff.h"
#include "formula/syntax/parser.h"
#include "xls/biff/strings.h"

namespace tabvell::xls {

namespace {

// `buf` sits outside the branch because `text` may view it until the parse ends: "A1+1" is parsed
// as "=A1+1".
std::optional<formula::Expr> parse_with_eq(std::string_view text) {
  std::string buf;
  if (!text.starts_with("=")) {
    buf.reserve(text.size() + 1);
    buf = "=";
    buf += text;
    text = buf;
  }
  auto expr = formula::parse_formula(text, kBiff8ParseOptions);
  if (!expr) return std::nullopt;
  return std::move(*expr);
}

}  // namespace

std::optional<CellFormula> compile_cell_formula(std::string_view text, const Biff8FormulaMaps& maps,
                                                std::optional<std::uint16_t> sheet_tab, const FormulaCell& cell) {
  bool array = false;
  if (text.starts_with("{=") && text.ends_with("}")) {
    // Drops the outer braces only: "{=A1}" becomes "=A1".
    text = text.substr(1, text.size() - 2);
    array = true;
  }
  auto expr = parse_with_eq(text);
  if (!expr) return std::nullopt;
  CellFormula f;
  // Must come before compiling, as assign replaces whatever `rgce` holds.
  if (formula::expr_is_volatile(*expr)) f.rgce.assign(std::begin(formula::kVolatileAttribute), std::end(formula::kVolatileAttribute));
  Biff8FormulaPlace place;
  place.sheet = sheet_tab;
  place.workbook = cell.workbook;
  place.worksheet = cell.worksheet;
  place.row = cell.row;
  place.col = cell.col;
  if (!compile_biff8_expr(*expr, f.rgce, f.rgcb, maps, formula::OperandClass::Value, array, std::nullopt, place)) {
    return std::nullopt;
  }
  // The FORMULA record holds 22 bytes besides the tokens and their data.
  if (f.rgce.size() > 0xFFFF || f.rgce.size() + f.rgcb.size() + 22 > 0xFFFF) return std::nullopt;
  return f;
}

std::optional<Bytes> compile_condition_tokens(std::string_view text, const Biff8FormulaMaps& maps,
                                              Biff8BaseCell base, std::optional<std::uint16_t> sheet_tab) {
  if (text.empty()) return std::nullopt;
  auto expr = parse_with_eq(text);
  if (!expr) return std::nullopt;
  Bytes out, rgcb;
  Biff8FormulaPlace place;
  place.sheet = sheet_tab;
  if (!compile_biff8_expr(*expr, out, rgcb, maps, formula::OperandClass::Value, false, base, place)) {
    return std::nullopt;
  }
  put_bytes(out, rgcb);
  return out;
}

Bytes compile_condition_formula(std::string_view text, const Biff8FormulaMaps& maps, Biff8BaseCell base,
                                std::optional<std::uint16_t> sheet_tab) {
  Bytes out;
  if (text.empty()) return out;
  if (auto tokens = compile_condition_tokens(text, maps, base, sheet_tab)) return std::move(*tokens);
  Bytes str;
  // Encoded apart from `out`, so that a text too long for the short form leaves the result empty.
  if (!write_short_xl_unicode_string(str, text)) return out;
  // The string constant's token, ahead of its length and characters.
  out.push_back(0x17);
  put_bytes(out, str);
  return out;
}

void write_hyperlink_string(Bytes& out, std::string_view text) {
  const std::u16string units = utf8_to_utf16(text);
  // The count is in UTF-16 units, not bytes: "ab" gives 3, and an empty text gives 1.
  put_u32(out, static_cast<std::uint32_t>(units.size() + 1));
  for (char16_t u : units) put_u16(out, static_cast<std::uint16_t>(u));
  put_u16(out, 0);
}

void encode_filter_doper(const core::CustomFilterCondition& c, std::uint8_t* doper, std::vector<std::string>& strings) {
  std::memset(doper, 0, 10);
  using Op = core::FilterOperator;
  // The codes combine bits, 1 for less, 2 for equal and 4 for greater: NotEqual is 1 + 4 = 5.
  switch (c.filter_operator) {
    case Op::Equal: doper[1] = 2; break;
    case Op::NotEqual: doper[1] = 5; break;
    case Op::GreaterThan: doper[1] = 4; break;
    case Op::GreaterThanOrEqual: doper[1] = 6; break;
    case Op::LessThan: doper[1] = 1; break;
    case Op::LessThanOrEqual: doper[1] = 3; break;
  }
  if (auto number = parse_double(c.val, NumberWords::kAccept)) {
    doper[0] = 0x04;
    std::uint64_t bits;
    std::memcpy(&bits, &*number, 8);
    // Low byte first on any host: 1.0 ends with 0xF0 in doper[8] and 0x3F in doper[9].
    for (int i = 0; i < 8; ++i) doper[2 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    return;
  }
  doper[0] = 0x06;
  // The operand keeps the length in one byte: longer texts are cut to it.
  const std::string text = utf16_length(c.val) > 255 ? cut_to_utf16_units(c.val, 255) : c.val;
  // Measured after the cut, so the byte matches the text pushed to `strings`.
  doper[6] = static_cast<std::uint8_t>(utf16_length(text));
  strings.push_back(text);
}

}  // namespace tabvell::xls
