// The common ground of document encryption: the error every operation
// returns, what an EncryptionInfo stream announces, the password as the key
// derivations take it, and random bytes for salts and keys.
//
// CryptoError has no display text of its own: the XLSX and XLS error types
// convert it and word it for the user.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error_code.h"
#include "base/result.h"

namespace tabvell::crypto {

class CryptoError {
 public:
  enum class Kind : std::uint8_t {
    IncorrectPassword,
    PasswordRequired,
    Unsupported,
    InvalidFormat,
    IntegrityCheckFailed,
    Io,
  };

  static CryptoError IncorrectPassword() { return {Kind::IncorrectPassword, {}}; }
  static CryptoError PasswordRequired() { return {Kind::PasswordRequired, {}}; }
  static CryptoError Unsupported(std::string text) { return {Kind::Unsupported, std::move(text)}; }
  static CryptoError InvalidFormat(std::string text) { return {Kind::InvalidFormat, std::move(text)}; }
  static CryptoError IntegrityCheckFailed() { return {Kind::IntegrityCheckFailed, {}}; }
  // An input/output failure (only the random source raises it here); the
  // text is the whole message.
  static CryptoError Io(std::string text) { return {Kind::Io, std::move(text)}; }

  Kind kind() const { return kind_; }
  // What went wrong: a password missing or wrong, a scheme not supported,
  // damaged encryption structures, a failed integrity check, the system.
  ErrorCode code() const;
  // The message of Unsupported, InvalidFormat and Io; empty for the others.
  const std::string& text() const { return text_; }
  // Variant name and text, e.g. InvalidFormat("truncated base64 input"), for
  // logs and test failures.
  std::string debug() const;

  friend bool operator==(const CryptoError&, const CryptoError&) = default;

 private:
  CryptoError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
};

template <class T>
using CryptoResult = Result<T, CryptoError>;
using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// The password that files protected only against writing are encrypted
// with; openers try it when the user gives none and asks for the default.
inline constexpr std::string_view kDefaultPassword = "VelvetSweatshop";

// What an EncryptionInfo stream's version and flags announce.
enum class EncryptionInfoKind : std::uint8_t { Agile, Standard, Rc4CryptoApi };

struct DecryptOptions {
  // Skip the data-integrity HMAC of Agile packages (other schemes have none).
  bool skip_integrity_check = false;
};

CryptoResult<EncryptionInfoKind> detect_encryption_info_kind(ByteView encryption_info);

// The password as UTF-16 code units, low byte first, no terminator: the
// first input of every password key derivation.
Bytes password_to_utf16le(std::string_view password);

// `length` bytes from the operating system's random source.
CryptoResult<Bytes> random_salt(std::size_t length);

// Little-endian integers of the encryption structures. The caller checks the
// bounds.
inline std::uint16_t read_u16le(ByteView b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::uint32_t read_u32le(ByteView b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
inline std::uint64_t read_u64le(ByteView b, std::size_t at) {
  return static_cast<std::uint64_t>(read_u32le(b, at)) | (static_cast<std::uint64_t>(read_u32le(b, at + 4)) << 32);
}
inline void append_u16le(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void append_u32le(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void append_u64le(Bytes& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Compares two byte strings of equal length over all their bytes, in a time
// that does not depend on where they differ.
bool equal_constant_time(ByteView a, ByteView b);

// "0x" and eight lower-case hexadecimal digits; "0x" and four; "0x" and the
// digits without leading zeros.
std::string hex8(std::uint32_t value);
std::string hex4(std::uint16_t value);
std::string hex_short(std::uint32_t value);

}  // namespace tabvell::crypto
