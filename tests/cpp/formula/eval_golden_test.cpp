// The evaluator against LibreOffice: the formulas of eval_golden.tsv over the
// fixture of eval_golden_fixture.tsv (both written by gen_eval_golden.py).
// Where the evaluator deliberately computes something else, the table holds
// its values and the reason. Formulas that need a family of worksheet
// functions not in the catalogue yet are skipped until that family lands.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/table.h"
#include "core/workbook.h"
#include "eval_support.h"
#include "formula/eval/eval_context.h"
#include "formula/eval/evaluator.h"
#include "formula/syntax/parser.h"

namespace tabvell::formula {
namespace {

using namespace testing;

std::vector<std::vector<std::string>> read_tsv(const char* file) {
  return golden_table::read_rows(golden_table::table_path(file));
}

struct Fixture {
  core::Workbook wb = core::workbook_new_empty();
  std::size_t sheet(const std::string& name) const { return *wb.find_sheet_index(name); }
};

Fixture build_fixture() {
  Fixture fx;
  for (const auto& f : read_tsv("eval_golden_fixture.tsv")) {
    if (f[0] == "sheets") {
      for (std::size_t i = 1; i < f.size(); ++i) EXPECT_TRUE(fx.wb.add_worksheet_named(f[i]));
    } else if (f[0] == "cell" || f[0] == "formula") {
      auto a = core::parse_cell_address(f[2]);
      core::Worksheet& ws = *fx.wb.worksheet(fx.sheet(f[1]));
      if (f[0] == "cell") {
        EXPECT_TRUE(ws.set_cell_value(a->row, a->col, decode_cell(f[3])));
      } else {
        EXPECT_TRUE(ws.set_cell_formula(a->row, a->col, f[3], decode_cell(f[4])));
      }
    } else if (f[0] == "name") {
      core::NamedRange r;
      r.name = f[1];
      if (!f[2].empty()) r.sheet_index = fx.sheet(f[2]);
      r.refers_to = f[3];
      fx.wb.named_ranges().add(r);
    } else if (f[0] == "table") {
      core::Table t;
      t.name = t.display_name = f[2];
      t.reference = *core::parse_range_address(f[3]);
      for (const auto& c : split(f[4], ',')) {
        core::TableColumn col;
        col.name = c;
        t.columns.push_back(col);
      }
      t.totals_row_count = static_cast<std::uint32_t>(std::stoul(f[5]));
      fx.wb.worksheet(fx.sheet(f[1]))->add_table(t);
    }
  }
  return fx;
}

struct GoldenCase {
  std::string id, sheet, cell, formula, needs, reason;
  std::size_t rows = 1, cols = 1;
  std::vector<std::string> expected;  // row-major
};

std::vector<GoldenCase> golden_cases() {
  std::vector<GoldenCase> cases;
  for (const auto& f : read_tsv("eval_golden.tsv")) {
    GoldenCase c;
    c.id = f[0];
    c.sheet = f[1];
    c.cell = f[2];
    c.formula = f[3];
    c.rows = std::stoul(f[4]);
    c.cols = std::stoul(f[5]);
    c.needs = f.size() > 7 ? f[7] : "";
    const bool ours = f.size() > 8 && !f[8].empty();
    c.expected = split(ours ? f[8] : f[6], '|');
    c.reason = f.size() > 9 ? f[9] : "";
    cases.push_back(std::move(c));
  }
  return cases;
}

bool number_matches(double want, double got) {
  if (want == got) return true;
  return std::fabs(want - got) <= 1e-12 * std::max(std::fabs(want), std::fabs(got));
}

// Whether a value is what the encoded expectation says. An empty result
// matches LibreOffice's 0 or empty text: how a cell stores an empty result
// is the calculation engine's concern.
bool matches(const std::string& want, const FormulaValue& got) {
  if (got.is_empty()) return want == "_" || want == "s:" || (want[0] == 'n' && std::stod(want.substr(2)) == 0);
  if (want == "_") return false;
  const std::string body = want.substr(2);
  switch (want[0]) {
    case 'n': return got.is_number() && number_matches(std::stod(body), got.as_number());
    case 's': return got.is_string() && got.as_string() == body;
    case 'b': return got.is_boolean() && got.as_boolean() == (body == "TRUE");
    case 'e': return got.is_error() && cell_error_literal(got.as_error()) == body;
  }
  return false;
}

// The result's element at (i, k) as an array formula block shows it: a
// single value fills the block; positions outside an array read #N/A.
FormulaValue block_element(const FormulaValue& v, std::size_t i, std::size_t k) {
  if (!v.is_array()) return v;
  const FormulaArray& a = v.as_array();
  const FormulaValue* x = a.at(a.rows() == 1 ? 0 : i, a.cols() == 1 ? 0 : k);
  return x ? *x : FormulaValue::error(CellError::Na);
}

EvalResult evaluate_case(const Fixture& fx, const GoldenCase& c, EvalCache* cache) {
  return eval_at(&fx.wb, c.formula, fx.sheet(c.sheet), c.cell, cache);
}

bool needs_missing_family(const EvalResult& r) {
  return !r && r.error().kind() == FormulaError::Kind::Evaluation && r.error().text() == "function not implemented";
}

std::string describe(const EvalResult& r) {
  if (!r) return "formula error: " + r.error().message();
  return debug_string(*r);
}

TEST(EvalGolden, MatchesLibreOffice) {
  const Fixture fx = build_fixture();
  const std::vector<GoldenCase> cases = golden_cases();
  ASSERT_GE(cases.size(), 200u);
  EvalCache cache;
  cache.index_sheet_names(fx.wb);
  std::size_t skipped = 0;
  for (const GoldenCase& c : cases) {
    const EvalResult r = evaluate_case(fx, c, &cache);
    if (needs_missing_family(r)) {
      EXPECT_FALSE(c.needs.empty()) << c.id << " " << c.formula << " calls a function not built yet";
      ++skipped;
      continue;
    }
    ASSERT_EQ(c.expected.size(), c.rows * c.cols) << c.id;
    bool ok = r.has_value();
    if (ok) {
      for (std::size_t i = 0; i < c.rows && ok; ++i) {
        for (std::size_t k = 0; k < c.cols && ok; ++k) {
          ok = matches(c.expected[i * c.cols + k], block_element(*r, i, k));
        }
      }
    }
    EXPECT_TRUE(ok) << "case " << c.id << " " << c.formula << " at " << c.sheet << "!" << c.cell
                    << "\n  expected " << ::testing::PrintToString(c.expected) << "\n  got " << describe(r);
  }
  std::printf("golden cases: %zu, skipped until their function family lands: %zu\n", cases.size(), skipped);
}

// Eight threads evaluate the whole table at once over one shared
// per-calculation cache and must agree with one thread alone.
TEST(EvalGolden, ThreadsAgreeWithOneThread) {
  const Fixture fx = build_fixture();
  const std::vector<GoldenCase> cases = golden_cases();
  auto run_all = [&](EvalCache* cache) {
    std::vector<std::string> out;
    out.reserve(cases.size());
    for (const GoldenCase& c : cases) out.push_back(describe(evaluate_case(fx, c, cache)));
    return out;
  };
  EvalCache alone;
  alone.index_sheet_names(fx.wb);
  const std::vector<std::string> expected = run_all(&alone);
  EvalCache shared;
  shared.index_sheet_names(fx.wb);
  std::vector<std::vector<std::string>> results(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) results[t] = run_all(&shared);
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(results[t], expected) << "thread " << t;
}

}  // namespace
}  // namespace tabvell::formula
