// Agile encryption of an OOXML package: a random secret key enciphers the
// package with AES-CBC in 4096-byte segments; keys derived from the password
// by an iterated hash wrap the secret key and a verifier; an HMAC guards the
// encrypted package.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "crypto/crypto_error.h"
#include "crypto/hash.h"
#include "crypto/ooxml/data_spaces.h"

namespace tabvell::crypto {

// The 8-byte block keys that tell the derived keys and IVs apart.
inline constexpr std::uint8_t kVerifierInputBlockKey[8] = {0xFE, 0xA7, 0xD2, 0x76, 0x3B, 0x4B, 0x9E, 0x79};
inline constexpr std::uint8_t kVerifierValueBlockKey[8] = {0xD7, 0xAA, 0x0F, 0x6D, 0x30, 0x61, 0x34, 0x4E};
inline constexpr std::uint8_t kKeyValueBlockKey[8] = {0x14, 0x6E, 0x0B, 0xE7, 0xAB, 0xAC, 0xD0, 0xD6};
inline constexpr std::uint8_t kIntegrityKeyBlockKey[8] = {0x5F, 0xB2, 0xAD, 0x01, 0x0C, 0xB9, 0xE1, 0xF6};
inline constexpr std::uint8_t kIntegrityValueBlockKey[8] = {0xA0, 0x67, 0x7F, 0x02, 0xB2, 0x2C, 0x84, 0x33};

inline constexpr std::size_t kAgileSegment = 4096;

struct AgileEncryptOptions {
  std::uint32_t key_bits = 256;        // 128, 192 or 256
  std::uint32_t spin_count = 100'000;  // at most 10,000,000
  HashAlgorithm hash_algorithm = HashAlgorithm::Sha512;
};

struct AgileEncryptedStreams {
  Bytes encryption_info;
  Bytes encrypted_package;
  std::vector<ContainerStream> data_space_streams;  // the four, in container order
};

CryptoResult<Bytes> agile_decrypt(ByteView encryption_info, ByteView encrypted_package, std::string_view password,
                                  bool skip_integrity_check);
CryptoResult<AgileEncryptedStreams> agile_encrypt(ByteView package, std::string_view password,
                                                  const AgileEncryptOptions& options);

// The password key for one block key. A key longer than the digest is
// completed with 0x36 bytes, as the published format says.
Bytes derive_password_key(std::string_view password, ByteView salt, std::uint32_t spin_count, ByteView block_key,
                          HashAlgorithm algorithm, std::size_t key_length);
// Digest of salt and block key, cut to `length` or completed with zeros.
Bytes derive_block_iv(ByteView salt, ByteView block_key, HashAlgorithm algorithm, std::size_t length);
// The EncryptedPackage stream: the package length (8 bytes) and the package,
// zero-padded to whole blocks and enciphered segment by segment.
CryptoResult<Bytes> encrypt_package_segments(ByteView package, ByteView secret_key, ByteView key_data_salt,
                                             HashAlgorithm algorithm);

}  // namespace tabvell::crypto
