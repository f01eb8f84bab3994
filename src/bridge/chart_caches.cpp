#include "bridge/chart_caches.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <tbb/parallel_for.h>

#include "core/displayed_value.h"
#include "core/drawing/drawing.h"
#include "core/drawing/sheet_drawings.h"
#include "core/number_format.h"
#include "core/style.h"
#include "core/worksheet.h"
#include "formula/eval/evaluator.h"
#include "formula/syntax/parser.h"

namespace tabvell::bridge {
namespace {

using core::ChartDataRole;

// Areas of up to this many cells count every cell as a point.
constexpr std::uint64_t kWholeAreaCells = 4096;

// A stored cell of a reference, at its point's index.
struct CellPoint {
  std::uint32_t index = 0;
  const core::CellValue* value = nullptr;
  const core::Worksheet* sheet = nullptr;
  std::uint32_t row = 0;
  std::uint16_t col = 0;
};

// Whether a text (a series name or title held without the text it showed)
// is written as a reference to cells: areas behind a sheet, alone or
// united. A literal name that happens to be a defined name's stays text.
bool names_cells(const formula::Expr& e) {
  using formula::Expr;
  switch (e.kind()) {
    case Expr::Kind::CellRef: return e.get<formula::CellRefExpr>()->sheet.has_value();
    case Expr::Kind::RangeRef: return e.get<formula::RangeRefExpr>()->sheet.has_value();
    case Expr::Kind::ColumnRange: return e.get<formula::ColumnRangeExpr>()->sheet.has_value();
    case Expr::Kind::RowRange: return e.get<formula::RowRangeExpr>()->sheet.has_value();
    case Expr::Kind::UnaryOp: {
      const formula::UnaryOpExpr& u = *e.get<formula::UnaryOpExpr>();
      return u.op == formula::UnaryOperator::Parens && names_cells(*u.operand);
    }
    case Expr::Kind::BinaryOp: {
      // Unions are chains as long as the reference: walked by a loop.
      const Expr* left = &e;
      while (const formula::BinaryOpExpr* b = left->get<formula::BinaryOpExpr>()) {
        if (b->op != formula::BinaryOperator::Union || !names_cells(*b->right)) return false;
        left = b->left.get();
      }
      return names_cells(*left);
    }
    default: return false;
  }
}

std::optional<formula::Expr> parse_reference(std::string_view text) {
  auto parsed = formula::parse_name_formula(text, formula::kWorkbookParseOptions);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// The stored cells of the areas, each at its point's index, and the count
// of points; none past the bound.
std::optional<std::pair<std::vector<CellPoint>, std::size_t>> cell_points(const core::Workbook& workbook,
                                                                          const formula::AreaList& areas) {
  std::vector<CellPoint> points;
  std::size_t count = 0;
  for (const core::SheetRange& a : areas) {
    const core::Worksheet* ws = workbook.worksheet(a.sheet);
    if (!ws) return std::nullopt;
    // A large area (a whole column, say) is counted only as far as the last
    // row and column its sheet uses, past which it holds nothing: it costs
    // what the sheet holds. A small one counts every cell, blank or not.
    core::CellRange r = a.range;
    if (a.rows() * a.cols() > kWholeAreaCells) {
      const std::optional<core::CellRange> used = ws->used_range();
      if (!used) continue;
      r.end.row = std::min(r.end.row, used->end.row);
      r.end.col = std::min(r.end.col, used->end.col);
      if (r.start.row > r.end.row || r.start.col > r.end.col) continue;
    }
    const std::uint64_t width = std::uint64_t{r.end.col} - r.start.col + 1;
    const std::uint64_t cells = (std::uint64_t{r.end.row} - r.start.row + 1) * width;
    if (cells > kMaxChartDataPoints - count) return std::nullopt;
    const std::size_t base = count;
    ws->cells_in_rect(r, [&](std::uint32_t row, std::uint16_t col, const core::CellValue& stored) {
      const core::CellValue& v = ws->resolved_value(stored);
      // A cell of empty text is as blank as an empty one.
      if (v.kind() == core::CellValueKind::Empty || (v.kind() == core::CellValueKind::Text && v.text_view().empty())) {
        return true;
      }
      const std::uint64_t at = base + (std::uint64_t{row} - r.start.row) * width + (col - r.start.col);
      points.push_back(CellPoint{static_cast<std::uint32_t>(at), &v, ws, row, col});
      return true;
    });
    count += static_cast<std::size_t>(cells);
  }
  return std::make_pair(std::move(points), count);
}

const core::NumberFormat& number_format_of(const CellPoint& p) {
  static const core::NumberFormat kGeneral = core::NumberFormat::general();
  const core::Style* style = p.sheet->cell_style_at(p.row, p.col);
  return style ? style->number_format : kGeneral;
}

void fill_numbers(core::DataReference& out, const std::vector<CellPoint>& points, std::size_t count) {
  out.numbers.assign(count, std::numeric_limits<double>::quiet_NaN());
  // The cache states the format of its first number once, and each point
  // whose format is another one.
  const core::Style* last_style = nullptr;
  std::string_view code;
  bool any_style = false;
  for (const CellPoint& p : points) {
    if (p.value->kind() == core::CellValueKind::Error) {
      out.errors.emplace_back(p.index, p.value->as_error());
      continue;
    }
    if (p.value->kind() != core::CellValueKind::Number) continue;
    out.numbers[p.index] = p.value->as_number();
    const core::Style* style = p.sheet->cell_style_at(p.row, p.col);
    if (!any_style || style != last_style) {
      code = core::number_format_code(number_format_of(p));
      last_style = style;
      any_style = true;
    }
    if (!out.format_code) {
      out.format_code = std::string(code);
    } else if (code != *out.format_code) {
      out.point_formats.emplace_back(p.index, std::string(code));
    }
  }
  if (!out.format_code) out.format_code = "General";
}

void fill_texts(core::DataReference& out, const core::Workbook& workbook, const std::vector<CellPoint>& points,
                std::size_t count) {
  out.strings.assign(count, std::string());
  for (const CellPoint& p : points) {
    out.strings[p.index] = core::format_cell_value(*p.value, number_format_of(p), p.sheet->display_locale(),
                                                   workbook.settings.date_1904);
  }
}

// The texts of a name or title that shows several cells, one after another.
std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) {
    if (t.empty()) continue;
    if (!out.empty()) out.push_back(' ');
    out += t;
  }
  return out;
}

using Lookup = std::function<std::optional<core::DataReference>(std::string_view, ChartDataRole, bool)>;

// Calls `reference` for each data reference of a chart and `text` for each
// name and title, in one fixed order, on a chart or a copy of it alike.
template <class C, class OnReference, class OnText>
void visit_chart(C& chart, OnReference&& reference, OnText&& text) {
  if (chart.title) text(*chart.title, chart.title_cache);
  const auto settings = [&](auto& s) {
    for (auto& series : s.series) {
      if (series.name) text(*series.name, series.name_cache);
      if (series.categories) reference(*series.categories, ChartDataRole::Categories);
      reference(series.values, ChartDataRole::Numbers);
    }
  };
  settings(chart);
  for (auto& g : chart.type_groups) settings(g);
}

// The data of the cells for each reference, name and title of a chart
// whose data differs from what the chart holds, by its place in the order
// of visit_chart.
struct Update {
  std::size_t at = 0;
  std::variant<core::DataReference, std::string> data;
};

std::vector<Update> updates_of(const core::Chart& chart, const Lookup& lookup) {
  std::vector<Update> out;
  std::size_t at = 0;
  const auto reference = [&](const core::DataReference& ref, ChartDataRole role) {
    const std::size_t here = at++;
    if (ref.kind != core::DataReferenceKind::Formula) return;
    // Categories stay texts once a file showed them as texts.
    std::optional<core::DataReference> data = lookup(ref.formula, role, ref.strings.empty());
    if (data && !(*data == ref)) out.push_back(Update{here, std::move(*data)});
  };
  const auto text = [&](const std::string& formula, const std::optional<std::string>& cache) {
    const std::size_t here = at++;
    if (!cache) {
      const std::optional<formula::Expr> parsed = parse_reference(formula);
      if (!parsed || !names_cells(*parsed)) return;
    }
    std::optional<core::DataReference> data = lookup(formula, ChartDataRole::Texts, false);
    if (!data) return;
    std::string shown = joined(data->strings);
    if (cache != shown) out.push_back(Update{here, std::move(shown)});
  };
  visit_chart(chart, reference, text);
  return out;
}

void apply(core::Chart& chart, std::vector<Update>& updates) {
  std::size_t at = 0;
  auto next = updates.begin();
  const auto due = [&] { return next != updates.end() && next->at == at; };
  visit_chart(
      chart,
      [&](core::DataReference& ref, ChartDataRole) {
        if (due()) ref = std::move(std::get<core::DataReference>((next++)->data));
        ++at;
      },
      [&](const std::string&, std::optional<std::string>& cache) {
        if (due()) cache = std::move(std::get<std::string>((next++)->data));
        ++at;
      });
}

}  // namespace

