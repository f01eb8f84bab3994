// Whole-file operations of the front door: error texts as the operating
// system words them, and saves that never destroy the previous file (the
// bytes go to a temporary file beside the target, renamed over it only once
// complete).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tabvell::io {

// "No such file or directory (os error 2)": the system's description of an
// errno value followed by its number.
std::string os_error_text(int error_number);

// The whole file; failures as os_error_text.
Result<std::string, std::string> read_file_bytes(const std::string& path);

// Writes a file through `produce`, which receives a descriptor open on a new
// temporary file in the target's folder and returns an error text or nothing.
// Only when `produce` succeeds and the data reached the disk is the temporary
// file renamed over `path`; on any failure it is removed and the previous file
// is untouched. New files get permission bits 0666 before the umask.
Result<void, std::string> write_file_atomically(const std::string& path,
                                                const std::function<Result<void, std::string>(int fd)>& produce);
// The same for bytes already in memory.
Result<void, std::string> write_file_bytes(const std::string& path, std::string_view bytes);

// Writes all of `bytes` to `fd`; failures as os_error_text.
Result<void, std::string> write_all(int fd, std::string_view bytes);

}  // namespace tabvell::io
