#include "calc/driver.h"

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <numeric>
#include <string>

#include "base/fresh_memory.h"
#include "base/workers.h"
#include "calc/collect.h"
#include "calc/evaluate.h"
#include "calc/order.h"
#include "calc/precedents.h"
#include "calc/references.h"
#include "core/address.h"
#include "core/calculation_image.h"
#include "formula/syntax/render.h"

namespace tabvell::calc {
namespace {

using Clock = std::chrono::steady_clock;

// The spill fix-up repeats while re-evaluated formulas spill again, at most
// this often.
constexpr int kMaxFixupRounds = 4;

std::vector<std::size_t> make_sheets_key(const std::vector<std::size_t>& sheets) {
  std::vector<std::size_t> key(sheets);
  std::sort(key.begin(), key.end());
  key.erase(std::unique(key.begin(), key.end()), key.end());
  return key;
}

std::vector<core::SheetRange> collect_changes(const core::Workbook& workbook) {
  std::vector<core::SheetRange> out;
  std::size_t count = 0;
  for (std::size_t s = 0; s < workbook.worksheet_count(); ++s) {
    count += workbook.worksheets()[s].changed_ranges().size();
  }
  out.reserve(count);
  for (std::size_t s = 0; s < workbook.worksheet_count(); ++s) {
    for (const core::CellRange& r : workbook.worksheets()[s].changed_ranges()) {
      out.push_back(core::SheetRange{s, r});
    }
  }
  return out;
}

bool meets_any(const core::SheetRange& r, const std::vector<core::SheetRange>& rects) {
  for (const core::SheetRange& x : rects) {
    if (r.overlaps(x)) return true;
  }
  return false;
}

// Whether a kept plan is the plan this calculation would build: nothing it
// rests on changed since (formulas, sheets, names, volatility, and the
// cells its folded lookups read).
bool plan_fits(const CalculationPlan& plan, const CalculationOptions& options, const core::Workbook& workbook,
               const std::vector<std::size_t>& sheets_key, const std::vector<core::SheetRange>& changes) {
  if (plan.sheets_key != sheets_key) return false;
  // Volatility was decided when the plan was built.
  if (plan.calculate_volatile != options.calculate_volatile) return false;
  if (plan.structure_revision != workbook.change_counter()) return false;
  const std::size_t count = workbook.worksheet_count();
  if (plan.sheet_revisions.size() != count || plan.sheet_names.size() != count) return false;
  for (std::size_t s = 0; s < count; ++s) {
    const core::Worksheet& ws = workbook.worksheets()[s];
    if (plan.sheet_revisions[s] != ws.formula_generation() || plan.sheet_names[s] != ws.name) return false;
  }
  if (plan.names_fingerprint != names_fingerprint(workbook)) return false;
  for (const core::SheetRange& r : plan.graph.folded_lookup_ranges) {
    if (r.sheet >= count || meets_any(r, changes)) return false;
  }
  return true;
}

// The plan kept on the workbook (the slot is empty afterwards): to use
// again when it still fits; when it fits but the calculation is forced in
// full, as the new plan itself (building it again from the same formulas,
// sheets and names would give that plan); or else to lend its parsed
// formulas to the new plan.
struct KeptPlan {
  std::unique_ptr<CalculationPlan> reuse;
  std::unique_ptr<CalculationPlan> same;
  std::unique_ptr<CalculationPlan> lender;
  // Edits since the last calculation, read before this one writes. Only a
  // kept plan has anything they could change: with none (the first
  // calculation after an open, where a reader's rows are all logged) they
  // are not read.
  std::vector<core::SheetRange> changes;
};

KeptPlan take_plan(const CalculationOptions& options, core::Workbook& workbook,
                   const std::vector<std::size_t>& sheets_key) {
  std::unique_ptr<core::CalculationPlanBase> base = workbook.take_calc_plan_cache();
  auto* plan = dynamic_cast<CalculationPlan*>(base.get());
  if (!plan) return {};
  base.release();
  std::unique_ptr<CalculationPlan> kept(plan);
  KeptPlan out;
  out.changes = collect_changes(workbook);
  if (!plan_fits(*kept, options, workbook, sheets_key, out.changes)) {
    out.lender = std::move(kept);
  } else if (options.force_full_calculation) {
    out.same = std::move(kept);
  } else {
    out.reuse = std::move(kept);
  }
  return out;
}

// Follows dependents from the marked formulas (through segment and barrier
// nodes) and marks every formula reached.
void follow_dependents(const DependencyGraph& g, std::vector<std::uint8_t>& marks) {
  if (g.dep.empty()) return;
  std::vector<std::uint8_t> seen(g.node_count, 0);
  std::vector<std::uint32_t> work;
  for (std::uint32_t i = 0; i < g.formula_count; ++i) {
    if (marks[i]) {
      seen[i] = 1;
      // Only formulas something depends on lead anywhere.
      if (!g.dependents(i).empty()) work.push_back(i);
    }
  }
  while (!work.empty()) {
    const std::uint32_t v = work.back();
    work.pop_back();
    for (std::uint32_t d : g.dependents(v)) {
      if (seen[d]) continue;
      seen[d] = 1;
      if (d < g.formula_count) marks[d] = 1;
      work.push_back(d);
    }
  }
}

// The formulas an edit reaches: those reading an edited cell, formulas whose
// own cell was overwritten, the volatile ones and those whose references are
// known only when they run, and everything that depends on any of them.
std::vector<std::uint8_t> mark_changed(CalculationPlan& plan, const core::Workbook& workbook,
                                       const std::vector<core::SheetRange>& changes, bool parallel) {
  const DependencyGraph& g = plan.graph;
  const std::size_t n = g.formula_count;
  std::vector<std::uint8_t> marks(n, 0);
  {
    // Through plain pointers: bytes may alias anything, so indexing the
    // vectors would reload their data pointers at every step.
    std::uint8_t* out = marks.data();
    const std::uint8_t* vol = plan.formulas.is_volatile.data();
    const std::uint8_t* dyn = g.is_dynamic.data();
    for (std::size_t i = 0; i < n; ++i) out[i] = vol[i] | dyn[i];
  }
  // A value written into a spill's area blocks the spill: its source is
  // evaluated again to say so.
  for (std::size_t s = 0; s < workbook.worksheet_count(); ++s) {
    for (const auto& [key, spill] : workbook.worksheets()[s].cells().spills()) {
      const auto row = static_cast<std::uint32_t>(key >> 16);
      const auto col = static_cast<std::uint16_t>(key & 0xFFFF);
      const core::SheetRange area = core::sheet_range(
          s, row, col,
          static_cast<std::uint32_t>(
              std::min<std::uint64_t>(std::uint64_t{row} + std::max<std::uint32_t>(spill.rows, 1) - 1, core::kMaxRow)),
          static_cast<std::uint16_t>(
              std::min<std::uint32_t>(col + std::max<std::uint32_t>(spill.cols, 1) - 1, core::kMaxColumn)));
      if (!meets_any(area, changes)) continue;
      if (auto f = plan.formulas.find(CellKey{s, row, col})) marks[*f] = 1;
    }
  }
  if (!plan.reads.built()) plan.reads.build(g, parallel);
  plan.reads.mark_readers(changes, marks, parallel);
  std::vector<std::uint32_t> inside;
  for (const core::SheetRange& c : changes) g.formulas_in_rect(c, inside);
  for (std::uint32_t i : inside) marks[i] = 1;
  follow_dependents(g, marks);
  return marks;
}

// Level buckets of the whole plan or of the marked formulas, each in index
// order (sheet, row, column): results are then written row by row.
LevelLists make_buckets(const EvaluationOrder& order, const std::vector<std::uint8_t>* marks) {
  LevelLists buckets;
  const std::size_t levels = std::size_t{order.max_level} + 1;
  buckets.starts.assign(levels + 1, 0);
  std::vector<std::uint32_t>& b = buckets.ids;
  const std::size_t n = order.formulas;
  if (order.max_level == 1) {
    // One level (independent formulas): no level to look up.
    resize_populated(b, n);
    if (!marks) {
      std::iota(b.begin(), b.end(), std::uint32_t{0});
    } else {
      std::size_t at = 0;
      std::uint32_t* out = b.data();
      const std::uint8_t* m = marks->data();
      for (std::uint32_t i = 0; i < n; ++i) {
        out[at] = i;
        at += m[i] != 0;
      }
      b.resize(at);
    }
    buckets.starts[2] = static_cast<std::uint32_t>(b.size());
    return buckets;
  }
  // Counted per level, then placed: the formulas of a level stay in index
  // order.
  for (std::uint32_t i = 0; i < n; ++i) {
    if (!marks || (*marks)[i]) ++buckets.starts[order.levels[i] + 1];
  }
  for (std::size_t l = 0; l < levels; ++l) buckets.starts[l + 1] += buckets.starts[l];
  resize_populated(b, buckets.starts.back());
  std::vector<std::uint32_t> at(buckets.starts.begin(), buckets.starts.end() - 1);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (!marks || (*marks)[i]) b[at[order.levels[i]]++] = i;
  }
  return buckets;
}

// Keeps the images of formulas that are not evaluated again; the others go
// (an evaluated formula stores its image anew).
void reset_images(core::Workbook& workbook, const FormulaTable& formulas, const std::vector<std::uint8_t>* marks) {
  bool any = false;
  for (const core::Worksheet& ws : workbook.worksheets()) any = any || ws.has_calculation_images();
  if (!any) return;
  std::vector<std::pair<std::uint32_t, core::CalculationImage>> kept;
  if (marks) {
    for (std::uint32_t i = 0; i < formulas.size(); ++i) {
      if ((*marks)[i]) continue;
      const CellKey& k = formulas.keys[i];
      const core::Worksheet* ws = workbook.worksheet(k.sheet);
      if (!ws) continue;
      if (auto image = ws->calculation_image_at(k.row, k.col)) kept.emplace_back(i, std::move(*image));
    }
  }
  for (std::size_t s = 0; s < workbook.worksheet_count(); ++s) workbook.worksheet(s)->clear_calculation_images();
  for (auto& [i, image] : kept) {
    const CellKey& k = formulas.keys[i];
    workbook.worksheet(k.sheet)->store_calculation_image(k.row, k.col, std::move(image));
  }
}

// The worker pool, for plans large enough to gain from it, and for
// formulas that call out to the caller's callables, which may wait long
// outside and then gain from waiting side by side whatever their number.
// The process lets no pool have more threads than the machine offers
// unless told otherwise, so a caller asking for more raises that limit
// while the pool lives (declared first: it outlives the pool).
struct CalculationPool {
  std::optional<tbb::global_control> wider_limit;
  std::optional<WorkerPool> arena;
  std::size_t threads = 1;

