#include "io/file_io.h"

#include <dirent.h>
#include <signal.h>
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
// replace: the prefix, a tag of the target's name (so that a save knows the
// leftovers of its own target), the writer's process and a random part.
constexpr std::string_view kTemporaryPrefix = ".tabvell-save-";
constexpr std::string_view kTemporarySuffix = ".tmp";
// A temporary file older than this whose save holds no lock on it was left
// by a save that was killed, whatever target it was for. (A save locks its
// file at once; the age only covers the instant between making the file and
// locking it, for files whose writer cannot be told.)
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

void append_hex(std::string& out, std::uint64_t value) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int shift = 60; shift >= 0; shift -= 4) out.push_back(kHex[(value >> shift) & 15]);
}

// The part of a temporary file's name that tells which target it is for:
// ".tabvell-save-" and a hash of the target's file name, then "-".
std::string temporary_stem(const std::string& target) {
  const auto slash = target.rfind('/');
  const std::string_view name = slash == std::string::npos ? std::string_view(target)
                                                           : std::string_view(target).substr(slash + 1);
  std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  std::string stem(kTemporaryPrefix);
  append_hex(stem, hash);
  stem.push_back('-');
  return stem;
}

// Whether the name, one of `stem`, was made by a process that is gone.
bool writer_is_gone(std::string_view name, std::string_view stem) {
  std::string_view rest = name.substr(stem.size());
  const auto dash = rest.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 10) return false;
  std::uint64_t pid = 0;
  for (const char c : rest.substr(0, dash)) {
    if (c < '0' || c > '9') return false;
    pid = pid * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (pid == 0 || pid > 0x7fffffff) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Removes what killed saves left in `folder`: our temporary files, of this
// user, locked by no save, and either made for the same target (`stem`) by
// a process that is gone, or old. Best effort: whatever fails is left.
void remove_stale_temporaries(const std::string& folder, std::string_view stem) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const int dir_fd = ::dirfd(dir);
  const time_t now = ::time(nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!is_temporary_name(name)) continue;
    const bool gone = name.starts_with(stem) && writer_is_gone(name, stem);
    const int fd = ::openat(dir_fd, entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) continue;
    struct stat st{};
    struct stat now_there{};
    // The lock is taken before the name is looked at again: a save that
    // made the file and had not locked it yet finds its name gone once it
    // has, and makes another.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        (gone || now - st.st_mtime >= kStaleSeconds) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dir_fd, entry->d_name, &now_there, AT_SYMLINK_NOFOLLOW) == 0 && now_there.st_dev == st.st_dev &&
        now_there.st_ino == st.st_ino) {
      ::unlinkat(dir_fd, entry->d_name, 0);
    }
    ::close(fd);
  }
  ::closedir(dir);
}

