/*
 * Reads, checks and writes the FilePass parameters of RC4 CryptoAPI workbooks and deciphers their
 * streams. Parsing copies the salt, key size and verifier into a struct that the password check
 * and the stream decipher then share. Decryption tests the password first, has plan_record_cipher
 * prepare a working buffer, runs the cipher over all of it and hands the plan to
 * restore_clear_bytes. Building puts a fresh salt and verifier into the layout that the parser
 * accepts.
 */
#include "crypto/xls/rc4_file_pass.h"

#include "crypto/hash.h"
#include "crypto/ooxml/encryption_header.h"
#include "crypto/rc4.h"
#include "crypto/rc4_cryptoapi.h"
#include "crypto/xls/rc4_legacy.h"
#include "crypto/xls/record_walk.h"

namespace tabvell::crypto {

namespace {

// A 2-byte type, two 2-byte version numbers, 4 flag bytes and the 4-byte header size come first: 2
// + 4 + 4 + 4 = 14.
constexpr std::size_t kHeaderStart = 14;  // body offset of the EncryptionHeader
constexpr std::size_t kVerifierBytes = 60;
constexpr std::string_view kCspName = "Microsoft Enhanced Cryptographic Provider v1.0";
constexpr std::string_view kPrefix = "RC4 CryptoAPI ";

CryptoError invalid(std::string text) { return CryptoError::InvalidFormat(std::move(text)); }

}  // namespace

CryptoResult<Rc4CryptoApiFilePass> parse_rc4_cryptoapi_filepass(ByteView body) {
  // Must come before the subtraction for room, which would wrap on a shorter body.
  if (body.size() < kHeaderStart) return Err(invalid("RC4 CryptoAPI header missing flags+size prefix"));
  const std::uint32_t header_size = read_u32le(body, 10);
  const std::size_t room = body.size() - kHeaderStart;
  if (header_size > room) {
    return Err(invalid("RC4 CryptoAPI EncryptionHeader claims " + std::to_string(header_size) + " bytes but only " +
                       std::to_string(room) + " remain"));
  }
  if (header_size < kMinEncryptionHeader) {
    return Err(invalid("RC4 CryptoAPI EncryptionHeader too short: " + std::to_string(header_size)));
  }
  const ByteView header = body.subspan(kHeaderStart, header_size);
  const std::uint32_t alg_id = read_u32le(header, kHeaderAlgIdOffset);
  if (alg_id != 0 && alg_id != kAlgIdRc4) {
    return Err(CryptoError::Unsupported("RC4 CryptoAPI header algId=" + hex8(alg_id) + " (expected 0x6801 or 0)"));
  }
  const std::uint32_t provider_type = read_u32le(header, kHeaderProviderTypeOffset);
  if (provider_type > 1) {
    return Err(CryptoError::Unsupported("RC4 CryptoAPI header providerType=" + hex8(provider_type)));
  }
  const ByteView rest = body.subspan(kHeaderStart + header_size);
  if (rest.size() < kVerifierBytes) {
    return Err(invalid("RC4 CryptoAPI EncryptionVerifier too short: " + std::to_string(rest.size())));
  }
  const EncryptionVerifier v = read_encryption_verifier(rest, 20);
  if (v.salt_size != 16) {
    return Err(invalid("RC4 CryptoAPI saltSize=" + std::to_string(v.salt_size) + " (expected 16)"));
  }
  if (v.verifier_hash_size != 20) {
    return Err(invalid("RC4 CryptoAPI verifierHashSize=" + std::to_string(v.verifier_hash_size) +
                       " (expected 20)"));
  }
  const std::uint32_t key_size = read_u32le(header, kHeaderKeySizeOffset);
  Rc4CryptoApiFilePass out;
  // The default is applied before the key size check, which would refuse 0.
  out.key_bits = key_size == 0 ? 40 : key_size;
  TABVELL_TRY_VOID(check_rc4_cryptoapi_key_bits(out.key_bits, kPrefix));
  // The fields of v are views into body, so they are copied to let the result outlive the caller's
  // buffer.
  out.salt.assign(v.salt.begin(), v.salt.end());
  out.encrypted_verifier.assign(v.encrypted_verifier.begin(), v.encrypted_verifier.end());
  out.encrypted_verifier_hash.assign(v.encrypted_verifier_hash.begin(), v.encrypted_verifier_hash.end());
  return out;
}

bool rc4_cryptoapi_verify_filepass(const Rc4CryptoApiFilePass& filepass, std::string_view password) {
  return rc4_cryptoapi_verify(password, filepass.salt, filepass.key_bits, filepass.encrypted_verifier,
                              filepass.encrypted_verifier_hash);
}

CryptoResult<Bytes> rc4_cryptoapi_decrypt_stream(ByteView stream, std::string_view password,
                                                 const Rc4CryptoApiFilePass& filepass) {
  if (!rc4_cryptoapi_verify_filepass(filepass, password)) return Err(CryptoError::IncorrectPassword());
  TABVELL_TRY(plan, plan_record_cipher(stream, false));
  rc4_cryptoapi_crypt_blocks(password, filepass.salt, filepass.key_bits, kXlsCipherBlock, plan.working.data(),
                             plan.working.size());
  return restore_clear_bytes(std::move(plan));
}

CryptoResult<Bytes> build_rc4_cryptoapi_filepass(std::string_view password, std::uint32_t key_bits) {
  TABVELL_TRY_VOID(check_rc4_cryptoapi_key_bits(key_bits, kPrefix));
  TABVELL_TRY(salt, random_salt(16));
  TABVELL_TRY(verifier, random_salt(16));
  // The hash is taken from the plain verifier, before both are enciphered in place with one
  // keystream, in the order in which rc4_cryptoapi_verify deciphers them.
  Bytes hash = hash_digest(HashAlgorithm::Sha1, verifier);
  Rc4 rc4(rc4_cryptoapi_block_key(password, salt, key_bits, 0));
  rc4.apply(verifier.data(), verifier.size());
  rc4.apply(hash.data(), hash.size());

  EncryptionHeader header;
  header.flags = 0x04;  // fCryptoAPI
  header.alg_id = kAlgIdRc4;
  header.alg_id_hash = kAlgIdSha1;
  header.key_size = key_bits;
  header.provider_type = 1;
  header.csp_name = kCspName;
  Bytes body;
  append_u16le(body, 1);
  append_u16le(body, 4);
  append_u16le(body, 2);
  append_u32le(body, 0x04);
  // The provider name has 46 characters, so the header takes 32 + 47 * 2 = 126 bytes and the body
  // 14 + 126 + 60 = 200.
  append_u32le(body, static_cast<std::uint32_t>(encryption_header_size(header)));
  append_encryption_header(body, header);
  EncryptionVerifier v;
  v.salt_size = 16;
  v.salt = salt;
  v.encrypted_verifier = verifier;
  v.verifier_hash_size = 20;
  v.encrypted_verifier_hash = hash;
  append_encryption_verifier(body, v);

  Bytes out;
  out.reserve(4 + body.size());
  append_u16le(out, kXlsFilePass);
  // The length field counts the body alone: 200, while the whole record is 204.
  append_u16le(out, static_cast<std::uint16_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

CryptoResult<Bytes> rc4_cryptoapi_filepass_salt(ByteView record) {
  if (record.size() < 22) return Err(invalid("RC4 CryptoAPI FilePass record too short for header prefix"));
  // Offsets here are those of the body plus 4 for the record header, so the header size stands at
  // 14, not 10.
  const std::uint64_t header_size = read_u32le(record, 14);
  // 18 bytes precede the encryption header and the 4-byte salt size follows it: with a 126-byte
  // header the salt spans bytes 148 to 163, so 164 bytes are needed.
  if (record.size() < header_size + 38) return Err(invalid("RC4 CryptoAPI FilePass record truncated before salt"));
  const auto at = static_cast<std::size_t>(header_size + 22);
  return Bytes(record.begin() + at, record.begin() + at + 16);
}

}  // namespace tabvell::crypto
