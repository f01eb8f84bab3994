#include "numora/format.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "base/lru_cache.h"

#include "numora/general.h"
#include "numora/number_render.h"

namespace numora {
namespace {

// Process-wide cache of parsed formats, keyed by code text (compared byte for
// byte). Hits share one immutable parsed format instead of copying it.
//
// Many threads render at once during a parallel calculation, nearly always
// hitting: a hit takes the lock shared and only notes when the entry was
// last used, so readers never wait for one another. Time is counted in
// stores (a hit writes the stamp only when it moved, so hits on a hot entry
// write nothing); a miss parses outside the lock and takes it exclusively
// just to store, evicting the entry used longest ago.
class ParsedFormatCache {
 public:
  tabvell::Result<std::shared_ptr<const ParsedFormat>, FormatParseError> get(std::string_view code) {
    {
      std::shared_lock lock(mutex_);
      if (auto it = entries_.find(code); it != entries_.end()) {
        touch(it->second);
        return it->second.format;
      }
    }
    auto parsed = parse_format_code(code);
    if (!parsed) return tabvell::Err(parsed.error());
    auto format = std::make_shared<const ParsedFormat>(std::move(parsed).value());
    std::unique_lock lock(mutex_);
    if (auto it = entries_.find(code); it != entries_.end()) {
      // Another thread stored it meanwhile: share that one.
      touch(it->second);
      return it->second.format;
    }
    if (entries_.size() >= kParsedFormatCacheCapacity) {
      auto oldest = entries_.begin();
      for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->second.used.load(std::memory_order_relaxed) < oldest->second.used.load(std::memory_order_relaxed)) {
          oldest = it;
        }
      }
      entries_.erase(oldest);
    }
    Entry& e = entries_[std::string(code)];
    e.format = format;
    e.used.store(next_stamp(), std::memory_order_relaxed);
    return format;
  }

 private:
  struct Entry {
    std::shared_ptr<const ParsedFormat> format;
    std::atomic<std::uint64_t> used{0};
  };
  std::uint64_t next_stamp() { return clock_.fetch_add(1, std::memory_order_relaxed) + 1; }
  void touch(Entry& e) {
    const std::uint64_t now = clock_.load(std::memory_order_relaxed);
    if (e.used.load(std::memory_order_relaxed) != now) e.used.store(now, std::memory_order_relaxed);
  }

  std::shared_mutex mutex_;
  std::atomic<std::uint64_t> clock_{1};
  std::unordered_map<std::string, Entry, tabvell::StringHash, std::equal_to<>> entries_;
};

ParsedFormatCache& cache() {
  static ParsedFormatCache instance;
  return instance;
}

}  // namespace

tabvell::Result<std::shared_ptr<const ParsedFormat>, FormatParseError> parsed_format_cache_get(
    std::string_view code) {
  if (code.size() > kMaxFormatCodeBytes) {
    return tabvell::Err(FormatParseError{FormatParseError::Kind::TooLong, 0, 0});
  }
  return cache().get(code);
}

tabvell::Result<std::string, FormatParseError> format_number(std::string_view code, const FormatLocale& locale,
                                                             double value) {
  auto format = parsed_format_cache_get(code);
  if (!format) return tabvell::Err(format.error());
  auto text = render_parsed_format(**format, locale, value);
  if (!text) return render_general(value);
  return std::move(text).value();
}

tabvell::Result<std::string, FormatParseError> format_text(std::string_view code, std::string_view text) {
  auto format = parsed_format_cache_get(code);
  if (!format) return tabvell::Err(format.error());
  return render_parsed_text(**format, text);
}

tabvell::Result<std::string, FormatParseError> format_number_default_locale(std::string_view code, double value) {
  return format_number(code, builtin_english_locale(), value);
}

}  // namespace numora
