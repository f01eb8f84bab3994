#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formula/syntax/external_books.h"

namespace tabvell::formula {
namespace {

// Every book gets "N" + its path's length: the test sees which text each
// mention stood for, and what was left alone.
TEST(ExternalBooks, EachMentionOfABookIsFoundAndReplacedInPlace) {
  struct Case {
    const char* formula;
    const char* replaced;  // null: nothing names a book
    std::vector<std::string> mentions;  // "book|sheet|name"
  };
  const Case cases[] = {
      {"=[Other.xls]Data!A1*2", "=[N9]Data!A1*2", {"Other.xls|Data|"}},
      {"='[C:\\Data\\Book 1.xls]Q1 2001'!$B$4:$C$7", "='[N18]Q1 2001'!$B$4:$C$7", {"C:\\Data\\Book 1.xls|Q1 2001|"}},
      // The quotes stay, a quote inside doubled; a run of sheets is one.
      {"='[x.xls]It''s'!A1+'[x.xls]A:B'!C1", "='[N5]It''s'!A1+'[N5]A:B'!C1", {"x.xls|It's|", "x.xls|A:B|"}},
      {"=SUM([b.xls]S!A1:B2)+[b.xls]!Total+[b.xls]!F(1)", "=SUM([N5]S!A1:B2)+[N5]!Total+[N5]!F(1)",
       {"b.xls|S|", "b.xls||Total", "b.xls||F"}},
      {"=[1]Sheet1!A1", "=[N1]Sheet1!A1", {"1|Sheet1|"}},
      // Table references, string literals and brackets of nothing else.
      {"=Table1[Col]+SUM(T[[#Headers],[A]])+[@Col]", nullptr, {}},
      {"=\"[a.xls]S!A1\"&A1", nullptr, {}},
      {"=A1+B1", nullptr, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> seen;
    std::string out = "untouched";
    const bool replaced = replace_external_books(
        c.formula,
        [&](const BookMention& m) -> std::optional<std::string> {
          seen.push_back(std::string(m.book) + "|" + std::string(m.sheet) + "|" + std::string(m.name));
          return "N" + std::to_string(m.book.size());
        },
        out);
    EXPECT_EQ(seen, c.mentions) << c.formula;
    EXPECT_EQ(replaced, c.replaced != nullptr) << c.formula;
    EXPECT_EQ(out, c.replaced ? c.replaced : "untouched") << c.formula;
  }
}

TEST(ExternalBooks, BooksLeftAsTheyAreLeaveTheTextAlone) {
  std::string out = "untouched";
  EXPECT_FALSE(replace_external_books("=[1]S!A1+'[C:\\a.xls]S'!B2",
                                      [](const BookMention&) -> std::optional<std::string> { return std::nullopt; },
                                      out));
  EXPECT_EQ(out, "untouched");
}

}  // namespace
}  // namespace tabvell::formula
