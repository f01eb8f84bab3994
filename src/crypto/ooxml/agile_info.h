// The EncryptionInfo stream of an Agile-encrypted package: an 8-byte header
// (version 4.4) and an XML document carrying salts, sizes, algorithm names,
// the spin count and the wrapped keys in Base64. Read leniently as files
// write it (elements by local name, any prefix or namespace) and written in
// one fixed form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/crypto_error.h"
#include "crypto/hash.h"

namespace tabvell::crypto {

// Highest spin count accepted on read and on write.
inline constexpr std::uint32_t kMaxSpinCount = 10'000'000;

// The key-data attributes of a keyData or encryptedKey element.
struct AgileKeyData {
  Bytes salt_value;
  std::uint32_t key_bits = 0;
  std::uint32_t hash_size = 0;
  std::uint32_t block_size = 0;
  std::string cipher_algorithm;
  std::string cipher_chaining;
  HashAlgorithm hash_algorithm = HashAlgorithm::Sha512;
};

// What the reader yields.
struct AgileDescriptor {
  AgileKeyData key_data;
  AgileKeyData encrypted_key;
  std::uint32_t spin_count = 0;
  Bytes encrypted_verifier_hash_input;
  Bytes encrypted_verifier_hash_value;
  Bytes encrypted_key_value;
  Bytes encrypted_hmac_key;    // empty when the file has no dataIntegrity
  Bytes encrypted_hmac_value;
};

// What the writer takes.
struct AgileEncryptionInfo {
  Bytes key_data_salt;
  Bytes key_encryptor_salt;
  Bytes encrypted_hmac_key;
  Bytes encrypted_hmac_value;
  Bytes encrypted_verifier_hash_input;
  Bytes encrypted_verifier_hash_value;
  Bytes encrypted_key_value;
  std::uint32_t key_bits = 256;
  std::uint32_t block_size = 16;
  std::uint32_t hash_size = 64;
  std::uint32_t spin_count = 100'000;
  HashAlgorithm hash_algorithm = HashAlgorithm::Sha512;
};

CryptoResult<AgileDescriptor> read_agile_encryption_info(ByteView stream);
std::string write_agile_encryption_info(const AgileEncryptionInfo& info);
// The 8-byte header (04 00 04 00 40 00 00 00) followed by the XML.
Bytes build_agile_encryption_info_stream(std::string_view xml);

}  // namespace tabvell::crypto
