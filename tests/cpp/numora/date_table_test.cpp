// Dates and times against Python's datetime arithmetic: a table of serials
// sampled over 1..2,958,465 in both date systems (gen_date_table.py writes it).
#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

#include "numora/date_render.h"
#include "numora/format.h"

namespace {

// Each row is formatted by the library and compared as text, so the date, the time of day and the
// weekday name are checked together.
TEST(DateTimeRendering, MatchesPythonDatetimeOverTheWholeRange) {
  std::ifstream in(TABVELL_SOURCE_DIR "/tests/cpp/numora/date_table.txt");
  ASSERT_TRUE(in) << "missing date_table.txt";
  numora::FormatLocale l1900 = numora::default_format_locale();
  numora::FormatLocale l1904 = l1900;
  l1904.date_1904 = true;
  size_t rows = 0, day60 = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // "<system> <serial> <yyyy-mm-dd hh:mm:ss ddd>"
    const size_t a = line.find(' ');
    // The wanted text has spaces of its own, so only the first two separate fields: in "1900 60
    // 1900-02-29 ..." a is 4, b is 7 and the text starts at 8. On a line with no space, a + 1
    // wraps to 0, b is npos too, and the assertion below stops the test.
    const size_t b = line.find(' ', a + 1);
    ASSERT_NE(b, std::string::npos) << line;
    const bool is_1904 = line.compare(0, a, "1904") == 0;
    double serial = 0;
    auto res = std::from_chars(line.data() + a + 1, line.data() + b, serial);
    ASSERT_EQ(res.ec, std::errc()) << line;
    const std::string want = line.substr(b + 1);
    auto got = numora::format_number("yyyy-mm-dd hh:mm:ss ddd", is_1904 ? l1904 : l1900, serial);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, want) << "system " << (is_1904 ? 1904 : 1900) << " serial " << line.substr(a + 1, b - a - 1);
    ++rows;
    // The 1900 system counts a 29 February 1900 that the calendar never had. Counting its rows
    // proves that the table covers this day.
    day60 += !is_1904 && want.starts_with("1900-02-29");
  }
  // Without these two checks, an empty or cut-off table would pass with nothing compared.
  EXPECT_GT(rows, 4000u);
  EXPECT_GT(day60, 0u);
}

TEST(DateTimeRendering, SerialToYmd) {
  using numora::serial_to_ymd;
  using numora::YearMonthDay;
  // The 1900 system starts at serial 1, so even 0.99 has no date.
  EXPECT_FALSE(serial_to_ymd(0.99, false));
  EXPECT_FALSE(serial_to_ymd(-5, true));
  EXPECT_EQ(*serial_to_ymd(1, false), (YearMonthDay{1900, 1, 1}));
  EXPECT_EQ(*serial_to_ymd(31, false), (YearMonthDay{1900, 1, 31}));
  EXPECT_EQ(*serial_to_ymd(32, false), (YearMonthDay{1900, 2, 1}));
  // The fraction is the time of day and does not round the date up: 60.7 is still day 60.
  EXPECT_EQ(*serial_to_ymd(60.7, false), (YearMonthDay{1900, 2, 29}));
  EXPECT_EQ(*serial_to_ymd(61, false), (YearMonthDay{1900, 3, 1}));
  // In the 1904 system serial 0 is 1 January, so 1 is already the second.
  EXPECT_EQ(*serial_to_ymd(1, true), (YearMonthDay{1904, 1, 2}));
  EXPECT_EQ(*serial_to_ymd(2958465, false), (YearMonthDay{9999, 12, 31}));
}

// The inverse: every day of both systems comes back to its serial, and dates
// that do not exist or come before the system's first day have none.
TEST(DateTimeRendering, YmdToSerialInvertsSerialToYmd) {
  using numora::serial_to_ymd;
  using numora::ymd_to_serial;
  for (const bool is_1904 : {false, true}) {
    // Steps of seven keep the loop short while still reaching every month. The 1904 pass runs past
    // year 9999, since its serials count from a day 1462 later than those of the 1900 system.
    for (std::int64_t serial = is_1904 ? 1 : 1; serial <= 2958465; serial += 7) {
      const auto ymd = serial_to_ymd(static_cast<double>(serial), is_1904);
      ASSERT_TRUE(ymd);
      EXPECT_EQ(ymd_to_serial(ymd->year, ymd->month, ymd->day, is_1904), serial) << serial;
    }
  }
  // The loop goes from 57 to 64 and skips this day, so it is checked by itself.
  EXPECT_EQ(ymd_to_serial(1900, 2, 29, false), 60);
  // Zero is a real serial here, distinct from the empty result for a date that has none.
  EXPECT_EQ(ymd_to_serial(1904, 1, 1, true), 0);
  EXPECT_EQ(ymd_to_serial(2024, 2, 29, false), 45351);
  EXPECT_FALSE(ymd_to_serial(2023, 2, 29, false));
  EXPECT_FALSE(ymd_to_serial(1899, 12, 31, false));
  EXPECT_FALSE(ymd_to_serial(1903, 12, 31, true));
  // Out-of-range months and days are refused, not carried over: 31 April does not become 1 May.
  EXPECT_FALSE(ymd_to_serial(2024, 13, 1, false));
  EXPECT_FALSE(ymd_to_serial(2024, 4, 31, false));
}

}  // namespace
