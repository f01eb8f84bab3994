// Where the C++ tests find the real-world corpus: one setting for all of
// them. The environment variable TABVELL_CORPUS_DIR when it is set, else
// ../shared/corpus beside the repository. A checkout on its own has no
// corpus: the tests that need it skip with the reason, and what they check
// on the repository's own fixtures still runs.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tabvell::test_corpus {

// The corpus folder, or the sub-folder `sub` of it ("real", "encrypted").
// The path is returned whether or not it exists.
inline std::filesystem::path corpus_dir(const std::string& sub = {}) {
  const char* env = std::getenv("TABVELL_CORPUS_DIR");
  const std::filesystem::path root = env && *env ? std::filesystem::path(env)
                                                 : std::filesystem::path(TABVELL_SOURCE_DIR).parent_path() / "shared" / "corpus";
  return sub.empty() ? root : root / sub;
}

inline bool corpus_present(const std::filesystem::path& dir) { return std::filesystem::is_directory(dir); }

// Why a test that needs `dir` did not run.
inline std::string corpus_absent(const std::filesystem::path& dir) {
  return "no corpus at " + dir.string() + " (set TABVELL_CORPUS_DIR to the corpus folder to run this test)";
}

}  // namespace tabvell::test_corpus

// Skips the running test, saying why, when the corpus folder `dir` is absent.
#define TABVELL_SKIP_WITHOUT_CORPUS(dir) \
  if (!::tabvell::test_corpus::corpus_present(dir)) GTEST_SKIP() << ::tabvell::test_corpus::corpus_absent(dir)
