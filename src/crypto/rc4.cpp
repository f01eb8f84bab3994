/*
 * Builds the 256-byte RC4 permutation from the key, then XORs data with the keystream; the
 * positions persist between calls, so successive applies continue one stream.
 */
#include "crypto/rc4.h"

#include <utility>

namespace tabvell::crypto {

Rc4::Rc4(ByteView key) {
  for (int k = 0; k < 256; ++k) s_[k] = static_cast<std::uint8_t>(k);
  // The loop below takes k modulo the key length, which must not be zero.
  if (key.empty()) return;
  std::uint8_t j = 0;
  for (std::size_t k = 0; k < 256; ++k) {
    j = static_cast<std::uint8_t>(j + s_[k] + key[k % key.size()]);
    std::swap(s_[k], s_[j]);
  }
}

void Rc4::apply(std::uint8_t* data, std::size_t length) {
  std::uint8_t i = i_, j = j_;
  for (std::size_t k = 0; k < length; ++k) {
    i = static_cast<std::uint8_t>(i + 1);
    j = static_cast<std::uint8_t>(j + s_[i]);
    std::swap(s_[i], s_[j]);
    data[k] ^= s_[static_cast<std::uint8_t>(s_[i] + s_[j])];
  }
  i_ = i;
  j_ = j;
}

}  // namespace tabvell::crypto
