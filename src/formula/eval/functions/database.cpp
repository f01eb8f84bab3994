// The database functions DSUM, DAVERAGE, DCOUNT, DCOUNTA, DGET, DMAX, DMIN,
// DPRODUCT, DSTDEV, DSTDEVP, DVAR and DVARP. A database is a range whose
// first row holds column headers and whose further rows are records; a
// criteria range has a header row and rows of conditions (OR across rows,
// AND across the cells of a row); a criteria cell may hold a formula worked
// out for each record (a computed condition). Every function walks the
// database once, in place, and hands the field values of the records that
// satisfy the criteria to its reduction.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/unicode.h"
#include "core/workbook.h"
#include "formula/eval/eval_internal.h"
#include "formula/eval/functions/args.h"
#include "formula/eval/functions/criteria.h"
#include "formula/syntax/parser.h"

namespace tabvell::formula::functions {
namespace {

constexpr double kMostConditionTests = 1e9;
constexpr double kMostComputedTests = 1e7;

// One condition cell: the database column it tests (a slot of the record
// being read) and the condition.
struct Condition {
  std::uint32_t slot;
  Criterion criterion;
};

// A computed condition: a formula in a criteria cell, written for the
// first record (its relative references read that record's row) and
// worked out for each record in turn; the record is accepted when it gives
// TRUE (or a number not 0). Names in it that are the database's column
// headers read the record's value in that column.
struct ComputedCondition {
  std::shared_ptr<const Expr> formula;
  core::SheetRange cell;  // where the formula stands
};

// A condition row that can accept a record: every condition holds.
struct ConditionRow {
  std::uint64_t row = 0;  // within the criteria range
  std::vector<Condition> conditions;
  std::vector<ComputedCondition> computed;
  bool never = false;  // a condition under a header that names no column
};

// The text of a header or condition cell.
std::string cell_text(const Element& e) {
  if (e.is_string()) return std::string(e.text);
  return value_to_text(e.to_value());
}

// What a range argument must be to serve as a database or a criteria range:
// one rectangle (a single cell is a header row alone) or an array, with at
// least one row. An error value is the result; a value given directly that
// is no array, and a reference of several areas, are #VALUE!.
std::optional<FormulaValue> table_argument_error(const RangeArg& r) {
  if (r.is_reference()) {
    if (r.areas().size() != 1) return error_value(CellError::Value);
  } else if (r.value().is_error()) {
    return r.value();
  } else if (!r.value().is_array()) {
    return error_value(CellError::Value);
  }
  if (r.rows() == 0 || r.cols() == 0) return error_value(CellError::Value);
  return std::nullopt;
}

// Visits the field value of each selected record, in record order, with the
// number of records it stands for (records without a stored value in any
// column read are visited together); returns false to stop.
using FieldVisitor = FunctionRef<bool(const Element& value, std::uint64_t records)>;

// The header row, as texts.
std::vector<std::string> read_headers(const RangeArg& db, std::uint64_t width) {
  std::vector<std::string> headers(width);
  auto read = [&](std::span<const Element> chunk) {
    for (const Element& e : chunk) {
      if (e.area != 0 || e.row > 0) return false;
      if (e.col < width) headers[e.col] = cell_text(e);
    }
    return true;
  };
  db.for_each_chunk(read);
  return headers;
}

std::optional<std::uint32_t> column_named(const std::vector<std::string>& headers, std::string_view name) {
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (ascii_equal_ignore_case(headers[i], name)) return static_cast<std::uint32_t>(i);
  }
  return std::nullopt;
}

// The field argument's column: a header's text (trimmed) or a column's
// 1-based number; an error value otherwise.
std::variant<std::uint32_t, FormulaValue> field_column(const RangeArg& field_arg,
                                                       const std::vector<std::string>& headers) {
  const auto field_value = single_value(field_arg);
  if (!field_value) return error_value(CellError::Value);
  switch (field_value->kind()) {
    case FormulaValue::Kind::Error: return *field_value;
    case FormulaValue::Kind::String: {
      const std::string_view name = trim_white_space(field_value->as_string());
      if (name.empty()) return error_value(CellError::Value);
      const auto column = column_named(headers, name);
      if (!column) return error_value(CellError::Value);
      return *column;
    }
    case FormulaValue::Kind::Number: {
      const std::int64_t n = saturating_int64(field_value->as_number());
      if (n < 1 || static_cast<std::uint64_t>(n) > headers.size()) return error_value(CellError::Value);
      return static_cast<std::uint32_t>(n - 1);
    }
    default: return error_value(CellError::Value);
  }
}

// Which records are selected and what of them is read: the columns a
// record is read at (the field first, then each column a condition tests),
// each at its slot, and the condition rows.
struct Selection {
  std::vector<std::int32_t> slot_of;  // per database column; -1 when not read
  std::uint32_t slots = 0;
  std::vector<ConditionRow> rows;
  bool every_record = false;

