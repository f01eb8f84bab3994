// Text written as a quoted literal, the form reprs and the messages about
// bad input values use: between double quotes, with quotes and backslashes
// escaped, NUL, tab, CR and LF as \0 \t \r \n, and every other character that
// does not print (controls, format characters, separators other than the
// blank, unassigned code points) or that combines with the one before it as
// \u{hex}.
#pragma once

#include <string>
#include <string_view>

namespace tabvell::core {

std::string quoted_literal(std::string_view utf8);
void append_quoted_literal(std::string& out, std::string_view utf8);

}  // namespace tabvell::core
