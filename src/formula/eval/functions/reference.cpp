// Functions of references rather than of their values, and functions that
// make references or positions: ROW, COLUMN, ROWS, COLUMNS, AREAS, ISREF,
// ISFORMULA, FORMULATEXT, OFFSET, INDIRECT, ADDRESS and SEQUENCE.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/workbook.h"
#include "formula/eval/eval_internal.h"
#include "formula/eval/functions/args.h"
#include "formula/eval/lookup_helpers.h"
#include "formula/syntax/row_references.h"

namespace tabvell::formula::functions {
namespace {

// Numbers first..last (plus one), down a column or along a row.
FormulaValue positions(std::uint64_t first, std::uint64_t last, bool down) {
  const std::size_t n = static_cast<std::size_t>(last - first + 1);
  ArrayBuilder out(down ? n : 1, down ? 1 : n);
  for (std::size_t i = 0; i < n; ++i) {
    out.at(down ? i : 0, down ? 0 : i) = FormulaValue::number(static_cast<double>(first + i + 1));
  }
  return std::move(out).build();
}

// ROW and COLUMN: of a reference (one made by INDIRECT or OFFSET included)
// its own rows or columns; of an array one number per row or column,
// counting from where the array was read when it was read from cells and
// from the formula's own cell otherwise; of any other value, or without an
// argument, the formula's own row or column.
template <bool kRow>
FunctionResult row_column_fn(Args& a) {
  const std::uint64_t here = kRow ? a.ctx().row : a.ctx().col;
  if (a.size() == 0) return FormulaValue::number(here + 1.0);
  const RangeArg& r = a.range(0);
  core::CellRange area;
  if (r.is_reference()) {
    area = r.areas()[0].range;
  } else if (const auto* c = a.expr(0) ? a.expr(0)->get<CellRefExpr>() : nullptr) {
    // No workbook to resolve the sheet.
    const CellAddress at = address_at_shift(c->address, a.ctx().row_shift);
    area = core::CellRange{at, at};
  } else if (const auto* rr = a.expr(0) ? a.expr(0)->get<RangeRefExpr>() : nullptr) {
    range_at_shift(*rr, a.ctx().row_shift, area.start, area.end);
  } else {
    TABVELL_TRY(v, a.eval(0));
    if (v.is_error()) return v;
    if (!v.is_array()) return FormulaValue::number(here + 1.0);
    const FormulaArray& arr = v.as_array();
    if (arr.rows() == 0 || arr.cols() == 0) return error_value(CellError::Value);
    std::uint64_t first = here;
    if (const auto& src = arr.source()) first = kRow ? src->range.start.row : src->range.start.col;
    return positions(first, first + (kRow ? arr.rows() : arr.cols()) - 1, kRow);
  }
  const std::uint64_t first = kRow ? area.start.row : area.start.col;
  const std::uint64_t last = kRow ? area.end.row : area.end.col;
  if (last <= first) return FormulaValue::number(first + 1.0);
  return positions(first, last, kRow);
}

// ROWS and COLUMNS of one reference count what it names: a whole column is
// 1,048,576 rows, although it is read as its used part.
template <bool kRows>
FunctionResult rows_columns_fn(Args& a) {
  const RangeArg& r = a.range(0);
  if (r.is_reference() && r.areas().size() == 1) {
    const core::SheetRange& area = r.areas()[0];
    return FormulaValue::number(static_cast<double>(kRows ? area.rows() : area.cols()));
  }
  TABVELL_TRY(v, a.eval(0));
  if (v.is_error()) return v;
  if (!v.is_array()) return FormulaValue::number(1);
  const FormulaArray& arr = v.as_array();
  if (kRows) return FormulaValue::number(static_cast<double>(arr.rows()));
  return FormulaValue::number(arr.rows() == 0 ? 0.0 : static_cast<double>(arr.cols()));
}

FunctionResult areas_fn(Args& a) {
  const RangeArg& r = a.range(0);
  if (r.is_reference()) return FormulaValue::number(static_cast<double>(r.areas().size()));
  if (r.value().is_error()) return r.value();
  auto v = a.eval(0);
  if (v && v->is_error()) return std::move(*v);
  return FormulaValue::number(1);
}

FunctionResult isref_fn(Args& a) { return FormulaValue::boolean(a.range(0).is_reference()); }

FunctionResult isformula_fn(Args& a) {
  const RangeArg& r = a.range(0);
  if (!r.is_reference()) return FormulaValue::boolean(false);
  const core::SheetRange& area = r.areas()[0];
  const core::Worksheet* ws = a.ctx().workbook->worksheet(area.sheet);
  if (!ws) return FormulaValue::boolean(false);
  return FormulaValue::boolean(ws->formula_text_at(area.range.start.row, area.range.start.col).has_value());
}

FunctionResult formulatext_fn(Args& a) {
  const RangeArg& r = a.range(0);
  if (r.is_reference()) {
    const core::SheetRange& area = r.areas()[0];
    const core::Worksheet* ws = a.ctx().workbook->worksheet(area.sheet);
    if (!ws) return error_value(CellError::Na);
    auto text = ws->formula_text_at(area.range.start.row, area.range.start.col);
    if (!text) return error_value(CellError::Na);
    return FormulaValue::string(std::string(*text));
  }
  TABVELL_TRY(v, a.eval(0));
  if (v.is_error()) return v;
  return error_value(CellError::Na);
}

// OFFSET given a value that is no reference (the value of another
// function): its arguments are checked, but no offset can be taken from a
// value, so what passes is #REF!. `sizes` as offset_reference gives them
// (null: a height or width left out).
FormulaValue offset_of_value(const FormulaValue& base, std::span<const FormulaValue* const> sizes, bool d1904) {
  if (base.is_error()) return base;
  for (const FormulaValue* v : sizes) {
    if (v && v->is_error()) return *v;
  }
  for (std::size_t i = 0; i < 2; ++i) {
    const FormulaValue& v = *sizes[i];
    if (v.is_array() || !arithmetic_number(v, d1904)) return error_value(CellError::Value);
  }
  for (std::size_t i = 2; i < sizes.size(); ++i) {
    if (!sizes[i]) continue;
    const auto n = arithmetic_number(*sizes[i], d1904);
    if (n && std::trunc(*n) <= 0) return error_value(CellError::Value);
  }
  return error_value(CellError::Ref);
}

// Arrays of offsets or sizes move the base once per element
// (OFFSET(B1,{0,1,2},0) is B1, B2 and B3), for the functions that read
// each. Out of line, away from the single offsets.
[[gnu::noinline]] RefOutcome offset_grid(core::SheetRange area, std::span<const FormulaValue* const> given,
                                         bool d1904) {
  auto pick = [&](std::span<const FormulaValue* const> at) { return detail::offset_pick(area, at, d1904); };
  return detail::reference_grid(given, pick);
}

// OFFSET's heights, widths and offsets evaluated into `values`, `sizes`
// pointing at them (null: a height or width left out).
[[gnu::always_inline]] inline Result<void, FormulaError> offset_sizes(std::span<const Expr> args,
                                                                      const EvalContext& ctx, FormulaValue (&values)[4],
                                                                      const FormulaValue* (&sizes)[4]) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (i >= 3 && args[i].kind() == Expr::Kind::Missing) continue;
    TABVELL_TRY(v, evaluate(args[i], ctx));
    values[i - 1] = std::move(v);
    sizes[i - 1] = &values[i - 1];
  }
  return {};
}