  std::uint32_t slot_for(std::uint32_t column) {
    if (slot_of[column] < 0) slot_of[column] = static_cast<std::int32_t>(slots++);
    return static_cast<std::uint32_t>(slot_of[column]);
  }

  bool any_computed() const {
    return std::any_of(rows.begin(), rows.end(), [](const ConditionRow& r) { return !r.computed.empty(); });
  }

  // Whether the record at the slots meets the conditions of some row; the
  // computed ones asked of `computed_holds` with the record's index.
  bool accepts(const std::vector<Element>& record, std::uint64_t record_index = 0,
               const FunctionRef<bool(const ComputedCondition&, std::uint64_t)>* computed_holds = nullptr) const {
    if (every_record) return true;
    for (const ConditionRow& row : rows) {
      bool all = true;
      for (const Condition& c : row.conditions) {
        if (!c.criterion.matches(record[c.slot])) {
          all = false;
          break;
        }
      }
      for (std::size_t i = 0; all && i < row.computed.size(); ++i) {
        all = computed_holds && (*computed_holds)(row.computed[i], record_index);
      }
      if (all) return true;
    }
    return false;
  }
};

// The formula of a criteria cell that makes a computed condition: one in a
// cell under a header that names no column of the database (a blank header
// included), or one whose value is an error (a column's header used as a
// name in it reads #NAME? in the cell itself). None for a criteria range
// that is no reference, or a cell without such a formula.
std::optional<ComputedCondition> computed_condition(const RangeArg& criteria, const Element& e, bool names_column,
                                                    const EvalContext& ctx) {
  if (!ctx.workbook || !criteria.is_reference() || criteria.areas().size() != 1) return std::nullopt;
  if (names_column && !e.is_error()) return std::nullopt;
  const core::SheetRange& area = criteria.areas()[0];
  const std::uint64_t row = area.range.start.row + std::uint64_t{e.row};
  const std::uint64_t col = area.range.start.col + std::uint64_t{e.col};
  const core::Worksheet* sheet = ctx.workbook->worksheet(area.sheet);
  if (!sheet) return std::nullopt;
  const auto text = sheet->formula_text_at(row, col);
  if (!text || text->empty() || text->front() != '=') return std::nullopt;
  auto parsed = parse_formula(*text, kWorkbookParseOptions);
  if (!parsed) return std::nullopt;
  return ComputedCondition{std::make_shared<const Expr>(std::move(*parsed)),
                           core::sheet_range(area.sheet, static_cast<std::uint32_t>(row),
                                             static_cast<std::uint16_t>(col), static_cast<std::uint32_t>(row),
                                             static_cast<std::uint16_t>(col))};
}

// Reads the criteria range's condition rows into the selection: the first
// error anywhere in the range is the result; blank condition cells set no
// condition.
std::optional<FormulaValue> read_criteria(const RangeArg& criteria, const std::vector<std::string>& headers,
                                          Selection& selection, const EvalContext& ctx) {
  if (auto e = table_argument_error(criteria)) return e;
  const std::uint64_t condition_rows = criteria.rows() - 1;
  const std::uint64_t criteria_width = criteria.cols();
  std::vector<std::optional<std::uint32_t>> criteria_columns(criteria_width);
  std::vector<ConditionRow>& rows = selection.rows;
  std::optional<CellError> criteria_error;
  auto read = [&](std::span<const Element> chunk) {
    for (const Element& e : chunk) {
      if (e.col >= criteria_width && !e.is_error()) continue;
      std::optional<ComputedCondition> computed;
      if (e.row > 0 && e.col < criteria_width) {
        computed = computed_condition(criteria, e, criteria_columns[e.col].has_value(), ctx);
      }
      if (e.is_error() && !computed) {
        criteria_error = e.error;
        return false;
      }
      if (e.row == 0) {
        const std::string text = cell_text(e);
        const std::string_view name = trim_white_space(text);
        if (!name.empty()) criteria_columns[e.col] = column_named(headers, name);
        continue;
      }
      if (!computed && (e.is_empty() || (e.is_string() && trim_white_space(e.text).empty()))) continue;
      if (rows.empty() || rows.back().row != e.row) rows.push_back(ConditionRow{e.row, {}, {}, false});
      ConditionRow& row = rows.back();
      if (row.never) continue;
      if (computed) {
        row.computed.push_back(std::move(*computed));
        continue;
      }
      const auto column = criteria_columns[e.col];
      if (!column || e.is_array()) {
        row.never = true;
        continue;
      }
      row.conditions.push_back(
          Condition{selection.slot_for(*column), Criterion::parse(e.to_value(), CriteriaRules::kDatabase)});
    }
    return true;
  };
  criteria.for_each_chunk(read);
  if (criteria_error) return error_value(*criteria_error);
  // A condition row without a condition accepts every record, and so does
  // a criteria range without condition rows.
  selection.every_record = rows.size() < condition_rows || condition_rows == 0;
  std::erase_if(rows, [](const ConditionRow& r) { return r.never; });
  return std::nullopt;
}

// Every record that holds a value may meet every condition: a database and
// a criteria range both of a hundred thousand rows would test conditions
// for minutes, so a call that may need more than kMostConditionTests tests
// is refused before it starts. Records without a value in the columns read
// are tested once for all.
bool too_many_condition_tests(const RangeArg& db, const Selection& selection) {
  if (selection.every_record) return false;
  const std::uint64_t records_end = db.rows();
  const std::uint64_t width = db.cols();
  std::uint64_t conditions = 0, computed = 0;
  for (const ConditionRow& row : selection.rows) {
    conditions += row.conditions.size();
    computed += row.computed.size();
  }
  // A computed condition is a formula worked out for every record.
  if (computed > 0 && static_cast<double>(records_end - 1) * static_cast<double>(computed) > kMostComputedTests) {
    return true;
  }
  const double most_records = kMostConditionTests / static_cast<double>(std::max<std::uint64_t>(conditions, 1));
  if (static_cast<double>(records_end - 1) <= most_records) return false;
  std::uint64_t stored = 0, last_row = 0;
  auto count = [&](std::span<const Element> chunk) {
    for (const Element& e : chunk) {
      if (e.row == 0 || e.row == last_row || e.col >= width || selection.slot_of[e.col] < 0) continue;
      last_row = e.row;
      if (static_cast<double>(++stored) > most_records) return false;
    }
    return true;
  };
  return !db.for_each_chunk(count);
}

// The walk over the records: the values at the slots of the record being
// read, Empty where no value is stored; visits the field value of each
// record the selection accepts.
void visit_selected_records(const RangeArg& db, const Selection& selection, std::uint32_t field_slot,
                            FieldVisitor visit) {
  const std::uint64_t records_end = db.rows();  // the header is row 0
  const std::uint64_t width = db.cols();
  const std::vector<std::int32_t>& slot_of = selection.slot_of;
  const Element empty;
  std::vector<Element> record(selection.slots);
  std::vector<std::string> held(selection.slots);  // texts kept across chunks
  std::optional<bool> empty_accepted;             // the answer for a record with nothing stored
  auto empty_records = [&](std::uint64_t count) {
    if (count == 0) return true;
    if (!empty_accepted) {
      std::fill(record.begin(), record.end(), empty);
      empty_accepted = selection.accepts(record);
    }
    return !*empty_accepted || visit(empty, count);
  };

  std::uint64_t next = 1;  // the first record not yet accounted for
  bool open = false;       // a record is being read
  std::uint64_t open_row = 0;
  bool stopped = false;
  auto finish_record = [&]() {
    open = false;
    next = open_row + 1;
    return !selection.accepts(record) || visit(record[field_slot], 1);
  };
  auto walk = [&](std::span<const Element> chunk) {
    for (const Element& e : chunk) {
      // A value in a column no one reads leaves its record as if empty.
      if (e.row == 0 || e.row >= records_end || e.col >= width) continue;
      const std::int32_t slot = slot_of[e.col];
      if (slot < 0) continue;
      if (!open || e.row != open_row) {
        stopped = (open && !finish_record()) || !empty_records(e.row - next);
        if (stopped) return false;
        std::fill(record.begin(), record.end(), empty);
        open = true;
        open_row = e.row;
      }
      record[static_cast<std::size_t>(slot)] = e;
    }
    // The texts of a record still being read may live only as long as the
    // chunk.
    if (open) {
      for (std::size_t i = 0; i < record.size(); ++i) {
        if (record[i].is_string() && record[i].text.data() != held[i].data()) {
          held[i].assign(record[i].text);
          record[i].text = held[i];
        }
      }
    }
    return true;
  };
  db.for_each_chunk(walk);
  if (stopped) return;
  if (open && !finish_record()) return;
  if (records_end > next) empty_records(records_end - next);
}

// The walk with computed conditions: every record in turn, each worked out
// on its own (a formula may read any cell of its row, so records without a
// stored value are no longer alike). A column header that is a name no
// defined name takes reads the record's value in that column.
void visit_records_computing(const RangeArg& db, const std::vector<std::string>& headers, const Selection& selection,
                             std::uint32_t field_slot, const EvalContext& ctx, FieldVisitor visit) {
  const std::uint64_t records_end = db.rows();
  std::vector<std::uint32_t> named;  // columns whose headers are names
  for (std::uint32_t c = 0; c < headers.size(); ++c) {
    const std::string_view name = trim_white_space(headers[c]);
    if (name.empty() || !detail::is_let_name(name)) continue;
    if (ctx.workbook && find_written_name(*ctx.workbook, name, ctx.sheet)) continue;
    named.push_back(c);
  }
  std::vector<detail::LetBinding> bindings(named.size());
  std::vector<FormulaValue> values(selection.slot_of.size());
  std::vector<Element> record(selection.slots);
  auto holds = [&](const ComputedCondition& c, std::uint64_t index) {
    EvalContext inner = ctx;
    inner.sheet = c.cell.sheet;
    inner.row = c.cell.range.start.row;
    inner.col = c.cell.range.start.col;
    inner.row_shift = static_cast<std::int32_t>(index);
    inner.let_bindings = bindings.empty() ? nullptr : &bindings.back();
    inner.name_memo = nullptr;
    inner.implicit_intersection = false;
    auto v = evaluate(*c.formula, inner);
    if (!v) return false;
    if (v->is_boolean()) return v->as_boolean();
    return v->is_number() && v->as_number() != 0;
  };
  const FunctionRef<bool(const ComputedCondition&, std::uint64_t)> computed_holds(holds);
  for (std::uint64_t r = 1; r < records_end; ++r) {
    for (std::size_t i = 0; i < named.size(); ++i) {
      bindings[i].outer = i == 0 ? nullptr : &bindings[i - 1];
      bindings[i].name = trim_white_space(headers[named[i]]);
      bindings[i].value = db.at(r, named[i]);
    }
    for (std::uint32_t c = 0; c < selection.slot_of.size(); ++c) {
      if (selection.slot_of[c] < 0) continue;
      values[c] = db.at(r, c);
      record[static_cast<std::size_t>(selection.slot_of[c])] = Element::of(values[c]);
    }
    if (selection.accepts(record, r - 1, &computed_holds) && !visit(record[field_slot], 1)) return;
  }
}

// Reads the three arguments, selects the records and visits their field
// values. An error value that decides the result comes back instead, before
// any value is visited.
std::optional<FormulaValue> database_field_values(Args& a, FieldVisitor visit) {
  const RangeArg& db = a.range(0);
  if (auto e = table_argument_error(db)) return e;
  const std::vector<std::string> headers = read_headers(db, db.cols());
  const auto field = field_column(a.range(1), headers);
  if (const auto* e = std::get_if<FormulaValue>(&field)) return *e;
  Selection selection;
  selection.slot_of.assign(db.cols(), -1);
  const std::uint32_t field_slot = selection.slot_for(std::get<std::uint32_t>(field));
  if (auto e = read_criteria(a.range(2), headers, selection, a.ctx())) return e;
  if (too_many_condition_tests(db, selection)) return error_value(CellError::Num);
  if (selection.any_computed()) {
    visit_records_computing(db, headers, selection, field_slot, a.ctx(), visit);
  } else {
    visit_selected_records(db, selection, field_slot, visit);
  }
  return std::nullopt;
}

// The numbers among the selected field values, in record order; the first
// error value among them ends the walk and is returned.
std::optional<FormulaValue> database_numbers(Args& a, FunctionRef<void(double)> take) {
  std::optional<CellError> error;
  auto visit = [&](const Element& e, std::uint64_t) {
    if (e.is_number()) {
      take(e.number);
    } else if (e.is_error()) {
      error = e.error;
      return false;
    }
    return true;
  };
  if (auto r = database_field_values(a, visit)) return r;
  if (error) return error_value(*error);
  return std::nullopt;
}

#define TABVELL_DB_NUMBERS(take)                           \
  if (auto decided = database_numbers(a, take)) return *decided

FunctionResult dsum_fn(Args& a) {
  double sum = 0;
  auto take = [&](double x) { sum += x; };
  TABVELL_DB_NUMBERS(take);
  return number_result(sum);
}

FunctionResult daverage_fn(Args& a) {
  double sum = 0;
  std::uint64_t n = 0;
  auto take = [&](double x) { sum += x, ++n; };
  TABVELL_DB_NUMBERS(take);
  if (n == 0) return error_value(CellError::Div0);
  return number_result(sum / static_cast<double>(n));
}

FunctionResult dcount_fn(Args& a) {
  std::uint64_t n = 0;
  auto take = [&](double) { ++n; };
  TABVELL_DB_NUMBERS(take);
  return FormulaValue::number(static_cast<double>(n));
}

template <bool Max>
FunctionResult dextreme_fn(Args& a) {
  std::optional<double> best;
  auto take = [&](double x) {
    if (!best || (Max ? x > *best : x < *best)) best = x;
  };
  TABVELL_DB_NUMBERS(take);
  return number_result(best.value_or(0.0));
}

FunctionResult dproduct_fn(Args& a) {
  double product = 1;
  bool any = false;
  auto take = [&](double x) { product *= x, any = true; };
  TABVELL_DB_NUMBERS(take);
  return number_result(any ? product : 0.0);
}

// The variance functions: the mean first, then the squared deviations from
// it summed in order; `sample` divides by n - 1.
template <bool Sample, bool Root>
FunctionResult dvariance_fn(Args& a) {
  std::vector<double> xs;
  auto take = [&](double x) { xs.push_back(x); };
  TABVELL_DB_NUMBERS(take);
  const std::size_t n = xs.size();
  if (n < (Sample ? 2u : 1u)) return error_value(CellError::Num);
  double sum = 0;
  for (double x : xs) sum += x;
  const double mean = sum / static_cast<double>(n);
  double squares = 0;
  for (double x : xs) squares += (x - mean) * (x - mean);
  const double variance = squares / static_cast<double>(Sample ? n - 1 : n);
  return number_result(Root ? std::sqrt(variance) : variance);
}

// Every selected value that is neither empty nor the empty text counts,
// errors included.
FunctionResult dcounta_fn(Args& a) {
  std::uint64_t n = 0;
  auto visit = [&](const Element& e, std::uint64_t records) {
    if (!e.is_empty() && !(e.is_string() && e.text.empty())) n += records;
    return true;
  };
  if (auto decided = database_field_values(a, visit)) return *decided;
  return FormulaValue::number(static_cast<double>(n));
}

// The one selected value as it is: #VALUE! when no record is selected,
// #NUM! when more than one is.
FunctionResult dget_fn(Args& a) {
  std::uint64_t n = 0;
  FormulaValue found;
  auto visit = [&](const Element& e, std::uint64_t records) {
    n += records;
    if (n == 1) found = e.to_value();
    return n < 2;
  };
  if (auto decided = database_field_values(a, visit)) return *decided;
  if (n == 0) return error_value(CellError::Value);
  if (n > 1) return error_value(CellError::Num);
  return found;
}

constexpr FunctionEntry kDatabaseTable[] = {
#include "formula/catalogue/functions/database.def"
};

}  // namespace

std::span<const FunctionEntry> database_functions() { return kDatabaseTable; }

}  // namespace tabvell::formula::functions