std::optional<core::DataReference> chart_reference_data(const core::Workbook& workbook, std::size_t sheet,
                                                        std::string_view formula, ChartDataRole role,
                                                        bool numbers_preferred) {
  if (sheet >= workbook.worksheet_count()) return std::nullopt;
  const std::optional<formula::Expr> parsed = parse_reference(formula);
  if (!parsed) return std::nullopt;
  const std::optional<formula::AreaList> areas = formula::reference_areas(*parsed, workbook, sheet);
  if (!areas) return std::nullopt;
  auto cells = cell_points(workbook, *areas);
  if (!cells) return std::nullopt;
  const auto& [points, count] = *cells;
  core::DataReference out = core::DataReference::of_formula(std::string(formula));
  bool numbers = role == ChartDataRole::Numbers;
  if (role == ChartDataRole::Categories) {
    numbers = numbers_preferred && !points.empty() && std::all_of(points.begin(), points.end(), [](const CellPoint& p) {
                return p.value->kind() == core::CellValueKind::Number;
              });
  }
  if (numbers) {
    fill_numbers(out, points, count);
  } else {
    fill_texts(out, workbook, points, count);
  }
  return out;
}

bool refresh_chart_data(const core::Workbook& workbook, std::size_t sheet, core::Chart& chart) {
  std::vector<Update> updates =
      updates_of(chart, [&](std::string_view formula, ChartDataRole role, bool numbers_preferred) {
        return chart_reference_data(workbook, sheet, formula, role, numbers_preferred);
      });
  apply(chart, updates);
  return !updates.empty();
}

