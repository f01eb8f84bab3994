// The real-world workbooks calculated by the engine built with its order
// check, which stops the process when a formula reads a cell still waiting
// for its result: each workbook that opens is calculated on one thread and
// on a pool, then edited and calculated again with the plan kept. (The
// Python tests run the library built without the check; this is where the
// formulas of other programs' files meet it.)
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "calc/calculate.h"
#include "../corpus.h"
#include "io/front_door.h"

namespace tabvell {
namespace {

TEST(CalculationOrder, CorpusWorkbooksCalculateInOrder) {
  const std::filesystem::path dir = test_corpus::corpus_dir("real");
  TABVELL_SKIP_WITHOUT_CORPUS(dir);
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::size_t calculated = 0;
  for (const std::filesystem::path& path : files) {
    auto opened = io::open_workbook_path(path.string());
    if (!opened) continue;  // files that fail to open are another test's concern
    core::Workbook& wb = *opened;
    for (const std::size_t threads : {1u, 4u}) {
      calc::CalculationOptions options;
      options.max_threads = threads;
      EXPECT_TRUE(calc::workbook_calculate(wb, options).has_value()) << path;
    }
    // An edit of the first cell of every sheet, then the kept plan.
    for (std::size_t s = 0; s < wb.worksheet_count(); ++s) {
      (void)wb.worksheet(s)->set_cell_value(0, 0, core::CellValue::number(1));
    }
    calc::CalculationOptions incremental;
    incremental.force_full_calculation = false;
    EXPECT_TRUE(calc::workbook_calculate(wb, incremental).has_value()) << path;
    ++calculated;
  }
  EXPECT_GT(calculated, 0u);
}

}  // namespace
}  // namespace tabvell