  void open(const CalculationOptions& options, bool sequential_only, std::size_t formula_count, bool calls_out) {
    if (arena || sequential_only || (formula_count < kParallelEvaluation && !calls_out)) return;
    const auto machine = static_cast<std::size_t>(tbb::info::default_concurrency());
    threads = options.max_threads ? *options.max_threads : machine;
    threads = std::clamp<std::size_t>(threads, 1, kMaxPoolThreads);
    if (threads > machine) wider_limit.emplace(tbb::global_control::max_allowed_parallelism, threads);
    arena.emplace(threads);
    threads = arena->threads();  // fewer when the process has no room for more
  }
};

void note_parse_failures(FailureLog& failures, const std::vector<std::vector<ParseFailure>>& sheets) {
  for (const auto& sheet : sheets) {
    for (const ParseFailure& f : sheet) failures.note(f.error, f.cell);
  }
}

// Formulas whose text does not parse show #NAME?, as spreadsheet programs
// show a formula they cannot read, rather than nothing or a value of
// another time; they are written before any evaluation, so the formulas
// that read them see it. Each counts once among the formulas and, unless
// the collection counted it already (`counted`), once among the errors,
// and the first ones are named for the caller.
void show_unparsed(const std::vector<std::vector<ParseFailure>>& sheets, core::Workbook& workbook,
                   CalculationStats& stats, bool counted) {
  for (const auto& sheet : sheets) {
    for (const ParseFailure& f : sheet) {
      ++stats.unparsed_count;
      core::Worksheet* ws = workbook.worksheet(f.cell.sheet);
      if (ws == nullptr) continue;
      const core::CellValue* held = ws->cells().value_at(f.cell.row, f.cell.col);
      if (held == nullptr || held->kind() != core::CellValueKind::Error || held->as_error() != core::CellError::Name) {
        (void)ws->set_formula_result(f.cell.row, f.cell.col, core::CellValue::error(core::CellError::Name));
      }
      if (stats.unparsed.size() < kUnparsedNamed) {
        std::string where =
            formula::sheet_name_needs_quotes(ws->name) ? formula::quote_sheet_text(ws->name) : ws->name;
        where += '!' + core::column_letters(f.cell.col) + std::to_string(std::uint64_t{f.cell.row} + 1);
        stats.unparsed.push_back({std::move(where), f.error.message()});
      }
    }
  }
  stats.formula_count += stats.unparsed_count;
  if (!counted) stats.errors += stats.unparsed_count;
}

// The plan of the formulas just collected: their precedents and the order
// they are evaluated in. The collected formulas move from the context into
// the plan; the lookups the planner makes are kept in `lookups`.
std::unique_ptr<CalculationPlan> plan_collected(CalculationContext& context, core::Workbook& workbook,
                                                bool sequential_only, formula::EvalCache& lookups,
                                                ParallelTrace& trace) {
  const auto t_plan = Clock::now();
  auto plan = std::make_unique<CalculationPlan>();
  const bool parallel_plan = !sequential_only && context.formulas.size() >= kParallelThreshold;
  lookups.index_sheet_names(workbook);
  plan->graph =
      plan_precedents(context.formulas, workbook, parallel_plan, context.options.calculate_volatile, &lookups);
  trace.plan_dep_ms = elapsed_ms(t_plan);
  const auto t_dfs = Clock::now();
  plan->order = order_formulas(plan->graph, context.in_cycle);
  trace.plan_dfs_ms = elapsed_ms(t_dfs);
  trace.plan_ms = elapsed_ms(t_plan);
  trace.plan_edges = plan->graph.plan_edges;
  plan->formulas = std::move(context.formulas);
  plan->in_cycle = std::move(context.in_cycle);
  plan->collected = std::move(context.collected);
  plan->parse_failures = std::move(context.parse_failures);
  plan->parse_cache = std::move(context.parse_cache);
  context.formulas = FormulaTable{};
  context.in_cycle.clear();
  plan->volatile_cells = plan->formulas.volatile_count();
  plan->cycle_cells = static_cast<std::size_t>(std::count(plan->in_cycle.begin(), plan->in_cycle.end(), 1));
  return plan;
}

// Marks the formulas that read cells a spill of this run covered (or
// uncovered), and the dynamic ones; true when it marked any.
bool mark_spill_readers(const DependencyGraph& g, const std::vector<SpilledRect>& rects,
                        std::vector<std::uint8_t>& again) {
  bool any = false;
  for (std::uint32_t i = 0; i < g.formula_count; ++i) {
    bool hit = g.is_dynamic[i] != 0;
    for (const auto list : {g.ranges_of(i), g.fixed_ranges_of(i)}) {
      for (const core::SheetRange& r : list) {
        if (hit) break;
        for (const SpilledRect& s : rects) {
          if (s.owner != i && r.overlaps(s.rect)) {
            hit = true;
            break;
          }
        }
      }
    }
    if (hit) {
      again[i] = 1;
      any = true;
    }
  }
  return any;
}

// Evaluates the plan's formulas (the marked ones when `marks` is given),
// level by level, then those a spill of the run reached.
void evaluate_plan(CalculationPlan& plan, core::Workbook& workbook, const CalculationOptions& options,
                   CalculationStats& stats, FailureLog& failures, std::unique_ptr<formula::EvalCache> plan_lookups,
                   CalculationPool& pool, bool sequential_only, const std::vector<std::uint8_t>* marks,
                   ParallelTrace& trace) {
  std::vector<SpilledRect> spilled;
  LevelEvaluator evaluator(workbook, plan.formulas, plan.graph, options, stats, spilled, failures,
                           std::move(plan_lookups));
  evaluator.use_column_blocks(plan.cycle_cells == 0);
  evaluator.note_cycles(plan.in_cycle);
  pool.open(options, sequential_only, plan.formulas.size(), evaluator.calls_out());
  // A plan too small for the pool has only its calls out spread over it.
  const Spread spread = !pool.arena                                        ? Spread::kNone
                        : plan.formulas.size() >= kParallelEvaluation ? Spread::kAll
                                                                      : Spread::kCallsOut;
  ParallelSection* section = nullptr;
  bool record_levels = false;
  if (pool.arena) {
    record_levels = parallel_trace_enabled();
    trace.parallel.emplace();
    section = &*trace.parallel;
    section->threads = pool.threads;
  }
  auto run = [&](const LevelLists& buckets, ParallelSection* sec) {
    if (pool.arena) {
      pool.arena->run([&] { evaluator.run(buckets, spread, sec, record_levels); });
    } else {
      evaluator.run(buckets, Spread::kNone, nullptr, false);
    }
  };
  {
    LevelLists marked;
    if (marks) {
      marked = make_buckets(plan.order, marks);
    } else if (plan.all_buckets.empty()) {
      plan.all_buckets = make_buckets(plan.order, nullptr);
    }
    const auto& buckets = marks ? marked : plan.all_buckets;
    if (section) {
      std::vector<std::size_t> sizes;
      for (std::size_t l = 0; l < buckets.size(); ++l) sizes.push_back(buckets[l].size());
      describe_levels(*section, sizes);
    }
    run(buckets, section);
  }

  // Spill fix-up: formulas that read cells a spill of this run covered
  // (or uncovered) are evaluated again, with everything that depends on
  // them, in level order, so that no cell keeps a value computed before
  // the spill was written.
  const auto t_fix = Clock::now();
  const DependencyGraph& g = plan.graph;
  for (int round = 0; round < kMaxFixupRounds && !spilled.empty(); ++round) {
    std::vector<SpilledRect> rects = std::move(spilled);
    spilled.clear();
    std::vector<std::uint8_t> again(g.formula_count, 0);
    if (!mark_spill_readers(g, rects, again)) break;
    follow_dependents(g, again);
    run(make_buckets(plan.order, &again), nullptr);
  }
  trace.spill_fixup_ms = elapsed_ms(t_fix);
  // Circular references met through computed references count as the
  // plan's own do.
  stats.circular_references += evaluator.further_cycle_cells(plan.in_cycle);
}

// Keeps the plan on the workbook for the next calculation, with what it
// rests on.
void keep_plan(std::unique_ptr<CalculationPlan> plan, core::Workbook& workbook,
               const std::vector<std::size_t>& sheets_key, const CalculationOptions& options) {
  plan->sheets_key = sheets_key;
  plan->calculate_volatile = options.calculate_volatile;
  plan->structure_revision = workbook.change_counter();
  plan->sheet_revisions.clear();
  plan->sheet_names.clear();
  for (const core::Worksheet& ws : workbook.worksheets()) {
    plan->sheet_revisions.push_back(ws.formula_generation());
    plan->sheet_names.push_back(ws.name);
  }
  plan->names_fingerprint = names_fingerprint(workbook);
  workbook.set_calc_plan_cache(std::move(plan));
}

}  // namespace

