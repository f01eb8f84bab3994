// BIFF8 token decoding: the token table case by case, then whole files
// against what their writers meant: the formulas given to xlwt, and the
// formulas of LibreOffice's files and of the corpus as LibreOffice reads
// them back.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "biff_fixture.h"
#include "formula_compare.h"
#include "xls/biff/formula_decode.h"
#include "../corpus.h"

namespace tabvell::xls {
namespace {

using formula::Ptg;
using formula::PtgKind;
using testing::read_biff_file;

std::string text(const Bytes& rgce, const Bytes& rgcb = {}) {
  formula::FormulaRenderContext ctx;
  ctx.sheet_names = {"Data", "Other Sheet"};
  ctx.defined_names = {"Rate"};
  return biff8_formula_to_text(rgce, rgcb, ctx);
}

TEST(Biff8Decode, TokensOneByOne) {
  struct Case {
    Bytes rgce;
    Bytes rgcb;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{}, {}, ""},
      // Operand classes are dropped: reference, value, array and the high
      // bytes all give the same reference.
      {{0x24, 2, 0, 1, 0xC0}, {}, "B3"},
      {{0x44, 2, 0, 1, 0xC0}, {}, "B3"},
      {{0x64, 2, 0, 1, 0x00}, {}, "$B$3"},
      {{0xA4, 2, 0, 1, 0x80}, {}, "$B3"},
      // Bits 0-5 of the flag byte are not part of the column.
      {{0x24, 0, 0, 1, 0xC1}, {}, "B1"},
      {{0x25, 0, 0, 9, 0, 0, 0xC0, 1, 0x00}, {}, "A1:$B$10"},
      {{0x1E, 1, 0, 0x1E, 2, 0, 0x03}, {}, "1+2"},
      {{0x1F, 0, 0, 0, 0, 0, 0, 0x04, 0x40, 0x13}, {}, "-2.5"},
      {{0x17, 3, 0, 'a', '"', 'b'}, {}, "\"a\"\"b\""},
      {{0x17, 2, 1, 0xE9, 0x00, 0x00, 0xD8}, {}, "\"\u00e9\xef\xbf\xbd\""},  // a lone surrogate is U+FFFD
      {{0x1C, 0x07}, {}, "#DIV/0!"},
      {{0x1D, 1}, {}, "TRUE"},
      {{0x24, 0, 0, 0, 0xC0, 0x1E, 2, 0, 0x05, 0x15, 0x14}, {}, "(A1*2)%"},
      {{0x23, 1, 0, 0, 0}, {}, "Rate"},
      // A natural-language label (the cell M1) annotates the area under it,
      // which is what the formula computes with; inside a memory function.
      {{0x49, 0x15, 0, 0x18, 0x0A, 0, 0, 0x0C, 0x80, 0x25, 1, 0, 3, 0, 0x0C, 0, 0x0C, 0, 0x23, 1, 0, 0, 0, 0x0F},
       {},
       "$M$2:$M$4 Rate"},
      // The name of a pivot table's calculated field cannot be shown.
      {{0x18, 0x1D, 1, 0, 0, 0}, {}, "<?0x18>"},
      {{0x3A, 1, 0, 4, 0, 2, 0xC0}, {}, "'Other Sheet'!C5"},
      {{0x3B, 0, 0, 0, 0, 1, 0, 0, 0xC0, 1, 0xC0}, {}, "Data!A1:B2"},
      {{0x3C, 0, 0, 0, 0, 0, 0}, {}, "#REF!"},
      {{0x42, 0, 0x4A, 0}, {}, "NOW()"},  // FuncVar with no arguments
      {{0x1E, 9, 0, 0x41, 24, 0}, {}, "ABS(9)"},
      // Space attributes leave no text; a sum attribute is SUM of one.
      {{0x19, 0x40, 0, 1, 0x25, 0, 0, 4, 0, 0, 0xC0, 0, 0xC0, 0x19, 0x10, 0, 0}, {}, "SUM(A1:A5)"},
      // An attribute with no flag set is skipped.
      {{0x19, 0x00, 0, 0, 0x1E, 7, 0}, {}, "7"},
      // The partial string token ends decoding; what came before stays.
      {{0x1E, 1, 0, 0x17, 3, 0, 'a'}, {}, "1"},
      // An unknown token ends decoding visibly.
      {{0x1E, 1, 0, 0x18, 0x1E, 2, 0}, {}, "1<?0x18>"},
      // Array constants read the trailing data in order.
      {{0x60, 0, 0, 0, 0, 0, 0, 0},
       {1, 1, 0, 0x01, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x01, 0, 0, 0, 0, 0, 0, 0x08,
        0x40, 0x04, 1, 0, 0, 0, 0, 0, 0, 0},
       "{1,2;3,TRUE}"},
      {{0x60, 0, 0, 0, 0, 0, 0, 0},
       {2, 0, 0, 0x02, 3, 0, 0, 'a', '"', 'b', 0x10, 0x2A, 0, 0, 0, 0, 0, 0, 0, 0x00, 0, 0, 0, 0, 0, 0, 0, 0},
       "{\"a\"\"b\",#N/A,}"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(c.rgce, c.rgcb), c.expected) << ::testing::PrintToString(c.rgce);
}

TEST(Biff8Decode, FieldsOfTheDecodedTokens) {
  // RefN offsets are signed when relative; absolute parts stay as stored.
  auto t = decode_biff8_rgce(Bytes{0x2C, 0xFF, 0xFF, 0xFF, 0xC0}, {});
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].kind, PtgKind::RefN);
  EXPECT_EQ(static_cast<std::int32_t>(t[0].row), -1);
  EXPECT_EQ(static_cast<std::int16_t>(t[0].col), -1);
  t = decode_biff8_rgce(Bytes{0x2C, 0xFF, 0xFF, 0xC8, 0x40}, {});
  EXPECT_EQ(t[0].row, 0xFFFFu);  // absolute row 65535
  EXPECT_EQ(static_cast<std::int16_t>(t[0].col), -56);

