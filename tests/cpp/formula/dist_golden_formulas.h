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

// Every row naming a worksheet function (the rows of the bare special
// functions are kernel checks, except erf and erfc, which ERF and ERFC are).
inline std::vector<GoldenFormula> golden_formulas() {
  std::ifstream in(std::string(TABVELL_SOURCE_DIR) + "/tests/cpp/formula/dist_golden.tsv");
  std::vector<GoldenFormula> rows;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    auto f = split_on(line, '\t');
    f.resize(5);
    std::string name = f[0];
    if (name == "erf" || name == "erfc") {
      name = name == "erf" ? "ERF" : "ERFC";
    } else if (name.empty() || name[0] < 'A' || name[0] > 'Z') {
      continue;
    }
    std::string formula = name + "(";
    const auto args = split_on(f[1], ';');
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (i) formula += ',';
      formula += golden_argument(args[i]);
    }
    formula += ')';
    rows.push_back({number, formula, f[2], std::strtod(f[3].c_str(), nullptr), f[4]});
  }
  return rows;
}

// Whether a result (a number, or an error shown as written) matches the row;
// on a mismatch `why` says how.
inline bool golden_matches(const GoldenFormula& row, bool is_number, double value,
                           const std::string& shown, std::string* why) {
  if (row.expected[0] == '#') {
    if (!is_number && shown == row.expected) return true;
    *why = "got " + shown;
    return false;
  }
  if (!is_number) {
    *why = "got " + shown;
    return false;
  }
  // strtod, not stod: stod refuses subnormal numbers.
  const double want = std::strtod(row.expected.c_str(), nullptr);
  const double error = want == 0 ? std::fabs(value) : std::fabs(value - want) / std::fabs(want);
  if (error <= row.tolerance) return true;
  std::ostringstream out;
  out.precision(17);
  out << "got " << value << ", want " << want << ", relative error " << error;
  *why = out.str();
  return false;
}

}  // namespace tabvell::dist_golden
