// Little-endian reading and writing of the binary formats (BIFF8 records,
// BIFF12 records, formula tokens): loads of fixed-width fields, appends to a
// byte buffer, and a cursor whose every read is checked against what
// remains. The cursor only says whether the bytes are there; each codec
// words its own messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace tabvell {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline double le_f64(const std::uint8_t* p) {
  std::uint64_t bits = le32(p) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// An RK number, the packed form of BIFF8 and BIFF12 number cells: bit 1
// says the top 30 bits are a signed integer, else they are the top bits of
// a double; bit 0 divides the value by 100.
inline double rk_number(std::uint32_t rk) {
  double v;
  if (rk & 0x02) {
    v = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
  } else {
    const std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&v, &bits, sizeof v);
  }
  return (rk & 0x01) ? v / 100.0 : v;
}

// The RK form of a number, when one gives back exactly its bits through
// rk_number (so -0.0 keeps its sign): a 30-bit integer, the top 30 bits of
// the double, or either of them with the value times 100. None for any
// other number, and for infinities and NaN.
inline std::optional<std::uint32_t> rk_from_number(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  if ((bits & 0x7FF0000000000000u) == 0x7FF0000000000000u) return std::nullopt;  // not finite
  const auto exact = [bits](std::uint32_t rk) {
    const double back = rk_number(rk);
    std::uint64_t b;
    std::memcpy(&b, &back, sizeof b);
    return b == bits;
  };
  // Integers of 30 bits, signed.
  constexpr double kLow = -536870912.0, kHigh = 536870911.0;
  if (v >= kLow && v <= kHigh) {
    const auto n = static_cast<std::int32_t>(v);
    const auto rk = (static_cast<std::uint32_t>(n) << 2) | 0x02u;
    if (static_cast<double>(n) == v && exact(rk)) return rk;
  }
  if ((bits & 0x3FFFFFFFFu) == 0) return static_cast<std::uint32_t>(bits >> 32);
  const double hundred = v * 100.0;
  if (hundred >= kLow && hundred <= kHigh) {
    const auto n = static_cast<std::int32_t>(hundred);
    const auto rk = (static_cast<std::uint32_t>(n) << 2) | 0x03u;
    if (static_cast<double>(n) == hundred && exact(rk)) return rk;
  }
  std::uint64_t hbits;
  std::memcpy(&hbits, &hundred, sizeof hbits);
  if ((hbits & 0x3FFFFFFFFu) == 0) {
    const auto rk = static_cast<std::uint32_t>(hbits >> 32) | 0x01u;
    if (exact(rk)) return rk;
  }
  return std::nullopt;
}

inline void put_u8(Bytes& out, std::uint8_t v) { out.push_back(v); }
inline void put_u16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put_u32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void put_i32(Bytes& out, std::int32_t v) { put_u32(out, static_cast<std::uint32_t>(v)); }
inline void put_f64(Bytes& out, double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  put_u32(out, static_cast<std::uint32_t>(bits));
  put_u32(out, static_cast<std::uint32_t>(bits >> 32));
}
inline void put_zeros(Bytes& out, std::size_t n) { out.insert(out.end(), n, 0); }
inline void put_bytes(Bytes& out, ByteView b) { out.insert(out.end(), b.begin(), b.end()); }


class ByteCursor {
 public:
  explicit ByteCursor(ByteView data, std::size_t pos = 0) : data_(data), pos_(pos) {}

  std::size_t pos() const { return pos_; }
  void set_pos(std::size_t p) { pos_ = p; }
  std::size_t size() const { return data_.size(); }
  ByteView data() const { return data_; }
  // Bytes from the position to the end (0 when the position is past it).
  std::size_t remaining() const { return pos_ < data_.size() ? data_.size() - pos_ : 0; }
  bool has(std::size_t n) const { return remaining() >= n; }

  std::optional<std::uint8_t> u8() {
    if (!has(1)) return std::nullopt;
    return data_[pos_++];
  }
  std::optional<std::uint16_t> u16() {
    if (!has(2)) return std::nullopt;
    const std::uint16_t v = le16(data_.data() + pos_);
    pos_ += 2;
    return v;
  }
  std::optional<std::uint32_t> u32() {
    if (!has(4)) return std::nullopt;
    const std::uint32_t v = le32(data_.data() + pos_);
    pos_ += 4;
    return v;
  }
  // Skips n bytes, possibly past the end (later reads then fail).
  void skip(std::size_t n) { pos_ = n > SIZE_MAX - pos_ ? SIZE_MAX : pos_ + n; }

 private:
  ByteView data_;
  std::size_t pos_;
};

}  // namespace tabvell
