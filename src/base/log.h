// Logging facade. Readers report what they skip or repair as records of
// (level, target, message), e.g. (kWarn, "tabvell_xlsx::reader", "..."). One
// process-wide sink receives them; the Python module installs a sink that
// forwards each record to Python's logging under the target's name.
//
// Records reach the sink synchronously on the thread that logs them, so the
// records of one thread (and of threads ordered by other synchronisation)
// arrive in the order they were logged. Without a sink, records are dropped
// and log_enabled() is false, so callers skip formatting them:
//   TABVELL_LOG(LogLevel::kWarn, "tabvell_xlsx::reader", fmt::format(...));
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tabvell {

enum class LogLevel : std::uint8_t { kTrace, kDebug, kInfo, kWarn, kError };

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR".
std::string_view log_level_name(LogLevel level);

// One record as a sink sees it; the views live only during the call.
struct LogRecord {
  LogLevel level;
  std::string_view target;
  std::string_view message;
};

class LogSink {
 public:
  virtual ~LogSink() = default;
  // Called on the logging thread, possibly from several threads at once: a
  // sink guards its own state. A record logged from inside write() on the
  // same thread is dropped rather than re-entering the sink.
  virtual void write(const LogRecord& record) = 0;
};

// Installs the process-wide sink, receiving records at `min_level` and above.
// Thread-safe; a write already running on the previous sink finishes on it.
void set_log_sink(std::shared_ptr<LogSink> sink, LogLevel min_level = LogLevel::kTrace);
// Back to the default: every record is dropped.
void clear_log_sink();

namespace log_detail {
// The lowest level the sink takes, or kOff when there is none.
inline constexpr int kOff = 255;
extern std::atomic<int> min_level;
}  // namespace log_detail

// Cheap check: will a record of this level reach a sink?
inline bool log_enabled(LogLevel level) {
  return static_cast<int>(level) >= log_detail::min_level.load(std::memory_order_relaxed);
}

// Messages longer than this reach the sink cut to it, with a note of how
// much was cut.
inline constexpr std::size_t kMaxLogMessageBytes = 4096;

void log(LogLevel level, std::string_view target, std::string_view message);

// A sink that keeps records in memory, in arrival order, up to a bound; later
// records are counted as dropped. For tests and for callers that collect
// messages and hand them on in one batch.
class MemoryLogSink : public LogSink {
 public:
  struct Entry {
    LogLevel level;
    std::string target;
    std::string message;
    bool operator==(const Entry&) const = default;
  };

  explicit MemoryLogSink(std::size_t max_records = 100000) : max_records_(max_records) {}

  void write(const LogRecord& record) override;
  std::vector<Entry> records() const;
  // Returns the records kept so far and forgets them.
  std::vector<Entry> take();
  std::size_t dropped() const;

 private:
  mutable std::mutex mutex_;
  std::size_t max_records_;
  std::vector<Entry> records_;
  std::size_t dropped_ = 0;
};

// While alive, the records this thread logs (at levels the sink takes) are
// kept in `into` instead of reaching the sink: work done on a worker whose
// records must reach the sink later, in the order its caller chooses (with
// log() again). Captures on one thread nest; the innermost one keeps.
class ThreadLogCapture {
 public:
  explicit ThreadLogCapture(std::vector<MemoryLogSink::Entry>& into);
  ~ThreadLogCapture();
  ThreadLogCapture(const ThreadLogCapture&) = delete;
  ThreadLogCapture& operator=(const ThreadLogCapture&) = delete;

 private:
  std::vector<MemoryLogSink::Entry>* previous_;
};

// Hands records that a ThreadLogCapture kept on to the sink with log(), in
// order, a few at a time at the points the caller chooses: the warnings of
// work done on a worker, logged where that work is taken in.
class CapturedLogReplay {
 public:
  explicit CapturedLogReplay(std::span<const MemoryLogSink::Entry> records) : records_(records) {}
  // Logs the records before the n-th that are not logged yet.
  void up_to(std::size_t n) {
    for (; logged_ < n && logged_ < records_.size(); ++logged_) {
      const MemoryLogSink::Entry& e = records_[logged_];
      log(e.level, e.target, e.message);
    }
  }
  void rest() { up_to(records_.size()); }

 private:
  std::span<const MemoryLogSink::Entry> records_;
  std::size_t logged_ = 0;
};

// What a warning says of things left out by kind: "pictures (2), text boxes
// (1)" in the map's order, and how many there are in all.
struct CountedKinds {
  std::size_t total = 0;
  std::string text;
};
CountedKinds counted_kinds(const std::map<std::string, std::size_t>& by_kind);

}  // namespace tabvell

// Logs `message` (an expression evaluated only when the level is enabled).
#define TABVELL_LOG(level, target, message)                    \
  do {                                                         \
    if (::tabvell::log_enabled(level)) {                       \
      ::tabvell::log((level), (target), (message));            \
    }                                                          \
  } while (0)
