// Packages written by other producers (openpyxl and xlsxwriter, generated
// at test time; LibreOffice, generated once and kept as fixtures) open
// without a diagnostic and give the part list and content types that
// Python's zipfile and xml.etree read from them. Every real-world package of
// the shared corpus opens or fails with a clear error.
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "opc/package.h"
#include "../python_run.h"
#include "opc/workbook_locator.h"
#include "../corpus.h"

namespace tabvell::opc {
namespace {

namespace fs = std::filesystem;

using PartTable = std::set<std::pair<std::string, std::string>>;  // part name, content type or "-"

std::map<std::string, PartTable> read_expected(const fs::path& tsv) {
  std::map<std::string, PartTable> out;
  std::ifstream in(tsv);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t a = line.find('\t');
    const std::size_t b = line.find('\t', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    out[line.substr(0, a)].emplace(line.substr(a + 1, b - a - 1), line.substr(b + 1));
  }
  return out;
}

// Opens the package, finds the workbook, reads every relationships part and
// every part; returns what failed and the diagnostics, in text.
std::vector<std::string> walk(OpcPackage& pkg) {
  std::vector<std::string> problems;
  auto workbook = locate_workbook_part(pkg);
  if (!workbook) {
    problems.push_back(workbook.error().display());
  } else if (auto rels = read_part_relationships(pkg, &*workbook, true); !rels) {
    problems.push_back(rels.error().display());
  }
  std::vector<PartName> names;
  for (const auto& [name, items] : pkg.parts) names.push_back(name);
  std::sort(names.begin(), names.end(), [](const PartName& a, const PartName& b) {
    return folded_less(a.view(), b.view());
  });
  for (const PartName& name : names) {
    if (auto rels = relationships_for_path(pkg, name.zip_path()); !rels) {
      problems.push_back(rels.error().display());
    }
    if (auto bytes = read_part(pkg, name); !bytes) problems.push_back(bytes.error().display());
  }
  for (const PackageDiagnostic& d : pkg.diagnostics.items) {
    problems.push_back(std::string(package_diagnostic_kind_name(d.kind)) + ": " + d.message);
  }
  return problems;
}

void check_against_table(const fs::path& dir) {
  const auto expected = read_expected(dir / "expected.tsv");
  ASSERT_FALSE(expected.empty()) << dir;
  for (const auto& [file, table] : expected) {
    SCOPED_TRACE(file);
    auto pkg = open_package(ByteSource::file((dir / file).string()), false);
    ASSERT_TRUE(pkg) << pkg.error().display();
    PartTable got;
    for (const auto& [name, items] : pkg->parts) {
      const auto type = content_type_for(pkg->content_types, name);
      got.emplace(name.str(), type ? std::string(*type) : "-");
    }
    EXPECT_EQ(got, table);
    EXPECT_EQ(walk(*pkg), std::vector<std::string>{});
    // The same package in strict mode opens and walks just as cleanly.
    auto strict = open_package(ByteSource::file((dir / file).string()), true);
    ASSERT_TRUE(strict) << strict.error().display();
    EXPECT_EQ(walk(*strict), std::vector<std::string>{});
  }
}

TEST(OpcInterop, PackagesOfOpenpyxlAndXlsxwriter) {
  const fs::path dir = fs::temp_directory_path() / ("tabvell_opc_interop_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const tabvell::test::PythonRun gen = tabvell::test::run_python("opc/opc_interop_gen.py", dir.string());
  if (gen.status == 77) GTEST_SKIP() << "openpyxl or xlsxwriter missing";
  ASSERT_EQ(gen.status, 0) << gen.out;
  check_against_table(dir);
  fs::remove_all(dir);
}

TEST(OpcInterop, PackagesOfLibreOffice) {
  check_against_table(fs::path(TABVELL_SOURCE_DIR) / "tests/fixtures/opc/libreoffice");
}

bool looks_like_zip(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[2] = {};
  in.read(magic, 2);
  return magic[0] == 'P' && magic[1] == 'K';
}

TEST(OpcInterop, CorpusPackagesOpenOrFailClearly) {
  const fs::path dir = test_corpus::corpus_dir("real");
  TABVELL_SKIP_WITHOUT_CORPUS(dir);
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::size_t opened = 0;
  for (const fs::path& path : files) {
    const std::string ext = path.extension().string();
    const bool package_ext = ext == ".xlsx" || ext == ".xlsm" || ext == ".xltx" || ext == ".xltm" ||
                             ext == ".xlsb";
    if (!package_ext && !looks_like_zip(path)) continue;
    SCOPED_TRACE(path.filename().string());
    for (const bool strict : {false, true}) {
      auto pkg = open_package(ByteSource::file(path.string()), strict);
      if (!pkg) {
        EXPECT_FALSE(pkg.error().text().empty());
        std::printf("  [%s%s: %s]\n", path.filename().string().c_str(), strict ? " (strict)" : "",
                    pkg.error().display().c_str());
        continue;
      }
      opened += strict ? 0 : 1;
      for (const std::string& problem : walk(*pkg)) {
        // A clear error: a known prefix and something after it.
        EXPECT_GT(problem.find(": "), 0u) << problem;
        EXPECT_LT(problem.find(": ") + 2, problem.size()) << problem;
        if (!strict) std::printf("  [%s: %s]\n", path.filename().string().c_str(), problem.c_str());
      }
    }
    // An XLSB package is told apart by its workbook part.
    if (ext == ".xlsb") {
      auto pkg = open_package(ByteSource::file(path.string()), false);
      if (!pkg) continue;
      auto wb = locate_workbook_part(*pkg);
      ASSERT_FALSE(wb);
      EXPECT_NE(wb.error().text().find("package is XLSB, not XLSX"), std::string::npos)
          << wb.error().display();
    }
  }
  EXPECT_GT(opened, 0u);
}

}  // namespace
}  // namespace tabvell::opc
