#include "formula/eval/functions/args.h"

#include <cmath>

#include "core/workbook.h"
#include "formula/eval/eval_context.h"
#include "formula/eval/functions/numbers_as_text.h"

namespace tabvell::formula::functions {

FormulaValue number_result(double x) {
  return std::isfinite(x) ? FormulaValue::number(x) : FormulaValue::error(CellError::Num);
}

Read<double> number_argument(const FormulaValue& v, double empty_value, bool date_1904) {
  switch (v.kind()) {
    case FormulaValue::Kind::Number: return v.as_number();
    case FormulaValue::Kind::Empty: return empty_value;
    case FormulaValue::Kind::Error: return fail(v.as_error());
    case FormulaValue::Kind::Boolean: return v.as_boolean() ? 1.0 : 0.0;
    case FormulaValue::Kind::String:
      if (auto n = text_to_number_like_value(v.as_string(), date_1904)) return *n;
      return fail(CellError::Value);
    case FormulaValue::Kind::Array: return fail(CellError::Value);
  }
  return fail(CellError::Value);
}

std::int64_t saturating_int64(double x) {
  if (std::isnan(x)) return 0;
  const double t = std::trunc(x);
  if (t >= 9223372036854775808.0) return INT64_MAX;
  if (t <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<std::int64_t>(t);
}

Read<double> number_argument(const Args& a, std::size_t i, double empty_value) {
  const FormulaValue& v = a.value(i);
  return number_argument(v, empty_value, v.is_string() && date_1904(a));
}

Read<std::int64_t> integer_argument(const FormulaValue& v, double empty_value, bool date_1904) {
  auto n = number_argument(v, empty_value, date_1904);
  if (!n) return fail(n.error());
  if (!std::isfinite(*n)) return fail(CellError::Num);
  const double t = std::trunc(*n);
  if (std::fabs(t) > 9223372036854775808.0) return fail(CellError::Num);
  return saturating_int64(t);
}

Read<std::int64_t> integer_argument(const Args& a, std::size_t i, double empty_value) {
  const FormulaValue& v = a.value(i);
  return integer_argument(v, empty_value, v.is_string() && date_1904(a));
}

std::optional<FormulaValue> single_value(const RangeArg& r) {
  if (r.is_single()) return r.value();
  if (r.is_reference() && r.areas().size() == 1 && r.areas()[0].single_cell()) return r.at(0, 0);
  return std::nullopt;
}

Read<double> first_element_number(const FormulaValue& v, bool date_1904) {
  const FormulaValue* x = &v;
  while (x->is_array()) {
    x = x->as_array().at(0, 0);
    if (!x) return fail(CellError::Value);
  }
  return number_argument(*x, 0.0, date_1904);
}

Read<double> first_element_number(const RangeArg& r) {
  if (r.rows() == 0 || r.cols() == 0) return fail(CellError::Value);
  return first_element_number(r.at(0, 0), r.date_1904());
}

Read<bool> flag_argument(const FormulaValue& v) {
  if (v.is_error()) return fail(v.as_error());
  if (v.is_empty()) return false;
  if (auto b = value_to_bool(v)) return *b;
  return fail(CellError::Value);
}

Read<bool> first_element_flag(const RangeArg& r) {
  auto v = single_value(r);
  if (!v || v->is_array()) return fail(CellError::Value);
  if (v->is_empty()) return false;
  return flag_argument(*v);
}

std::optional<CellError> gather_numbers(const RangeArg& r, std::vector<double>& out) {
  auto add = [&](double x) { out.push_back(x); };
  return for_each_number(r, add);
}

Read<std::vector<double>> gather_numbers_exact(const RangeArg& r) {
  std::vector<double> out;
  if (r.is_single()) {
    if (r.value().is_empty()) return fail(CellError::Value);
    auto n = number_argument(r.value(), 0.0, r.date_1904());
    if (!n) return fail(n.error());
    out.push_back(*n);
    return out;
  }
  std::optional<CellError> error;
  std::uint64_t seen = 0;
  auto visit = [&](const Element& e) {
    ++seen;
    if (e.is_number()) {
      out.push_back(e.number);
      return true;
    }
    error = e.is_error() ? e.error : CellError::Value;
    return false;
  };
  r.for_each(visit);
  if (error) return fail(*error);
  // An empty position was passed over by the visit, and is no number.
  if (seen != r.size()) return fail(CellError::Value);
  return out;
}

namespace {

// Nested arrays are walked only this deep; deeper ones are no list.
constexpr int kMaxListDepth = 16;

// Appends one value of an array by the list rules; the error that ends the
// walk otherwise.
std::optional<CellError> list_element(const FormulaValue& v, std::vector<double>& out, ListRules rules, int depth) {
  switch (v.kind()) {
    case FormulaValue::Kind::Number: out.push_back(v.as_number()); return std::nullopt;
    case FormulaValue::Kind::Boolean:
      if (!rules.texts_passed_over) out.push_back(v.as_boolean() ? 1.0 : 0.0);
      return std::nullopt;
    case FormulaValue::Kind::Error: return v.as_error();
    case FormulaValue::Kind::Empty:
      if (rules.empty_is_zero) out.push_back(0.0);
      return std::nullopt;
    case FormulaValue::Kind::String:
      if (rules.texts_passed_over) return std::nullopt;
      if (auto n = text_to_number(v.as_string())) {
        out.push_back(*n);
        return std::nullopt;
      }
      return CellError::Value;
    case FormulaValue::Kind::Array:
      if (!rules.nested_walked || depth >= kMaxListDepth) return CellError::Value;
      if (out.size() + v.as_array().size() > kMaxArrayCells) return CellError::Num;
      for (const FormulaValue& x : v.as_array().values()) {
        if (auto e = list_element(x, out, rules, depth + 1)) return e;
      }
      return std::nullopt;
  }
  return CellError::Value;
}

}  // namespace

std::optional<CellError> gather_list_values(const RangeArg& r, std::vector<double>& out, ListRules rules) {
  // A reference to one cell reads as that cell's value, as written in the
  // formula it would be.
  const bool one_cell = r.is_reference() && r.areas().size() == 1 && r.areas()[0].rows() == 1 &&
                        r.areas()[0].cols() == 1;
  if (r.is_single() || one_cell) {
    const FormulaValue v = one_cell ? r.at(0, 0) : r.value();
    if (v.is_empty()) {
      out.push_back(0.0);
      return std::nullopt;
    }
    if (one_cell && rules.texts_passed_over && (v.is_string() || v.is_boolean())) return std::nullopt;
    auto n = number_argument(v, 0.0, r.date_1904());
    if (!n) return n.error();
    out.push_back(*n);
    return std::nullopt;
  }
  if (!r.is_reference()) {
    const FormulaArray& a = r.value().as_array();
    if (out.size() + a.size() > kMaxArrayCells) return CellError::Num;
    for (const FormulaValue& x : a.values()) {
      if (auto e = list_element(x, out, rules, 0)) return e;
    }
    return std::nullopt;
  }
  // A reference: only the stored cells are visited; with empty cells
  // counting, every position of each area's used part is laid out as 0
  // first and the visit fills in the values.
  std::vector<std::uint64_t> base, height, width;
  if (rules.empty_is_zero) {
    std::uint64_t total = out.size();
    for (std::size_t i = 0; i < r.areas().size(); ++i) {
      const auto u = r.used_area(i);
      const std::uint64_t rows = u ? u->rows() : 0, cols = u ? u->cols() : 0;
      base.push_back(total);
      height.push_back(rows);
      width.push_back(cols);
      if (rows * cols > kMaxArrayCells || total + rows * cols > kMaxArrayCells) return CellError::Num;
      total += rows * cols;
    }
    out.resize(total, 0.0);
  }
  std::optional<CellError> error;
  // Positions laid out for values that are then passed over, dropped at the end.
  std::vector<std::uint64_t> passed_over;
  auto visit = [&](const Element& e) {
    double x = 0;
    if (rules.texts_passed_over && (e.is_string() || e.is_boolean())) {
      if (rules.empty_is_zero && e.row < height[e.area] && e.col < width[e.area]) {
        passed_over.push_back(base[e.area] + std::uint64_t{e.row} * width[e.area] + e.col);
      }
      return true;
    }
    switch (e.kind) {
      case FormulaValue::Kind::Number: x = e.number; break;
      case FormulaValue::Kind::Boolean: x = e.boolean ? 1.0 : 0.0; break;
      case FormulaValue::Kind::Error: error = e.error; return false;
      case FormulaValue::Kind::String:
        if (auto n = text_to_number(e.text)) {
          x = *n;
          break;
        }
        error = CellError::Value;
        return false;
      default: error = CellError::Value; return false;
    }
    if (!rules.empty_is_zero) {
      if (out.size() >= kMaxArrayCells) {
        error = CellError::Num;
        return false;
      }
      out.push_back(x);
      return true;
    }
    // Past the used part nothing is stored; the test only keeps the
    // positions of one area apart from the next.
    if (e.row >= height[e.area] || e.col >= width[e.area]) return true;
    out[base[e.area] + std::uint64_t{e.row} * width[e.area] + e.col] = x;
    return true;
  };
  r.for_each(visit);
  if (!passed_over.empty() && !error) {
    // Visits come in reading order, so the positions are ascending.
    std::size_t to = passed_over.front(), next = 0;
    for (std::size_t from = to; from < out.size(); ++from) {
      if (next < passed_over.size() && passed_over[next] == from) {
        ++next;
        continue;
      }
      out[to++] = out[from];
    }
    out.resize(to);
  }
  return error;
}

}  // namespace tabvell::formula::functions

// --- Collections of the statistical functions ---------------------------------

namespace tabvell::formula::functions {
namespace {

// The positions of an argument in reading order: area after area, row by
// row. An area counts at its full size (`full_size`, for a pairing that
// only counts positions) or cut to its used part, as the engine reads a
// whole row or column.
class Positions {
 public:
  Positions(const RangeArg& r, bool full_size) : r_(r) {
    if (r.is_reference()) {
      for (std::size_t i = 0; i < r.areas().size(); ++i) {
        const auto area = full_size ? std::optional<core::SheetRange>(r.areas()[i]) : r.used_area(i);
        const std::uint64_t rows = area ? area->rows() : 0, cols = area ? area->cols() : 0;
        areas_.push_back({count_, rows, cols});
        count_ += rows * cols;
      }
      return;
    }
    count_ = r.value().is_array() ? r.value().as_array().size() : 1;
  }

