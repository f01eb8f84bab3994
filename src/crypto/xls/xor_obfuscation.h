// XOR obfuscation, the weakest protection of an XLS workbook stream: a
// 16-bit key and a 16-bit password verifier in the FilePass record, and
// record bodies obfuscated with a 16-byte array derived from the password
// (binary document XOR obfuscation, method 1, of MS-OFFCRYPTO).
//
// Method 1 works on one byte per password character: the low byte of the
// character's UTF-16 code unit, or its high byte when the low byte is 0.
// That is the documented conversion, so a password with accented or other
// non-ASCII characters gives the key other programs derive; a password has
// 1 to 15 characters.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "crypto/crypto_error.h"
#include "crypto/xls/record_walk.h"

namespace tabvell::crypto {

inline constexpr std::size_t kXorMaxPasswordLength = 15;

using XorArray = std::array<std::uint8_t, 16>;

// The parsed XOR FilePass body: the key is written on save but never read
// back; only the verifier decides whether a password is right.
struct XorFilePass {
  std::uint16_t key = 0;
  std::uint16_t verifier = 0;
};

// The password's bytes as method 1 takes them (one per UTF-16 unit);
// InvalidFormat for an empty password or one of more than 15 characters.
CryptoResult<Bytes> xor_password_bytes(std::string_view password);

// Method 1 over 1 to 15 password bytes.
std::uint16_t create_xor_key_method1(ByteView password);
std::uint16_t create_password_verifier_method1(ByteView password);
XorArray create_xor_array_method1(ByteView password);

// Whether the password's verifier equals the stored one; false, not an
// error, for a password of no or too many characters.
bool verify_xor_password(const XorFilePass& filepass, std::string_view password);

// The 10-byte FilePass record (type 0x002F, size 6, type 0, key, verifier).
CryptoResult<Bytes> build_xor_filepass(std::string_view password);
CryptoResult<XorArray> xor_array_for_password(std::string_view password);

// Applies the array to the transformed runs of a plan and writes the clear
// bytes back: the final stream.
Bytes xor_transform(RecordCipherPlan&& plan, const XorArray& array, bool encrypt);

CryptoResult<Bytes> xor_decrypt_stream(ByteView stream, std::string_view password, const XorFilePass& filepass);

}  // namespace tabvell::crypto
