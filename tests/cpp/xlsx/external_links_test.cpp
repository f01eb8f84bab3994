#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "xlsx/external_links.h"

namespace tabvell::xlsx {
namespace {

// (readable path, the target written for it); each target reads back as
// the path.
TEST(ExternalLinks, PathsAndTargetsGoBothWays) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Data\\Book 1.xls", "file:///C:\\Data\\Book%201.xls"},
      {"\\\\server\\share\\x.xls", "file:///\\\\server\\share\\x.xls"},
      {"..\\up\\y.xls", "../up/y.xls"},
      {"\\TCM\\z.xls", "/TCM/z.xls"},
      {"Other.xlsx", "Other.xlsx"},
      {"<startup>\\PERSONAL.XLS", "%3Cstartup%3E/PERSONAL.XLS"},
      {"C:\\100% #1.xlsx", "file:///C:\\100%25%20%231.xlsx"},
  };
  for (const auto& [path, target] : cases) {
    EXPECT_EQ(target_of_book_path(path), target) << path;
    EXPECT_EQ(book_path_of_target(target), path) << target;
  }
}

// What other programs write reads as the same kind of path.
TEST(ExternalLinks, TargetsOfOtherProgramsReadAsWindowsPaths) {
  const std::pair<const char*, const char*> cases[] = {
      {"file:///C:/Data/Book%201.xls", "C:\\Data\\Book 1.xls"},
      {"/C:/Data/a.xlsx", "C:\\Data\\a.xlsx"},
      {"file://server/share/x.xls", "\\\\server\\share\\x.xls"},
      {"file:///home/me/a.xlsx", "\\home\\me\\a.xlsx"},
      {"../../b.xlsx", "..\\..\\b.xlsx"},
      {"Feuil8", "Feuil8"},
      {"a%2", "a%2"},
  };
  for (const auto& [target, path] : cases) EXPECT_EQ(book_path_of_target(target), path) << target;
}

}  // namespace
}  // namespace tabvell::xlsx
