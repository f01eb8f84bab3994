#include "base/log.h"
#include "base/log_message.h"

#include <utility>

namespace tabvell {

namespace log_detail {
std::atomic<int> min_level{kOff};
}  // namespace log_detail

namespace {

std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<LogSink>& sink_slot() {
  static std::shared_ptr<LogSink> sink;
  return sink;
}

// Set while this thread is inside a sink's write().
thread_local bool in_sink = false;
// Where this thread's records go instead of the sink (see ThreadLogCapture).
thread_local std::vector<MemoryLogSink::Entry>* captured = nullptr;

}  // namespace

std::string_view log_level_name(LogLevel level) {
  switch (level) {
    case LogLevel::kTrace: return "TRACE";
    case LogLevel::kDebug: return "DEBUG";
    case LogLevel::kInfo: return "INFO";
    case LogLevel::kWarn: return "WARN";
    case LogLevel::kError: return "ERROR";
  }
  return "UNKNOWN";
}

void set_log_sink(std::shared_ptr<LogSink> sink, LogLevel min_level) {
  std::lock_guard<std::mutex> lock(sink_mutex());
  const int level = sink ? static_cast<int>(min_level) : log_detail::kOff;
  sink_slot() = std::move(sink);
  log_detail::min_level.store(level, std::memory_order_relaxed);
}

void clear_log_sink() { set_log_sink(nullptr); }

std::string_view cut_log_message(std::string_view message, std::string& room) {
  if (message.size() <= kMaxLogMessageBytes) return message;
  std::size_t keep = kMaxLogMessageBytes;
  while (keep > 0 && (static_cast<unsigned char>(message[keep]) & 0xC0) == 0x80) --keep;
  room.clear();
  room.reserve(keep + 40);
  room.append(message.substr(0, keep));
  room += "... (";
  room += std::to_string(message.size() - keep);
  room += " more bytes)";
  return room;
}

void log(LogLevel level, std::string_view target, std::string_view message) {
  if (!log_enabled(level) || in_sink) return;
  if (captured) {
    captured->push_back(MemoryLogSink::Entry{level, std::string(target), std::string(message)});
    return;
  }
  std::string cut;
  message = cut_log_message(message, cut);
  std::shared_ptr<LogSink> sink;
  {
    std::lock_guard<std::mutex> lock(sink_mutex());
    // Checked again under the lock: the sink may have just changed.
    if (static_cast<int>(level) < log_detail::min_level.load(std::memory_order_relaxed)) return;
    sink = sink_slot();
  }
  if (!sink) return;
  // The sink runs outside our lock, so a sink that takes a lock of its own
  // (the Python interpreter's, say) cannot deadlock against another thread
  // that holds that lock and logs.
  in_sink = true;
  try {
    sink->write(LogRecord{level, target, message});
  } catch (...) {
    // A failing sink loses the record; it must not unwind into a reader.
  }
  in_sink = false;
}

ThreadLogCapture::ThreadLogCapture(std::vector<MemoryLogSink::Entry>& into) : previous_(captured) {
  captured = &into;
}

ThreadLogCapture::~ThreadLogCapture() { captured = previous_; }

void MemoryLogSink::write(const LogRecord& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (records_.size() >= max_records_) {
    ++dropped_;
    return;
  }
  records_.push_back(Entry{record.level, std::string(record.target), std::string(record.message)});
}

std::vector<MemoryLogSink::Entry> MemoryLogSink::records() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_;
}

std::vector<MemoryLogSink::Entry> MemoryLogSink::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Entry> out = std::move(records_);
  records_.clear();
  return out;
}

std::size_t MemoryLogSink::dropped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

CountedKinds counted_kinds(const std::map<std::string, std::size_t>& by_kind) {
  CountedKinds out;
  for (const auto& [kind, n] : by_kind) {
    out.total += n;
    out.text += (out.text.empty() ? "" : ", ") + kind + " (" + std::to_string(n) + ")";
  }
  return out;
}

}  // namespace tabvell
