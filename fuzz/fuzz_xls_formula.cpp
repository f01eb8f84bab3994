// libFuzzer target for the BIFF8 token decoder: the first two bytes give
// the length of the token bytes, the rest after them is the trailing data
// of array constants. The tokens decode and render in a context with
// sheets, names and external books (relative references against a cell
// near the grid's edge); the text, when it parses, compiles back to tokens,
// which decode again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "formula/syntax/render.h"
#include "xls/biff/formula_decode.h"
#include "xls/biff/formula_encode.h"

namespace {

namespace xls = tabvell::xls;
namespace formula = tabvell::formula;

formula::FormulaRenderContext make_context() {
  formula::FormulaRenderContext ctx;
  ctx.sheet_names = {"Data", "Other Sheet", "It's"};
  ctx.supporting_books = {{formula::SupportingBook::Kind::Internal, {}, {}},
                          {formula::SupportingBook::Kind::AddIn, {}, {}},
                          {formula::SupportingBook::Kind::External, "Book.xls", {"Ext"}}};
  ctx.extern_sheets = {{0, 0, 0}, {0, 1, 2}, {1, 0xFFFE, 0xFFFE}, {2, 0, 0}, {0, 0xFFFF, 0xFFFF}};
  ctx.defined_names = {"Rate", "_xlfn.IFERROR"};
  ctx.extern_names = {{"EDATE", 1}};
  ctx.extern_name_base = 1;
  ctx.relative_to_cell = true;
  ctx.base_row = 65530;
  ctx.base_col = 250;
  ctx.grid_rows = 65536;
  ctx.grid_columns = 256;
  return ctx;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static const formula::FormulaRenderContext ctx = make_context();
  const std::size_t n = std::min<std::size_t>(size - 2, data[0] | (data[1] << 8));
  const std::span<const std::uint8_t> rgce(data + 2, n);
  const std::span<const std::uint8_t> trailing(data + 2 + n, size - 2 - n);
  const std::string text = xls::biff8_formula_to_text(rgce, trailing, ctx);

  xls::Biff8FormulaMaps maps;
  maps.extern_sheets = {{"data", 0}, {"other sheet:it's", 1}};
  maps.names = {{"rate", {1, true}}};
  maps.extern_names = {{"EDATE", 1}};
  maps.extern_names_xti = 2;
  for (auto cls : {formula::OperandClass::Value, formula::OperandClass::Reference}) {
    auto compiled = xls::compile_biff8_formula(text, maps, cls);
    if (compiled) (void)xls::decode_biff8_rgce(compiled->rgce, compiled->rgcb);
  }
  return 0;
}
