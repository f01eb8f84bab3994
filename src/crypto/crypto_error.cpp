/*
 * Gives encryption errors their program-wide code and debug text, and supplies the helpers that
 * encryption code shares, from reading the head of an EncryptionInfo stream to random bytes. The
 * functions do not call on each other in any set order, and operations that can fail return a
 * CryptoError instead of throwing one.
 */
#include "crypto/crypto_error.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include <algorithm>
#include <iterator>
#include <cstdio>

#include "base/utf.h"
#include "base/vector_state.h"

namespace tabvell::crypto {

ErrorCode CryptoError::code() const {
  // Indexed by Kind, so the rows must keep the order of that enumeration.
  constexpr ErrorCode kCodes[] = {
      ErrorCode::IncorrectPassword,      // IncorrectPassword
      ErrorCode::PasswordRequired,       // PasswordRequired
      ErrorCode::UnsupportedEncryption,  // Unsupported
      ErrorCode::Corrupt,                // InvalidFormat
      ErrorCode::IntegrityCheckFailed,   // IntegrityCheckFailed
      ErrorCode::Io,                     // Io
  };
  // A kind inserted before Io without a row here stops the build; the order of the rows is not
  // checked.
  static_assert(std::size(kCodes) == static_cast<std::size_t>(Kind::Io) + 1);
  return kCodes[static_cast<std::size_t>(kind_)];
}

std::string CryptoError::debug() const {
  switch (kind_) {
    case Kind::IncorrectPassword: return "IncorrectPassword";
    case Kind::PasswordRequired: return "PasswordRequired";
    case Kind::Unsupported: return "Unsupported(" + text_ + ")";
    case Kind::InvalidFormat: return "InvalidFormat(" + text_ + ")";
    case Kind::IntegrityCheckFailed: return "IntegrityCheckFailed";
    case Kind::Io: return "Io(" + text_ + ")";
  }
  // Reached only if kind_ holds a value outside the enumeration.
  return "?";
}

std::string hex8(std::uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", value);
  return buf;
}

std::string hex4(std::uint16_t value) {
  // The longest result is six characters and the terminator, which fits in 8.
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%04x", value);
  return buf;
}

std::string hex_short(std::uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", value);
  return buf;
}

// The major version is in bytes 0 and 1, the minor in 2 and 3, the flags in 4 to 7. The size test
// comes first because the readers do not check bounds.
CryptoResult<EncryptionInfoKind> detect_encryption_info_kind(ByteView info) {
  if (info.size() < 8) return Err(CryptoError::InvalidFormat("EncryptionInfo too short for header"));
  const std::uint16_t major = read_u16le(info, 0);
  const std::uint16_t minor = read_u16le(info, 2);
  const std::uint32_t flags = read_u32le(info, 4);
  // Version 4.4 is decided by the numbers alone; its flags are not looked at.
  if (major == 4 && minor == 4) return EncryptionInfoKind::Agile;
  if (minor == 2 && major >= 2 && major <= 4) {
    constexpr std::uint32_t kCryptoApi = 0x04;
    constexpr std::uint32_t kAes = 0x20;
    if ((flags & kCryptoApi) == 0) {
      return Err(CryptoError::InvalidFormat("EncryptionInfo flags " + hex8(flags) + " lack fCryptoAPI bit"));
    }
    // With minor version 2, flags 0x24 mean Standard and 0x04 Rc4CryptoApi, while 0x20 alone has
    // already been refused above.
    return (flags & kAes) != 0 ? EncryptionInfoKind::Standard : EncryptionInfoKind::Rc4CryptoApi;
  }
  return Err(CryptoError::InvalidFormat("unknown EncryptionInfo version vMajor=" + std::to_string(major) +
                                        " vMinor=" + std::to_string(minor)));
}

// "A" becomes 41 00; a character outside the Basic Multilingual Plane takes two units and so four
// bytes.
Bytes password_to_utf16le(std::string_view password) {
  const std::u16string units = utf8_to_utf16(password);
  Bytes out;
  out.reserve(units.size() * 2);
  for (char16_t u : units) append_u16le(out, static_cast<std::uint16_t>(u));
  return out;
}

// A length of 600 is drawn as 256, 256 and 88 bytes; 0 succeeds with an empty result. If a draw
// fails, the bytes already drawn are dropped with the buffer.
CryptoResult<Bytes> random_salt(std::size_t length) {
  Bytes out(length);
  // The random source is asked for at most 256 bytes at a time.
  for (std::size_t done = 0; done < length;) {
    const std::size_t n = std::min<std::size_t>(256, length - done);
    // The outcome is kept and tested later so that the vector state is cleared on the failing path
    // too.
    const bool got = RAND_bytes(out.data() + done, static_cast<int>(n)) == 1;
    clear_upper_vector_state();
    if (!got) {
      char buf[256];
      ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
      return Err(CryptoError::Io(std::string("OS random source failed: ") + buf));
    }
    done += n;
  }
  return out;
}

bool equal_constant_time(ByteView a, ByteView b) {
  // Unequal lengths return at once, so only the contents, not the length, are compared in constant
  // time.
  if (a.size() != b.size()) return false;
  // An empty view may hold a null pointer, which is not passed on to the comparison.
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace tabvell::crypto
