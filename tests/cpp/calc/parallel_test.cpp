// The worker pool: the same values on one thread and on many, the 5,000
// formula threshold, and the timing trace on standard error.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <random>

#include <tbb/info.h>

#include "calc/driver.h"
#include "calc/trace.h"
#include "calc_test_util.h"

namespace tabvell::calc {
namespace {

using namespace testing;

// 100,000 formulas over four sheets: chains down columns, reads across
// sheets, ranges, lookups and arrays, so that there are many levels of
// varied width. With `cached`, each formula cell holds 0 (what an empty
// cell reads as), as in a file saved with its results.
core::Workbook generated_book(bool cached = false) {
  core::Workbook wb = core::workbook_new();
  for (int s = 2; s <= 4; ++s) EXPECT_TRUE(wb.add_worksheet_named(std::string("Sheet") + std::to_string(s)).has_value());
  std::mt19937 rng(2024);
  for (std::size_t s = 0; s < 4; ++s) {
    core::Worksheet& ws = *wb.worksheet(s);
    for (std::uint32_t r = 0; r < 1000; ++r) {
      for (std::uint16_t c = 0; c < 5; ++c) (void)ws.set_cell_value(r, c, core::CellValue::number(rng() % 1000));
    }
    const std::string prev = s == 0 ? "" : std::string("Sheet") + std::to_string(s) + "!";
    for (std::uint32_t r = 0; r < 5000; ++r) {
      const std::string row = std::to_string(r + 1), up = std::to_string(std::max<std::uint32_t>(r, 1));
      const std::string v = std::to_string(r % 1000 + 1);
      const std::string f[5] = {
          "=A" + v + "*2+B" + v,
          "=IF(F" + up + ">500,F" + up + std::string("-") + std::to_string(rng() % 100) + ",G" + up + "+1)",
          std::string("=") + (s ? prev + "F" + row : "C" + v) + "+SUM(A" + v + ":E" + v + ")/7",
          std::string("=INDEX(F1:F5000,") + std::to_string(1 + rng() % 5000) + ")+H" + row,
          "=MAX(F" + row + ":I" + row + ")-MIN(A" + v + ":C" + v + ")",
      };
      for (std::uint16_t c = 0; c < 5; ++c) {
        (void)ws.set_cell_formula(r, 5 + c, f[c], cached ? core::CellValue::number(0) : core::CellValue());
      }
    }
  }
  return wb;
}

TEST(Parallel, OneThreadAndEightThreadsGiveIdenticalValues) {
  core::Workbook one = generated_book();
  core::Workbook eight = one;
  CalculationOptions o1;
  o1.max_threads = 1;
  CalculationOptions o8;
  o8.max_threads = 8;
  const CalculationStats s1 = calc(one, o1);
  const CalculationStats s8 = calc(eight, o8);
  EXPECT_EQ(s1, s8);
  // Formula cells with results stored (as loaded from a file) are found
  // another way than cells without: the same values either way.
  core::Workbook cached_one = generated_book(true);
  core::Workbook cached_eight = cached_one;
  EXPECT_EQ(calc(cached_one, o1), s1);
  EXPECT_EQ(calc(cached_eight, o8), s1);
  EXPECT_EQ(s1.formula_count, 100000u);
  EXPECT_EQ(s1.errors, 0u);
  for (std::size_t s = 0; s < 4; ++s) {
    for (std::uint32_t r = 0; r < 5000; ++r) {
      for (std::uint16_t c = 5; c < 10; ++c) {
        const core::CellValue a = one.worksheet(s)->get_cell(r, c);
        const core::CellValue b = eight.worksheet(s)->get_cell(r, c);
        ASSERT_EQ(core::cell_value_to_text(a), core::cell_value_to_text(b)) << s << " " << r << " " << c;
        ASSERT_EQ(core::cell_value_to_text(a), core::cell_value_to_text(cached_one.worksheet(s)->get_cell(r, c))) << s << " " << r << " " << c;
        ASSERT_EQ(core::cell_value_to_text(a), core::cell_value_to_text(cached_eight.worksheet(s)->get_cell(r, c)));
        ASSERT_EQ(a.kind(), core::CellValueKind::Number);
      }
    }
  }
}

class TraceTest : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv("TABVELL_PARALLEL_TRACE"); }

  static std::string traced(core::Workbook& wb, CalculationOptions o = {}) {
    ::testing::internal::CaptureStderr();
    calc(wb, std::move(o));
    return ::testing::internal::GetCapturedStderr();
  }

