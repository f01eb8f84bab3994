// AES in CBC and ECB mode over whole 16-byte blocks, never padding: the
// encryption formats pad with zeros themselves (pad_to_block) and record the
// plain length beside the ciphertext. Ciphers are fetched from OpenSSL once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/crypto_error.h"

namespace tabvell::crypto {

inline constexpr std::size_t kAesBlock = 16;

// CBC under a 16, 24 or 32-byte key; the IV's first 16 bytes are used (the
// caller supplies at least 16). Decryption needs a positive multiple of 16
// bytes, encryption any multiple of 16 (0 included).
CryptoResult<Bytes> aes_cbc_decrypt(ByteView key, ByteView iv, ByteView ciphertext);
CryptoResult<Bytes> aes_cbc_encrypt(ByteView key, ByteView iv, ByteView plaintext);

// ECB: each block on its own; a positive multiple of 16 bytes either way.
CryptoResult<Bytes> aes_ecb_decrypt(ByteView key, ByteView ciphertext);
CryptoResult<Bytes> aes_ecb_encrypt(ByteView key, ByteView plaintext);

// A copy followed by zero bytes up to the next multiple of 16.
Bytes pad_to_block(ByteView data);

// One key schedule reused for many CBC runs with fresh IVs (the 4096-byte
// segments of a package).
class AesCbcCipher {
 public:
  // Unsupported "Agile AES key length N not in {16, 24, 32}" for other keys.
  static CryptoResult<AesCbcCipher> create(ByteView key, bool encrypt);
  AesCbcCipher(AesCbcCipher&& other) noexcept;
  AesCbcCipher& operator=(AesCbcCipher&& other) noexcept;
  ~AesCbcCipher();

  // Runs CBC over `length` bytes (a multiple of 16) from `in` to `out` (they
  // may be the same buffer), starting from the first 16 bytes of `iv`.
  void run(const std::uint8_t* iv, const std::uint8_t* in, std::uint8_t* out, std::size_t length);

 private:
  explicit AesCbcCipher(void* ctx) : ctx_(ctx) {}
  void* ctx_;
};

}  // namespace tabvell::crypto
