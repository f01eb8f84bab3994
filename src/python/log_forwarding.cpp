#include "python/log_forwarding.h"

#include <Python.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "python/binding/guarded_call.h"
#include "python/binding/object_ref.h"

namespace tabvell::py {
namespace {

// Records waiting for the interpreter; beyond the bound they are counted.
constexpr std::size_t kMaxQueued = 10000;

class ForwardingSink : public LogSink {
 public:
  void write(const LogRecord& record) override {
    std::lock_guard lock(mutex_);
    if (queue_.size() >= kMaxQueued) {
      ++dropped_;
    } else {
      queue_.push_back({record.level, std::string(record.target), std::string(record.message)});
    }
    pending_.store(true, std::memory_order_release);
  }

  bool pending() const { return pending_.load(std::memory_order_acquire); }

  std::vector<MemoryLogSink::Entry> take(std::size_t& dropped) {
    std::lock_guard lock(mutex_);
    std::vector<MemoryLogSink::Entry> out;
    out.swap(queue_);
    dropped = dropped_;
    dropped_ = 0;
    pending_.store(false, std::memory_order_release);
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<MemoryLogSink::Entry> queue_;
  std::size_t dropped_ = 0;
  std::atomic<bool> pending_{false};
};

ForwardingSink* sink = nullptr;  // kept alive by the log facade for the process

int python_level(LogLevel level) {
  switch (level) {
    case LogLevel::kTrace: return 5;
    case LogLevel::kDebug: return 10;
    case LogLevel::kInfo: return 20;
    case LogLevel::kWarn: return 30;
    case LogLevel::kError: return 40;
  }
  return 30;
}

void emit(PyObject* get_logger, const std::string& target, int level, const std::string& message) {
  const std::string name = python_logger_name(target);
  OwnedRef logger_name =
      OwnedRef::steal(PyUnicode_DecodeUTF8(name.data(), static_cast<Py_ssize_t>(name.size()), "replace"));
  if (!logger_name) return;
  OwnedRef logger = OwnedRef::steal(PyObject_CallFunctionObjArgs(get_logger, logger_name.get(), nullptr));
  if (!logger) return;
  OwnedRef text = OwnedRef::steal(
      PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
  if (!text) return;
  OwnedRef done = OwnedRef::steal(PyObject_CallMethod(logger.get(), "log", "iO", level, text.get()));
}

void forward_log_records();

// Runs on the calling thread at the end of every call, interpreter lock held.
// Records that cannot be handed on for want of memory are lost; the call's
// own outcome stands.
void flush_log_records() noexcept {
  if (sink == nullptr || !sink->pending()) return;
  try {
    forward_log_records();
  } catch (...) {
  }
}

void forward_log_records() {
  std::size_t dropped = 0;
  std::vector<MemoryLogSink::Entry> records = sink->take(dropped);
  // Everything that may throw comes before the call's exception is taken aside.
  const std::string dropped_text = std::to_string(dropped) + " log records were dropped (queue full)";
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);  // the call's own exception stays as it is
  OwnedRef logging = OwnedRef::steal(PyImport_ImportModule("logging"));
  OwnedRef get_logger = logging ? OwnedRef::steal(PyObject_GetAttrString(logging.get(), "getLogger")) : OwnedRef();
  if (get_logger) {
    for (const MemoryLogSink::Entry& r : records) {
      emit(get_logger.get(), r.target, python_level(r.level), r.message);
      PyErr_Clear();  // a failing handler must not mask the call's result
    }
    if (dropped != 0) {
      emit(get_logger.get(), "tabvell", 30, dropped_text);
    }
  }
  PyErr_Clear();
  PyErr_Restore(type, value, traceback);
}

}  // namespace

std::string python_logger_name(std::string_view target) {
  std::string name;
  name.reserve(target.size() + 8);
  constexpr std::string_view kPackage = "tabvell";
  if (target.starts_with(kPackage) && target.size() > kPackage.size() && target[kPackage.size()] == '_') {
    // "tabvell_xlsx" is the xlsx part of the package.
    name = "tabvell.";
    target.remove_prefix(kPackage.size() + 1);
  } else if (target != kPackage && !target.starts_with("tabvell::") && !target.starts_with("tabvell.")) {
    name = "tabvell.";
  }
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (target.compare(i, 2, "::") == 0) {
      name += '.';
      ++i;
    } else {
      name += target[i];
    }
  }
  return name;
}

void install_log_forwarding() {
  if (sink != nullptr) return;
  auto forwarding = std::make_shared<ForwardingSink>();
  sink = forwarding.get();
  set_log_sink(std::move(forwarding), LogLevel::kInfo);
  set_after_call_hook(&flush_log_records);
}

}  // namespace tabvell::py
