// Legacy RC4 of an XLS workbook stream, the form that predates CryptoAPI
// (FilePass with wEncryptionType 1 and version 1.1): a salt and an
// enciphered verifier in the FilePass, and one MD5-derived key per 1,024-byte
// block of the stream, record bodies enciphered under the record walk.
#pragma once

#include <cstdint>
#include <string_view>

#include "crypto/crypto_error.h"

namespace tabvell::crypto {

inline constexpr std::size_t kXlsCipherBlock = 1024;

struct LegacyRc4FilePass {
  Bytes salt;                     // 16 bytes
  Bytes encrypted_verifier;       // 16 bytes
  Bytes encrypted_verifier_hash;  // 16 bytes
};

// The FilePass body from its offset 6 on (after type and version): 48 bytes
// of salt, verifier and verifier hash; more bytes are ignored.
CryptoResult<LegacyRc4FilePass> parse_legacy_rc4_filepass_body(ByteView body_from_6);
// A whole FilePass record, header included (at least 58 bytes).
CryptoResult<LegacyRc4FilePass> parse_legacy_rc4_filepass_record(ByteView record);

Bytes legacy_rc4_block_key(std::string_view password, ByteView salt, std::uint32_t block);
// Enciphers or deciphers (the same operation) in blocks of 1,024 bytes.
void legacy_rc4_crypt_blocks(std::string_view password, ByteView salt, std::uint8_t* data, std::size_t length);

bool legacy_rc4_verify(const LegacyRc4FilePass& filepass, std::string_view password);

CryptoResult<Bytes> legacy_rc4_decrypt_stream(ByteView stream, std::string_view password,
                                              const LegacyRc4FilePass& filepass);

// The 58-byte FilePass record with a fresh salt and verifier.
CryptoResult<Bytes> build_legacy_rc4_filepass(std::string_view password);

}  // namespace tabvell::crypto
