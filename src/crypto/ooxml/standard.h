// Standard encryption of an OOXML package: AES in ECB mode under a key
// derived from the password by 50,000 rounds of SHA-1, described by a binary
// EncryptionInfo stream (version 4.2, header and verifier).
#pragma once

#include <cstdint>
#include <string_view>

#include "crypto/crypto_error.h"

namespace tabvell::crypto {

struct StandardEncryptedStreams {
  Bytes encryption_info;    // 224 bytes
  Bytes encrypted_package;  // 8-byte size, then the ciphertext
};

CryptoResult<Bytes> standard_decrypt(ByteView encryption_info, ByteView encrypted_package, std::string_view password);
// key_bits: 128, 192 or 256.
CryptoResult<StandardEncryptedStreams> standard_encrypt(ByteView package, std::string_view password,
                                                        std::uint32_t key_bits);

// key_bits/8 bytes (at most 40) derived from the password and a 16-byte salt.
Bytes standard_derive_key(std::string_view password, ByteView salt, std::uint32_t key_bits);

// The stream as written: version 4.2, flags 0x24, a 140-byte header naming
// the AES provider, then the verifier.
Bytes write_standard_encryption_info(std::uint32_t key_bits, ByteView salt, ByteView encrypted_verifier,
                                     ByteView encrypted_verifier_hash);

}  // namespace tabvell::crypto
