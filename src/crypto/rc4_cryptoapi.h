// RC4 CryptoAPI: the key derivation, block cipher and verifier check shared
// by RC4-encrypted OOXML packages (512-byte blocks) and XLS workbook streams
// behind an RC4 CryptoAPI FilePass record (1,024-byte blocks).
//
// Keys are key-size/8 bytes of a SHA-1 digest, a 40-bit key being its five
// bytes followed by eleven zero bytes, as the readers of other programs
// derive them; the cipher is keyed with the whole key. Key sizes other than
// 40 and 48 to 128 bits in steps of 8 are refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "crypto/crypto_error.h"

namespace tabvell::crypto {

// Unsupported `prefix` + "keySize=" + bits + "..." for a key size outside the
// supported set ("Binary RC4 " for packages, "RC4 CryptoAPI " for FilePass).
CryptoResult<void> check_rc4_cryptoapi_key_bits(std::uint32_t key_bits, std::string_view prefix);

// The key of block `block`: for 40 bits, 5 digest bytes and 11 zero bytes;
// otherwise key_bits/8 digest bytes.
Bytes rc4_cryptoapi_block_key(std::string_view password, ByteView salt, std::uint32_t key_bits, std::uint32_t block);

// Enciphers or deciphers `data` in place in blocks of `block_size` bytes,
// each block under a fresh cipher keyed for its block number.
void rc4_cryptoapi_crypt_blocks(std::string_view password, ByteView salt, std::uint32_t key_bits,
                                std::size_t block_size, std::uint8_t* data, std::size_t length);
Bytes rc4_cryptoapi_crypt_blocks(std::string_view password, ByteView salt, std::uint32_t key_bits,
                                 std::size_t block_size, ByteView data);

// Whether the password reproduces the verifier: the block-0 keystream
// deciphers the 16-byte verifier and then its 20-byte SHA-1.
bool rc4_cryptoapi_verify(std::string_view password, ByteView salt, std::uint32_t key_bits,
                          ByteView encrypted_verifier, ByteView encrypted_verifier_hash);

}  // namespace tabvell::crypto
