// The front of the number-format engine: render a value through a format code.
// Codes are parsed once and kept in a process-wide cache of the 100 most
// recently used, handed out as shared immutable parsed formats.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "numora/format_error.h"
#include "numora/format_locale.h"
#include "numora/parsed_format.h"

namespace numora {

// The display text of `value` under `code`; an error only when the code cannot
// be parsed (or is longer than kMaxFormatCodeBytes), which callers answer by
// showing General. A render failure gives the General text.
tabvell::Result<std::string, FormatParseError> format_number(std::string_view code, const FormatLocale& locale,
                                                             double value);

// The display text of a text value under `code`: through the code's text
// section when it has one ("@" standing for the text, an empty section
// showing nothing), else the text unchanged. An error only when the code
// cannot be parsed, which callers answer by showing the text unchanged.
tabvell::Result<std::string, FormatParseError> format_text(std::string_view code, std::string_view text);

// format_number with the built-in English locale.
tabvell::Result<std::string, FormatParseError> format_number_default_locale(std::string_view code, double value);

// The parsed format of `code` from the cache, parsing and storing it on a miss.
// Failures are not stored.
tabvell::Result<std::shared_ptr<const ParsedFormat>, FormatParseError> parsed_format_cache_get(
    std::string_view code);

// Capacity of the parsed-format cache.
inline constexpr size_t kParsedFormatCacheCapacity = 100;

}  // namespace numora
