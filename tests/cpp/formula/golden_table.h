// Golden tables of formula text with literal arguments ("CONVERT(1,"ft",
// "m")") and the oracle's result, read so that a test can evaluate each
// formula and compare: one row per line, tab-separated: the formula, the
// oracle's encoded result, and where ours deliberately differs our result
// and the reason.
#pragma once

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "base/number_text.h"
#include "core/cell_error.h"
#include "formula/value.h"

namespace tabvell::formula::golden_table {

// One row: the formula, the expected encoded result (n:<number>, s:<text>,
// e:<error literal>, or c:<re>;<im>;<suffix> for a complex text) and the
// reason a deliberate difference from the oracle has, if any.
struct Row {
  std::string formula;
  std::string expected;
  std::string reason;
};

inline std::vector<Row> read_table(const std::string& path) {
  std::vector<Row> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::size_t start = 0;
    while (true) {
      const auto tab = line.find('\t', start);
      f.push_back(line.substr(start, tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    Row row{f[0], f[1], ""};
    if (f.size() > 2 && !f[2].empty()) {
      row.expected = f[2];
      row.reason = f.size() > 3 ? f[3] : "";
    }
    rows.push_back(row);
  }
  return rows;
}

// A result in the table's encoding.
inline std::string show(const FormulaValue& v) {
  if (v.is_number()) return "n:" + format_double(v.as_number());
  if (v.is_string()) return "s:" + std::string(v.as_string());
  if (v.is_error()) return "e:" + std::string(core::cell_error_display(v.as_error()));
  return "?:" + value_to_text(v);
}

// Whether a result matches an encoded expectation (not a complex one);
// numbers to `rel` relative, or `abs` absolute where that is larger.
inline bool matches(const std::string& expected, const FormulaValue& got, double rel, double abs = 0) {
  const std::string body = expected.substr(2);
  switch (expected[0]) {
    case 'n': {
      if (!got.is_number()) return false;
      const double want = *parse_double(body, NumberWords::kAccept);
      return std::fabs(want - got.as_number()) <= std::fmax(rel * std::fabs(want), abs);
    }
    case 's': return got.is_string() && got.as_string() == body;
    default: return got.is_error() && core::cell_error_display(got.as_error()) == body;
  }
}

inline std::string table_path(const char* name) {
  return std::string(TABVELL_SOURCE_DIR) + "/tests/cpp/formula/" + name;
}

}  // namespace tabvell::formula::golden_table
