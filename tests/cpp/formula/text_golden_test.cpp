// The golden table of the text functions: every row of text_golden.tsv (a
// formula with literal arguments and LibreOffice's result, written by
// gen_text_golden.py) is evaluated in an empty workbook and compared with
// the expected result, or with our own where the table records a
// deliberate difference.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/number_text.h"
#include "eval_support.h"
#include "formula/eval/value.h"

namespace tabvell::formula::functions {
namespace {

// Splits at unescaped separators, keeping the escapes.
std::vector<std::string> split_escaped(const std::string& s, char sep) {
  // Starting with one empty piece means an empty string gives one empty field, not none, and a
  // separator at the very end leaves a trailing empty field.
  std::vector<std::string> out(1);
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A backslash and the character after it are copied as a pair, so an escaped separator never
    // splits: at commas, a\,b,c gives a\,b and c. The escapes must survive, because an array body
    // is split twice, into rows and then items, before decode unescapes the strings. A backslash
    // that ends the text is kept as an ordinary character.
    if (s[i] == '\\' && i + 1 < s.size()) {
      out.back() += s[i];
      out.back() += s[++i];
    } else if (s[i] == sep) {
      out.emplace_back();
    } else {
      out.back() += s[i];
    }
  }
  return out;
}

std::string unescape(const std::string& s) { return formula::golden_table::backslash_decoded(s); }

// A field is "_" for empty, or a kind letter, one more character and the body, as in n:2. Anything
// but "_" needs at least two characters, since substr(2) throws on less.
FormulaValue decode(const std::string& field) {
  if (field == "_") return FormulaValue::empty();
  const std::string body = field.substr(2);
  switch (field[0]) {
    case 'n': return FormulaValue::number(std::strtod(body.c_str(), nullptr));
    case 's': return FormulaValue::string(unescape(body));
    case 'b': return FormulaValue::boolean(body == "TRUE");
    // The body has to be a literal that parse_error_literal knows, as its result is dereferenced
    // unchecked.
    case 'e': return FormulaValue::error(*parse_error_literal(body));
    case 'a': {
      std::vector<std::vector<FormulaValue>> rows;
      for (const auto& row : split_escaped(body, ';')) {
        rows.emplace_back();
        // Each item is a complete field with its own kind letter, hence the recursion: a:n:1,s:x;_
        // holds the row 1, "x" and a row with one empty value.
        for (const auto& item : split_escaped(row, ',')) rows.back().push_back(decode(item));
      }
      return FormulaValue::array(std::move(rows));
    }
  }
  ADD_FAILURE() << "bad field " << field;
  return FormulaValue::empty();
}

std::string show(const FormulaValue& v) {
  switch (v.kind()) {
    case FormulaValue::Kind::Number: return "n:" + format_double(v.as_number());
    case FormulaValue::Kind::String:
    {
      const std::string text(v.as_string());
      return "s:" + (text.size() > 60 ? text.substr(0, 60) + "..." : text);
    }
    case FormulaValue::Kind::Boolean: return v.as_boolean() ? "b:TRUE" : "b:FALSE";
    case FormulaValue::Kind::Error: return "e:" + std::string(cell_error_literal(v.as_error()));
    case FormulaValue::Kind::Empty: return "_";
    case FormulaValue::Kind::Array: return debug_string(v);
  }
  return "?";
}

// Numbers agree to the 15 significant digits the table holds.
bool same(const FormulaValue& got, const FormulaValue& want) {
  if (got.is_number() && want.is_number()) {
    const double a = got.as_number(), b = want.as_number();
    // The equality test comes first because two equal infinities differ by NaN, which would fail
    // the tolerance. The tolerance is relative: around 1000 it allows 1e-11.
    return a == b || std::fabs(a - b) <= 1e-14 * std::fmax(std::fabs(a), std::fabs(b));
  }
  return got == want;
}

TEST(TextGolden, MatchesLibreOfficeOrTheRecordedDifference) {
  const auto table = formula::golden_table::read_rows(formula::golden_table::table_path("text_golden.tsv"));
  ASSERT_FALSE(table.empty()) << "text_golden.tsv not found";
  const core::Workbook wb = core::workbook_new();
  int rows = 0;
  for (std::vector<std::string> f : table) {
    // Rows may leave out trailing columns; they become empty strings, so f[2] and f[3] can be
    // read.
    f.resize(4);
    const std::string formula = unescape(f[0]);
    // A filled third column, our own result, takes precedence over LibreOffice's in the second;
    // the fourth only explains the difference in a failure message.
    const FormulaValue want = decode(f[2].empty() ? f[1] : f[2]);
    const EvalResult got = formula::testing::eval_at(&wb, "=" + formula);
    ASSERT_TRUE(got.has_value()) << formula << ": " << got.error().message();
    EXPECT_TRUE(same(*got, want)) << formula << ": got " << show(*got) << ", want " << show(want)
                                  << (f[2].empty() ? "" : " (" + f[3] + ")");
    ++rows;
  }
  EXPECT_GT(rows, 0);
}

}  // namespace
}  // namespace tabvell::formula::functions
