// Splitting the lines of the tables the tests read (tab-separated files
// written by the generator scripts) into their fields.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tabvell::test_tables {

// The fields of a line between separators (an empty line is one empty field;
// a trailing separator gives an empty last field).
inline std::vector<std::string> split(std::string_view s, char sep = '\t') {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = s.find(sep, start);
    out.emplace_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

}  // namespace tabvell::test_tables
