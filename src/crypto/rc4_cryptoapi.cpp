/*
 * Derives an RC4 key for each block and uses it to encipher data or check a password. The salted
 * password is hashed once per call, and a block's key then hashes that digest with the block
 * number, so it depends on no other block. The derivation does not test the key size, so callers
 * run check_rc4_cryptoapi_key_bits first.
 */
#include "crypto/rc4_cryptoapi.h"

#include <algorithm>

#include "crypto/hash.h"
#include "crypto/rc4.h"

namespace tabvell::crypto {

namespace {

// SHA-1 of salt and password: the same for every block of one call.
Bytes base_hash(std::string_view password, ByteView salt) {
  Hasher sha1(HashAlgorithm::Sha1);
  return sha1.begin().update(salt).update(password_to_utf16le(password)).finish();
}

Bytes block_key_from_base(Hasher& sha1, ByteView h0, std::uint32_t key_bits, std::uint32_t block) {
  Bytes hb = sha1.begin().update(h0).update_u32le(block).finish();
  // A 40-bit key is padded to 16 bytes and the padding takes part in the keying: RC4 repeats its
  // key, so 5 bytes alone and the same 5 with 11 zeros give different keystreams.
  if (key_bits == 40) {
    hb.resize(5);
    hb.resize(16, 0);
  } else {
    hb.resize(std::min<std::size_t>(key_bits / 8, hb.size()));
  }
  return hb;
}

}  // namespace

CryptoResult<void> check_rc4_cryptoapi_key_bits(std::uint32_t key_bits, std::string_view prefix) {
  if (key_bits == 40 || (key_bits >= 48 && key_bits <= 128 && key_bits % 8 == 0)) return {};
  return Err(CryptoError::Unsupported(std::string(prefix) + "keySize=" + std::to_string(key_bits) +
                                      " (only 40 and 48 to 128 bits in steps of 8 supported)"));
}

Bytes rc4_cryptoapi_block_key(std::string_view password, ByteView salt, std::uint32_t key_bits, std::uint32_t block) {
  Hasher sha1(HashAlgorithm::Sha1);
  return block_key_from_base(sha1, base_hash(password, salt), key_bits, block);
}

void rc4_cryptoapi_crypt_blocks(std::string_view password, ByteView salt, std::uint32_t key_bits,
                                std::size_t block_size, std::uint8_t* data, std::size_t length) {
  // A zero block size would never advance pos in the loop below.
  if (length == 0 || block_size == 0) return;
  const Bytes h0 = base_hash(password, salt);
  Hasher sha1(HashAlgorithm::Sha1);
  std::uint32_t block = 0;
  for (std::size_t pos = 0; pos < length; pos += block_size, ++block) {
    Rc4 rc4(block_key_from_base(sha1, h0, key_bits, block));
    // The last block may be short: 1,100 bytes in blocks of 512 run as 512, 512 and 76 under block
    // numbers 0, 1 and 2.
    rc4.apply(data + pos, std::min(block_size, length - pos));
  }
}

Bytes rc4_cryptoapi_crypt_blocks(std::string_view password, ByteView salt, std::uint32_t key_bits,
                                 std::size_t block_size, ByteView data) {
  Bytes out(data.begin(), data.end());
  rc4_cryptoapi_crypt_blocks(password, salt, key_bits, block_size, out.data(), out.size());
  return out;
}

bool rc4_cryptoapi_verify(std::string_view password, ByteView salt, std::uint32_t key_bits,
                          ByteView encrypted_verifier, ByteView encrypted_verifier_hash) {
  Rc4 rc4(rc4_cryptoapi_block_key(password, salt, key_bits, 0));
  Bytes verifier(encrypted_verifier.begin(), encrypted_verifier.end());
  Bytes hash(encrypted_verifier_hash.begin(), encrypted_verifier_hash.end());
  // The order matters: one keystream covers both, bytes 0 to 15 for the verifier and 16 to 35 for
  // its hash.
  rc4.apply(verifier.data(), verifier.size());
  rc4.apply(hash.data(), hash.size());
  return equal_constant_time(hash_digest(HashAlgorithm::Sha1, verifier), hash);
}

}  // namespace tabvell::crypto
