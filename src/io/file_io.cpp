#include "io/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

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

}  // namespace

Result<void, OsError> write_file_atomically(const std::string& path,
                                            const std::function<Result<void, OsError>(int fd)>& produce) {
  // Keep the permission bits of a file being replaced; a new file gets
  // 0666 before the umask, as a plain create would give it.
  mode_t mode = 0666;
  struct stat st{};
  const bool existed = ::stat(path.c_str(), &st) == 0;
  if (existed) {
    if (S_ISDIR(st.st_mode)) return Err(OsError{EISDIR});
    mode = st.st_mode & 07777;
  }
  const std::string folder = parent_folder(path);
  std::random_device rd;
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    tmp = folder + "/.tabvell-save-";
    append_uint(tmp, (std::uint64_t{rd()} << 32) | rd());
    tmp += ".tmp";
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, existed ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) return Err(OsError{errno});
  }
  if (fd < 0) return Err(OsError{EEXIST});
  auto fail = [&](OsError error) -> Result<void, OsError> {
    ::close(fd);
    ::unlink(tmp.c_str());
    return Err(error);
  };
  if (auto r = produce(fd); !r) return fail(r.error());
  if (existed && ::fchmod(fd, mode) != 0) return fail(OsError{errno});
  if (::fsync(fd) != 0) return fail(OsError{errno});
  if (::close(fd) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    return Err(OsError{e});
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    return Err(OsError{e});
  }
  return {};
}

Result<void, OsError> check_file_can_be_created(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Err(OsError{EISDIR});
  const std::string folder = parent_folder(path);
  if (::stat(folder.c_str(), &st) != 0) return Err(OsError{errno});
  if (!S_ISDIR(st.st_mode)) return Err(OsError{ENOTDIR});
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return Err(OsError{errno});
  return {};
}

Result<void, OsError> write_file_bytes(const std::string& path, std::string_view bytes) {
  return write_file_atomically(path, [&](int fd) { return write_all(fd, bytes); });
}

}  // namespace tabvell::io
