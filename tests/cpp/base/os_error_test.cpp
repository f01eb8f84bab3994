/*
 * Checks that os_error_number recovers the errno value from the text os_error_text makes for it,
 * and gives 0 for text that merely resembles such a message.
 */
#include "base/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

using tabvell::os_error_number;
using tabvell::os_error_text;

TEST(OsError, NumberComesBackFromTheTextBehindAnyPrefix) {
  for (const int number : {ENOENT, EACCES, EISDIR, ENOTDIR, ENOSPC, EIO}) {
    const std::string text = os_error_text(number);
    EXPECT_EQ(os_error_number(text), number) << text;
    EXPECT_EQ(os_error_number("IO error: " + text), number) << text;
    EXPECT_EQ(os_error_number("CSV error: IO error: " + text), number) << text;
  }
}

// The number in parentheses is not enough: "Permission denied (os error 2)" gives 0 because those
// words belong to another number, and a trailing space spoils the match.
TEST(OsError, TextsThatOnlyLookLikeOneHaveNoNumber) {
  for (const std::string text : {"", "Unsupported file format: /tmp/a (os error 2)", "Permission denied (os error 2)",
                                 "No such file or directory (os error 2) ", "No such file or directory (os error )",
                                 "x (os error 0)", "No such file or directory (os error -2)",
                                 "No such file or directory (os error 99999)"}) {
    EXPECT_EQ(os_error_number(text), 0) << text;
  }
}

}  // namespace