  std::uint64_t count() const { return count_; }
  // f(index, element) for each value that is not Empty, in order; false
  // from f stops the visit.
  template <class F>
  void visit(F&& f) const {
    if (r_.is_reference()) {
      auto at = [&](const Element& e) {
        const Layout& l = areas_[e.area];
        if (e.row >= l.rows || e.col >= l.cols) return true;  // past the used part: nothing is
        return f(l.base + std::uint64_t{e.row} * l.cols + e.col, e);
      };
      r_.for_each(at);
      return;
    }
    const FormulaValue& v = r_.value();
    if (v.is_array()) {
      const auto values = v.as_array().values();
      for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i].is_empty()) continue;
        if (!f(std::uint64_t{i}, Element::of(values[i]))) return;
      }
      return;
    }
    if (!v.is_empty()) f(std::uint64_t{0}, Element::of(v));
  }

 private:
  struct Layout {
    std::uint64_t base, rows, cols;
  };
  const RangeArg& r_;
  std::vector<Layout> areas_;
  std::uint64_t count_ = 0;
};

// An element read strictly: numbers, booleans 1 and 0, text that spells a
// number; an error value is its error, other text and nested arrays #VALUE!.
Read<double> strict_number(const Element& e) {
  switch (e.kind) {
    case FormulaValue::Kind::Number: return e.number;
    case FormulaValue::Kind::Boolean: return e.boolean ? 1.0 : 0.0;
    case FormulaValue::Kind::Empty: return 0.0;
    case FormulaValue::Kind::Error: return fail(e.error);
    case FormulaValue::Kind::String:
      if (auto n = text_to_number(e.text)) return *n;
      return fail(CellError::Value);
    case FormulaValue::Kind::Array: return fail(CellError::Value);
  }
  return fail(CellError::Value);
}

}  // namespace

