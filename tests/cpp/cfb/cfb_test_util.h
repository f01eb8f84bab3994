// Helpers for the compound file tests: build a file with the builder and
// patch fields of it in place.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cfb/builder.h"
#include "cfb/compound_file.h"

namespace tabvell::cfb::testing {

using Bytes = std::vector<std::uint8_t>;

// Pseudo-random but repeatable: the same n and seed give the same bytes, so a test can call it
// again for the expected contents. Unsigned arithmetic keeps the overflow well defined.
inline Bytes filler(std::size_t n, std::uint8_t seed = 1) {
  Bytes out(n);
  std::uint32_t x = seed;
  for (auto& b : out) {
    x = x * 1103515245u + 12345;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return out;
}

// A bare path such as {"/x"} stands for an empty stream; build ignores the bytes of a storage.
struct Entry {
  Entry(const char* path, bool storage = false, Bytes bytes = {})
      : path(path), storage(storage), bytes(std::move(bytes)) {}
  Entry(std::string path, bool storage = false, Bytes bytes = {})
      : path(std::move(path)), storage(storage), bytes(std::move(bytes)) {}

  std::string path;
  bool storage = false;
  Bytes bytes;
};

// Entries are queued in the given order. A failure is recorded without ending the test, and a
// failed build returns no bytes, so the caller must cope with an empty file.
inline Bytes build(const std::vector<Entry>& entries) {
  CfbBuilder b;
  for (const Entry& e : entries) {
    auto r = e.storage ? cfb_add_storage(b, e.path) : cfb_add_stream(b, e.path, e.bytes);
    EXPECT_TRUE(r) << r.error().display();
  }
  auto out = cfb_build(std::move(b));
  EXPECT_TRUE(out) << out.error().display();
  return out ? std::move(*out) : Bytes{};
}

inline void put_u16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// Writes little-endian in place; at + 3 must lie inside b, as [] does not check.
inline void put_u32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint32_t u32(const Bytes& b, std::size_t at) { return cfb_read_u32(b, at); }

// Display text of a failed open, or "ok".
inline std::string open_error(const Bytes& bytes) {
  auto r = read_compound_file(std::span<const std::uint8_t>(bytes));
  return r ? "ok" : r.error().display();
}

}  // namespace tabvell::cfb::testing