// OFFSET of a base that is no cell or range of the formula's own sheet: a
// reference worked out, an error or another value, or a grid. Out of line,
// away from the common base.
[[gnu::noinline]] RefResult offset_of_base(std::span<const Expr> args, const EvalContext& ctx) {
  if (const auto* e = args[0].get<ErrorExpr>()) return RefOutcome::of_value(error_value(e->value));
  TABVELL_TRY(base, detail::reference_of(args[0], ctx));
  // Several areas are no base to move, whatever the sizes.
  if (base.kind == RefOutcome::Kind::Areas && base.areas.size() != 1) {
    return RefOutcome::of_value(error_value(CellError::Value));
  }
  FormulaValue values[4];
  const FormulaValue* sizes[4] = {};
  TABVELL_TRY_VOID(offset_sizes(args, ctx, values, sizes));
  const std::span<const FormulaValue* const> given(sizes, args.size() - 1);
  const bool d1904 = date_system_1904(ctx);
  if (base.kind == RefOutcome::Kind::Areas) {
    if (detail::any_array(given)) return offset_grid(base.areas[0], given, d1904);
    return detail::offset_pick(base.areas[0], given, d1904);
  }
  // A grid is no base to move.
  if (base.kind == RefOutcome::Kind::Grid) return RefOutcome::of_value(error_value(CellError::Value));
  if (base.kind == RefOutcome::Kind::Value) return RefOutcome::of_value(offset_of_value(base.value, given, d1904));
  TABVELL_TRY(value, evaluate(args[0], ctx));
  return RefOutcome::of_value(offset_of_value(value, given, d1904));
}

