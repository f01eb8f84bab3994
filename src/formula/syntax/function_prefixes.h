// Formula text as files store it: the names of functions newer than the
// binary file format carry the prefix their catalogue row gives ("_xlfn.",
// "_xlfn._xlws."), without which other applications read the call as an
// unknown name.
#pragma once

#include <string>
#include <string_view>

namespace tabvell::formula {

// Writes into `out` the formula text (without its leading "=") with the
// catalogue's prefix before each function call that lacks it, and returns
// true; returns false, leaving `out` alone, when no call needs one (the
// text is then stored as it is). A call that already carries the prefix, or
// its first part ("_xlws.SORT" gets "_xlfn."), is left as written, as are
// names the catalogue does not know, calls of external workbooks and text
// inside string literals.
bool add_function_prefixes(std::string_view formula, std::string& out);

}  // namespace tabvell::formula
