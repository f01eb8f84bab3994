/*
 * Converts between 1601-based ticks and ISO date-time text, and reads the clock into the same
 * ticks. The calendar helpers count days from 1970, so kEpochDays is taken off before
 * civil_from_days and added after days_from_civil. The parser moves one cursor through the text
 * with number_at and expect, and the first mismatch ends it without a value.
 */
#include "core/document_properties.h"

#include <chrono>
#include <cstdio>

#include "base/civil_date.h"

namespace tabvell::core {
namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;
// Days from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kEpochDays = 134'774;

// Reads `digits` decimal digits at `at`, advancing it.
std::optional<std::int64_t> number_at(std::string_view text, std::size_t& at, std::size_t digits) {
  // The subtraction is unsigned and relies on `at` never passing the end, which holds because the
  // cursor moves only over characters already checked.
  if (text.size() - at < digits) return std::nullopt;
  std::int64_t v = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  at += digits;
  return v;
}

bool expect(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

}  // namespace

std::string property_time_to_iso(PropertyTime time) {
  std::int64_t days = time.ticks / (kTicksPerSecond * kSecondsPerDay);
  std::int64_t rest = time.ticks % (kTicksPerSecond * kSecondsPerDay);
  // Division truncates toward zero, so times before 1601 leave a negative rest. Ticks of -1 become
  // day -1 with 863,999,999,999 ticks, written 1600-12-31T23:59:59.9999999Z.
  if (rest < 0) {
    rest += kTicksPerSecond * kSecondsPerDay;
    --days;
  }
  const CivilDate d = civil_from_days(days - kEpochDays);
  const std::int64_t seconds = rest / kTicksPerSecond;
  const std::int64_t fraction = rest % kTicksPerSecond;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02lld:%02lld:%02lld", static_cast<long long>(d.year), d.month,
                d.day, static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                static_cast<long long>(seconds % 60));
  std::string out = buf;
  if (fraction != 0) {
    // Seven padded digits keep the place value: 1200 ticks give ".0001200", trimmed to ".00012".
    // The trimming stops because a nonzero digit remains.
    std::snprintf(buf, sizeof buf, ".%07lld", static_cast<long long>(fraction));
    std::string f = buf;
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  out += 'Z';
  return out;
}

PropertyTime property_time_now() {
  const std::int64_t unix_seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // 1970-01-01 lies kEpochDays days after 1601-01-01.
  return PropertyTime{(unix_seconds + kEpochDays * kSecondsPerDay) * kTicksPerSecond};
}

std::optional<PropertyTime> property_time_from_iso(std::string_view text) {
  std::size_t at = 0;
  const auto year = number_at(text, at, 4);
  if (!year || !expect(text, at, '-')) return std::nullopt;
  const auto month = number_at(text, at, 2);
  if (!month || !expect(text, at, '-')) return std::nullopt;
  const auto day = number_at(text, at, 2);
  // The month is tested first, so gregorian_month_length is asked only about months 1 to 12.
  if (!day || *month < 1 || *month > 12 || *day < 1 || *day > gregorian_month_length(*year, static_cast<int>(*month))) {
    return std::nullopt;
  }
  std::int64_t seconds = 0, fraction = 0;
  // A date alone means midnight UTC.
  if (at < text.size() && text[at] == 'T') {
    ++at;
    const auto h = number_at(text, at, 2);
    if (!h || !expect(text, at, ':')) return std::nullopt;
    const auto m = number_at(text, at, 2);
    if (!m) return std::nullopt;
    std::int64_t s = 0;
    if (at < text.size() && text[at] == ':') {
      ++at;
      const auto sec = number_at(text, at, 2);
      if (!sec) return std::nullopt;
      s = *sec;
    }
    // Hour 24 and second 60 pass and carry over in the final sum: 2016-12-31T23:59:60Z becomes
    // 2017-01-01T00:00:00Z.
    if (*h > 24 || *m > 59 || s > 60) return std::nullopt;
    seconds = *h * 3600 + *m * 60 + s;
    if (at < text.size() && text[at] == '.') {
      ++at;
      // The first digit is worth 1,000,000 ticks. After seven digits the scale is 0, so further
      // digits are consumed without effect.
      std::int64_t scale = kTicksPerSecond / 10;
      while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        fraction += (text[at] - '0') * scale;
        scale /= 10;
        ++at;
      }
    }
    if (at < text.size() && text[at] == 'Z') {
      ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
      // With +02:00, 05:06:07 goes from 18367 to 11167 seconds, which is 03:06:07 UTC. A negative
      // result moves the moment into the previous day when the days are added.
      const bool minus = text[at] == '-';
      ++at;
      const auto oh = number_at(text, at, 2);
      if (!oh || !expect(text, at, ':')) return std::nullopt;
      const auto om = number_at(text, at, 2);
      if (!om) return std::nullopt;
      // The local time is that much ahead of UTC.
      seconds += (minus ? 1 : -1) * (*oh * 3600 + *om * 60);
    }
  }
  if (at != text.size()) return std::nullopt;
  const std::int64_t days = days_from_civil(*year, static_cast<int>(*month), *day) + kEpochDays;
  return PropertyTime{(days * kSecondsPerDay + seconds) * kTicksPerSecond + fraction};
}

}  // namespace tabvell::core
