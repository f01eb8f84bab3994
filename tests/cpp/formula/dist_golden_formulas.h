// The rows of dist_golden.tsv (mpmath values, gen_dist_golden.py) as formula
// text: each worksheet function's row becomes a call with its arguments
// written as literals, samples as array constants. Shared by the formula
// tests (one evaluation per row) and the calculation engine's tests (a
// workbook of these formulas calculated on one thread and on eight).
#pragma once

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tabvell::dist_golden {

struct GoldenFormula {
  int line = 0;
  std::string formula;   // without the leading "="
  std::string expected;  // a number, or an error as written ("#NUM!")
  double tolerance = 0;  // relative
  std::string note;
};

inline std::vector<std::string> split_on(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(s);
  while (std::getline(in, item, sep)) out.push_back(item);
  return out;
}

// One argument of a row: a number as written, or a sample ("1 2 3") or a
// table ("1 2|3 4") as an array constant.
inline std::string golden_argument(const std::string& arg) {
  if (arg.find(' ') == std::string::npos && arg.find('|') == std::string::npos) return arg;
  std::string out = "{";
  const auto rows = split_on(arg, '|');
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r) out += ';';
    bool first = true;
    for (const auto& item : split_on(rows[r], ' ')) {
      if (item.empty()) continue;
      if (!first) out += ',';
      out += item;
      first = false;
    }
  }
  return out + "}";
}

// A row of the table as written: the function or kernel name, its argument
// texts, the expected result (a number, or an error as written), the
// relative tolerance and a note.
struct GoldenRow {
  int line = 0;
  std::string name;
  std::vector<std::string> args;
  std::string expected;
  double tolerance = 0;
  std::string note;
};

inline std::vector<GoldenRow> golden_rows() {
  std::ifstream in(std::string(TABVELL_SOURCE_DIR) + "/tests/cpp/formula/dist_golden.tsv");
  std::vector<GoldenRow> rows;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    auto f = split_on(line, '\t');
    f.resize(5);
    // strtod, not stod: stod refuses subnormal numbers.
    rows.push_back({number, f[0], split_on(f[1], ';'), f[2], std::strtod(f[3].c_str(), nullptr), f[4]});
  }
  return rows;
}

// Every row naming a worksheet function (the rows of the bare special
// functions are kernel checks, except erf and erfc, which ERF and ERFC are).
inline std::vector<GoldenFormula> golden_formulas() {
  std::vector<GoldenFormula> rows;
  for (const GoldenRow& row : golden_rows()) {
    std::string name = row.name;
    if (name == "erf" || name == "erfc") {
      name = name == "erf" ? "ERF" : "ERFC";
    } else if (name.empty() || name[0] < 'A' || name[0] > 'Z') {
      continue;
    }
    std::string formula = name + "(";
    for (std::size_t i = 0; i < row.args.size(); ++i) {
      if (i) formula += ',';
      formula += golden_argument(row.args[i]);
    }
    formula += ')';
    rows.push_back({row.line, formula, row.expected, row.tolerance, row.note});
  }
  return rows;
}

// Whether a result (a number, or an error shown as written) matches the
// expected text within the relative tolerance; on a mismatch `why` says how.
inline bool golden_matches(const std::string& expected, double tolerance, bool is_number, double value,
                           const std::string& shown, std::string* why) {
  if (expected[0] == '#') {
    if (!is_number && shown == expected) return true;
    *why = "got " + shown;
    return false;
  }
  if (!is_number) {
    *why = "got " + shown;
    return false;
  }
  const double want = std::strtod(expected.c_str(), nullptr);
  const double error = want == 0 ? std::fabs(value) : std::fabs(value - want) / std::fabs(want);
  if (error <= tolerance) return true;
  std::ostringstream out;
  out.precision(17);
  out << "got " << value << ", want " << want << ", relative error " << error;
  *why = out.str();
  return false;
}

inline bool golden_matches(const GoldenFormula& row, bool is_number, double value, const std::string& shown,
                           std::string* why) {
  return golden_matches(row.expected, row.tolerance, is_number, value, shown, why);
}

}  // namespace tabvell::dist_golden