std::optional<CellError> gather_texts(const RangeArg& r, bool with_empty, TextList& out) {
  auto keep = [&](std::string text) {
    if (out.too_long) return;
    if (out.texts.size() >= out.max_pieces || text.size() > out.max_bytes - out.bytes) {
      out.too_long = true;
      return;
    }
    out.bytes += text.size();
    out.texts.push_back(std::move(text));
  };
  // The empty positions before `index` (from `next` on).
  std::uint64_t next = 0;
  auto empties_until = [&](std::uint64_t index) {
    if (with_empty) {
      for (; next < index && !out.too_long; ++next) keep(std::string());
    }
    next = index;
  };
  const Positions positions(r, true);
  std::optional<CellError> error;
  positions.visit([&](std::uint64_t i, const Element& e) {
    if (e.is_error()) {
      error = e.error;
      return false;
    }
    if (e.is_array()) {
      error = CellError::Value;
      return false;
    }
    empties_until(i);
    next = i + 1;
    if (!out.too_long) keep(e.is_string() ? std::string(e.text) : value_to_text(e.to_value()));
    return true;
  });
  if (error) return error;
  empties_until(positions.count());
  return std::nullopt;
}

std::optional<CellError> gather_a_values(const RangeArg& r, std::vector<double>& out) {
  // A value given directly reads as arithmetic reads it: MINA("-23",5) is
  // -23, and text that is no number ("TRUE" included) is #VALUE!.
  if (r.is_single()) {
    if (r.value().is_empty()) return std::nullopt;
    auto x = number_argument(r.value(), 0.0, r.date_1904());
    if (!x) return x.error();
    out.push_back(*x);
    return std::nullopt;
  }
  std::optional<CellError> error;
  auto visit = [&](const Element& e) {
    switch (e.kind) {
      case FormulaValue::Kind::Number: out.push_back(e.number); return true;
      case FormulaValue::Kind::String: out.push_back(0); return true;
      case FormulaValue::Kind::Boolean: out.push_back(e.boolean ? 1.0 : 0.0); return true;
      case FormulaValue::Kind::Error: error = e.error; return false;
      case FormulaValue::Kind::Array:
        error = gather_a_values(RangeArg::of_value(*e.nested), out);
        return !error;
      case FormulaValue::Kind::Empty: return true;
    }
    return true;
  };
  r.for_each(visit);
  return error;
}