// OFFSET(reference, rows, columns, [height], [width]): the moved rectangle.
// Its base is nearly always a cell or range of the formula's own sheet,
// whose area is taken without a reference outcome made and moved.
RefResult offset_reference(std::span<const Expr> args, const EvalContext& ctx) {
  if (args.size() < 3 || args.size() > 5) return RefOutcome::not_reference();
  const std::optional<core::SheetRange> area = detail::own_sheet_area(args[0], ctx);
  if (!area) [[unlikely]] return offset_of_base(args, ctx);
  FormulaValue values[4];
  const FormulaValue* sizes[4] = {};
  TABVELL_TRY_VOID(offset_sizes(args, ctx, values, sizes));
  const std::span<const FormulaValue* const> given(sizes, args.size() - 1);
  const bool d1904 = date_system_1904(ctx);
  if (detail::any_array(given)) [[unlikely]] return offset_grid(*area, given, d1904);
  return detail::offset_pick(*area, given, d1904);
}

// --- INDIRECT ------------------------------------------------------------------------

bool is_blank_char(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && is_blank_char(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank_char(s.back())) s.remove_suffix(1);
  return s;
}

// One cell written as column letters and a row number ("B2", "b2"): its
// zero-based position; none for anything else, or a cell beyond the sheet.
std::optional<core::CellAddress> indirect_cell(std::string_view text) {
  std::size_t i = 0;
  std::uint32_t col = 0;
  while (i < text.size() && ((text[i] >= 'A' && text[i] <= 'Z') || (text[i] >= 'a' && text[i] <= 'z'))) {
    const std::uint32_t letter = static_cast<std::uint32_t>((text[i] | 0x20) - 'a' + 1);
    col = col * 26 + letter;
    if (col > core::kMaxColumn + 1) return std::nullopt;
    ++i;
  }
  if (i == 0 || i == text.size()) return std::nullopt;
  std::uint64_t row = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    row = row * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (row > core::kMaxRow + 1) return std::nullopt;
  }
  if (row == 0) return std::nullopt;
  core::CellAddress a;
  a.row = static_cast<std::uint32_t>(row - 1);
  a.col = static_cast<std::uint16_t>(col - 1);
  return a;
}

