// ByteSource: where a streaming reader takes its bytes from — a buffer the
// caller owns, or an open file read in chunks — so readers such as the CSV
// import keep a bounded buffer whatever the input size.
#pragma once

#include <cstddef>
#include <optional>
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
  // The bytes not yet read when they are all in memory already, so that a
  // reader may work on them in place (and in parallel); none otherwise.
  virtual std::optional<std::string_view> in_memory() const { return std::nullopt; }
};

// Reads a buffer the caller keeps alive; never fails.
class BufferSource final : public ByteSource {
 public:
  explicit BufferSource(std::string_view data) : data_(data) {}
  Result<std::size_t, std::string> read(char* out, std::size_t n) override;
  std::optional<std::string_view> in_memory() const override { return data_.substr(pos_); }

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
