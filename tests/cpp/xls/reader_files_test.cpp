// The XLS reader over whole files: the fixtures LibreOffice and xlwt wrote
// and the corpus, their formulas against what LibreOffice reads back, and
// damaged files that must fail with a clean error.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "biff_fixture.h"
#include "formula_compare.h"
#include "xls/reader/xls_reader.h"
#include "../corpus.h"

namespace tabvell::xls {
namespace {

namespace fs = testing::fs;

// Every formula of the workbook, "Sheet!A1" -> text without "=" ("{...}"
// kept for an array formula's braces off).
std::map<std::string, std::string> formulas_of(const core::Workbook& wb) {
  std::map<std::string, std::string> out;
  for (const core::Worksheet& ws : wb.worksheets()) {
    ws.formula_cells_iter([&](std::uint32_t row, std::uint16_t col, const core::Formula& f) {
      std::string_view t = f.text;
      if (t.starts_with("{=") && t.ends_with("}")) t = t.substr(2, t.size() - 3);
      else if (t.starts_with("=")) t.remove_prefix(1);
      out[ws.name + "!" + testing::cell_name(row, col)] = std::string(t);
    });
  }
  return out;
}

// Cells where LibreOffice shows what the file does not hold as tokens.
const std::set<std::string> kKnownDifferences = {
    // LibreOffice writes HYPGEOM.DIST as the older four-argument HYPGEOMDIST.
    "lo_formulas Functions!B327",
    // A natural-language formula: LibreOffice shows its label ('Dec'
    // Profit), we the cells the label stands for ($M$2:$M$4 Profit).
    "xlrd-namesdemo.xls Sheet3!A6",
};

struct Compared {
  std::size_t count = 0;
  std::string mismatches;
};

// LibreOffice's formulas of a file against ours; cells LibreOffice shows a
// formula for and we do not count as mismatches too.
void compare(const core::Workbook& wb, const std::map<std::string, std::string>& oracle, const std::string& file,
             Compared& c) {
  const auto ours = formulas_of(wb);
  for (const auto& [cell, theirs] : oracle) {
    // LibreOffice keeps an error constant as a formula without text.
    if (theirs.empty()) continue;
    ++c.count;
    if (kKnownDifferences.count(file + " " + cell)) continue;
    auto it = ours.find(cell);
    if (it == ours.end()) {
      c.mismatches += file + " " + cell + ": no formula | theirs " + theirs + "\n";
    } else if (!testing::same_formula(it->second, theirs)) {
      c.mismatches += file + " " + cell + ": ours " + it->second + " | theirs " + theirs + "\n";
    }
  }
}

std::map<std::string, std::string> tsv_cells(const fs::path& tsv) {
  std::map<std::string, std::string> out;
  for (const auto& row : testing::read_tsv(tsv)) {
    if (row[2] != "name") out[row[0] + "!" + row[1]] = row[3];
  }
  return out;
}

core::Workbook open_fixture(const std::string& name) {
  auto wb = read_xls_file((testing::fixture_dir() / name).string(), {});
  EXPECT_TRUE(wb) << name << ": " << (wb ? "" : xls_error_display(wb.error()));
  return wb ? std::move(*wb) : core::Workbook();
}

TEST(XlsReaderFiles, FormulasAsLibreOfficeShowsThem) {
  Compared c;
  for (const char* name : {"lo_formulas", "lo_values"}) {
    compare(open_fixture(std::string(name) + ".xls"), tsv_cells(testing::fixture_dir() / (std::string(name) + ".tsv")),
            name, c);
  }
  // xlwt's oracle is the text it was given.
  std::map<std::string, std::string> xlwt;
  for (const auto& row : testing::read_tsv(testing::fixture_dir() / "xlwt_formulas.tsv")) xlwt[row[0] + "!" + row[1]] = row[2];
  compare(open_fixture("xlwt_formulas.xls"), xlwt, "xlwt_formulas", c);
  EXPECT_GT(c.count, 600u);
  EXPECT_EQ(c.mismatches, "");
}

TEST(XlsReaderFiles, FormulasOfTheCorpusAsLibreOfficeShowsThem) {
  const fs::path dir = test_corpus::corpus_dir() / "real";
  TABVELL_SKIP_WITHOUT_CORPUS(dir);
  std::map<std::string, std::map<std::string, std::string>> oracle;
  for (const auto& row : testing::read_tsv(testing::fixture_dir() / "corpus_formulas.tsv")) {
    oracle[row[0]][row[1] + "!" + row[2]] = row[4];
  }
  Compared c;
  for (const auto& [file, cells] : oracle) {
    auto wb = read_xls_file((dir / file).string(), {});
    // Older versions and a damaged compound file fail, which the next test
    // checks.
    if (!wb && (wb.error().kind() == XlsError::Kind::UnsupportedVersion || wb.error().kind() == XlsError::Kind::Io)) {
      continue;
    }
    if (!wb) {
      c.mismatches += file + ": " + xls_error_display(wb.error()) + "\n";
      continue;
    }
    compare(*wb, cells, file, c);
  }
  EXPECT_GT(c.count, 1000u);
  EXPECT_EQ(c.mismatches, "");
}

TEST(XlsReaderFiles, EveryCorpusFileOpensOrFailsCleanly) {
  const fs::path dir = test_corpus::corpus_dir();
  TABVELL_SKIP_WITHOUT_CORPUS(dir);
  // The files that must fail, with the start of their error.
  const std::map<std::string, std::string> failing = {
      {"too_small.xls", "IO error: "},
      {"OOM_alloc3.xls", "IO error: "},
      {"biff5_write.xls", "Unsupported XLS version: expected BIFF8 (0x0600), got 0x0500"},
      {"misc_biff5_parsing.xls", "Unsupported XLS version: expected BIFF8 (0x0600), got 0x0500"},
      {"malformed_format.xls", "Unsupported XLS version: expected BIFF8 (0x0600), got 0x0500"},
      {"ptgexp-truncated-operand.xls", "Unsupported XLS version: expected BIFF8 (0x0600), got 0x0500"},
      {"OOM_alloc2.xls", "Unsupported XLS version: expected BIFF8 (0x0600), got 0x0500"},
      {"xlrd-biff4_no_format_no_window2.xls", "Unsupported XLS version: expected BIFF8 (0x0600), got a BIFF4 stream"},
      {"rc4cryptoapi_password.xls", "Encrypted XLS file: workbook is password-protected (RC4)"},
      {"xor_password_123456789012345.xls", "Encrypted XLS file: workbook is password-protected (XOR obfuscation)"},
  };
  std::string report;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.path().extension() != ".xls") continue;
    const std::string name = entry.path().filename().string();
    auto wb = read_xls_file(entry.path().string(), {});
    const auto it = failing.find(name);
    if (wb && it != failing.end()) report += name + ": opened\n";
    if (!wb) {
      const std::string text = xls_error_display(wb.error());
      if (it == failing.end() || !text.starts_with(it->second)) report += name + ": " + text + "\n";
    }
  }
  EXPECT_EQ(report, "");
}

}  // namespace
}  // namespace tabvell::xls