// The reference INDIRECT's text names ("B2", "Sheet2!A1:C3", "'My Sheet'!$B$2"),
// or the error value that stands for it.
RefOutcome indirect_pick(const EvalContext& ctx, const FormulaValue& ref_text, const FormulaValue* a1) {
  auto fail = [](CellError e) { return RefOutcome::of_value(FormulaValue::error(e)); };
  if (ref_text.is_error()) return RefOutcome::of_value(ref_text);
  if (a1 && a1->is_error()) return RefOutcome::of_value(*a1);
  if (!ctx.workbook) return fail(CellError::Ref);
  if (ref_text.is_array()) return fail(CellError::Value);
  // Only A1 notation is read.
  if (a1 && value_to_bool(*a1) != true) return fail(CellError::Ref);
  // A text is read where it stands; anything else as its text.
  std::string converted;
  if (!ref_text.is_string()) converted = value_to_text(ref_text);
  const std::string_view text = ref_text.is_string() ? std::string_view(ref_text.as_string()) : converted;
  std::string_view ref = text;
  std::optional<std::string> sheet_name;
  if (const std::size_t bang = ref.rfind('!'); bang != std::string_view::npos) {
    std::string_view name = trim_blanks(ref.substr(0, bang));
    const bool quoted = name.size() >= 2 && name.front() == '\'' && name.back() == '\'';
    while (!name.empty() && name.front() == '\'') name.remove_prefix(1);
    while (!name.empty() && name.back() == '\'') name.remove_suffix(1);
    std::string plain(name);
    // A quoted name writes its apostrophes twice.
    if (quoted) {
      for (std::size_t at = plain.find("''"); at != std::string::npos; at = plain.find("''", at + 1)) plain.erase(at, 1);
    }
    sheet_name = std::move(plain);
    ref = ref.substr(bang + 1);
  }
  std::string cells;
  for (char c : trim_blanks(ref)) {
    if (c != '$') cells += c;
  }
  const std::size_t colon = cells.find(':');
  const auto first = indirect_cell(std::string_view(cells).substr(0, colon));
  // Text that is no cell or range may name one, after its sheet when the
  // name is local to that sheet ("Sheet2!Total").
  if (!first) {
    auto named = detail::defined_name_reference(ctx, trim_blanks(sheet_name ? std::string_view(text) : ref));
    if (named && named->kind == RefOutcome::Kind::Areas) return std::move(*named);
    return fail(CellError::Ref);
  }
  std::size_t sheet = ctx.sheet;
  if (sheet_name) {
    auto found = resolve_sheet_index(ctx.sheet, ctx.eval_cache, sheet_name, *ctx.workbook);
    if (auto* v = std::get_if<FormulaValue>(&found)) return RefOutcome::of_value(std::move(*v));
    sheet = std::get<std::size_t>(found);
  }
  if (sheet >= ctx.workbook->worksheet_count()) return fail(CellError::Ref);
  core::CellAddress last = *first;
  if (colon != std::string::npos) {
    const auto second = indirect_cell(std::string_view(cells).substr(colon + 1));
    if (!second) return fail(CellError::Ref);
    last = *second;
  }
  // The corners in order, as every reference holds them.
  const core::SheetRange area = core::sheet_range(sheet, std::min(first->row, last.row), std::min(first->col, last.col),
                                                  std::max(first->row, last.row), std::max(first->col, last.col));
  if (area.rows() * area.cols() > kMaxArrayCells) return fail(CellError::Value);
  return RefOutcome::of(area);
}

// INDIRECT of a text whose rows follow the cell (StringExpr::rows_follow_cell:
// "A5:B5" in row 5 of a column whose row 6 reads "A6:B6"): the area the
// tree's own text names, with each corner whose row the text does not mark
// "$" moved by the cell's row shift, is the area the cell's own text names.
// What the text names is worked out once per thread, tree node and text,
// sheet and calculation cache, and kept for the next cell of the column;
// none when the text names no area of cells whose corners are its
// references (then the cell's text is read as any text is).
std::optional<RefOutcome> area_following_cell(const EvalContext& ctx, const StringExpr& text) {
  struct Kept {
    std::uint64_t cache = 0;
    const StringExpr* node = nullptr;
    std::string text;  // the node's, should another node take its place
    std::size_t sheet = 0;
    bool usable = false;
    core::SheetRange area;  // the tree's own
    std::uint32_t rows[2] = {0, 0};
    bool relative[2] = {false, false};
    std::size_t corners = 0;
  };
  thread_local Kept kept;
  if (!ctx.eval_cache) return std::nullopt;
  if (kept.cache != ctx.eval_cache->serial() || kept.node != &text || kept.sheet != ctx.sheet ||
      kept.text != text.value) {
    kept.cache = ctx.eval_cache->serial();
    kept.node = &text;
    kept.text = text.value;
    kept.sheet = ctx.sheet;
    kept.usable = false;
    kept.corners = 0;
    thread_local std::vector<RowReference> refs;
    scan_row_references(text.value, refs);
    const RefOutcome own = indirect_pick(ctx, FormulaValue::string(text.value), nullptr);
    if (own.kind == RefOutcome::Kind::Areas && own.areas.size() == 1 && (refs.size() == 1 || refs.size() == 2)) {
      const core::SheetRange& a = own.areas[0];
      kept.corners = refs.size();
      for (std::size_t k = 0; k < refs.size(); ++k) {
        kept.rows[k] = refs[k].row_index;
        kept.relative[k] = !refs[k].row_absolute;
      }
      const std::uint32_t lo = std::min(kept.rows[0], kept.rows[kept.corners - 1]);
      const std::uint32_t hi = std::max(kept.rows[0], kept.rows[kept.corners - 1]);
      // The corners the text names are the references the row scan found.
      kept.usable = a.range.start.row == lo && a.range.end.row == hi &&
                    (kept.corners == 2 || a.range.start.col == a.range.end.col);
      kept.area = a;
    }
  }
  if (!kept.usable) return std::nullopt;
  std::int64_t rows[2];
  for (std::size_t k = 0; k < kept.corners; ++k) {
    rows[k] = std::int64_t{kept.rows[k]} + (kept.relative[k] ? ctx.row_shift : 0);
    if (rows[k] < 0 || rows[k] > core::kMaxRow) return std::nullopt;
  }
  core::SheetRange area = kept.area;
  area.range.start.row = static_cast<std::uint32_t>(std::min(rows[0], rows[kept.corners - 1]));
  area.range.end.row = static_cast<std::uint32_t>(std::max(rows[0], rows[kept.corners - 1]));
  if (area.rows() * area.cols() > kMaxArrayCells) return RefOutcome::of_value(FormulaValue::error(CellError::Value));
  return RefOutcome::of(area);
}