  static core::Workbook book_of(std::uint32_t formulas) {
    core::Workbook wb = core::workbook_new();
    for (std::uint32_t r = 0; r < formulas; ++r) {
      (void)wb.worksheet(0)->set_cell_formula(r, 1, std::string("=A") + std::to_string(r + 1) + "+1", core::CellValue());
    }
    return wb;
  }

  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t nl = text.find('\n', at);
      out.push_back(text.substr(at, nl - at));
      at = nl + 1;
    }
    return out;
  }
};

TEST_F(TraceTest, NothingIsWrittenWithoutTheVariable) {
  unsetenv("TABVELL_PARALLEL_TRACE");
  core::Workbook wb = book_of(3);
  EXPECT_EQ(traced(wb), "");
}

TEST_F(TraceTest, SequentialReportWithAnEmptyValue) {
  setenv("TABVELL_PARALLEL_TRACE", "", 1);
  core::Workbook wb = book_of(4999);
  const std::vector<std::string> l = lines(traced(wb));
  ASSERT_EQ(l.size(), 11u);
  EXPECT_EQ(l[0], "");
  EXPECT_EQ(l[1], "=== tabvell parallel trace ===");
  EXPECT_EQ(l[2], "cache_hit:      false");
  const char* labels[] = {"parse_ms:       ", "plan_ms:        ", "plan_dep_ms:    ", "plan_dfs_ms:    ",
                          "plan_edges:     ", "eval_ms:        ", "spill_fixup_ms: "};
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(l[3 + i].substr(0, 16), labels[i]) << l[3 + i];
  EXPECT_EQ(l[7], "plan_edges:     0");
  EXPECT_NE(l[3].find('.'), std::string::npos);
  EXPECT_EQ(l[3].size() - l[3].find('.'), 3u);  // two decimals
  EXPECT_EQ(l[10], "parallel:       false");
}

TEST_F(TraceTest, PoolReportWithLevelsAndReuse) {
  setenv("TABVELL_PARALLEL_TRACE", "1", 1);
  core::Workbook wb = book_of(5000);
  CalculationOptions o = incremental(4);
  const std::vector<std::string> l = lines(traced(wb, o));
  ASSERT_EQ(l.size(), 21u);
  EXPECT_EQ(l[10], "parallel:       true");
  EXPECT_EQ(l[11], "threads:        4");
  EXPECT_EQ(l[12], "total_levels:   2");
  EXPECT_EQ(l[13], "non_empty_lvls: 1");
  EXPECT_EQ(l[14], "widest_level:   depth 1 (5000 cells)");
  EXPECT_EQ(l[15], "avg_lvl_width:  5000.00");
  EXPECT_EQ(l[16], "lvls>=threads:  1");
  EXPECT_EQ(l[17].substr(0, 16), "level_eval_ms:  ");
  EXPECT_EQ(l[18].substr(0, 16), "level_write_ms: ");
  EXPECT_EQ(l[19], "slowest_levels:");
  EXPECT_EQ(l[20].substr(0, 34), "  depth     1 width    5000 eval_m");

  // Reused plan: cache hit, no parse or planning time, no edges.
  const std::vector<std::string> again = lines(traced(wb, o));
  EXPECT_EQ(again[2], "cache_hit:      true");
  EXPECT_EQ(again[3], "parse_ms:       0.00");
  EXPECT_EQ(again[4], "plan_ms:        0.00");
  EXPECT_EQ(again[7], "plan_edges:     0");

  // One thread keeps everything on the calling thread.
  CalculationOptions single;
  single.max_threads = 1;
  EXPECT_EQ(lines(traced(wb, single))[10], "parallel:       false");
}

TEST(TraceFormat, SlowestLevelsAreSortedAndCutToFive) {
  ParallelTrace t;
  t.parallel.emplace();
  for (std::size_t d = 1; d <= 7; ++d) t.parallel->levels.push_back({d, d * 10, d == 3 ? 9.0 : 1.0, 0.5});
  const std::string text = format_parallel_trace(t);
  const std::size_t at = text.find("slowest_levels:\n");
  ASSERT_NE(at, std::string::npos);
  const std::string rest = text.substr(at + 16);
  EXPECT_EQ(rest.substr(0, rest.find('\n')), "  depth     3 width      30 eval_ms     9.00 write_ms     0.50");
  std::size_t count = 0;
  for (char c : rest) count += c == '\n';
  EXPECT_EQ(count, 5u);
  // Equal sums keep their level order: depth 1 follows depth 3.
  EXPECT_NE(rest.find("depth     1"), std::string::npos);
  EXPECT_EQ(rest.find("depth     7"), std::string::npos);
}

