// Formula text as files store it: the names of functions newer than the
// binary file format carry the prefix their catalogue row gives ("_xlfn.",
// "_xlfn._xlws."), the names LET and LAMBDA bind carry "_xlpm.", and the
// spill operator ("A1#") and the implicit intersection ("@A1:A9") are the
// calls ANCHORARRAY and SINGLE; without this other applications read an
// unknown name.
#pragma once

#include <string>
#include <string_view>

namespace tabvell::formula {

// The prefix files store before each name a LET or LAMBDA binds.
inline constexpr std::string_view kParameterPrefix = "_xlpm.";

// Writes into `out` the formula text (without its leading "=") in its stored
// form - the catalogue's prefix before each function call that lacks it,
// "_xlpm." before each name a LET or LAMBDA binds (where it is bound and
// where it is used inside the call), ANCHORARRAY for "#" and SINGLE for "@"
// - and returns true; returns false, leaving `out` alone, when nothing
// needs it (the text is then stored as it is). A call that already carries
// the prefix, or its first part ("_xlws.SORT" gets "_xlfn."), is left as
// written, as are calls of external workbooks and text inside string
// literals. The catalogue's names include the newer functions it knows by
// their stored form alone (REGEXTEST, GROUPBY, ...); names it does not know
// are left as written.
bool add_function_prefixes(std::string_view formula, std::string& out);

}  // namespace tabvell::formula
