// Whole-file operations of the front door: error texts as the operating
// system words them, and saves that never destroy the previous file (the
// bytes go to a temporary file beside the target, renamed over it only once
// complete).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/os_error.h"
#include "base/result.h"

namespace tabvell::io {

using ::tabvell::os_error_text;

// The whole file; failures as os_error_text.
Result<std::string, std::string> read_file_bytes(const std::string& path);

// Writes a file through `produce`, which receives a descriptor open on a new
// temporary file in the target's folder and returns an error text or nothing.
// Only when `produce` succeeds and the data reached the disk is the temporary
// file renamed over `path`; on any failure it is removed and the previous file
// is untouched. New files get permission bits 0666 before the umask.
Result<void, std::string> write_file_atomically(const std::string& path,
                                                const std::function<Result<void, std::string>(int fd)>& produce);
// Whether a file could be created at `path` (its folder exists, is a folder
// and may be written; `path` is not a folder), for writers that create the
// file themselves: their own failure texts would not carry the system's
// wording. Failures as os_error_text.
Result<void, std::string> check_file_can_be_created(const std::string& path);

// The same for bytes already in memory.
Result<void, std::string> write_file_bytes(const std::string& path, std::string_view bytes);

// Writes all of `bytes` to `fd`; failures as os_error_text.
Result<void, std::string> write_all(int fd, std::string_view bytes);

}  // namespace tabvell::io