TEST(TraceFormat, LevelShapeFromBucketSizes) {
  struct Case {
    std::vector<std::size_t> sizes;
    std::size_t threads;
    const char* lines;  // the shape lines of the report
  };
  const Case cases[] = {
      {{}, 4,
       "total_levels:   0\nnon_empty_lvls: 0\nwidest_level:   depth 0 (0 cells)\navg_lvl_width:  0.00\n"
       "lvls>=threads:  0\n"},
      // Two levels of equal width: the deeper one is the widest.
      {{0, 5, 3, 5}, 4,
       "total_levels:   4\nnon_empty_lvls: 3\nwidest_level:   depth 3 (5 cells)\navg_lvl_width:  4.33\n"
       "lvls>=threads:  2\n"},
      {{0, 2, 0, 1}, 2,
       "total_levels:   4\nnon_empty_lvls: 2\nwidest_level:   depth 1 (2 cells)\navg_lvl_width:  1.50\n"
       "lvls>=threads:  1\n"},
  };
  for (const Case& c : cases) {
    ParallelTrace t;
    t.parallel.emplace();
    t.parallel->threads = c.threads;
    describe_levels(*t.parallel, c.sizes);
    const std::string text = format_parallel_trace(t);
    const std::size_t from = text.find("total_levels:"), to = text.find("level_eval_ms:");
    ASSERT_NE(from, std::string::npos);
    EXPECT_EQ(text.substr(from, to - from), c.lines) << c.sizes.size();
  }
  // A level entry as the report prints it.
  ParallelTrace t;
  t.parallel.emplace();
  t.parallel->levels.push_back({3, 12, 1.5, 0.25});
  EXPECT_NE(format_parallel_trace(t).find("\n  depth     3 width      12 eval_ms     1.50 write_ms     0.25\n"),
            std::string::npos);
}

