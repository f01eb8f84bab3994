// RC4 CryptoAPI behind an XLS FilePass record (wEncryptionType 1, version
// 2.2, 3.2 or 4.2): the FilePass parameters, the password check, the stream
// decipher and, on save, the FilePass of a fresh salt and verifier. The key
// derivation and block cipher are those of crypto/rc4_cryptoapi.h, with
// 1,024-byte blocks over the whole stream.
#pragma once

#include <cstdint>
#include <string_view>

#include "crypto/crypto_error.h"

namespace tabvell::crypto {

inline constexpr std::uint32_t kXlsDefaultKeyBits = 128;
// A FilePass record of this form as written on save, header included.
inline constexpr std::size_t kRc4CryptoApiFilePassLength = 204;

struct Rc4CryptoApiFilePass {
  Bytes salt;                     // 16 bytes
  std::uint32_t key_bits = 40;    // KeySize, 0 read as 40
  Bytes encrypted_verifier;       // 16 bytes
  Bytes encrypted_verifier_hash;  // 20 bytes
};

// The FilePass body whose type and version the caller has checked. Key sizes
// are those the scheme documents: 40 to 128 bits in steps of 8 (0 read as
// 40); others are Unsupported.
CryptoResult<Rc4CryptoApiFilePass> parse_rc4_cryptoapi_filepass(ByteView body);

bool rc4_cryptoapi_verify_filepass(const Rc4CryptoApiFilePass& filepass, std::string_view password);

CryptoResult<Bytes> rc4_cryptoapi_decrypt_stream(ByteView stream, std::string_view password,
                                                 const Rc4CryptoApiFilePass& filepass);

// The complete 204-byte FilePass record. Key sizes other than 40 to 128 bits
// in steps of 8 are refused (Unsupported): other readers could not open the
// file.
CryptoResult<Bytes> build_rc4_cryptoapi_filepass(std::string_view password, std::uint32_t key_bits);

// The Salt of a complete FilePass record of this form.
CryptoResult<Bytes> rc4_cryptoapi_filepass_salt(ByteView record);

}  // namespace tabvell::crypto
