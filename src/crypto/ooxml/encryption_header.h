// The binary EncryptionHeader and EncryptionVerifier structures shared by
// Standard encryption and RC4 CryptoAPI (in OOXML packages and in the XLS
// FilePass record). Readers check the lengths before they call these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "crypto/crypto_error.h"

namespace tabvell::crypto {

// Field offsets inside an EncryptionHeader.
inline constexpr std::size_t kHeaderAlgIdOffset = 8;
inline constexpr std::size_t kHeaderKeySizeOffset = 16;
inline constexpr std::size_t kHeaderProviderTypeOffset = 20;
inline constexpr std::size_t kMinEncryptionHeader = 32;

inline constexpr std::uint32_t kAlgIdAes128 = 0x660E;
inline constexpr std::uint32_t kAlgIdAes192 = 0x660F;
inline constexpr std::uint32_t kAlgIdAes256 = 0x6610;
inline constexpr std::uint32_t kAlgIdRc4 = 0x6801;
inline constexpr std::uint32_t kAlgIdSha1 = 0x8004;

struct EncryptionHeader {
  std::uint32_t flags = 0;
  std::uint32_t size_extra = 0;
  std::uint32_t alg_id = 0;
  std::uint32_t alg_id_hash = kAlgIdSha1;
  std::uint32_t key_size = 0;  // bits
  std::uint32_t provider_type = 0;
  std::string_view csp_name;  // ASCII; written as UTF-16LE with one NUL unit
};

struct EncryptionVerifier {
  std::uint32_t salt_size = 0;
  ByteView salt;                      // 16 bytes
  ByteView encrypted_verifier;        // 16 bytes
  std::uint32_t verifier_hash_size = 0;
  ByteView encrypted_verifier_hash;   // 32 bytes (Standard) or 20 (RC4)
};

// Reads a verifier at `data`, which holds at least 40 + hash_bytes bytes.
EncryptionVerifier read_encryption_verifier(ByteView data, std::size_t hash_bytes);

// Byte length of a header as appended below.
std::size_t encryption_header_size(const EncryptionHeader& header);
void append_encryption_header(Bytes& out, const EncryptionHeader& header);
void append_encryption_verifier(Bytes& out, const EncryptionVerifier& verifier);

}  // namespace tabvell::crypto
