// The RC4 stream cipher, small enough to keep here rather than load
// OpenSSL's legacy provider for it. Only the legacy formats use it, with keys
// derived per block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/crypto_error.h"

namespace tabvell::crypto {

class Rc4 {
 public:
  // Key of 1 to 256 bytes.
  explicit Rc4(ByteView key);
  // XORs the next `length` keystream bytes into `data` (enciphers and
  // deciphers alike).
  void apply(std::uint8_t* data, std::size_t length);

 private:
  std::uint8_t s_[256];
  std::uint8_t i_ = 0;
  std::uint8_t j_ = 0;
};

}  // namespace tabvell::crypto
