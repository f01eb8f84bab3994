/*
 * Folds a password's UTF-16 units into 16 bits, and settles a caller's password or ready-made hash
 * into one optional value or an error.
 */
#include "core/password_hash.h"

#include "base/utf.h"

namespace tabvell::core {

std::uint16_t legacy_password_hash(std::string_view password) {
  std::uint32_t h = 0;
  std::uint32_t n = 0;
  std::uint32_t k = 1;
  auto step = [&](std::uint32_t unit) {
    // The modulo keeps the shift below 32, past which it is undefined; the 32nd unit shifts by 0.
    const std::uint32_t v = unit << (k % 32);
    h ^= (v & 0x7FFF) | (v >> 15);
    ++k;
    ++n;
  };
  for (char32_t c : CodePoints(password)) {
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600, giving units 0xD83D and 0xDE00.
      const std::uint32_t x = c - 0x10000;
      step(0xD800 + (x >> 10));
      step(0xDC00 + (x & 0x3FF));
    } else {
      step(c);
    }
  }
  // For "a", h is 0xC2 and n is 1, giving 0xCE88.
  return static_cast<std::uint16_t>(h ^ n ^ 0xCE4B);
}

Result<std::optional<std::uint16_t>, std::string> password_hash_input(
    const std::optional<std::string>& password, const std::optional<std::uint32_t>& password_hash) {
  if (password && password_hash) return Err(std::string("Specify either password or password_hash, not both"));
  // Presence decides, not length: an empty password still yields 0xCE4B.
  if (password) return std::optional<std::uint16_t>(legacy_password_hash(*password));
  if (password_hash) {
    // Checked before the cast, which would wrap 65536 to 0.
    if (*password_hash > 65535) return Err(std::string("password_hash must be between 0 and 65535"));
    return std::optional<std::uint16_t>(static_cast<std::uint16_t>(*password_hash));
  }
  return std::optional<std::uint16_t>();
}

}  // namespace tabvell::core