// The caller's callables run on the pool's threads, several at once: each
// call below waits until another call is running beside it, which never
// happens if the engine let only one call run at a time.
TEST(Parallel, CallablesRunConcurrentlyOnWorkerThreads) {
  core::Workbook wb = core::workbook_new();
  for (std::uint32_t r = 0; r < 6000; ++r) {
    (void)wb.worksheet(0)->set_cell_formula(r, 0, std::string("=[Book.xlsx]!Twice(") + std::to_string(r) + ")", core::CellValue());
  }
  std::atomic<int> inside{0}, overlapped{0};
  std::mutex ids_mutex;
  std::set<std::thread::id> ids;
  CalculationOptions o;
  o.max_threads = 4;
  o.external_fn = [&](std::string_view, std::string_view name, std::span<const std::string> args)
      -> std::optional<formula::FormulaValue> {
    {
      std::lock_guard lock(ids_mutex);
      ids.insert(std::this_thread::get_id());
    }
    const int now = ++inside;
    if (now > 1) ++overlapped;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (overlapped.load() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    --inside;
    if (name != "Twice" || args.size() != 1) return std::nullopt;
    return formula::FormulaValue::number(2 * std::stod(args[0]));
  };
  const CalculationStats s = calc(wb, o);
  EXPECT_EQ(s.errors, 0u);
  EXPECT_EQ(s.cells_calculated, 6000u);
  EXPECT_EQ(text(*wb.worksheet(0), "A6000"), "11998");
  EXPECT_GT(overlapped.load(), 0);
  EXPECT_GT(ids.size(), 1u);
}

// Callers that wait until `count` of them are inside at once, for a few
// seconds at most.
class Meeting {
 public:
  explicit Meeting(int count) : count_(count) {}
  // Whether the others came in time.
  bool meet() {
    std::unique_lock lock(mutex_);
    if (++arrived_ >= count_) {
      met_.notify_all();
      return true;
    }
    return met_.wait_for(lock, std::chrono::seconds(10), [&] { return arrived_ >= count_; });
  }

 private:
  const int count_;
  int arrived_ = 0;
  std::mutex mutex_;
  std::condition_variable met_;
};

// Formulas that call out to the caller's callables may wait long outside,
// so they run side by side on the pool however few there are: four slow
// calls among fifty formulas meet only when four run at once. Each kind of
// calling out has a book of its own: a kind the engine missed would leave
// its book on the calling thread, where the four never meet.
TEST(Parallel, FormulasThatCallOutRunSideBySideHoweverFewTheyAre) {
  struct Case {
    const char* kind;
    std::string (*formula)(const std::string& key);  // the key "meet" waits for the others
    const char* met;                                 // what a slow formula shows
  };
  const Case cases[] = {
      {"another book", [](const std::string& k) { return "=[Book.xlsx]!Ask(\"" + k + "\")"; }, "met"},
      {"WEBSERVICE inside a call", [](const std::string& k) { return "=UPPER(WEBSERVICE(\"" + k + "\"))"; }, "MET"},
      {"RTD", [](const std::string& k) { return "=RTD(\"prog\",\"\",\"" + k + "\")"; }, "met"},
      {"a defined name", [](const std::string& k) { return k == "meet" ? std::string("=Slow") : "=\"" + k + "\""; },
       "met"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    core::Workbook wb = core::workbook_new();
    core::Worksheet& ws = *wb.worksheet(0);
    ASSERT_TRUE(core::define_name(wb, "Slow", "=WEBSERVICE(\"meet\")").has_value());
    const std::set<std::uint32_t> slow{0, 12, 24, 36};
    for (std::uint32_t r = 0; r < 50; ++r) {
      const std::string row = std::to_string(r + 1);
      formula(ws, "A" + row, c.formula(slow.count(r) ? "meet" : row));
      formula(ws, "B" + row, "=A" + row + "&\"!\"");
    }
    Meeting meeting(4);
    auto answer = [&](std::string_view key) -> std::string {
      if (key != "meet") return std::string(key);
      return meeting.meet() ? "met" : "alone";
    };
    CalculationOptions o;
    o.max_threads = 8;
    o.external_fn = [&](std::string_view, std::string_view, std::span<const std::string> args)
        -> std::optional<formula::FormulaValue> { return formula::FormulaValue::string(answer(args[0])); };
    o.web_service_fn = [&](std::string_view url) -> std::optional<std::string> { return answer(url); };
    o.rtd_fn = [&](std::string_view, std::string_view, std::span<const std::string> topics)
        -> std::optional<std::string> { return answer(topics[0]); };
    const CalculationStats s = calc(wb, o);
    EXPECT_EQ(s.cells_calculated, 100u);
    EXPECT_EQ(s.errors, 0u);
    for (std::uint32_t r = 0; r < 50; ++r) {
      const std::string row = std::to_string(r + 1);
      const std::string a = slow.count(r) ? c.met : row;
      ASSERT_EQ(text(ws, "A" + row), a) << row;
      ASSERT_EQ(text(ws, "B" + row), a + "!") << row;
    }
  }
}

// A callable that throws fails the calculation with its message, and no
// call out is started after it: the calls are slow enough for the pool's
// threads to have joined when one in the middle throws.
TEST(Parallel, ACallableThatThrowsStopsTheCallsOut) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  for (std::uint32_t r = 1; r <= 50; ++r) {
    formula(ws, "A" + std::to_string(r),
            r == 12 ? "=[Book.xlsx]!Boom()" : "=[Book.xlsx]!Ask(" + std::to_string(r) + ")");
  }
  std::atomic<bool> failed{false};
  std::atomic<int> late{0};  // calls begun after the failing one had thrown
  CalculationOptions o;
  o.max_threads = 8;
  o.external_fn = [&](std::string_view, std::string_view name, std::span<const std::string> args)
      -> std::optional<formula::FormulaValue> {
    if (name == "Boom") {
      failed = true;
      throw std::runtime_error("boom");
    }
    if (failed) ++late;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return formula::FormulaValue::number(std::stod(args[0]));
  };
  const auto r = workbook_calculate(wb, o);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "calculation failed: boom");
  // Only a call a pool thread had already taken while the failure was on its
  // way up may begin after it (one per thread at most, unless that thread is
  // held up for a whole call); the rest of the level's calls are never made.
  EXPECT_LE(late.load(), 7);
}