  // attrChoose keeps the offsets that are there and the stored count.
  t = decode_biff8_rgce(Bytes{0x19, 0x04, 3, 0, 8, 0, 12, 0}, {});
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].kind, PtgKind::AttrChoose);
  EXPECT_EQ(t[0].count, 3);
  EXPECT_EQ(t[0].offsets, (std::vector<std::uint16_t>{8, 12}));
  // ptgAttr 0x41: the space flag wins.
  t = decode_biff8_rgce(Bytes{0x19, 0x41, 2, 5}, {});
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].kind, PtgKind::AttrSpace);
  EXPECT_EQ(t[0].code, 2);
  EXPECT_EQ(t[0].count, 5);
  // FuncVar: the prompt bit of the count is dropped, the number kept whole.
  t = decode_biff8_rgce(Bytes{0x22, 0x82, 0x01, 0x80}, {});
  EXPECT_EQ(t[0].count, 2);
  EXPECT_EQ(t[0].number, 0x8001u);
  // Shared and array formula pointers, memory tokens, NameX.
  t = decode_biff8_rgce(Bytes{0x01, 5, 0, 2, 0}, {});
  EXPECT_EQ(t[0].kind, PtgKind::Exp);
  EXPECT_EQ(t[0].row, 5u);
  EXPECT_EQ(t[0].col, 2);
  t = decode_biff8_rgce(Bytes{0x26, 0, 0, 0, 0, 9, 0, 0x29, 3, 0, 0x39, 2, 0, 7, 0, 0, 0}, {});
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].number, 9u);
  EXPECT_EQ(t[1].number, 3u);
  EXPECT_EQ(t[2].kind, PtgKind::NameX);
  EXPECT_EQ(t[2].ixti, 2);
  EXPECT_EQ(t[2].number, 7u);
}

TEST(Biff8Decode, ArrayConstantsWhoseDataRunsOutEndTheFormula) {
  // No trailing data, or a claimed size of 256 x 65,536 elements with data
  // for one: the formula ends with an Unknown token at once, without
  // producing text for the elements that are not there.
  const Bytes array_token = {0x60, 0, 0, 0, 0, 0, 0, 0};
  for (const Bytes& trailing : {Bytes{}, Bytes{0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}}) {
    const auto t = decode_biff8_rgce(array_token, trailing);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].kind, PtgKind::Unknown);
    EXPECT_EQ(t[0].code, 0x60);
  }
  // A string element whose characters run out.
  const auto t = decode_biff8_rgce(Bytes{0x1E, 1, 0, 0x40, 0, 0, 0, 0, 0, 0, 0}, Bytes{0, 0, 0, 0x02, 5, 0, 0, 'a'});
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[1].kind, PtgKind::Unknown);
  // Two arrays read consecutive constants; an element of an unknown type
  // shows as <?>.
  EXPECT_EQ(text(Bytes{0x60, 0, 0, 0, 0, 0, 0, 0, 0x60, 0, 0, 0, 0, 0, 0, 0, 0x03},
                 Bytes{0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0x04, 0x40, 0, 0, 0, 0x07, 0, 0, 0, 0, 0, 0, 0, 0}),
            "{2.5}+{<?>}");
}

