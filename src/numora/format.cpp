#include "numora/format.h"

#include <list>
#include <mutex>
#include <unordered_map>

#include "numora/general.h"
#include "numora/number_render.h"

namespace numora {
namespace {

// Least-recently-used map from code text (compared byte for byte) to its
// parsed format. Keys are views into the list nodes, which never move.
class ParsedFormatCache {
 public:
  ParsedFormatCache() { index_.reserve(kParsedFormatCacheCapacity * 2); }

  tabvell::Result<std::shared_ptr<const ParsedFormat>, FormatParseError> get(std::string_view code) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = index_.find(code); it != index_.end()) {
      if (it->second != order_.begin()) order_.splice(order_.begin(), order_, it->second);
      return it->second->format;
    }
    auto parsed = parse_format_code(code);
    if (!parsed) return tabvell::Err(parsed.error());
    auto format = std::make_shared<const ParsedFormat>(std::move(parsed).value());
    if (order_.size() >= kParsedFormatCacheCapacity) {
      index_.erase(order_.back().code);
      order_.pop_back();
    }
    order_.push_front(Entry{std::string(code), format});
    index_.emplace(order_.front().code, order_.begin());
    return format;
  }

 private:
  struct Entry {
    std::string code;
    std::shared_ptr<const ParsedFormat> format;
  };
  std::mutex mutex_;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;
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

tabvell::Result<std::string, FormatParseError> format_number_default_locale(std::string_view code, double value) {
  return format_number(code, builtin_english_locale(), value);
}

}  // namespace numora