// An array of texts names one reference per element
// (INDIRECT("B"&{1,2,3}) is B1, B2 and B3), for the functions that read
// each. Out of line, away from the single texts.
[[gnu::noinline]] RefOutcome indirect_grid(const EvalContext& ctx, std::span<const FormulaValue* const> given) {
  auto pick = [&](std::span<const FormulaValue* const> at) { return indirect_pick(ctx, *at[0], at[1]); };
  return detail::reference_grid(given, pick);
}

// INDIRECT(ref_text, [a1]): the cell or range the text names.
RefResult indirect_reference(std::span<const Expr> args, const EvalContext& ctx) {
  if (args.empty() || args.size() > 2) return RefOutcome::not_reference();
  if (const auto* text = args[0].get<StringExpr>(); text && text->rows_follow_cell && args.size() == 1) {
    if (auto area = area_following_cell(ctx, *text)) return std::move(*area);
  }
  TABVELL_TRY(text, evaluate(args[0], ctx));
  FormulaValue a1;
  if (args.size() == 2) {
    TABVELL_TRY(v, evaluate(args[1], ctx));
    a1 = std::move(v);
  }
  const FormulaValue* given[2] = {&text, args.size() == 2 ? &a1 : nullptr};
  if (detail::any_array(given)) [[unlikely]] return indirect_grid(ctx, given);
  return indirect_pick(ctx, text, given[1]);
}

// --- ADDRESS -----------------------------------------------------------------------------