std::optional<core::DataReference> ChartCaches::budgeted(std::optional<core::DataReference> data) const {
  if (!data) return data;
  const std::size_t points = std::max(data->numbers.size(), data->strings.size());
  std::size_t left = budget_->load(std::memory_order_relaxed);
  do {
    if (points > left) return std::nullopt;
  } while (!budget_->compare_exchange_weak(left, left - points, std::memory_order_relaxed));
  return data;
}

ChartCaches::ChartCaches(const core::Workbook& workbook) : workbook_(&workbook) {
  struct Found {
    const core::Chart* chart = nullptr;
    std::size_t sheet = 0;
    std::unique_ptr<const core::Chart> refreshed;
  };
  std::vector<Found> found;
  for (std::size_t s = 0; s < workbook.worksheet_count(); ++s) {
    workbook.worksheets()[s].drawings().for_each_of_kind(core::DrawingKind::Chart, [&](const core::Drawing& d) {
      if (const core::Chart* c = std::get<core::ChartBox>(d.payload).as<core::Chart>()) found.push_back({c, s, {}});
    });
  }
  // A chartsheet's references without a sheet read the first worksheet.
  for (const core::ChartSheet& sheet : workbook.chartsheets()) {
    if (const core::Chart* c = sheet.chart.as<core::Chart>()) found.push_back({c, 0, {}});
  }
  // Charts are read side by side; a chart is copied only when the cells
  // show other data than it holds.
  tbb::parallel_for(std::size_t{0}, found.size(), [&](std::size_t i) {
    Found& f = found[i];
    std::vector<Update> updates =
        updates_of(*f.chart, [&](std::string_view formula, ChartDataRole role, bool numbers_preferred) {
          return budgeted(chart_reference_data(workbook, f.sheet, formula, role, numbers_preferred));
        });
    if (updates.empty()) return;
    auto copy = std::make_unique<core::Chart>(*f.chart);
    apply(*copy, updates);
    f.refreshed = std::move(copy);
  });
  charts_.reserve(found.size());
  for (Found& f : found) charts_[f.chart] = Entry{f.sheet, std::move(f.refreshed)};
}

