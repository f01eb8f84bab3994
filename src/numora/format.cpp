#include "numora/format.h"

#include <mutex>
#include <string>

#include "base/lru_cache.h"

#include "numora/general.h"
#include "numora/number_render.h"

namespace numora {
namespace {

// Process-wide cache of parsed formats, keyed by code text (compared byte for
// byte). Hits share one immutable parsed format instead of copying it.
class ParsedFormatCache {
 public:
  tabvell::Result<std::shared_ptr<const ParsedFormat>, FormatParseError> get(std::string_view code) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto* hit = lru_.get(code)) return *hit;
    auto parsed = parse_format_code(code);
    if (!parsed) return tabvell::Err(parsed.error());
    auto format = std::make_shared<const ParsedFormat>(std::move(parsed).value());
    lru_.put(std::string(code), format);
    return format;
  }

 private:
  std::mutex mutex_;
  tabvell::LruCache<std::string, std::shared_ptr<const ParsedFormat>, tabvell::StringHash, std::equal_to<>> lru_{
      kParsedFormatCacheCapacity};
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
