// Text functions: measuring, cutting, casing, cleaning, repeating and
// joining text, search and replace, numbers as text and text as numbers,
// TEXTBEFORE, TEXTAFTER and TEXTSPLIT, BAHTTEXT, code points and character
// widths. The kernels live in text_functions, numbers_as_text, text_split
// and bahttext; the routines here read the arguments in the order and by
// the rules each function has.
//
// Counts and positions given as text must spell a number (a word is
// #VALUE!, not 0), and truth values read by value_to_bool, an empty cell
// being none. A delimiter is one text: a range or an array there gives
// #VALUE!, while an array where the text itself is read lifts the call.
#include <string>
#include <vector>

#include "base/utf.h"
#include "core/workbook.h"
#include "formula/eval/eval_context.h"
#include "formula/eval/functions/args.h"
#include "formula/kernels/bahttext.h"
#include "formula/eval/functions/numbers_as_text.h"
#include "formula/kernels/text_functions.h"
#include "formula/kernels/text_split.h"

namespace tabvell::formula::functions {
namespace {

// A text result, held to the length a cell holds: upper-casing can make a
// text longer (ß becomes SS), and a text never grows past the limit from
// one call to the next.
FunctionResult text_value(std::string text) {
  if (text.size() > kMaxTextUnits && utf16_length(text) > kMaxTextUnits) return error_value(CellError::Value);
  return FormulaValue::string(std::move(text));
}
FunctionResult text_result(TextResult r) { return r ? text_value(std::move(r).value()) : error_value(r.error()); }

// A count or position (kind n): truncated toward zero, saturating.
std::int64_t count_of(const Args& a, std::size_t i) { return saturating_int64(a.number(i)); }

// A truth value read by value_to_bool: an error value is the result, an
// empty cell or any other value that is no truth value #VALUE!.
Read<bool> truth_of(const FormulaValue& v) {
  if (v.is_error()) return fail(v.as_error());
  const auto b = value_to_bool(v);
  if (!b) return fail(CellError::Value);
  return *b;
}

// match_mode: 0 exact, 1 ignoring ASCII case; an empty one is 0.
Read<bool> match_mode_of(const Args& a, std::size_t i) {
  TABVELL_TRY(m, number_argument(a, i));
  const std::int64_t mode = saturating_int64(m);
  if (mode != 0 && mode != 1) return fail(CellError::Value);
  return mode == 1;
}

// A delimiter (kind a): one value, whose text form is the delimiter; a
// range of several cells or an array is #VALUE!.
Read<std::string> delimiter_of(const RangeArg& r) {
  FormulaValue v;
  if (r.is_single()) {
    v = r.value();
  } else if (r.is_reference() && r.areas().size() == 1 && r.areas()[0].single_cell()) {
    v = r.at(0, 0);
  } else {
    return fail(CellError::Value);
  }
  if (v.is_error()) return fail(v.as_error());
  return value_to_text(v);
}

// ---- Measuring and cutting ---------------------------------------------------

FunctionResult len_fn(Args& a) { return FormulaValue::number(len(a.text(0))); }

FunctionResult left_fn(Args& a) { return text_result(left(a.text(0), given(a, 1) ? count_of(a, 1) : 1)); }

FunctionResult right_fn(Args& a) { return text_result(right(a.text(0), given(a, 1) ? count_of(a, 1) : 1)); }

FunctionResult mid_fn(Args& a) { return text_result(mid(a.text(0), count_of(a, 1), count_of(a, 2))); }

// ---- Case and cleaning -------------------------------------------------------

using TextMap = std::string (*)(std::string_view);
template <TextMap F>
FunctionResult text_map(Args& a) {
  return text_value(F(a.text(0)));
}

FunctionResult exact_fn(Args& a) { return FormulaValue::boolean(exact(a.text(0), a.text(1))); }

// ---- Building ----------------------------------------------------------------

FunctionResult rept_fn(Args& a) { return text_result(rept(a.text(0), a.number(1))); }

// The texts of the arguments first..end. More bytes than a text can ever
// hold in UTF-16 units (a unit takes at most three bytes), or more pieces
// than there can be delimiters, already make the result too long.
Read<TextList> texts_of(const Args& a, std::size_t first, std::size_t end, bool with_empty) {
  TextList list;
  list.max_bytes = 3 * kMaxTextUnits + 3;
  list.max_pieces = kMaxTextUnits + 1;
  for (std::size_t i = first; i < end; ++i) {
    if (auto e = gather_texts(a.range(i), with_empty, list)) return fail(*e);
  }
  if (list.too_long) return fail(CellError::Value);
  return list;
}

FunctionResult concat_fn(Args& a) {
  TABVELL_FN_READ(list, texts_of(a, 0, a.size(), false));
  const std::vector<std::string_view> pieces(list.texts.begin(), list.texts.end());
  return text_result(concat(pieces));
}

// CONCATENATE joins single texts: a range given to it stands for the cell
// the implicit intersection picks in a legacy formula, and lifts the call
// over its cells in a dynamic one (CONCAT joins a range's cells instead).
FunctionResult concatenate_fn(Args& a) {
  std::vector<std::string_view> pieces;
  pieces.reserve(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) pieces.push_back(a.text(i));
  return text_result(concat(pieces));
}

// TEXTJOIN reads its delimiters and ignore_empty first (each may decide the
// result), then the texts. Delimiters in a range or array are its texts in
// reading order, empty cells as empty delimiters.
FunctionResult textjoin_fn(Args& a) {
  TABVELL_FN_READ(delimiters, texts_of(a, 0, 1, true));
  TABVELL_TRY(ignore_value, a.eval(1));
  if (ignore_value.is_array()) return error_value(CellError::Value);
  // ignore_empty written as nothing is FALSE (TEXTJOIN(",",,A1:A9)); an
  // empty cell there is no truth value.
  bool ignore_empty = false;
  if (!a.omitted(1)) {
    TABVELL_FN_READ(b, truth_of(ignore_value));
    ignore_empty = b;
  }
  // Without a delimiter an empty piece adds nothing.
  bool any_delimiter = false;
  for (const std::string& d : delimiters.texts) any_delimiter = any_delimiter || !d.empty();
  TABVELL_FN_READ(list, texts_of(a, 2, a.size(), !ignore_empty && any_delimiter));
  const std::vector<std::string_view> between(delimiters.texts.begin(), delimiters.texts.end());
  const std::vector<std::string_view> pieces(list.texts.begin(), list.texts.end());
  return text_result(textjoin(between, ignore_empty, pieces));
}

// ---- Code points --------------------------------------------------------------

FunctionResult char_fn(Args& a) { return text_result(char_of_code(a.number(0))); }
FunctionResult unichar_fn(Args& a) { return text_result(unichar(a.number(0))); }
FunctionResult code_fn(Args& a) { return kernel_result(code(a.text(0))); }

FunctionResult t_fn(Args& a) {
  const FormulaValue& v = a.value(0);
  return v.is_string() || v.is_error() ? v : FormulaValue::string(std::string());
}

// No phonetic guide is kept with the cells, so every reading is empty.
FunctionResult phonetic_fn(Args& a) {
  const RangeArg& r = a.range(0);
  if (r.is_single() && r.value().is_error()) return r.value();
  if (r.is_reference() && r.areas().size() == 1 && r.areas()[0].single_cell()) {
    FormulaValue v = r.at(0, 0);
    if (v.is_error()) return v;
  }
  return FormulaValue::string(std::string());
}

// ---- Search and replace ---------------------------------------------------------

// start_num: left off, 1; written as nothing (or an empty cell), 0, which
// is no position (#VALUE!).
Read<std::optional<double>> start_of(const Args& a, std::size_t i) {
  if (!given(a, i)) return std::optional<double>();
  TABVELL_TRY(n, number_argument(a, i));
  return std::optional<double>(n);
}

template <bool kSearch>
FunctionResult find_fn(Args& a) {
  TABVELL_FN_READ(start, start_of(a, 2));
  return kernel_result(kSearch ? text_search(a.text(0), a.text(1), start) : text_find(a.text(0), a.text(1), start));
}

FunctionResult substitute_fn(Args& a) {
  // An instance written as nothing is 0, which is no instance (#VALUE!).
  std::optional<double> instance;
  if (given(a, 3)) {
    TABVELL_FN_READ(k, number_argument(a, 3));
    instance = k;
  }
  return text_result(substitute(a.text(0), a.text(1), a.text(2), instance));
}

FunctionResult replace_fn(Args& a) {
  return text_result(text_replace(a.text(0), count_of(a, 1), count_of(a, 2), a.text(3)));
}

// ---- Numbers as text and text as numbers ------------------------------------------

// TEXT reads its value before the format, each an error value deciding the
// result; text that spells no number is shown through the format's text
// section.
FunctionResult text_fn(Args& a) {
  const FormulaValue& v = a.value(0);
  if (v.is_error()) return v;
  const FormulaValue& f = a.value(1);
  if (f.is_error()) return f;
  const std::string format = value_to_text(f);
  auto n = number_argument(a, 0);
  if (!n && v.is_string()) return text_value(text_of_text(v.as_string(), format));
  if (!n) return error_value(n.error());
  return text_result(text_of_number(*n, format, date_1904(a)));
}

// FIXED's decimals default to 2; no_commas written as nothing is FALSE,
// while an empty cell there is no truth value.
FunctionResult fixed_fn(Args& a) {
  const std::int64_t decimals = given(a, 1) ? count_of(a, 1) : 2;
  bool no_commas = false;
  if (given(a, 2) && !a.omitted(2)) {
    TABVELL_FN_READ(b, truth_of(a.value(2)));
    no_commas = b;
  }
  return text_result(fixed(a.number(0), decimals, no_commas));
}

FunctionResult dollar_fn(Args& a) {
  return text_result(dollar(a.number(0), given(a, 1) ? count_of(a, 1) : 2));
}

FunctionResult value_fn(Args& a) {
  const FormulaValue& v = a.value(0);
  if (v.is_number() || v.is_error()) return v;
  if (v.is_string()) return kernel_result(value(v.as_string(), date_1904(a)));
  return kernel_result(value(value_to_text(v), date_1904(a)));
}

FunctionResult numbervalue_fn(Args& a) {
  return kernel_result(numbervalue(a.text(0), given(a, 1) ? a.text(1) : ".", given(a, 2) ? a.text(2) : ","));
}

FunctionResult bahttext_fn(Args& a) { return FormulaValue::string(bahttext(a.number(0))); }

// ---- TEXTBEFORE, TEXTAFTER and TEXTSPLIT --------------------------------------------

// text, delimiter, instance_num (left off 1; an empty one 0, which is
// #VALUE!), match_mode, match_end (an empty one is no truth value),
// if_not_found (left off #N/A).
template <bool kBefore>
FunctionResult text_piece_fn(Args& a) {
  TABVELL_FN_READ(delimiter, delimiter_of(a.range(1)));
  std::int64_t instance = 1;
  if (given(a, 2)) {
    TABVELL_FN_READ(k, number_argument(a, 2));
    instance = saturating_int64(k);
  }
  bool ignore_case = false, match_end = false;
  if (given(a, 3)) {
    TABVELL_FN_READ(m, match_mode_of(a, 3));
    ignore_case = m;
  }
  if (given(a, 4)) {
    TABVELL_FN_READ(e, truth_of(a.value(4)));
    match_end = e;
  }
  auto r = kBefore ? text_before(a.text(0), delimiter, instance, ignore_case, match_end)
                   : text_after(a.text(0), delimiter, instance, ignore_case, match_end);
  if (!r) return error_value(r.error());
  if (!*r) return given(a, 5) ? a.value(5) : error_value(CellError::Na);
  return FormulaValue::string(std::move(**r));
}

// text, col_delimiter, row_delimiter (left off or empty: none),
// ignore_empty (left off or empty: FALSE), match_mode, pad_with (left off
// #N/A).
FunctionResult textsplit_fn(Args& a) {
  TABVELL_FN_READ(col_delimiter, delimiter_of(a.range(1)));
  std::optional<std::string> row_delimiter;
  const RangeArg& rows = a.range(2);
  if (given(a, 2) && !(rows.is_single() && rows.value().is_empty())) {
    TABVELL_FN_READ(d, delimiter_of(rows));
    row_delimiter = std::move(d);
  }
  bool ignore_empty = false, ignore_case = false;
  if (given(a, 3) && !a.value(3).is_empty()) {
    TABVELL_FN_READ(e, truth_of(a.value(3)));
    ignore_empty = e;
  }
  if (given(a, 4)) {
    TABVELL_FN_READ(m, match_mode_of(a, 4));
    ignore_case = m;
  }
  const FormulaValue pad = given(a, 5) ? a.value(5) : error_value(CellError::Na);
  auto split = text_split(a.text(0), col_delimiter,
                          row_delimiter ? std::optional<std::string_view>(*row_delimiter) : std::nullopt,
                          ignore_empty, ignore_case);
  if (!split) return error_value(split.error());
  // Rows without a piece hold no value: an array without rows, as any
  // array of width 0 is.
  ArrayBuilder out(split->width == 0 ? 0 : split->rows.size(), split->width);
  for (std::size_t i = 0; i < split->rows.size() && split->width > 0; ++i) {
    std::vector<std::string>& pieces = split->rows[i];
    for (std::size_t k = 0; k < split->width; ++k) {
      out.at(i, k) = k < pieces.size() ? FormulaValue::string(std::move(pieces[k])) : pad;
    }
  }
  return std::move(out).build();
}

constexpr FunctionEntry kTextTable[] = {
#include "formula/catalogue/functions/text.def"
};

}  // namespace

std::span<const FunctionEntry> text_functions() { return kTextTable; }

}  // namespace tabvell::formula::functions