// Levels that mix formulas calling out with others (results written in
// place and after the level, spills and the formulas reading them, calls
// nobody answers, failures) give the same values and statistics on one
// thread as on the pool, calculated in full and again after edits; with
// one thread every call is made on the calling thread.
TEST(Parallel, CallingOutGivesTheSameResultsOnOneThreadAsOnMany) {
  auto book = [] {
    core::Workbook wb = core::workbook_new();
    core::Worksheet& ws = *wb.worksheet(0);
    for (std::uint32_t r = 0; r < 300; ++r) {
      const std::string row = std::to_string(r + 1), next = std::to_string(r + 2);
      put(ws, "A" + row, r);
      formula(ws, "B" + row, r % 7 == 3 ? "=[Book.xlsx]!Unknown(A" + row + ")" : "=[Book.xlsx]!Twice(A" + row + ")");
      formula(ws, "C" + row, "=B" + row + "+WEBSERVICE(\"n/\"&A" + row + ")");
      formula(ws, "D" + row, "=C" + row + "*2");
      if (r % 50 == 0) formula(ws, "E" + row, "=SEQUENCE(2,1,C" + row + ")");
      formula(ws, "F" + row, "=SUM(E" + row + ":E" + next + ")+RTD(\"p\",\"\",A" + row + ")");
    }
    formula(ws, "G1", "=[Book.xlsx]!Twice(1)+GET.CELL(1)");
    formula(ws, "G2", "=MOD(ROW(),3)");
    return wb;
  };
  std::mutex ids_mutex;
  std::set<std::thread::id> ids;
  auto options = [&](std::optional<std::size_t> threads) {
    CalculationOptions o = incremental(threads);
    auto note = [&] {
      std::lock_guard lock(ids_mutex);
      ids.insert(std::this_thread::get_id());
    };
    o.external_fn = [note](std::string_view, std::string_view name, std::span<const std::string> args)
        -> std::optional<formula::FormulaValue> {
      note();
      if (name != "Twice") return std::nullopt;
      return formula::FormulaValue::number(2 * std::stod(args[0]));
    };
    o.web_service_fn = [note](std::string_view url) -> std::optional<std::string> {
      note();
      return std::string(url.substr(2));
    };
    o.rtd_fn = [note](std::string_view, std::string_view, std::span<const std::string> topics)
        -> std::optional<std::string> {
      note();
      return topics[0] + "0";
    };
    return o;
  };
  auto values = [](const core::Workbook& wb) {
    std::vector<std::string> out;
    for (std::uint32_t r = 0; r < 302; ++r) {
      for (std::uint16_t c = 0; c < 7; ++c) {
        const core::CellValue v = wb.worksheet(0)->get_cell(r, c);
        out.push_back(std::to_string(static_cast<int>(v.kind())) + ":" + core::cell_value_to_text(v));
      }
    }
    return out;
  };
  core::Workbook one = book(), many = book();
  for (int round = 0; round < 3; ++round) {
    if (round > 0) {
      for (core::Workbook* wb : {&one, &many}) {
        for (std::uint32_t r = round; r < 300; r += 9) put(*wb->worksheet(0), "A" + std::to_string(r + 1), r * round);
      }
    }
    ids.clear();
    const CalculationStats s1 = calc(one, options(1));
    EXPECT_EQ(ids, std::set<std::thread::id>{std::this_thread::get_id()}) << round;
    const CalculationStats s8 = calc(many, options(8));
    EXPECT_EQ(s1, s8) << round;
    EXPECT_EQ(s8.errors, 1u) << round;
    ASSERT_EQ(values(one), values(many)) << round;
  }
  const core::Worksheet& ws = *many.worksheet(0);
  EXPECT_EQ(text(ws, "B2"), "2");
  EXPECT_EQ(text(ws, "B4"), "");     // nobody answered
  EXPECT_EQ(text(ws, "C2"), "3");    // 2 + "1"
  EXPECT_EQ(text(ws, "E2"), "1");    // spilled from E1: C1 = 0 + 0, then 1
  EXPECT_EQ(text(ws, "F1"), "1");    // E1 + E2 + "00"
  EXPECT_EQ(text(ws, "G1"), "#VALUE!");
}

