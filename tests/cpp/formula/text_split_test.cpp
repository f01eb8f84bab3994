// TEXTBEFORE, TEXTAFTER and TEXTSPLIT, from their own table of cases: each
// call goes through the function's routine with values standing for its
// arguments, so the argument readings (an empty instance, a bad match mode,
// if_not_found and pad_with taken as given) are checked with the kernels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formula/kernels/text_split.h"
#include "eval_support.h"
#include "formula/eval/value.h"

namespace tabvell::formula::functions {
namespace {

using V = FormulaValue;

V s(const char* t) { return V::string(t); }
V n(double x) { return V::number(x); }
V b(bool x) { return V::boolean(x); }
V e(CellError x) { return V::error(x); }
V empty() { return V::empty(); }

// Error values such as #N/A come back as ordinary results and are compared like any other. The
// dereference needs the routine to deliver a value, so a case must not provoke a failure of the
// call itself.
V call(const char* name, std::vector<V> args) {
  return *formula::testing::call_routine(name, args);
}

// The text in what appears only in failure messages. Arguments missing at the end of args count as
// left out, which is not the same as passing empty(): without an instance TEXTBEFORE takes the
// first match, while an empty instance reads as 0 and gives #VALUE!.
struct Case {
  const char* what;
  const char* name;
  std::vector<V> args;
  V want;
};

// The arguments are text, delimiter, instance, match_mode, match_end and if_not_found. A negative
// instance counts from the right, so -1 in "a-b-c" is the second hyphen and TEXTBEFORE gives
// "a-b". Instance 3 finds no hyphen and gives #N/A, unless match_end makes the end of the text the
// third match; then the whole text lies before it and nothing after it.
TEST(TextBeforeAfter, TableOfCases) {
  // Matching resumes behind the previous match: "aa" is found once in "aaa", leaving "a", where
  // overlapping matches would leave "". An empty delimiter matches at the start when counted from
  // the left and at the end when counted from the right. Case folding covers ASCII only, so É and
  // é stay different. An empty match_mode reads as 0, but an empty match_end is no truth value and
  // gives #VALUE!. An instance of -1e300 must end as #N/A although it fits no integer type.
  const std::vector<Case> cases = {
      {"first", "TEXTBEFORE", {s("a-b-c"), s("-")}, s("a")},
      {"second instance", "TEXTBEFORE", {s("a-b-c"), s("-"), n(2)}, s("a-b")},
      {"last instance", "TEXTBEFORE", {s("a-b-c"), s("-"), n(-1)}, s("a-b")},
      {"after first", "TEXTAFTER", {s("a-b-c"), s("-")}, s("b-c")},
      {"after last", "TEXTAFTER", {s("a-b-c"), s("-"), n(-1)}, s("c")},
      {"beyond the occurrences", "TEXTBEFORE", {s("a-b-c"), s("-"), n(3)}, e(CellError::Na)},
      {"match_end counts the end", "TEXTBEFORE", {s("a-b-c"), s("-"), n(3), n(0), b(true)},
       s("a-b-c")},
      {"after the end is empty", "TEXTAFTER", {s("a-b-c"), s("-"), n(3), n(0), b(true)}, s("")},
      {"match_end from the end", "TEXTAFTER", {s("a-b-c"), s("-"), n(-1), n(0), b(true)}, s("")},
      {"not found", "TEXTAFTER", {s("abc"), s("x")}, e(CellError::Na)},
      {"if_not_found", "TEXTAFTER", {s("abc"), s("x"), n(1), n(0), b(false), s("none")},
       s("none")},
      {"if_not_found may be empty", "TEXTAFTER", {s("abc"), s("x"), n(1), n(0), b(false), empty()},
       empty()},
      {"instance 0", "TEXTBEFORE", {s("a-b"), s("-"), n(0)}, e(CellError::Value)},
      {"case matters by default", "TEXTBEFORE", {s("aXbxc"), s("x")}, s("aXb")},
      {"match_mode 1 ignores ASCII case", "TEXTBEFORE", {s("aXbxc"), s("x"), n(1), n(1)}, s("a")},
      {"match_mode 2", "TEXTBEFORE", {s("aXbxc"), s("x"), n(1), n(2)}, e(CellError::Value)},
      {"match_mode 1 keeps accented case", "TEXTBEFORE", {s("aÉb"), s("é"), n(1), n(1)},
       e(CellError::Na)},
      {"the piece keeps its case", "TEXTAFTER", {s("ABxCD"), s("X"), n(1), n(1)}, s("CD")},
      {"empty delimiter before", "TEXTBEFORE", {s("abc"), s("")}, s("")},
      {"empty delimiter after", "TEXTAFTER", {s("abc"), s("")}, s("abc")},
      {"empty delimiter from the end", "TEXTBEFORE", {s("abc"), s(""), n(-1)}, s("abc")},
      {"empty instance is 0", "TEXTBEFORE", {s("a-b"), s("-"), empty()}, e(CellError::Value)},
      {"empty match_mode is 0", "TEXTBEFORE", {s("aXbxc"), s("x"), n(1), empty()}, s("aXb")},
      {"empty match_end", "TEXTBEFORE", {s("a-b"), s("-"), n(1), n(0), empty()},
       e(CellError::Value)},
      {"instance as text", "TEXTBEFORE", {s("a-b-c"), s("-"), s("2")}, s("a-b")},
      {"instance as word", "TEXTBEFORE", {s("a-b-c"), s("-"), s("two")}, e(CellError::Value)},
      {"occurrences do not overlap", "TEXTAFTER", {s("aaa"), s("aa"), n(-1)}, s("a")},
      {"huge negative instance", "TEXTBEFORE", {s("a-b"), s("-"), n(-1e300)}, e(CellError::Na)},
      {"error in text", "TEXTBEFORE", {e(CellError::Div0), s("-")}, e(CellError::Div0)},
      {"array delimiter", "TEXTBEFORE", {s("a-b"), V::array({{s("-")}})}, e(CellError::Value)},
      {"characters, not bytes", "TEXTAFTER", {s("é-ü"), s("-")}, s("ü")},
  };
  for (const Case& c : cases) {
    // The second call runs only when the comparison fails, since the message is not built
    // otherwise.
    EXPECT_EQ(call(c.name, c.args), c.want) << c.what << ": " << debug_string(call(c.name, c.args));
  }
}

V grid(std::vector<std::vector<V>> rows) { return V::array(std::move(rows)); }

// The arguments are text, column delimiter, row delimiter, ignore_empty, match_mode and pad_with.
// "a,b;c" is cut into the rows "a,b" and "c"; the wider row sets the width at 2, and the missing
// cell of the second is filled with #N/A or with pad_with.
TEST(TextSplit, TableOfCases) {
  const V na = e(CellError::Na);
  // An empty() row delimiter means one row, while an empty string as delimiter cuts between
  // characters. Empty text has four outcomes: one empty piece when empty pieces are kept; one row
  // without columns when they are dropped and no row delimiter is given; no row at all when there
  // is one, since the row itself is dropped too; and one row without columns under an empty column
  // delimiter, as there is no character to cut out.
  const std::vector<Case> cases = {
      {"rows and columns, padded", "TEXTSPLIT", {s("a,b;c"), s(","), s(";")},
       grid({{s("a"), s("b")}, {s("c"), na}})},
      {"pad_with", "TEXTSPLIT", {s("a,b;c"), s(","), s(";"), b(false), n(0), s("")},
       grid({{s("a"), s("b")}, {s("c"), s("")}})},
      {"empty pieces kept", "TEXTSPLIT", {s("a,,b"), s(",")}, grid({{s("a"), s(""), s("b")}})},
      {"empty pieces dropped", "TEXTSPLIT", {s("a,,b"), s(","), empty(), b(true)},
       grid({{s("a"), s("b")}})},
      {"empty delimiter splits characters", "TEXTSPLIT", {s("abc"), s("")},
       grid({{s("a"), s("b"), s("c")}})},
      {"characters, not bytes", "TEXTSPLIT", {s("éü"), s("")}, grid({{s("é"), s("ü")}})},
      {"empty text, empty delimiter", "TEXTSPLIT", {s(""), s("")}, grid({{}})},
      {"empty text, ignore_empty", "TEXTSPLIT", {s(""), s(","), empty(), b(true)}, grid({{}})},
      {"no rows at all", "TEXTSPLIT", {s(""), s(","), s(";"), b(true)}, grid({})},
      {"empty text keeps one empty piece", "TEXTSPLIT", {s(""), s(",")}, grid({{s("")}})},
      {"match_mode 1", "TEXTSPLIT", {s("aXbxc"), s("x"), empty(), b(false), n(1)},
       grid({{s("a"), s("b"), s("c")}})},
      {"match_mode 3", "TEXTSPLIT", {s("abc"), s("x"), empty(), b(false), n(3)},
       e(CellError::Value)},
      {"range as column delimiter", "TEXTSPLIT", {s("a,b"), grid({{s(",")}})}, e(CellError::Value)},
      {"ignore_empty not a truth value", "TEXTSPLIT", {s("a,b"), s(","), empty(), s("yes")},
       e(CellError::Value)},
      {"error in row delimiter", "TEXTSPLIT", {s("a,b"), s(","), e(CellError::Ref)},
       e(CellError::Ref)},
      {"empty pad fills with Empty", "TEXTSPLIT", {s("a,b;c"), s(","), s(";"), b(false), n(0), empty()},
       grid({{s("a"), s("b")}, {s("c"), empty()}})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(c.name, c.args), c.want) << c.what << ": " << debug_string(call(c.name, c.args));
  }
}

// The result is bounded like every array: the pieces are counted before any
// is copied, and a result beyond the limits is #VALUE!.
TEST(TextSplit, ResultsBeyondTheArrayLimitsAreRefused) {
  // 16,385 columns in one row.
  const std::string wide(16385, 'x');
  // An empty column delimiter makes every character a column, so the length of the text is the
  // width; std::nullopt as row delimiter keeps a single row.
  EXPECT_FALSE(text_split(wide, "", std::nullopt, false, false).has_value());
  const std::string fits(16384, 'x');
  // The widest row still accepted, one column less than the text above, so the limit is fixed from
  // both sides.
  auto r = text_split(fits, "", std::nullopt, false, false);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->width, 16384u);
  // 1,048,577 rows.
  const std::string tall(1048577, 'x');
  // Here the row delimiter is the empty one, so every character becomes a row, and with no comma
  // in the text each has one column. The cell count stays far below 16,777,216, so only the row
  // limit can refuse this.
  EXPECT_FALSE(text_split(tall, ",", std::string_view(""), false, false).has_value());
  // 4,097 rows of 4,096 columns: 16,781,312 cells, over 16,777,216.
  std::string block;
  for (int i = 0; i < 4097; ++i) {
    // 4,095 commas separate 4,096 empty pieces, which count as cells because empty pieces are
    // kept. Width and height are each within their own limit, so it is the product that must be
    // refused.
    block.append(4095, ',');
    block += ';';
  }
  EXPECT_FALSE(text_split(block, ",", std::string_view(";"), false, false).has_value());
}

}  // namespace
}  // namespace tabvell::formula::functions
