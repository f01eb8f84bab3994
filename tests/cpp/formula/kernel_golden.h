// Reading the golden tables of gen_date_finance_golden.py and calling a
// kernel on a row's arguments: each argument is converted the way the
// function's wiring will convert it, and the first failing argument in
// argument order decides the result.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "base/number_text.h"
#include "base/result.h"
#include "core/cell_error_text.h"
#include "golden_table.h"

namespace tabvell::formula::functions::golden {

using core::CellError;

using golden_table::split;

// One argument as the table writes it.
struct Arg {
  char kind = '_';  // n number, s text, b boolean, a number list, _ empty or missing
  double number = 0;
  std::string text;
  std::vector<double> list;
};

inline Arg decode_arg(const std::string& code) {
  Arg a;
  a.kind = code.empty() ? '_' : code[0];
  if (a.kind == '_') return a;
  const std::string body = code.substr(2);
  switch (a.kind) {
    case 'n': a.number = *parse_double(body); break;
    case 's': a.text = body; break;
    case 'b': a.number = body == "TRUE" ? 1 : 0; break;
    case 'a':
      for (const std::string& item : split(body, ';')) a.list.push_back(*parse_double(item));
      break;
    default: break;
  }
  return a;
}

// The arguments of one call; readers record the first failure by position.
class Call {
 public:
  explicit Call(std::vector<Arg> args) : args_(std::move(args)) {}

  std::size_t size() const { return args_.size(); }
  bool given(std::size_t i) const { return i < args_.size() && args_[i].kind != '_'; }
  const Arg& arg(std::size_t i) const { return args_[i]; }

  // A number argument: an optional one takes `fallback` when missing or
  // Empty; a required Empty one is 0.
  double num(std::size_t i, double fallback = 0) {
    if (!given(i)) return fallback;
    const Arg& a = args_[i];
    if (a.kind == 'n' || a.kind == 'b') return a.number;
    if (a.kind == 's') {
      if (auto v = parse_double(a.text, NumberWords::kAccept)) return *v;
    }
    fail(i, CellError::Value);
    return 0;
  }
  std::optional<double> opt_num(std::size_t i) {
    if (i >= args_.size()) return std::nullopt;
    return num(i, 0);
  }
  std::string text(std::size_t i) {
    if (!given(i)) return "";
    const Arg& a = args_[i];
    if (a.kind == 's') return a.text;
    if (a.kind == 'b') return a.number != 0 ? "TRUE" : "FALSE";
    if (a.kind == 'n') return format_double(a.number);
    fail(i, CellError::Value);
    return "";
  }
  std::vector<double> list(std::size_t i) {
    if (!given(i)) return {};
    if (args_[i].kind == 'a') return args_[i].list;
    return {num(i)};
  }
  // Records the failure of argument i (the earliest position wins).
  void fail(std::size_t i, CellError e) {
    if (!error_ || i < error_index_) {
      error_ = e;
      error_index_ = i;
    }
  }
  template <class T>
  T check(std::size_t i, Result<T, CellError> r, T fallback) {
    if (!r) {
      fail(i, r.error());
      return fallback;
    }
    return *r;
  }
  const std::optional<CellError>& error() const { return error_; }

 private:
  std::vector<Arg> args_;
  std::optional<CellError> error_;
  std::size_t error_index_ = 0;
};

using Adapter = std::function<Result<double, CellError>(Call&)>;

inline std::string display(const Result<double, CellError>& r) {
  if (r) return "n:" + format_double(*r);
  return "e:" + std::string(core::cell_error_display(r.error()));
}

// How close a number must come: `relative` of the expected value, and of
// `floor` when the expected value is smaller than that.
struct Tolerance {
  double relative;
  double floor;
};

// Whether a result matches an expected code.
inline bool result_matches(const std::string& code, const Result<double, CellError>& r, Tolerance tolerance) {
  if (code.size() < 2) return false;
  if (code[0] == 'e') return !r && core::cell_error_display(r.error()) == code.substr(2);
  if (code[0] != 'n' || !r) return false;
  const double want = *parse_double(code.substr(2));
  return std::fabs(want - *r) <= tolerance.relative * std::fmax(std::fabs(want), tolerance.floor);
}

struct Row {
  std::string formula;
  std::string expected;  // LibreOffice's result, or ours where it deliberately differs
  std::string libreoffice;
  std::string reason;
  std::vector<Arg> args;
  std::string name;
};

inline std::vector<Row> read_table(const std::string& file) {
  std::vector<Row> rows;
  for (const std::vector<std::string>& f : golden_table::read_rows(golden_table::table_path(file.c_str()))) {
    Row row;
    row.formula = f[0];
    row.libreoffice = f[1];
    row.expected = f.size() > 3 && !f[3].empty() ? f[3] : f[1];
    row.reason = f.size() > 4 ? f[4] : "";
    for (const std::string& a : split(f[2], '|')) row.args.push_back(decode_arg(a));
    row.name = row.formula.substr(0, row.formula.find('('));
    rows.push_back(std::move(row));
  }
  return rows;
}

// Runs every row through its adapter; a row whose function has no adapter
// fails the test, so that no case is silently skipped.
inline void run_table(const std::string& file, const std::map<std::string, Adapter>& adapters,
                      const std::function<Tolerance(const std::string&)>& tolerance) {
  const std::vector<Row> rows = read_table(file);
  ASSERT_FALSE(rows.empty()) << file;
  for (const Row& row : rows) {
    const auto it = adapters.find(row.name);
    if (it == adapters.end()) {
      ADD_FAILURE() << "no adapter for " << row.formula;
      continue;
    }
    Call call(row.args);
    Result<double, CellError> got = it->second(call);
    if (call.error()) got = Unexpected<CellError>(*call.error());
    EXPECT_TRUE(result_matches(row.expected, got, tolerance(row.name)))
        << row.formula << ": expected " << row.expected << " (LibreOffice " << row.libreoffice << ") got "
        << display(got);
  }
}

}  // namespace tabvell::formula::functions::golden