const core::Chart& ChartCaches::for_save(const core::Chart& chart) const {
  const auto it = charts_.find(&chart);
  return it != charts_.end() && it->second.refreshed ? *it->second.refreshed : chart;
}

bool ChartCaches::changed(const core::Chart& chart) const {
  const auto it = charts_.find(&chart);
  return it != charts_.end() && it->second.refreshed != nullptr;
}

namespace {

// What the refresh of a chart found for a reference of that formula, read in
// the same role: the data of the cells where it differs from what the
// chart held, none where it is the same (or could not be read), and
// nothing known (null) for a reference the model does not hold.
struct Known {
  const core::DataReference* data = nullptr;
};
std::optional<Known> read_already(const core::Chart& chart, const core::Chart& refreshed, std::string_view formula,
                                  ChartDataRole role, bool numbers_preferred) {
  if (role == ChartDataRole::Texts) return std::nullopt;
  const auto find = [&](const core::ChartTypeSettings& before,
                        const core::ChartTypeSettings& after) -> std::optional<Known> {
    for (std::size_t i = 0; i < before.series.size() && i < after.series.size(); ++i) {
      const core::DataSeries& a = before.series[i];
      const core::DataSeries& b = after.series[i];
      const bool values = role == ChartDataRole::Numbers;
      const core::DataReference* was = values ? &a.values : a.categories ? &*a.categories : nullptr;
      const core::DataReference* now = values ? &b.values : b.categories ? &*b.categories : nullptr;
      if (!was || !now || was->kind != core::DataReferenceKind::Formula || was->formula != formula) continue;
      // Categories read as numbers where texts are wanted are read again.
      if (role == ChartDataRole::Categories && !numbers_preferred && now->holds_numbers()) return std::nullopt;
      return Known{*was == *now ? nullptr : now};
    }
    return std::nullopt;
  };
  if (auto known = find(chart, refreshed)) return known;
  for (std::size_t g = 0; g < chart.type_groups.size() && g < refreshed.type_groups.size(); ++g) {
    if (auto known = find(chart.type_groups[g], refreshed.type_groups[g])) return known;
  }
  return std::nullopt;
}

}  // namespace

std::optional<core::DataReference> ChartCaches::reference_data(const core::Chart& chart, std::string_view formula,
                                                                core::ChartDataRole role,
                                                                bool numbers_preferred) const {
  const auto it = charts_.find(&chart);
  if (it == charts_.end() || !workbook_) return std::nullopt;
  // The data the refresh read already, rather than the cells again.
  if (it->second.refreshed) {
    if (auto known = read_already(chart, *it->second.refreshed, formula, role, numbers_preferred)) {
      if (!known->data) return std::nullopt;
      return *known->data;
    }
  }
  return budgeted(chart_reference_data(*workbook_, it->second.sheet, formula, role, numbers_preferred));
}

}  // namespace tabvell::bridge
