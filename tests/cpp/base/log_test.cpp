/*
 * Checks the logging functions through sinks that store records or misbehave. The sink and its
 * level are shared by the whole process, so each test sets or clears the sink at its start and the
 * fixture clears it afterwards. The tests cover formatting on demand, the level threshold, the
 * storage limit, nested and throwing sinks, and sinks swapped while threads log.
 */
#include "base/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using tabvell::LogLevel;
using tabvell::MemoryLogSink;

class Log : public testing::Test {
 protected:
  void TearDown() override { tabvell::clear_log_sink(); }
};

TEST_F(Log, WithoutASinkNothingIsEnabledOrFormatted) {
  tabvell::clear_log_sink();
  EXPECT_FALSE(tabvell::log_enabled(LogLevel::kError));
  int formatted = 0;
  // Counts its calls, which shows whether TABVELL_LOG evaluated its message argument.
  auto message = [&] {
    ++formatted;
    return std::string("expensive");
  };
  TABVELL_LOG(LogLevel::kError, "tabvell_xlsx::reader", message());
  tabvell::log(LogLevel::kError, "t", "dropped quietly");
  EXPECT_EQ(formatted, 0);
}

TEST_F(Log, SinkReceivesRecordsInOrderFromItsLevelUp) {
  auto sink = std::make_shared<MemoryLogSink>();
  tabvell::set_log_sink(sink, LogLevel::kInfo);
  EXPECT_FALSE(tabvell::log_enabled(LogLevel::kDebug));
  EXPECT_TRUE(tabvell::log_enabled(LogLevel::kInfo));

  int formatted = 0;
  auto message = [&](const char* text) {
    ++formatted;
    return std::string(text);
  };
  TABVELL_LOG(LogLevel::kDebug, "tabvell_xlsx::reader", message("skipped"));
  TABVELL_LOG(LogLevel::kWarn, "tabvell_xlsx::reader", message("first"));
  tabvell::log(LogLevel::kInfo, "tabvell_xlsx::reader::shared_strings", "second");
  tabvell::log(LogLevel::kError, "tabvell_xls", "third");
  // Only the kWarn macro call runs the lambda: kDebug is below kInfo, and the two plain log calls
  // pass literals.
  EXPECT_EQ(formatted, 1);

  const std::vector<MemoryLogSink::Entry> want = {
      {LogLevel::kWarn, "tabvell_xlsx::reader", "first"},
      {LogLevel::kInfo, "tabvell_xlsx::reader::shared_strings", "second"},
      {LogLevel::kError, "tabvell_xls", "third"},
  };
  EXPECT_EQ(sink->records(), want);
  // records() leaves the entries in place, so take() still returns them all, and then empties the
  // sink.
  EXPECT_EQ(sink->take(), want);
  EXPECT_TRUE(sink->records().empty());

  tabvell::clear_log_sink();
  tabvell::log(LogLevel::kError, "t", "after clear");
  EXPECT_TRUE(sink->records().empty());
  EXPECT_EQ(tabvell::log_level_name(LogLevel::kWarn), "WARN");
}

TEST_F(Log, MemorySinkIsBounded) {
  auto sink = std::make_shared<MemoryLogSink>(3);
  tabvell::set_log_sink(sink);
  for (int i = 0; i < 10; ++i) tabvell::log(LogLevel::kTrace, "t", std::to_string(i));
  auto records = sink->records();
  ASSERT_EQ(records.size(), 3u);
  // The oldest entries are kept: with room for 3, messages 0 to 2 stay and 3 to 9 are counted as
  // dropped.
  EXPECT_EQ(records[2].message, "2");
  EXPECT_EQ(sink->dropped(), 7u);
}

// A sink that logs from inside write() and then throws.
class MisbehavingSink : public tabvell::LogSink {
 public:
  void write(const tabvell::LogRecord& record) override {
    ++calls;
    tabvell::log(LogLevel::kError, "nested", record.message);  // must not recurse
    throw std::runtime_error("sink failed");
  }
  std::atomic<int> calls{0};
};

TEST_F(Log, SinkCannotRecurseOrThrowIntoTheCaller) {
  auto sink = std::make_shared<MisbehavingSink>();
  tabvell::set_log_sink(sink);
  EXPECT_NO_THROW(tabvell::log(LogLevel::kWarn, "t", "a"));
  EXPECT_NO_THROW(tabvell::log(LogLevel::kWarn, "t", "b"));
  // One call per outer record: the nested log is not delivered, and the first throw does not block
  // the second record.
  EXPECT_EQ(sink->calls.load(), 2);
}

TEST_F(Log, ThreadsKeepTheirOwnOrderWhileTheSinkChanges) {
  auto sink = std::make_shared<MemoryLogSink>(1'000'000);
  tabvell::set_log_sink(sink);
  constexpr int kThreads = 4;
  constexpr int kRecords = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      const std::string target = "thread" + std::to_string(t);
      for (int i = 0; i < kRecords; ++i) tabvell::log(LogLevel::kInfo, target, std::to_string(i));
    });
  }
  // Swapping sinks under load is safe; records go to one sink or the other.
  auto other = std::make_shared<MemoryLogSink>(1'000'000);
  for (int k = 0; k < 50; ++k) {
    tabvell::set_log_sink(k % 2 ? sink : other);
    std::this_thread::yield();
  }
  tabvell::set_log_sink(sink);
  for (auto& th : threads) th.join();

  std::size_t total = 0;
  for (const auto& sinks : {sink, other}) {
    // Order is checked per sink, as a thread's records may be split between the two; -1 lets
    // message 0 pass.
    std::vector<int> last(kThreads, -1);
    for (const auto& e : sinks->records()) {
      // The last character is the thread number, which works for up to ten threads.
      int t = e.target.back() - '0';
      int i = std::stoi(e.message);
      EXPECT_GT(i, last[t]) << "out of order in thread " << t;
      last[t] = i;
      ++total;
    }
  }
  // 4 * 2000 = 8000 records, far below either sink's limit, so a shortfall means a swap lost some.
  EXPECT_EQ(total, static_cast<std::size_t>(kThreads * kRecords));
}

}  // namespace