// A fresh name for a temporary file of the target whose names start with
// `stem`.
std::string temporary_name(const std::string& folder, const std::string& stem, std::random_device& rd) {
  std::string name = folder + "/" + stem;
  append_uint(name, static_cast<std::uint64_t>(::getpid()));
  name.push_back('-');
  append_hex(name, (std::uint64_t{rd()} << 32) | rd());
  name += kTemporarySuffix;
  return name;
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

// The file a save writes before it takes the target's place. Where the file
// system can, it has no name until it is complete (a save killed on the way
// leaves nothing behind); elsewhere it has a name of the target's stem,
// locked while the save runs, which the next save of the target removes if
// the save is killed.
class Temporary {
 public:
  Temporary(std::string folder, std::string stem) : folder_(std::move(folder)), stem_(std::move(stem)) {}
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  // Whatever way the save ends short of the rename (a failure, or an
  // exception such as running out of memory), the file goes.
  ~Temporary() {
    if (!name_.empty() && !placed_) ::unlink(name_.c_str());
    if (fd_ >= 0) ::close(fd_);
  }

  int fd() const { return fd_; }

  Result<void, OsError> open(mode_t mode, SaveTemporary how) {
    if (how == SaveTemporary::kUnnamedWherePossible && open_unnamed(mode)) return {};
    return open_named(mode);
  }

  // Puts the complete file in the target's place and closes it.
  Result<void, OsError> place(const std::string& target, bool existed) {
    if (name_.empty()) {
      // A new target takes the file's first name at once; one that exists
      // (or that appeared meanwhile) is replaced by a rename from a name of
      // its own, the only moment a kill leaves something behind.
      if (!existed && ::linkat(AT_FDCWD, proc_path().c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        placed_ = true;
        return close();
      }
      if (!existed && errno != EEXIST) return Err(OsError{errno});
      TABVELL_TRY_VOID(link_named());
    }
    // Renamed while still open and locked, so that no other save takes it
    // for a leftover.
    if (::rename(name_.c_str(), target.c_str()) != 0) return Err(OsError{errno});
    placed_ = true;
    return close();
  }

 private:
  std::string proc_path() const {
    std::string path = "/proc/self/fd/";
    append_uint(path, static_cast<std::uint64_t>(fd_));
    return path;
  }

  // A file of the folder without a name; false where the file system (or
  // the kernel) has none such, or where it could not be given a name later.
  bool open_unnamed(mode_t mode) {
#ifdef O_TMPFILE
    fd_ = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd_ < 0) return false;
    struct stat st{};
    if (::stat(proc_path().c_str(), &st) == 0) return true;
    ::close(fd_);
    fd_ = -1;
#else
    (void)mode;
#endif
    return false;
  }

  Result<void, OsError> open_named(mode_t mode) {
    std::random_device rd;
    for (int attempt = 0; attempt < 16; ++attempt) {
      std::string name = temporary_name(folder_, stem_, rd);
      const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        return Err(OsError{errno});
      }
      // The lock tells a later save that the file is in use (and, once
      // gone with a killed process, that it may be removed). A save
      // removing leftovers holds it only for a moment; if it took the name
      // meanwhile, another is made.
      ::flock(fd, LOCK_EX);
      struct stat mine{};
      struct stat there{};
      if (::fstat(fd, &mine) == 0 && ::stat(name.c_str(), &there) == 0 && mine.st_dev == there.st_dev &&
          mine.st_ino == there.st_ino) {
        fd_ = fd;
        name_ = std::move(name);
        return {};
      }
      ::close(fd);
    }
    return Err(OsError{EEXIST});
  }

  // Gives the unnamed file a name of the target's stem, locked first.
  Result<void, OsError> link_named() {
    ::flock(fd_, LOCK_EX);
    std::random_device rd;
    for (int attempt = 0; attempt < 16; ++attempt) {
      std::string name = temporary_name(folder_, stem_, rd);
      if (::linkat(AT_FDCWD, proc_path().c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        name_ = std::move(name);
        return {};
      }
      if (errno != EEXIST) return Err(OsError{errno});
    }
    return Err(OsError{EEXIST});
  }

  Result<void, OsError> close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return Err(OsError{errno});
    return {};
  }

  std::string folder_, stem_, name_;
  int fd_ = -1;
  bool placed_ = false;
};

}  // namespace

Result<void, OsError> write_file_atomically(const std::string& path,
                                            const std::function<Result<void, OsError>(int fd)>& produce,
                                            SaveTemporary how) {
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
  std::string stem = temporary_stem(target);
  remove_stale_temporaries(folder, stem);
  Temporary temporary(folder, std::move(stem));
  TABVELL_TRY_VOID(temporary.open(existed ? 0600 : 0666, how));
  if (auto r = produce(temporary.fd()); !r) return Err(r.error());
  if (existed && ::fchmod(temporary.fd(), mode) != 0) return Err(OsError{errno});
  if (::fsync(temporary.fd()) != 0) return Err(OsError{errno});
  return temporary.place(target, existed);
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
