// Golden tables of formula text for the kernels that the catalogue does not
// reach yet: each row holds a call with literal arguments ("CONVERT(1,"ft",
// "m")") and its expected result, so that the same table can later run
// through the evaluator. Until then a test maps each function name to the
// kernel and reads the literal arguments as the routine will.
#pragma once

#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/number_text.h"
#include "base/result.h"
#include "core/cell_error.h"

namespace tabvell::formula::kernel_table {

struct Empty {};
// A literal argument: a number, a text, a boolean, an error literal or
// nothing (an omitted argument).
using Arg = std::variant<Empty, double, std::string, bool, core::CellError>;

// A call: the function name and its literal arguments.
struct Call {
  std::string name;
  std::vector<Arg> args;
};

inline Arg parse_arg(const std::string& text) {
  if (text.empty()) return Empty{};
  if (text.front() == '"') {
    std::string out;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
      out += text[i];
      if (text[i] == '"') ++i;  // "" stands for one quote
    }
    return out;
  }
  if (text == "TRUE") return true;
  if (text == "FALSE") return false;
  if (auto e = core::parse_error_literal(text)) return *e;
  return *parse_double(text);
}

inline Call parse_call(const std::string& formula) {
  Call call;
  const auto open = formula.find('(');
  call.name = formula.substr(0, open);
  const std::string body = formula.substr(open + 1, formula.size() - open - 2);
  if (body.empty()) return call;
  std::string cur;
  bool quoted = false;
  for (char c : body) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      call.args.push_back(parse_arg(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  call.args.push_back(parse_arg(cur));
  return call;
}

// A kernel's answer: a number, a text or an error value.
using Value = std::variant<double, std::string, core::CellError>;

template <class T>
Value from(const Result<T, core::CellError>& r) {
  if (!r) return r.error();
  return *r;
}

// The argument readings of the routines, for the literal kinds a table
// holds. Each gives the value or the error that decides the call.
using Read = Result<double, core::CellError>;
// The number rule: booleans count, text must be a decimal literal (inf and
// nan words included), an omitted argument is 0.
inline Read number_rule(const Arg& a) {
  if (std::holds_alternative<Empty>(a)) return 0.0;
  if (auto* d = std::get_if<double>(&a)) return *d;
  if (auto* b = std::get_if<bool>(&a)) return *b ? 1.0 : 0.0;
  if (auto* e = std::get_if<core::CellError>(&a)) return Err(*e);
  if (auto n = parse_double(std::get<std::string>(a), NumberWords::kAccept)) return *n;
  return Err(core::CellError::Value);
}
// A whole-number argument: numbers only (text and booleans #VALUE!),
// truncated toward zero.
inline Result<std::int64_t, core::CellError> integer_arg(const Arg& a) {
  if (std::holds_alternative<Empty>(a)) return std::int64_t{0};
  if (auto* e = std::get_if<core::CellError>(&a)) return Err(*e);
  auto* d = std::get_if<double>(&a);
  if (!d) return Err(core::CellError::Value);
  if (!std::isfinite(*d) || std::fabs(std::trunc(*d)) > 9223372036854775807.0) {
    return Err(core::CellError::Num);
  }
  return static_cast<std::int64_t>(std::trunc(*d));
}
// A text argument that must be text: an error passes, anything else #VALUE!.
inline Result<std::string, core::CellError> text_only(const Arg& a) {
  if (auto* e = std::get_if<core::CellError>(&a)) return Err(*e);
  if (auto* s = std::get_if<std::string>(&a)) return *s;
  return Err(core::CellError::Value);
}
// Any value as text (value_to_text): numbers in the shortest positional
// form, integers below 1e15 without a point, booleans as TRUE or FALSE.
inline Result<std::string, core::CellError> as_text(const Arg& a) {
  if (std::holds_alternative<Empty>(a)) return std::string();
  if (auto* e = std::get_if<core::CellError>(&a)) return Err(*e);
  if (auto* b = std::get_if<bool>(&a)) return std::string(*b ? "TRUE" : "FALSE");
  if (auto* s = std::get_if<std::string>(&a)) return *s;
  const double d = std::get<double>(a);
  if (d == std::trunc(d) && std::fabs(d) < 1e15) return format_int(static_cast<std::int64_t>(d));
  return format_double(d);
}

// One row of a table: the formula, the expected encoded result (n:, s:,
// e:, or c:<re>;<im> for a complex text) and the reason a deliberate
// difference from the oracle has, if any.
struct Row {
  std::string formula;
  std::string expected;
  std::string reason;
};

// Rows of a tab-separated table: formula, oracle's result, and optionally
// our result where it deliberately differs and why.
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

inline std::string show(const Value& v) {
  if (auto* d = std::get_if<double>(&v)) return "n:" + format_double(*d);
  if (auto* s = std::get_if<std::string>(&v)) return "s:" + *s;
  return "e:" + std::string(core::cell_error_display(std::get<core::CellError>(v)));
}

// Whether a result matches an encoded expectation; numbers to `rel`
// relative, or `abs` absolute where that is larger.
inline bool matches(const std::string& expected, const Value& got, double rel, double abs = 0) {
  const std::string body = expected.substr(2);
  switch (expected[0]) {
    case 'n': {
      auto* d = std::get_if<double>(&got);
      if (!d) return false;
      const double want = *parse_double(body, NumberWords::kAccept);
      return std::fabs(want - *d) <= std::fmax(rel * std::fabs(want), abs);
    }
    case 's': {
      auto* s = std::get_if<std::string>(&got);
      return s && *s == body;
    }
    default: {
      auto* e = std::get_if<core::CellError>(&got);
      return e && core::cell_error_display(*e) == body;
    }
  }
}

inline std::string table_path(const char* name) {
  return std::string(TABVELL_SOURCE_DIR) + "/tests/cpp/formula/" + name;
}

}  // namespace tabvell::formula::kernel_table
