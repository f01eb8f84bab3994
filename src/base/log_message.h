// The text a log record is handed on with: a record quotes what it skipped,
// and from a hostile file that can be megabytes, which no reader of a log
// (or of a warning made from it) wants.
#pragma once

#include <string>
#include <string_view>

namespace tabvell {

// `message`, or when it is longer than kMaxLogMessageBytes (base/log.h) its start (cut at
// a character boundary) and "... (N more bytes)", kept in `room`.
std::string_view cut_log_message(std::string_view message, std::string& room);

}  // namespace tabvell