Read<NumberTable> read_number_table(const RangeArg& r) {
  NumberTable t;
  // One cell is read as its value, as a value written in its place would be.
  const bool one_cell = r.is_reference() && r.areas().size() == 1 && r.areas()[0].single_cell();
  if (r.is_single() || one_cell) {
    const FormulaValue v = one_cell ? r.at(0, 0) : r.value();
    if (v.is_error()) return fail(v.as_error());
    auto x = number_argument(v, 0.0, r.date_1904());
    if (!x) return fail(x.error());
    t.values = {*x};
    t.rows = t.cols = 1;
    return t;
  }
  const Positions positions(r, false);
  if (r.is_reference() && r.areas().size() == 1) {
    t.rows = r.rows();
    t.cols = r.cols();
  } else if (r.is_reference()) {
    // Several areas: the one column of their values.
    t.rows = positions.count();
    t.cols = 1;
  } else {
    t.rows = r.value().as_array().rows();
    t.cols = r.value().as_array().cols();
  }
  if (t.rows == 0 || t.cols == 0) return fail(CellError::Value);
  // No more positions than an array may hold.
  if (positions.count() > kMaxArrayCells) return fail(CellError::Num);
  t.values.assign(positions.count(), 0.0);
  std::optional<CellError> error;
  positions.visit([&](std::uint64_t i, const Element& e) {
    // An error inside a table is unusable data, not the result.
    auto x = e.is_error() ? Read<double>(fail(CellError::Value)) : strict_number(e);
    if (!x) error = x.error();
    else t.values[i] = *x;
    return !error;
  });
  if (error) return fail(*error);
  return t;
}

Read<NumberPairs> gather_number_pairs(const RangeArg& a, const RangeArg& b) {
  // The values of each side that can decide something: numbers and errors.
  struct Leaf {
    std::uint64_t index;
    double number;
    CellError error;
    bool is_error;
  };
  auto leaves = [](const RangeArg& r, std::vector<Leaf>& out) {
    const Positions positions(r, true);
    positions.visit([&](std::uint64_t i, const Element& e) {
      if (e.is_number()) out.push_back({i, e.number, CellError::Null, false});
      if (e.is_error()) out.push_back({i, 0, e.error, true});
      return true;
    });
    return positions.count();
  };
  std::vector<Leaf> la, lb;
  const std::uint64_t na = leaves(a, la);
  if (leaves(b, lb) != na) return fail(CellError::Na);
  NumberPairs p;
  std::size_t i = 0, k = 0;
  while (i < la.size() || k < lb.size()) {
    const std::uint64_t ia = i < la.size() ? la[i].index : UINT64_MAX;
    const std::uint64_t ib = k < lb.size() ? lb[k].index : UINT64_MAX;
    const Leaf* x = ia <= ib ? &la[i] : nullptr;
    const Leaf* y = ib <= ia ? &lb[k] : nullptr;
    if (x && x->is_error) return fail(x->error);
    if (y && y->is_error) return fail(y->error);
    if (x && y) {
      p.first.push_back(x->number);
      p.second.push_back(y->number);
    }
    if (x) ++i;
    if (y) ++k;
  }
  return p;
}

bool date_1904(const Args& a) {
  const core::Workbook* wb = a.ctx().workbook;
  return wb != nullptr && wb->settings.date_1904;
}

}  // namespace tabvell::formula::functions