CalculationStats calculate_workbook(CalculationContext& context, core::Workbook& workbook, ParallelTrace* trace_out) {
  CalculationStats stats;
  const CalculationOptions& options = context.options;
  const bool trace_on = parallel_trace_enabled();
  ParallelTrace trace;
  auto finish = [&]() {
    if (trace_on) print_parallel_trace(trace);
    if (trace_out) *trace_out = trace;
  };
  const bool sequential_only = options.max_threads && *options.max_threads == 1;
  const std::vector<std::size_t> sheets_key = make_sheets_key(options.sheets);
  KeptPlan kept = take_plan(options, workbook, sheets_key);
  const std::vector<core::SheetRange>& changes = kept.changes;
  std::unique_ptr<CalculationPlan> plan = std::move(kept.reuse);
  CalculationPool pool;
  // Why formulas failed, logged once at the end: parse failures of the
  // formulas collected (counted in `errors` with them), then evaluations.
  FailureLog failures;
  std::optional<std::vector<std::uint8_t>> marks;
  // The lookups the planner makes, kept for the first level's evaluations.
  std::unique_ptr<formula::EvalCache> plan_lookups;
  if (plan) {
    trace.cache_hit = true;
    stats.formula_count = plan->formulas.size();
    show_unparsed(plan->parse_failures, workbook, stats, false);
    stats.volatile_cells = plan->volatile_cells;
    pool.open(options, sequential_only, plan->formulas.size(), false);
    if (!changes.empty()) {
      if (pool.arena) {
        pool.arena->run([&] { marks = mark_changed(*plan, workbook, changes, true); });
      } else {
        marks = mark_changed(*plan, workbook, changes, false);
      }
    }
  } else if (kept.same) {
    // A full calculation whose new plan is the kept one: every formula is
    // evaluated, and the statistics count as for a plan built anew.
    plan = std::move(kept.same);
    stats.formula_count = plan->formulas.size();
    show_unparsed(plan->parse_failures, workbook, stats, false);
    note_parse_failures(failures, plan->parse_failures);
    stats.volatile_cells = plan->volatile_cells;
  } else {
    const auto t_parse = Clock::now();
    collect_formulas(context, workbook, stats, kept.lender.get());
    kept.lender.reset();
    note_formula_runs(context, workbook);
    trace.parse_ms = elapsed_ms(t_parse);
    note_parse_failures(failures, context.parse_failures);
    const std::uint64_t parsed = stats.formula_count;
    show_unparsed(context.parse_failures, workbook, stats, true);
    if (parsed == 0) {
      LevelEvaluator::clear_change_logs(workbook);
      failures.flush(workbook);
      finish();
      return stats;
    }
    plan_lookups = std::make_unique<formula::EvalCache>();
    plan = plan_collected(context, workbook, sequential_only, *plan_lookups, trace);
    stats.volatile_cells = plan->volatile_cells;
  }

  // Every formula marked (an edit every formula reads) is a calculation of
  // them all, taken without looking at each mark again.
  if (marks && !marks->empty() && !std::memchr(marks->data(), 0, marks->size())) marks.reset();
  const std::vector<std::uint8_t>* mark_ptr = marks ? &*marks : nullptr;
  reset_images(workbook, plan->formulas, mark_ptr);
  const auto t_eval = Clock::now();
  const bool nothing_marked = marks && (marks->empty() || !std::memchr(marks->data(), 1, marks->size()));
  stats.circular_references = plan->cycle_cells;
  if (!nothing_marked) {
    evaluate_plan(*plan, workbook, options, stats, failures, std::move(plan_lookups), pool, sequential_only, mark_ptr,
                  trace);
  }
  stats.iterations = 1;
  stats.converged = true;
  trace.eval_ms = elapsed_ms(t_eval);

  keep_plan(std::move(plan), workbook, sheets_key, options);
  LevelEvaluator::clear_change_logs(workbook);
  failures.flush(workbook);
  finish();
  return stats;
}

}  // namespace tabvell::calc
