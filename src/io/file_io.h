// Whole-file operations of the front door: failures carry the system's
// errno (worded as the operating system words it), and saves that never destroy the previous file (the
// bytes go to a temporary file beside the target, renamed over it only once
// complete).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/os_error.h"
#include "base/result.h"

namespace tabvell::io {

using ::tabvell::os_error_text;

// A failure of the operating system: its errno, worded by os_error_text.
struct OsError {
  int number = 0;

  std::string display() const { return os_error_text(number); }
  friend bool operator==(const OsError&, const OsError&) = default;
};

// The whole file.
Result<std::string, OsError> read_file_bytes(const std::string& path);

// Where a save writes its file before it takes the target's place: a file
// of the target's folder without a name where the file system allows it
// (nothing is left behind however the save ends), or one named after the
// target's name wherever asked or needed.
enum class SaveTemporary : std::uint8_t { kUnnamedWherePossible, kNamed };

// Writes a file through `produce`, which receives a descriptor open on a new
// temporary file in the target's folder and returns a failure or nothing.
// Only when `produce` succeeds and the data reached the disk does the
// temporary file take the target's place (a rename over it); on any failure
// (an exception out of `produce` included) it is removed and the previous
// file is untouched. New files get permission bits 0666 before the umask,
// replaced ones keep theirs.
// The target is `path`, or the file a symbolic link there leads to (the link
// stays); an existing file the user may not write fails as a write would
// (PermissionError's errno), and one that is no regular file (a device) is
// written in place, never replaced. Temporary files that a killed save left
// are removed on the way: at once those of the same target whose process is
// gone, after a minute those of any target in the folder; never one that a
// running save holds.
Result<void, OsError> write_file_atomically(const std::string& path,
                                            const std::function<Result<void, OsError>(int fd)>& produce,
                                            SaveTemporary how = SaveTemporary::kUnnamedWherePossible);
// Whether the caller wants a long write stopped (a signal such as Ctrl-C
// arrived): asked by the writer between pieces, on the writing thread; true
// makes the write fail with EINTR, and its temporary file goes. The Python
// layer sets it; by default no write is stopped.
using StopCheck = bool (*)();
void set_stop_check(StopCheck check);

// What a long write asks between pieces: the stop check, at most every few
// milliseconds (it may have to wait for the interpreter lock).
class StopPoll {
 public:
  bool stop_requested();

 private:
  static constexpr std::chrono::milliseconds kInterval{20};
  std::chrono::steady_clock::time_point last_{};
  bool asked_ = false;
};

// Whether a save could write `path` (the target a link leads to: its folder
// exists, is a folder and may be written; the target is not a folder, and
// may be written when it exists), checked before the work of building a file
// whose save would fail.
Result<void, OsError> check_file_can_be_created(const std::string& path);

// The same for bytes already in memory.
Result<void, OsError> write_file_bytes(const std::string& path, std::string_view bytes);

// Writes all of `bytes` to `fd`.
Result<void, OsError> write_all(int fd, std::string_view bytes);

// Up to `n` bytes of `fd` into `out` (0 at its end), retried when a signal
// interrupts the read.
Result<std::size_t, OsError> read_some(int fd, char* out, std::size_t n);

}  // namespace tabvell::io
