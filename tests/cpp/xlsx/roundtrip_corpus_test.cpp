// Load, save, load again: every XLSX-family file of the real-world corpus
// that loads must come back from our own save as the same workbook, compared
// completely (workbook_compare.h). The second save must give the same bytes
// as the first: what a load of our own output holds is exactly what we wrote.
// A formula text that does not read as a formula is the one thing a save
// changes: the cell keeps the text as it was typed, as a text cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bridge/sheet_write_plan.h"
#include "workbook_compare.h"
#include "xlsx/reader/loader.h"
#include "xlsx/writer/xlsx_writer.h"
#include "../corpus.h"

namespace tabvell::xlsx {
namespace {

namespace fs = std::filesystem;

bool is_xlsx_family(const fs::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".xlsx" || ext == ".xlsm" || ext == ".xltx" || ext == ".xltm";
}

// Turns the formulas whose text does not read as a formula into text cells
// of that text, as a save does; true when there were any.
bool without_unreadable_formulas(core::Workbook& wb) {
  bool any = false;
  for (std::size_t i = 0; i < wb.worksheet_count(); ++i) {
    core::Worksheet& ws = *wb.worksheet(i);
    std::vector<std::pair<std::pair<std::uint32_t, std::uint16_t>, std::string>> unreadable;
    ws.formula_cells_iter([&](std::uint32_t row, std::uint16_t col, const core::Formula& f) {
      const std::string_view text = f.text;
      if (!bridge::cell_formula_parses(text)) unreadable.emplace_back(std::make_pair(row, col), std::string(text));
    });
    for (const auto& [at, text] : unreadable) {
      ws.remove_formula(at.first, at.second);
      EXPECT_TRUE(ws.set_cell_value(at.first, at.second, core::text_from_str(text)));
      any = true;
    }
  }
  return any;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(RoundTripCorpus, EveryReadableFileComesBackEqual) {
  const fs::path dir = test_corpus::corpus_dir("real");
  TABVELL_SKIP_WITHOUT_CORPUS(dir);
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.is_regular_file() && is_xlsx_family(e.path())) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());

  std::size_t compared = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::string original = read_file(file);
    auto first = open_xlsx_bytes(original);
    // Files that do not load (damaged, encrypted) have their own tests.
    if (!first) continue;
    auto saved = write_xlsx_bytes(first->workbook);
    ASSERT_TRUE(saved) << saved.error().display();
    auto second = open_xlsx_bytes(*saved);
    ASSERT_TRUE(second) << second.error().display();
    const bool had_unreadable = without_unreadable_formulas(first->workbook);
    const std::vector<std::string> diffs = test::WorkbookDiff::between(first->workbook, second->workbook);
    std::string listed;
    for (const std::string& d : diffs) listed += "\n  " + d;
    EXPECT_TRUE(diffs.empty()) << file.filename().string() << ":" << listed;

    if (had_unreadable) {
      // Those texts came back as text cells, which a save lists among its
      // shared strings: the saves agree from the next one on.
      saved = write_xlsx_bytes(second->workbook);
      ASSERT_TRUE(saved) << saved.error().display();
      second = open_xlsx_bytes(*saved);
      ASSERT_TRUE(second) << second.error().display();
    }
    auto again = write_xlsx_bytes(second->workbook);
    ASSERT_TRUE(again) << again.error().display();
    EXPECT_TRUE(*again == *saved) << file.filename().string() << ": the second save differs from the first";
    ++compared;
  }
  // Most of the corpus loads; a loader regression must not pass as "nothing
  // to compare".
  EXPECT_GT(compared, files.size() / 2);
}

}  // namespace
}  // namespace tabvell::xlsx
