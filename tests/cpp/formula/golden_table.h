// Reading the golden tables the formula and calculation tests compare with:
// tab-separated lines (empty lines and lines starting with '#' pass over)
// whose values are coded as n:<number>, s:<text>, b:TRUE|FALSE, e:<error
// literal> or _ for no value, and arrays of those as {a,b;c,d}.
//
// The tables of formulas with literal arguments ("CONVERT(1,"ft","m")") hold
// one row per line: the formula, the oracle's coded result, and where ours
// deliberately differs our result and the reason (read_table).
#pragma once

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/number_text.h"
#include "core/cell_error_text.h"
#include "formula/eval/value.h"
#include "../table_fields.h"

namespace tabvell::formula::golden_table {

using test_tables::split;

// The tab-separated fields of every line of a table that is no comment.
inline std::vector<std::vector<std::string>> read_rows(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    rows.push_back(split(line, '\t'));
  }
  return rows;
}

inline std::string table_path(const char* name) {
  return std::string(TABVELL_SOURCE_DIR) + "/tests/cpp/formula/" + name;
}

// A text in which %XX stands for the byte XX (the tables that use ',', ';',
// '|' and '%' as separators write them so).
inline std::string percent_decoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A text in which \t, \n, \r, \\ and \xHH stand for the characters they name
// (and a backslash before any other character for that character).
inline std::string backslash_decoded(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    if (c == 'x' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
      continue;
    }
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

// One row of a table of formulas: the formula, the expected coded result
// (n:, s:, e:, or c:<re>;<im>;<suffix> for a complex text) and the reason a
// deliberate difference from the oracle has, if any.
struct Row {
  std::string formula;
  std::string expected;
  std::string reason;
};

inline std::vector<Row> read_table(const std::string& path) {
  std::vector<Row> rows;
  for (const auto& f : read_rows(path)) {
    Row row{f[0], f[1], ""};
    if (f.size() > 2 && !f[2].empty()) {
      row.expected = f[2];
      row.reason = f.size() > 3 ? f[3] : "";
    }
    rows.push_back(row);
  }
  return rows;
}

// A result in the tables' coding.
inline std::string show(const FormulaValue& v) {
  if (v.is_number()) return "n:" + format_double(v.as_number());
  if (v.is_string()) return "s:" + std::string(v.as_string());
  if (v.is_error()) return "e:" + std::string(core::cell_error_display(v.as_error()));
  return "?:" + value_to_text(v);
}

// Whether a result matches one coded value (not an array, not a complex
// text); numbers to `rel` relative, or `abs` absolute where that is larger.
inline bool matches(const std::string& expected, const FormulaValue& got, double rel, double abs = 0) {
  if (expected == "_") return got.is_empty();
  const std::string body = expected.substr(2);
  switch (expected[0]) {
    case 'n': {
      if (!got.is_number()) return false;
      const double want = *parse_double(body, NumberWords::kAccept);
      return std::fabs(want - got.as_number()) <= std::fmax(rel * std::fabs(want), abs);
    }
    case 's': return got.is_string() && got.as_string() == body;
    case 'b': return got.is_boolean() && got.as_boolean() == (body == "TRUE");
    default: return got.is_error() && core::cell_error_display(got.as_error()) == body;
  }
}

// The rows of codes of an array code "{a,b;c,d}".
inline std::vector<std::vector<std::string>> array_codes(const std::string& code) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& row : split(code.substr(1, code.size() - 2), ';')) rows.push_back(split(row, ','));
  return rows;
}

// Whether an array has the shape of `codes` and each element matches its
// code by `element(code, value)`.
template <class ElementMatch>
bool array_matches(const std::vector<std::vector<std::string>>& codes, const FormulaArray& data,
                   ElementMatch&& element) {
  if (codes.size() != data.rows()) return false;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (codes[i].size() != data.cols()) return false;
    for (std::size_t k = 0; k < codes[i].size(); ++k) {
      if (!element(codes[i][k], *data.at(i, k))) return false;
    }
  }
  return true;
}

}  // namespace tabvell::formula::golden_table
