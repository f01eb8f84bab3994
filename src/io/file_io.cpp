#include "io/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <random>
#include <string_view>

#include "base/number_text.h"
#include "io/byte_source.h"

namespace tabvell::io {

Result<std::size_t, std::string> BufferSource::read(char* out, std::size_t n) {
  const std::size_t k = std::min(n, data_.size() - pos_);
  if (k) std::memcpy(out, data_.data() + pos_, k);
  pos_ += k;
  return k;
}

Result<std::size_t, OsError> read_some(int fd, char* out, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd, out, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return Err(OsError{errno});
  }
}

Result<std::size_t, std::string> FileSource::read(char* out, std::size_t n) {
  auto got = read_some(fd_, out, n);
  if (!got) return Err(got.error().display());
  return *got;
}

Result<std::string, OsError> read_file_bytes(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Err(OsError{errno});
  std::string data;
  struct stat st{};
  // The size is only a hint for the first reservation; the loop reads until
  // the end whatever the file turns out to hold.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    data.reserve(static_cast<std::size_t>(st.st_size));
  }
  char buf[1 << 16];
  for (;;) {
    auto got = read_some(fd, buf, sizeof buf);
    if (!got) {
      ::close(fd);
      return Err(got.error());
    }
    if (*got == 0) break;
    data.append(buf, *got);
  }
  ::close(fd);
  return data;
}

Result<void, OsError> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return Err(OsError{errno});
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

namespace {

std::string parent_folder(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Temporary files of a save are named so, in the folder of the file they
// replace.
constexpr std::string_view kTemporaryPrefix = ".tabvell-save-";
constexpr std::string_view kTemporarySuffix = ".tmp";
// A temporary file older than this whose save holds no lock on it was left
// by a save that was killed. (A save locks its file at once; the age only
// covers the instant between making the file and locking it.)
constexpr time_t kStaleSeconds = 60;

// The file a save writes: `path`, or, when that is a symbolic link, the file
// it leads to, followed as the system follows links (which may not exist
// yet), so that the save replaces that file and the link stays.
Result<std::string, OsError> save_target(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st{};
    if (::lstat(current.c_str(), &st) != 0) {
      if (errno == ENOENT) return current;  // a new file
      return Err(OsError{errno});
    }
    if (!S_ISLNK(st.st_mode)) return current;
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    for (;;) {
      const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
      if (n < 0) return Err(OsError{errno});
      if (static_cast<std::size_t>(n) < target.size()) {
        target.resize(static_cast<std::size_t>(n));
        break;
      }
      target.resize(target.size() * 2);  // the link changed meanwhile
    }
    if (target.empty()) return Err(OsError{ENOENT});
    current = target.front() == '/' ? target : parent_folder(current) + "/" + target;
  }
  return Err(OsError{ELOOP});
}

bool is_temporary_name(std::string_view name) {
  return name.size() > kTemporaryPrefix.size() + kTemporarySuffix.size() &&
         name.substr(0, kTemporaryPrefix.size()) == kTemporaryPrefix &&
         name.substr(name.size() - kTemporarySuffix.size()) == kTemporarySuffix;
}

// Removes what killed saves left in `folder`: our temporary files, of this
// user, old, and locked by no save. Best effort: whatever fails is left.
void remove_stale_temporaries(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const int dir_fd = ::dirfd(dir);
  const time_t now = ::time(nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!is_temporary_name(name)) continue;
    const int fd = ::openat(dir_fd, entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) continue;
    struct stat st{};
    struct stat now_there{};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        now - st.st_mtime >= kStaleSeconds && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dir_fd, entry->d_name, &now_there, AT_SYMLINK_NOFOLLOW) == 0 && now_there.st_dev == st.st_dev &&
        now_there.st_ino == st.st_ino) {
      ::unlinkat(dir_fd, entry->d_name, 0);
    }
    ::close(fd);
  }
  ::closedir(dir);
}

// An existing regular file is replaced only when the user may write it:
// its folder would allow the rename, but a plain write would fail.
Result<void, OsError> check_writable(const std::string& target) {
  const int probe = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (probe < 0) return Err(OsError{errno});
  ::close(probe);
  return {};
}

