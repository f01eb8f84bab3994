// The path of another workbook as BIFF8 stores it in a SUPBOOK record.
// Links are kept in an encoded form in which control characters stand for
// the drive or server, the root of the current drive, directory separators
// and parent directories (and a few special folders), so that a link still
// resolves when the files move between systems together. These turn it into
// the readable Windows form formulas show ("C:\Reports\Week 1.xls",
// "\\server\share\a.xls", "..\a.xls") and back.
#pragma once

#include <string>
#include <string_view>

namespace tabvell::xls {

// The folders a path may start from that have no name of their own in the
// file; they read as these markers, which no real path component can be
// ("<" and ">" are not allowed in file names).
inline constexpr std::string_view kStartupFolder = "<startup>";
inline constexpr std::string_view kAltStartupFolder = "<alt-startup>";
inline constexpr std::string_view kLibraryFolder = "<library>";

// The readable path of a stored (UTF-8) path. A path that refers to the
// workbook itself (or to the sheet a formula is used on) gives the empty
// text; a path without the encoding mark (the application and topic of a
// DDE or OLE link) is returned as it stands, its parts joined by "|".
std::string decode_book_path(std::string_view stored);

// The stored form of a readable path, encoding mark first. Empty text for an
// empty path (there is nothing to refer to).
std::string encode_book_path(std::string_view path);

}  // namespace tabvell::xls