// A pool asked for more threads than the machine offers has them all: each
// call waits until every thread of the pool has made one.
TEST(Parallel, PoolHasTheThreadsAskedForWhateverTheMachine) {
  const std::size_t threads = static_cast<std::size_t>(tbb::info::default_concurrency()) + 3;
  core::Workbook wb = core::workbook_new();
  for (std::uint32_t r = 0; r < 6000; ++r) {
    (void)wb.worksheet(0)->set_cell_formula(r, 0, std::string("=[Book.xlsx]!Id(") + std::to_string(r) + ")", core::CellValue());
  }
  std::mutex ids_mutex;
  std::set<std::thread::id> ids;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  CalculationOptions o;
  o.max_threads = threads;
  o.external_fn = [&](std::string_view, std::string_view, std::span<const std::string>)
      -> std::optional<formula::FormulaValue> {
    {
      std::lock_guard lock(ids_mutex);
      ids.insert(std::this_thread::get_id());
    }
    for (;;) {
      {
        std::lock_guard lock(ids_mutex);
        if (ids.size() >= threads) break;
      }
      if (std::chrono::steady_clock::now() > until) break;
      std::this_thread::yield();
    }
    return formula::FormulaValue::number(1);
  };
  EXPECT_EQ(calc(wb, o).cells_calculated, 6000u);
  EXPECT_EQ(ids.size(), threads);
}

// Results of every kind on levels wide enough for the pool, recalculated
// after edits that change their kinds: results are written in place (a
// stored single value), after the level (a cell not stored yet, an Empty
// result, an array that spills or stops spilling, every result of a level
// whose formulas read references known only when they run), and all must
// agree on one thread, on eight, and with a full calculation.
core::Workbook mixed_book(const std::vector<double>& inputs) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  for (std::uint32_t r = 0; r < 6000; ++r) {
    const std::string row = std::to_string(r + 1);
    (void)ws.set_cell_value(r, 0, core::CellValue::number(inputs[r]));
    (void)ws.set_cell_formula(
        r, 1, join({"=IF(MOD(A", row, ",4)=0,\"t\"&A", row, ",IF(MOD(A", row, ",4)=1,Z", row, ",IF(MOD(A", row,
                    ",4)=2,1/MOD(A", row, ",3),A", row, "*2)))"}),
        core::CellValue());
    (void)ws.set_cell_formula(r, 2, "=OFFSET(A1,ROW()-1,1)", core::CellValue());
    (void)ws.set_cell_formula(r, 3, join({"=IF(MOD(A", row, ",50)=0,{1,2},B", row, ")"}), core::CellValue());
  }
  return wb;
}

std::vector<std::string> mixed_values(const core::Workbook& wb) {
  const core::Worksheet& ws = *wb.worksheet(0);
  std::vector<std::string> out;
  for (std::uint32_t r = 0; r < 6000; ++r) {
    for (std::uint16_t c = 0; c < 6; ++c) {
      const core::CellValue v = ws.get_cell(r, c);
      out.push_back(std::to_string(static_cast<int>(v.kind())) + ":" + core::cell_value_to_text(v));
    }
  }
  const auto used = ws.used_range();
  out.push_back(std::to_string(ws.cells().cell_count()) + " " + std::to_string(used ? used->end.row : 0) + " " +
                std::to_string(used ? used->end.col : 0));
  return out;
}

TEST(Parallel, ResultsOfEveryKindAgreeWhereverTheyAreWritten) {
  std::vector<double> inputs(6000);
  for (std::uint32_t r = 0; r < 6000; ++r) inputs[r] = r;
  core::Workbook one = mixed_book(inputs);
  core::Workbook eight = one;
  for (int round = 0; round < 4; ++round) {
    if (round > 0) {
      // Shifts the inputs, so that most results change kind.
      for (std::uint32_t r = 0; r < 6000; r += (round == 2 ? 7 : 1)) {
        inputs[r] = r + round;
        for (core::Workbook* wb : {&one, &eight}) {
          (void)wb->worksheet(0)->set_cell_value(r, 0, core::CellValue::number(inputs[r]));
        }
      }
    }
    // A new book calculated once: every result goes to a cell never
    // written before.
    core::Workbook full = mixed_book(inputs);
    const CalculationStats s1 = calc(one, incremental(1));
    const CalculationStats s8 = calc(eight, incremental(8));
    calc(full, incremental(8));
    EXPECT_EQ(s1, s8) << round;
    const std::vector<std::string> expected = mixed_values(full);
    ASSERT_EQ(mixed_values(one), expected) << round;
    ASSERT_EQ(mixed_values(eight), expected) << round;
  }
  const core::Worksheet& ws = *eight.worksheet(0);
  // A4 = 3 + 3: MOD 2 gives 1/MOD(6,3), #DIV/0!; A5 = 7: 14; A1 = 3: 6.
  EXPECT_EQ(text(ws, "B4"), "#DIV/0!");
  EXPECT_EQ(text(ws, "B5"), "14");
  EXPECT_EQ(text(ws, "C5"), "14");
}

}  // namespace
}  // namespace tabvell::calc
