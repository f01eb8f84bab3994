/*
 * Opens a package whose binary EncryptionInfo describes an RC4 CryptoAPI key. The info stream is
 * cut in order into a 12-byte front, a header of stated length and the verifier, each part checked
 * for length before it is read. The password is then tested against the verifier, and only after
 * that is the package looked at.
 */
#include "crypto/ooxml/binary_rc4.h"

#include "crypto/ooxml/encryption_header.h"
#include "crypto/rc4_cryptoapi.h"

namespace tabvell::crypto {

namespace {

constexpr std::size_t kPackageBlock = 512;
// 16 bytes of salt and 16 of verifier, two 4-byte sizes and the 20-byte hash: 16 + 16 + 8 + 20 =
// 60.
constexpr std::size_t kVerifierBytes = 60;  // with a 20-byte encrypted hash

CryptoError invalid(std::string text) { return CryptoError::InvalidFormat(std::move(text)); }

}  // namespace

CryptoResult<Bytes> rc4_cryptoapi_package_decrypt(ByteView info, ByteView encrypted_package,
                                                  std::string_view password) {
  if (info.size() < 12) return Err(invalid("Binary RC4 EncryptionInfo too short"));
  // Widened to 64 bits so that the sum below cannot wrap: a claimed 0xFFFFFFFF plus 12 would be 11
  // in 32 bits and pass.
  const std::uint64_t header_size = read_u32le(info, 8);
  if (info.size() < 12 + header_size) {
    return Err(invalid("Binary RC4 EncryptionHeader overruns: claims " + std::to_string(header_size) + " bytes"));
  }
  // Keeps the reads at fixed offsets below inside the header.
  if (header_size < kMinEncryptionHeader) {
    return Err(invalid("Binary RC4 EncryptionHeader too short: " + std::to_string(header_size)));
  }
  const ByteView header = info.subspan(12, static_cast<std::size_t>(header_size));
  const std::uint32_t alg_id = read_u32le(header, kHeaderAlgIdOffset);
  if (alg_id != 0 && alg_id != kAlgIdRc4) {
    return Err(CryptoError::Unsupported("Binary RC4 algId=" + hex8(alg_id) + " (expected 0x6801 or 0)"));
  }
  const std::uint32_t key_size = read_u32le(header, kHeaderKeySizeOffset);
  const std::uint32_t key_bits = key_size == 0 ? 40 : key_size;
  TABVELL_TRY_VOID(check_rc4_cryptoapi_key_bits(key_bits, "Binary RC4 "));
  const ByteView rest = info.subspan(12 + static_cast<std::size_t>(header_size));
  if (rest.size() < kVerifierBytes) {
    return Err(invalid("Binary RC4 EncryptionVerifier too short: " + std::to_string(rest.size())));
  }
  const EncryptionVerifier v = read_encryption_verifier(rest, 20);
  if (v.salt_size != 16) return Err(invalid("Binary RC4 saltSize=" + std::to_string(v.salt_size) + " (expected 16)"));
  if (v.verifier_hash_size != 20) {
    return Err(invalid("Binary RC4 verifierHashSize=" + std::to_string(v.verifier_hash_size) + " (expected 20)"));
  }
  if (!rc4_cryptoapi_verify(password, v.salt, key_bits, v.encrypted_verifier, v.encrypted_verifier_hash)) {
    return Err(CryptoError::IncorrectPassword());
  }
  if (encrypted_package.size() < 8) {
    return Err(invalid("Binary RC4 EncryptedPackage shorter than 8-byte size prefix"));
  }
  const std::uint64_t declared = read_u64le(encrypted_package, 0);
  Bytes plain = rc4_cryptoapi_crypt_blocks(password, v.salt, key_bits, kPackageBlock, encrypted_package.subspan(8));
  // Drops bytes beyond the stated length; a prefix of 700 with 1024 deciphered bytes leaves 700.
  if (declared < plain.size()) plain.resize(static_cast<std::size_t>(declared));
  return plain;
}

}  // namespace tabvell::crypto