// ADDRESS(row, column, [abs_num], [a1], [sheet_text]): the text of a
// reference to that cell.
FunctionResult address_fn(Args& a) {
  std::int64_t at[2] = {0, 0};
  for (std::size_t i = 0; i < 2; ++i) {
    const FormulaValue& v = a.value(i);
    if (v.is_error()) return v;
    const auto n = value_to_index(v, date_1904(a));
    if (!n) return error_value(CellError::Value);
    at[i] = *n;
  }
  // Only the rows and columns of a sheet have addresses.
  if (at[0] < 1 || at[1] < 1 || at[0] > std::int64_t{core::kMaxRow} + 1 || at[1] > std::int64_t{core::kMaxColumn} + 1) {
    return error_value(CellError::Value);
  }
  std::int64_t abs = 1;
  // An abs_num left out is 1, as when it is not given.
  if (a.size() > 2 && !a.omitted(2)) {
    const FormulaValue& v = a.value(2);
    if (v.is_error()) return v;
    const auto n = value_to_integer(v, date_1904(a));
    if (!n || *n < 1 || *n > 4) return error_value(CellError::Value);
    abs = *n;
  }
  bool a1 = true;
  if (a.size() > 3) {
    const FormulaValue& v = a.value(3);
    if (v.is_error()) return v;
    if (v.is_empty()) {
      a1 = false;
    } else {
      const auto b = value_to_bool(v);
      if (!b) return error_value(CellError::Value);
      a1 = *b;
    }
  }
  std::string sheet;
  if (a.size() > 4) {
    const FormulaValue& v = a.value(4);
    if (v.is_error()) return v;
    sheet = value_to_text(v);
  }
  const bool abs_row = abs == 1 || abs == 2, abs_col = abs == 1 || abs == 3;
  std::string ref;
  if (a1) {
    // Bijective base 26: 1 is A, 26 Z, 27 AA; any positive column has letters.
    std::string letters;
    for (std::uint64_t n = static_cast<std::uint64_t>(at[1]); n > 0; n = (n - 1) / 26) {
      letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
    }
    if (abs_col) ref += '$';
    ref += letters;
    if (abs_row) ref += '$';
    ref += std::to_string(at[0]);
  } else {
    // The bracketed forms hold the numbers themselves, not offsets.
    auto part = [&](char letter, bool absolute, std::int64_t n) {
      ref += letter;
      if (!absolute) ref += '[';
      ref += std::to_string(n);
      if (!absolute) ref += ']';
    };
    part('R', abs_row, at[0]);
    part('C', abs_col, at[1]);
  }
  if (sheet.empty()) return FormulaValue::string(std::move(ref));
  std::string out;
  const bool quote = sheet.find_first_of(" []!'") != std::string::npos;
  if (quote) out += '\'';
  out += sheet;
  if (quote) out += '\'';
  out += '!';
  out += ref;
  return FormulaValue::string(std::move(out));
}

// --- SEQUENCE -------------------------------------------------------------------------------

// A count of SEQUENCE: a whole number (text that is no number, or an array,
// is no count); Empty is `empty`.
std::optional<std::int64_t> sequence_count(const FormulaValue& v, std::int64_t empty, bool date_1904) {
  if (v.is_empty()) return empty;
  if (v.is_array()) return std::nullopt;
  return value_to_index(v, date_1904);
}

// SEQUENCE(rows, [columns], [start], [step]): rows x columns numbers, row
// by row, each the one before plus step.
FunctionResult sequence_fn(Args& a) {
  FormulaValue v[4];
  for (std::size_t i = 0; i < a.size(); ++i) {
    TABVELL_TRY(x, a.eval(i));
    v[i] = std::move(x);
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (v[i].is_error()) return v[i];
  }
  const bool d1904 = date_1904(a);
  const auto rows = sequence_count(v[0], 0, d1904);
  if (!rows || *rows < 1) return error_value(CellError::Value);
  const auto cols = sequence_count(v[1], 1, d1904);
  if (!cols || *cols < 1) return error_value(CellError::Value);
  double start_step[2] = {1, 1};
  for (std::size_t i = 0; i < 2; ++i) {
    const FormulaValue& x = v[2 + i];
    if (x.is_empty()) continue;
    const auto n = x.is_array() ? std::nullopt : arithmetic_number(x, d1904);
    if (!n) return error_value(CellError::Value);
    start_step[i] = *n;
  }
  constexpr std::int64_t kMaxValues = 1000000;
  if (*rows > kMaxValues || *cols > kMaxValues / *rows) return error_value(CellError::Value);
  ArrayBuilder out(static_cast<std::size_t>(*rows), static_cast<std::size_t>(*cols));
  double x = start_step[0];
  for (std::int64_t i = 0; i < *rows; ++i) {
    for (std::int64_t k = 0; k < *cols; ++k) {
      out.at(static_cast<std::size_t>(i), static_cast<std::size_t>(k)) = FormulaValue::number(x);
      x += start_step[1];
    }
  }
  return std::move(out).build();
}

constexpr FunctionEntry kReferenceTable[] = {
#include "formula/catalogue/functions/reference.def"
};

}  // namespace

std::span<const FunctionEntry> reference_functions() { return kReferenceTable; }

}  // namespace tabvell::formula::functions
