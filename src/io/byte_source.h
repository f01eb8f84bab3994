// ByteSource: where a streaming reader takes its bytes from — a buffer the
// caller owns, or an open file read in chunks — so readers such as the CSV
// import keep a bounded buffer whatever the input size.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tabvell::io {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `n` bytes into `out`; 0 at the end of the input. A failure carries
  // the operating system's error text.
  virtual Result<std::size_t, std::string> read(char* out, std::size_t n) = 0;
};

// Reads a buffer the caller keeps alive; never fails.
class BufferSource final : public ByteSource {
 public:
  explicit BufferSource(std::string_view data) : data_(data) {}
  Result<std::size_t, std::string> read(char* out, std::size_t n) override;
  // The whole remaining buffer, for readers that can work in place.
  std::string_view remaining() const { return data_.substr(pos_); }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
};

// Reads an open file descriptor (not closed by the source).
class FileSource final : public ByteSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  Result<std::size_t, std::string> read(char* out, std::size_t n) override;

 private:
  int fd_;
};

}  // namespace tabvell::io
