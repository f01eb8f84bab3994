#include "python/save_warnings.h"

#include <Python.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/log_message.h"

namespace tabvell::py {
namespace {

// The kind of a record: its target and its text without the numbers and the
// quoted names in it, so that "sheet 'A': 4464 cells ..." and "sheet 'B': 12
// cells ..." are one kind, told once.
std::string kind_of(const MemoryLogSink::Entry& record) {
  std::string kind = record.target;
  kind += '\n';
  bool quoted = false;
  for (const char c : record.message) {
    if (c == '\'') {
      quoted = !quoted;
      kind += c;
    } else if (!quoted && (c < '0' || c > '9')) {
      kind += c;
    }
  }
  return kind;
}

struct Kind {
  std::string key;
  const MemoryLogSink::Entry* first;
  std::size_t more = 0;
};

}  // namespace

PyResult<void> tell_save_warnings(std::span<const MemoryLogSink::Entry> records, bool saved) {
  CapturedLogReplay(records).rest();
  if (!saved) return {};
  std::vector<Kind> kinds;
  for (const MemoryLogSink::Entry& record : records) {
    if (record.level < LogLevel::kWarn) continue;
    std::string key = kind_of(record);
    bool seen = false;
    for (Kind& k : kinds) {
      if (k.key == key) {
        ++k.more;
        seen = true;
        break;
      }
    }
    if (!seen) kinds.push_back({std::move(key), &record});
  }
  for (const Kind& k : kinds) {
    std::string room;
    std::string text(cut_log_message(k.first->message, room));
    if (k.more != 0) text += " (and " + std::to_string(k.more) + " more like it)";
    // Level 1: the warning points at the caller's line that saved.
    if (PyErr_WarnEx(PyExc_UserWarning, text.c_str(), 1) != 0) return Err(PyError::fetch());
  }
  return {};
}

}  // namespace tabvell::py