// Writes straight into a file that is no regular file (a device, a pipe
// with a reader): such a file is written, never replaced.
Result<void, OsError> write_in_place(const std::string& path,
                                     const std::function<Result<void, OsError>(int fd)>& produce) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return Err(OsError{errno});
  // Writes block as a plain write would; only the open must not wait for a
  // reader that never comes.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  auto produced = produce(fd);
  if (::close(fd) != 0 && produced) return Err(OsError{errno});
  return produced;
}

}  // namespace

Result<void, OsError> write_file_atomically(const std::string& path,
                                            const std::function<Result<void, OsError>(int fd)>& produce) {
  TABVELL_TRY(target, save_target(path));
  // Keep the permission bits of a file being replaced; a new file gets
  // 0666 before the umask, as a plain create would give it.
  mode_t mode = 0666;
  struct stat st{};
  const bool existed = ::stat(target.c_str(), &st) == 0;
  if (existed) {
    if (S_ISDIR(st.st_mode)) return Err(OsError{EISDIR});
    if (!S_ISREG(st.st_mode)) return write_in_place(target, produce);
    TABVELL_TRY_VOID(check_writable(target));
    mode = st.st_mode & 07777;
  }
  const std::string folder = parent_folder(target);
  remove_stale_temporaries(folder);
  std::random_device rd;
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    tmp = folder + "/";
    tmp += kTemporaryPrefix;
    append_uint(tmp, (std::uint64_t{rd()} << 32) | rd());
    tmp += kTemporarySuffix;
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, existed ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) return Err(OsError{errno});
  }
  if (fd < 0) return Err(OsError{EEXIST});
  // The lock tells a later save in this folder that the file is in use
  // (and, once gone with a killed process, that it may be removed).
  ::flock(fd, LOCK_EX | LOCK_NB);
  // Whatever way the save ends short of the rename (a failure, or an
  // exception such as running out of memory), the temporary file goes.
  struct Temporary {
    const std::string& path;
    int fd;
    bool renamed = false;
    ~Temporary() {
      if (renamed) return;
      ::unlink(path.c_str());
      ::close(fd);
    }
  } temporary{tmp, fd};
  if (auto r = produce(fd); !r) return Err(r.error());
  if (existed && ::fchmod(fd, mode) != 0) return Err(OsError{errno});
  if (::fsync(fd) != 0) return Err(OsError{errno});
  // Renamed while still open and locked, so that no other save takes it
  // for a leftover.
  if (::rename(tmp.c_str(), target.c_str()) != 0) return Err(OsError{errno});
  temporary.renamed = true;
  if (::close(fd) != 0) return Err(OsError{errno});
  return {};
}

namespace {

std::atomic<StopCheck> g_stop_check{nullptr};

}  // namespace

void set_stop_check(StopCheck check) { g_stop_check.store(check, std::memory_order_relaxed); }

bool StopPoll::stop_requested() {
  const StopCheck check = g_stop_check.load(std::memory_order_relaxed);
  if (check == nullptr) return false;
  const auto now = std::chrono::steady_clock::now();
  if (asked_ && now - last_ < kInterval) return false;
  asked_ = true;
  last_ = now;
  return check();
}

Result<void, OsError> check_file_can_be_created(const std::string& path) {
  TABVELL_TRY(target, save_target(path));
  struct stat st{};
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Err(OsError{EISDIR});
    if (S_ISREG(st.st_mode)) {
      TABVELL_TRY_VOID(check_writable(target));
    }
  }
  const std::string folder = parent_folder(target);
  if (::stat(folder.c_str(), &st) != 0) return Err(OsError{errno});
  if (!S_ISDIR(st.st_mode)) return Err(OsError{ENOTDIR});
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return Err(OsError{errno});
  return {};
}

Result<void, OsError> write_file_bytes(const std::string& path, std::string_view bytes) {
  return write_file_atomically(path, [&](int fd) { return write_all(fd, bytes); });
}

}  // namespace tabvell::io
