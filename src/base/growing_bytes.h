// GrowingBytes: a buffer of bytes that grows without clearing the room it
// makes, for readers that fill it straight from a source (an inflating
// stream, a part's record reader) and hand it on whole, moved, never copied;
// and a pool of such buffers going round between the threads of a read.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "base/byte_cursor.h"

namespace tabvell {

class GrowingBytes {
 public:
  GrowingBytes() = default;
  GrowingBytes(GrowingBytes&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  GrowingBytes& operator=(GrowingBytes&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    return *this;
  }
  GrowingBytes(const GrowingBytes&) = delete;
  GrowingBytes& operator=(const GrowingBytes&) = delete;
  ~GrowingBytes() { std::free(data_); }

  char* data() { return data_; }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {data_ ? data_ : "", size_}; }
  ByteView bytes() const { return {reinterpret_cast<const std::uint8_t*>(data_), size_}; }

  // Room for `n` more bytes at the end; gives where they go (added() then
  // counts what was put there).
  char* grow(std::size_t n) {
    if (capacity_ - size_ < n) {
      const std::size_t wanted = std::max(size_ + n, capacity_ + capacity_ / 2);
      void* grown = std::realloc(data_, wanted);
      if (grown == nullptr) throw std::bad_alloc();
      data_ = static_cast<char*>(grown);
      capacity_ = wanted;
    }
    return data_ + size_;
  }
  void added(std::size_t n) { size_ += n; }
  void append(std::string_view text) {
    if (text.empty()) return;
    std::memcpy(grow(text.size()), text.data(), text.size());
    size_ += text.size();
  }
  void append(ByteView bytes) {
    append(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  void resize_down(std::size_t n) { size_ = std::min(n, size_); }
  void clear() { size_ = 0; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Buffers that go round: taken, filled, handed on to another thread and
// given back, so that a read holds as many as are on their way, whatever
// the size of what it reads. Safe to use from several threads.
class GrowingBytesPool {
 public:
  // An empty buffer (one given back keeps its room) with room for `room`.
  GrowingBytes take(std::size_t room) {
    GrowingBytes b;
    {
      std::lock_guard lock(mutex_);
      if (!spare_.empty()) {
        b = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    b.clear();
    (void)b.grow(room);
    return b;
  }
  void give_back(GrowingBytes&& b) {
    std::lock_guard lock(mutex_);
    spare_.push_back(std::move(b));
  }

 private:
  std::mutex mutex_;
  std::vector<GrowingBytes> spare_;
};

}  // namespace tabvell
