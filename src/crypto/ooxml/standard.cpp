/*
 * Encrypts and decrypts a package with AES-ECB under a password-derived key. Both directions meet
 * in standard_derive_key: encryption stores a random verifier and its SHA-1, both enciphered under
 * that key, and decryption deciphers these first to refuse a wrong password before it touches the
 * package. The info stream is checked from front to back, since the header's length fixes where
 * the verifier starts and the verifier's salt feeds the key.
 */
#include "crypto/ooxml/standard.h"

#include <algorithm>

#include "crypto/aes.h"
#include "crypto/hash.h"
#include "crypto/ooxml/encryption_header.h"

namespace tabvell::crypto {

namespace {

constexpr std::uint32_t kSpinRounds = 50'000;
constexpr std::size_t kVerifierBytes = 72;  // with a 32-byte encrypted hash

CryptoError invalid(std::string text) { return CryptoError::InvalidFormat(std::move(text)); }

// AlgID decides before KeySize, each in the order 128, 192, 256.
std::uint32_t key_bits_from_header(std::uint32_t alg_id, std::uint32_t key_size) {
  if (alg_id == kAlgIdAes128 || key_size == 128) return 128;
  if (alg_id == kAlgIdAes192 || key_size == 192) return 192;
  if (alg_id == kAlgIdAes256 || key_size == 256) return 256;
  // Neither field named an AES size; standard_decrypt turns the 0 into an Unsupported error.
  return 0;
}

}  // namespace

Bytes standard_derive_key(std::string_view password, ByteView salt, std::uint32_t key_bits) {
  Hasher sha1(HashAlgorithm::Sha1);
  Bytes h = sha1.begin().update(salt).update(password_to_utf16le(password)).finish();
  // Each round hashes the little-endian counter before the previous digest, and that order is part
  // of the format. The digest is written back over h, which update has already consumed, so no
  // round needs a new buffer.
  for (std::uint32_t i = 0; i < kSpinRounds; ++i) sha1.begin().update_u32le(i).update(h).finish(h.data());
  const std::uint8_t zero_block[4] = {0, 0, 0, 0};
  const Bytes final_hash = sha1.begin().update(h).update(zero_block, 4).finish();
  std::uint8_t buf1[64], buf2[64];
  std::fill(std::begin(buf1), std::end(buf1), 0x36);
  std::fill(std::begin(buf2), std::end(buf2), 0x5C);
  for (std::size_t i = 0; i < final_hash.size(); ++i) {
    buf1[i] ^= final_hash[i];
    buf2[i] ^= final_hash[i];
  }
  Bytes x = sha1.begin().update(buf1, 64).finish();
  const Bytes x2 = sha1.begin().update(buf2, 64).finish();
  x.insert(x.end(), x2.begin(), x2.end());
  // The two digests join to 40 bytes and the key is the front of them: 128 bits take 16 bytes of
  // the first digest, 192 take all 20 and 4 of the second, 256 take 20 and 12.
  x.resize(std::min<std::size_t>(key_bits / 8, x.size()));
  return x;
}

CryptoResult<Bytes> standard_decrypt(ByteView info, ByteView encrypted_package, std::string_view password) {
  if (info.size() < 12) return Err(invalid("Standard EncryptionInfo too short for header"));
  // Held in 64 bits so that 12 + header_size cannot wrap for a claimed size near 2^32, even where
  // size_t has 32 bits.
  const std::uint64_t header_size = read_u32le(info, 8);
  if (info.size() < 12 + header_size) {
    return Err(invalid("Standard EncryptionHeader overruns stream: claims " + std::to_string(header_size) + " bytes"));
  }
  if (header_size < kMinEncryptionHeader) {
    return Err(invalid("Standard EncryptionHeader too short: " + std::to_string(header_size)));
  }
  const ByteView header = info.subspan(12, static_cast<std::size_t>(header_size));
  const std::uint32_t alg_id = read_u32le(header, kHeaderAlgIdOffset);
  const std::uint32_t key_size = read_u32le(header, kHeaderKeySizeOffset);
  const std::uint32_t key_bits = key_bits_from_header(alg_id, key_size);
  if (key_bits == 0) {
    return Err(CryptoError::Unsupported("Standard AES algId=" + hex8(alg_id) + " keySize=" + std::to_string(key_size)));
  }
  const ByteView rest = info.subspan(12 + static_cast<std::size_t>(header_size));
  if (rest.size() < kVerifierBytes) {
    return Err(invalid("Standard EncryptionVerifier too short: " + std::to_string(rest.size())));
  }
  const EncryptionVerifier v = read_encryption_verifier(rest, 32);
  if (v.salt_size != 16) return Err(invalid("Standard saltSize=" + std::to_string(v.salt_size) + " (expected 16)"));
  if (v.verifier_hash_size != 20) {
    return Err(invalid("Standard verifierHashSize=" + std::to_string(v.verifier_hash_size) + " (expected 20)"));
  }

  const Bytes key = standard_derive_key(password, v.salt, key_bits);
  TABVELL_TRY(verifier, aes_ecb_decrypt(key, v.encrypted_verifier));
  TABVELL_TRY(verifier_hash, aes_ecb_decrypt(key, v.encrypted_verifier_hash));
  const Bytes expected = hash_digest(HashAlgorithm::Sha1, verifier);
  // SHA-1 gives 20 bytes but ECB works in 16-byte blocks, so the stored hash was padded to 32 and
  // only its first 20 bytes count.
  if (!equal_constant_time(expected, ByteView(verifier_hash).first(20))) return Err(CryptoError::IncorrectPassword());

  if (encrypted_package.size() < 8) return Err(invalid("Standard EncryptedPackage shorter than 8-byte size prefix"));
  // standard_encrypt writes just the size prefix for an empty package, so there is no ciphertext
  // to decipher.
  if (encrypted_package.size() == 8) return Bytes{};
  const std::uint64_t declared = read_u64le(encrypted_package, 0);
  TABVELL_TRY(plain, aes_ecb_decrypt(key, encrypted_package.subspan(8)));
  // Drops the block padding: a 100-byte package is enciphered as 112 bytes and cut back to 100. A
  // declared size beyond the plaintext leaves it at its deciphered length.
  if (declared < plain.size()) plain.resize(static_cast<std::size_t>(declared));
  return plain;
}

Bytes write_standard_encryption_info(std::uint32_t key_bits, ByteView salt, ByteView encrypted_verifier,
                                     ByteView encrypted_verifier_hash) {
  EncryptionHeader header;
  header.flags = 0x24;
  // Sizes other than 128 and 192 are labelled AES-256 here, so the caller must pass a checked
  // size, as standard_encrypt does.
  header.alg_id = key_bits == 128 ? kAlgIdAes128 : key_bits == 192 ? kAlgIdAes192 : kAlgIdAes256;
  header.key_size = key_bits;
  header.provider_type = 0x18;
  header.csp_name = "Microsoft Enhanced RSA and AES Cryptographic Provider";
  Bytes out;
  out.reserve(224);
  append_u16le(out, 4);
  append_u16le(out, 2);
  append_u32le(out, 0x24);
  append_u32le(out, static_cast<std::uint32_t>(encryption_header_size(header)));
  append_encryption_header(out, header);
  EncryptionVerifier verifier;
  verifier.salt_size = 16;
  verifier.salt = salt;
  verifier.encrypted_verifier = encrypted_verifier;
  verifier.verifier_hash_size = 20;
  verifier.encrypted_verifier_hash = encrypted_verifier_hash;
  append_encryption_verifier(out, verifier);
  return out;
}

CryptoResult<StandardEncryptedStreams> standard_encrypt(ByteView package, std::string_view password,
                                                        std::uint32_t key_bits) {
  // Checked up front, since neither the key derivation nor the info writer refuses an odd size.
  if (key_bits != 128 && key_bits != 192 && key_bits != 256) {
    return Err(CryptoError::Unsupported("Standard keyBits=" + std::to_string(key_bits) +
                                        " (only 128/192/256 supported)"));
  }
  TABVELL_TRY(salt, random_salt(16));
  const Bytes key = standard_derive_key(password, salt, key_bits);
  TABVELL_TRY(verifier, random_salt(16));
  Bytes verifier_hash = hash_digest(HashAlgorithm::Sha1, verifier);
  verifier_hash.resize(32, 0);
  TABVELL_TRY(encrypted_verifier, aes_ecb_encrypt(key, verifier));
  TABVELL_TRY(encrypted_verifier_hash, aes_ecb_encrypt(key, verifier_hash));

  StandardEncryptedStreams out;
  out.encrypted_package.reserve(8 + package.size() + kAesBlock);
  // The unpadded size goes in front because the ciphertext length is rounded up to whole blocks
  // and cannot tell it.
  append_u64le(out.encrypted_package, package.size());
  if (!package.empty()) {
    TABVELL_TRY(ciphertext, aes_ecb_encrypt(key, pad_to_block(package)));
    out.encrypted_package.insert(out.encrypted_package.end(), ciphertext.begin(), ciphertext.end());
  }
  out.encryption_info = write_standard_encryption_info(key_bits, salt, encrypted_verifier, encrypted_verifier_hash);
  return out;
}

}  // namespace tabvell::crypto