TEST(Biff8Decode, ArrayNumbersAsText) {
  auto array_of = [](double v) {
    Bytes rgcb = {0, 0, 0, 0x01};
    put_f64(rgcb, v);
    return text(Bytes{0x60, 0, 0, 0, 0, 0, 0, 0}, rgcb);
  };
  EXPECT_EQ(array_of(1e15), "{1000000000000000}");
  EXPECT_EQ(array_of(2.5), "{2.5}");
  EXPECT_EQ(array_of(7.0), "{7}");
  EXPECT_EQ(array_of(-0.0), "{0}");
  EXPECT_EQ(array_of(-12), "{-12}");
}

// Cells where the oracle is not what the file holds, with the reason.
const std::map<std::string, std::string> kKnownDifferences = {
    // LibreOffice stores HYPGEOM.DIST as the older HYPGEOMDIST with four
    // arguments and reads that back as HYPGEOM.DIST with a fifth, 0.
    {"lo_formulas.xls Functions!B327", "LibreOffice writes HYPGEOMDIST"},
    // A natural-language formula: LibreOffice shows the label ('Dec'
    // Profit), we the cells it stands for ($M$2:$M$4 Profit; tested in
    // TokensOneByOne).
    {"xlrd-namesdemo.xls Sheet3!A6", "natural-language label tokens"},
};

// Every formula of a file against an oracle of (sheet, cell) -> text.
struct Mismatches {
  std::size_t compared = 0;
  std::vector<std::string> lines;
};

void compare(const testing::BiffFile& f, const std::map<std::string, std::string>& oracle, const std::string& file,
             Mismatches& m) {
  for (const auto& c : f.formulas) {
    const std::string key = c.sheet + "!" + testing::cell_name(c.row, c.col);
    auto it = oracle.find(key);
    if (it == oracle.end()) continue;
    ++m.compared;
    if (kKnownDifferences.count(file + " " + key)) continue;
    if (c.unreadable || !testing::same_formula(c.text, it->second)) {
      m.lines.push_back(file + " " + key + " (" + c.kind + "): ours " + c.text + " | theirs " + it->second);
    }
  }
}

std::string report(const Mismatches& m) {
  std::string out;
  for (const auto& l : m.lines) out += l + "\n";
  return out;
}

TEST(Biff8Decode, FormulasXlwtWrote) {
  const auto f = read_biff_file(testing::read_file(testing::fixture_dir() / "xlwt_formulas.xls"));
  std::map<std::string, std::string> oracle;
  for (const auto& row : testing::read_tsv(testing::fixture_dir() / "xlwt_formulas.tsv")) {
    oracle[row[0] + "!" + row[1]] = row[2];
  }
  Mismatches m;
  compare(f, oracle, "xlwt_formulas.xls", m);
  EXPECT_EQ(m.compared, oracle.size());
  EXPECT_TRUE(m.lines.empty()) << report(m);
}

TEST(Biff8Decode, FormulasLibreOfficeWrote) {
  const auto f = read_biff_file(testing::read_file(testing::fixture_dir() / "lo_formulas.xls"));
  std::map<std::string, std::string> oracle;
  std::size_t cells = 0;
  for (const auto& row : testing::read_tsv(testing::fixture_dir() / "lo_formulas.tsv")) {
    if (row[2] == "name") continue;
    oracle[row[0] + "!" + row[1]] = row[3];
    ++cells;
  }
  Mismatches m;
  compare(f, oracle, "lo_formulas.xls", m);
  // Every formula, the shared and array ones included, and one call of
  // every catalogue function with a BIFF number.
  EXPECT_EQ(m.compared, cells);
  EXPECT_TRUE(m.lines.empty()) << m.lines.size() << " of " << m.compared << "\n" << report(m);
}

TEST(Biff8Decode, FormulasOfTheCorpus) {
  const auto dir = test_corpus::corpus_dir() / "real";
  TABVELL_SKIP_WITHOUT_CORPUS(dir);
  std::map<std::string, std::map<std::string, std::string>> oracle;
  for (const auto& row : testing::read_tsv(testing::fixture_dir() / "corpus_formulas.tsv")) {
    oracle[row[0]][row[1] + "!" + row[2]] = row[4];
  }
  Mismatches m;
  for (const auto& [file, cells] : oracle) {
    const auto f = read_biff_file(testing::read_file(dir / file));
    compare(f, cells, file, m);
  }
  EXPECT_GT(m.compared, 1000u);
  EXPECT_TRUE(m.lines.empty()) << m.lines.size() << " of " << m.compared << "\n" << report(m);
}

}  // namespace
}  // namespace tabvell::xls
