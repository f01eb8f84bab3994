// Every formula text read from a binary workbook (XLS, XLSB) is one our own
// parser reads again, as the workbook reads its formulas: a text it refused
// would be a formula lost on evaluation and on every save.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/named_range.h"
#include "core/workbook.h"
#include "formula/syntax/parser.h"
#include "io/front_door.h"
#include "../corpus.h"

namespace tabvell::io {
namespace {

namespace fs = std::filesystem;

// The binary workbooks of the repository's fixtures and, when it is there,
// of the corpus.
std::vector<fs::path> binary_workbooks(bool with_corpus) {
  std::vector<fs::path> dirs = {fs::path(TABVELL_SOURCE_DIR) / "tests" / "fixtures" / "xls"};
  if (with_corpus) dirs.push_back(test_corpus::corpus_dir("real"));
  std::vector<fs::path> out;
  for (const fs::path& dir : dirs) {
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string ext = entry.path().extension().string();
      if (ext == ".xls" || ext == ".xlsb") out.push_back(entry.path());
    }
  }
  return out;
}

TEST(BinaryFormulaTexts, EveryFormulaReadParsesAgain) {
  const bool with_corpus = test_corpus::corpus_present(test_corpus::corpus_dir("real"));
  const std::vector<fs::path> files = binary_workbooks(with_corpus);
  std::size_t checked = 0;
  std::vector<std::string> refused;
  auto check = [&](const fs::path& file, const std::string& where, std::string text, bool name) {
    if (text.empty()) return;
    // An array formula's text stands between braces.
    if (text.size() > 2 && text.starts_with("{=") && text.back() == '}') text = text.substr(1, text.size() - 2);
    ++checked;
    auto parsed = name ? formula::parse_name_formula(text, formula::kWorkbookParseOptions)
                       : formula::parse_formula(text.starts_with('=') ? text : "=" + text, formula::kWorkbookParseOptions);
    if (!parsed) {
      refused.push_back(file.filename().string() + " " + where + ": " + text + " (" + parsed.error().message() + ")");
    }
  };
  for (const fs::path& file : files) {
    auto wb = open_workbook_path(file.string());
    if (!wb) continue;  // the damaged files of the corpus fail cleanly elsewhere
    for (const core::Worksheet& sheet : wb->worksheets()) {
      sheet.formula_cells_iter([&](std::uint32_t row, std::uint16_t col, const core::Formula& f) {
        check(file, sheet.name + " R" + std::to_string(row + 1) + "C" + std::to_string(col + 1), f.text.str(), false);
      });
    }
    wb->named_ranges().for_each([&](const core::NamedRange& n) { check(file, "name " + n.name, n.refers_to, true); });
  }
  // The fixtures alone hold some hundreds of formulas; the corpus adds
  // thousands more.
  EXPECT_GT(checked, with_corpus ? 1000u : 500u);
  std::string report;
  for (std::size_t i = 0; i < refused.size() && i < 40; ++i) report += refused[i] + "\n";
  EXPECT_TRUE(refused.empty()) << refused.size() << " of " << checked << " refused\n" << report;
}

}  // namespace
}  // namespace tabvell::io
