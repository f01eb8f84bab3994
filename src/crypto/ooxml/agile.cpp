/*
 * Decrypts and encrypts the EncryptedPackage stream and wraps its secret key under a password.
 * Both directions hash the password once through iterated_password_hash, and finish_password_key
 * then turns that result into three keys: for the verifier input, the verifier digest and the
 * secret key. The secret key enciphers the segments and the HMAC key and value, with IVs derived
 * from the key-data salt. agile_decrypt therefore has to go in order: parse, verify the password,
 * unwrap the secret key, then run the HMAC and the segments. agile_encrypt makes fresh random
 * salts and keys and fills the descriptor that is serialized.
 */
#include "crypto/ooxml/agile.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/unicode.h"
#include "crypto/aes.h"
#include "crypto/beside.h"
#include "crypto/ooxml/agile_info.h"

namespace tabvell::crypto {

namespace {

CryptoError invalid(std::string text) { return CryptoError::InvalidFormat(std::move(text)); }

// Below this many bytes a second thread costs more than it saves.
constexpr std::size_t kThreadWorthy = std::size_t{1} << 20;

ByteView view(const std::uint8_t (&block_key)[8]) { return ByteView(block_key, 8); }

// The part of the key derivation that costs: the salted password hashed
// spin-count times. Its result is shared by the keys of all block keys.
Bytes iterated_password_hash(std::string_view password, ByteView salt, std::uint32_t spin_count,
                             HashAlgorithm algorithm) {
  // Round i hashes the 4-byte little-endian counter followed by the previous digest, and finish
  // writes the new digest over the old one, so one buffer serves all rounds. A spin count of 0
  // returns the plain digest of salt and password.
  Hasher hasher(algorithm);
  Bytes h = hasher.begin().update(salt).update(password_to_utf16le(password)).finish();
  std::uint8_t* p = h.data();
  const std::size_t n = h.size();
  for (std::uint32_t i = 0; i < spin_count; ++i) {
    hasher.begin().update_u32le(i).update(p, n).finish(p);
  }
  return h;
}

Bytes finish_password_key(ByteView iterated, ByteView block_key, HashAlgorithm algorithm, std::size_t key_length) {
  Hasher hasher(algorithm);
  Bytes key = hasher.begin().update(iterated).update(block_key).finish();
  // A digest longer than the key is cut: 64 bytes of SHA-512 become 32 for a 256-bit key. Both
  // agile_decrypt and agile_encrypt refuse key lengths above the digest size beforehand, so the
  // fill byte matters only to callers of derive_password_key.
  key.resize(key_length, 0x36);
  return key;
}

// The IV of segment `index`: digest of the key-data salt and the index. Only
// its first 16 bytes reach the cipher.
void segment_iv(Hasher& hasher, ByteView salt, std::uint32_t index, std::uint8_t (&iv)[kMaxDigestSize]) {
  hasher.begin().update(salt).update_u32le(index).finish(iv);
}


// Steps after the integrity check: the size prefix, the cipher names and the
// segments themselves.
CryptoResult<Bytes> decrypt_segments(const AgileKeyData& kd, ByteView secret_key, ByteView encrypted_package) {
  if (encrypted_package.size() < 8) return Err(invalid("EncryptedPackage shorter than 8-byte size prefix"));
  if (!ascii_equal_ignore_case(kd.cipher_algorithm, "AES") ||
      !ascii_equal_ignore_case(kd.cipher_chaining, "ChainingModeCBC")) {
    return Err(CryptoError::Unsupported("Agile keyData cipher=" + kd.cipher_algorithm + "/" + kd.cipher_chaining +
                                        " (only AES/CBC supported)"));
  }
  const std::uint64_t declared = read_u64le(encrypted_package, 0);
  const ByteView payload = encrypted_package.subspan(8);

  Bytes out(payload.size());
  Hasher hasher(kd.hash_algorithm);
  std::uint8_t iv[kMaxDigestSize];
  std::optional<AesCbcCipher> cipher;
  std::uint32_t index = 0;
  // Each segment is deciphered on its own with an IV from its index. A payload of 4112 bytes gives
  // segment 0 with 4096 bytes and segment 1 with 16; since 4096 is itself a multiple of 16, only
  // the last segment can fail the length test.
  for (std::size_t pos = 0; pos < payload.size(); pos += kAgileSegment, ++index) {
    const std::size_t len = std::min(kAgileSegment, payload.size() - pos);
    if (len % kAesBlock != 0) {
      return Err(invalid("AES-CBC ciphertext length " + std::to_string(len) + " not a positive multiple of 16"));
    }
    // Created on the first segment that passes the length test and reused for the rest. An empty
    // payload never gets here, so it yields an empty result whatever the key.
    if (!cipher) {
      TABVELL_TRY(made, AesCbcCipher::create(secret_key, false));
      cipher.emplace(std::move(made));
    }
    segment_iv(hasher, kd.salt_value, index, iv);
    cipher->run(iv, payload.data() + pos, out.data() + pos, len);
  }
  // Cuts the block padding: a prefix of 10 with a 16-byte payload leaves 10 bytes. The comparison
  // is made before the cast, so the cast only sees a value below out.size().
  if (declared < out.size()) out.resize(static_cast<std::size_t>(declared));
  return out;
}

}  // namespace

Bytes derive_password_key(std::string_view password, ByteView salt, std::uint32_t spin_count, ByteView block_key,
                          HashAlgorithm algorithm, std::size_t key_length) {
  const Bytes h = iterated_password_hash(password, salt, spin_count, algorithm);
  return finish_password_key(h, block_key, algorithm, key_length);
}

Bytes derive_block_iv(ByteView salt, ByteView block_key, HashAlgorithm algorithm, std::size_t length) {
  Hasher hasher(algorithm);
  Bytes iv = hasher.begin().update(salt).update(block_key).finish();
  iv.resize(length, 0);
  return iv;
}

CryptoResult<Bytes> encrypt_package_segments(ByteView package, ByteView secret_key, ByteView key_data_salt,
                                             HashAlgorithm algorithm) {
  TABVELL_TRY(cipher, AesCbcCipher::create(secret_key, true));
  // Rounds up to whole blocks: 5000 bytes become 5008 and the stream 5016, enciphered as segments
  // of 4096 and 912 bytes. A length that is already a multiple of 16 gains nothing, and an empty
  // package leaves just the prefix.
  const std::size_t padded = (package.size() + kAesBlock - 1) / kAesBlock * kAesBlock;
  Bytes out;
  out.reserve(8 + padded);
  append_u64le(out, package.size());
  out.insert(out.end(), package.begin(), package.end());
  out.resize(8 + padded, 0);
  Hasher hasher(algorithm);
  std::uint8_t iv[kMaxDigestSize];
  std::uint32_t index = 0;
  // Starts past the prefix, which stays in the clear because decrypt_segments reads it without
  // deciphering. The segment index still starts at 0, and the cipher works in place.
  for (std::size_t pos = 8; pos < out.size(); pos += kAgileSegment, ++index) {
    const std::size_t n = std::min(kAgileSegment, out.size() - pos);
    segment_iv(hasher, key_data_salt, index, iv);
    cipher.run(iv, out.data() + pos, out.data() + pos, n);
  }
  return out;
}

CryptoResult<Bytes> agile_decrypt(ByteView encryption_info, ByteView encrypted_package, std::string_view password,
                                  bool skip_integrity_check) {
  TABVELL_TRY(d, read_agile_encryption_info(encryption_info));
  const AgileKeyData& kd = d.key_data;
  const AgileKeyData& ek = d.encrypted_key;

  // The salt is the IV of the wrapped values, and a key cannot be longer than
  // the digest it is cut from: refuse such files rather than read past either.
  if (ek.salt_value.size() < kAesBlock) {
    return Err(invalid("Agile encryptedKey saltValue is " + std::to_string(ek.salt_value.size()) +
                       " bytes, need at least 16"));
  }
  const std::size_t ek_key_length = ek.key_bits / 8;
  if (ek_key_length > hash_digest_size(ek.hash_algorithm)) {
    return Err(invalid("Agile encryptedKey keyBits=" + std::to_string(ek.key_bits) + " exceeds the " +
                       std::to_string(hash_digest_size(ek.hash_algorithm)) + "-byte " +
                       std::string(hash_algorithm_name(ek.hash_algorithm)) + " digest"));
  }

  // One spin-count iteration serves all three keys.
  const Bytes iterated = iterated_password_hash(password, ek.salt_value, d.spin_count, ek.hash_algorithm);
  const Bytes key1 = finish_password_key(iterated, view(kVerifierInputBlockKey), ek.hash_algorithm, ek_key_length);
  const Bytes key2 = finish_password_key(iterated, view(kVerifierValueBlockKey), ek.hash_algorithm, ek_key_length);
  const Bytes key3 = finish_password_key(iterated, view(kKeyValueBlockKey), ek.hash_algorithm, ek_key_length);

  // A wrong password shows here, before the secret key is unwrapped or the package touched: key1
  // recovers the verifier input, key2 the digest stored for it, and the two must agree.
  TABVELL_TRY(verifier_input, aes_cbc_decrypt(key1, ek.salt_value, d.encrypted_verifier_hash_input));
  TABVELL_TRY(verifier_value, aes_cbc_decrypt(key2, ek.salt_value, d.encrypted_verifier_hash_value));
  const Bytes verifier_digest = hash_digest(ek.hash_algorithm, verifier_input);
  const std::size_t n = std::min(verifier_digest.size(), verifier_value.size());
  if (!equal_constant_time(ByteView(verifier_digest).first(n), ByteView(verifier_value).first(n))) {
    return Err(CryptoError::IncorrectPassword());
  }

  TABVELL_TRY(key_value, aes_cbc_decrypt(key3, ek.salt_value, d.encrypted_key_value));
  const std::size_t secret_length = kd.key_bits / 8;
  // Wrapped values come in whole AES blocks, so the result may exceed the key: a 192-bit key has
  // 24 bytes but occupies 32, and the tail is dropped.
  if (key_value.size() < secret_length) {
    return Err(invalid("decrypted secret key is " + std::to_string(key_value.size()) + " bytes, need " +
                       std::to_string(secret_length)));
  }
  // A view, not a copy: key_value has to stay alive and unchanged until run_beside has returned.
  const ByteView secret_key = ByteView(key_value).first(secret_length);

  // Segment and integrity IVs are cut to the key-data block size; below one
  // AES block they could not key the cipher.
  if (kd.block_size < kAesBlock) {
    return Err(invalid("Agile keyData blockSize=" + std::to_string(kd.block_size) + " below the AES block of 16"));
  }

  // The HMAC covers the ciphertext, so it runs beside the decryption; its
  // verdict still comes first.
  Bytes hmac_key, hmac_value;
  // With the check skipped both buffers stay empty and are not read. A file without dataIntegrity
  // has nothing to unwrap here, so it opens only that way.
  if (!skip_integrity_check) {
    const Bytes iv_key = derive_block_iv(kd.salt_value, view(kIntegrityKeyBlockKey), kd.hash_algorithm, kAesBlock);
    const Bytes iv_value = derive_block_iv(kd.salt_value, view(kIntegrityValueBlockKey), kd.hash_algorithm, kAesBlock);
    TABVELL_TRY(key, aes_cbc_decrypt(secret_key, iv_key, d.encrypted_hmac_key));
    TABVELL_TRY(value, aes_cbc_decrypt(secret_key, iv_value, d.encrypted_hmac_value));
    const std::size_t s = hash_digest_size(kd.hash_algorithm);
    if (key.size() < s || value.size() < s) {
      return Err(invalid("HMAC key/value too short after unwrap: key=" + std::to_string(key.size()) +
                         " value=" + std::to_string(value.size()) + " hash_size=" + std::to_string(s)));
    }
    key.resize(s);
    value.resize(s);
    hmac_key = std::move(key);
    hmac_value = std::move(value);
  }

  // Each task writes one of these two variables and neither is read until run_beside returns, so
  // they need no lock. integrity_ok starts true because the first task leaves it alone when the
  // check is skipped.
  bool integrity_ok = true;
  CryptoResult<Bytes> plain = Bytes{};
  run_beside(
      !skip_integrity_check && encrypted_package.size() >= kThreadWorthy,
      [&] {
        if (!skip_integrity_check) {
          // The HMAC is taken over the whole stream, its 8-byte size prefix included, so a changed
          // length is noticed too.
          integrity_ok = equal_constant_time(hmac_digest(kd.hash_algorithm, hmac_key, encrypted_package), hmac_value);
        }
      },
      [&] { plain = decrypt_segments(kd, secret_key, encrypted_package); });
  // Tested before plain is looked at: a stream cut in the middle of a block fails both tasks, and
  // the caller gets the integrity error rather than the block-length one.
  if (!integrity_ok) return Err(CryptoError::IntegrityCheckFailed());
  return plain;
}

CryptoResult<AgileEncryptedStreams> agile_encrypt(ByteView package, std::string_view password,
                                                  const AgileEncryptOptions& options) {
  const std::uint32_t key_bits = options.key_bits;
  if (key_bits != 128 && key_bits != 192 && key_bits != 256) {
    return Err(CryptoError::Unsupported("Agile keyBits=" + std::to_string(key_bits) +
                                        " (only 128/192/256 supported)"));
  }
  if (options.spin_count > kMaxSpinCount) {
    return Err(CryptoError::Unsupported("Agile spinCount=" + std::to_string(options.spin_count) +
                                        " exceeds MS-OFFCRYPTO limit of " + std::to_string(kMaxSpinCount)));
  }
  const HashAlgorithm alg = options.hash_algorithm;
  const std::size_t s = hash_digest_size(alg);
  const std::size_t key_length = key_bits / 8;
  // A 20-byte digest can serve 128-bit keys (16 bytes) but not 192-bit ones (24 bytes).
  // agile_decrypt applies the same limit.
  if (key_length > s) {
    return Err(CryptoError::Unsupported("Agile keyBits=" + std::to_string(key_bits) + " needs a hash of at least " +
                                        std::to_string(key_length) + " bytes; " +
                                        std::string(hash_algorithm_name(alg)) + " has " + std::to_string(s)));
  }

  // Sixteen bytes is fixed by other code: the key-encryptor salt serves directly as a CBC IV, and
  // write_key_data states a salt size of 16.
  TABVELL_TRY(key_data_salt, random_salt(16));
  TABVELL_TRY(key_encryptor_salt, random_salt(16));
  TABVELL_TRY(secret_key, random_salt(key_length));
  TABVELL_TRY(hmac_key, random_salt(s));

  // The password derivation and the package's cipher and HMAC do not depend
  // on each other: they run side by side.
  Bytes iterated;
  CryptoResult<Bytes> encrypted = Bytes{};
  Bytes hmac_value;
  run_beside(
      package.size() >= kThreadWorthy,
      [&] { iterated = iterated_password_hash(password, key_encryptor_salt, options.spin_count, alg); },
      [&] {
        encrypted = encrypt_package_segments(package, secret_key, key_data_salt, alg);
        // Encrypt first, then authenticate: the HMAC needs the finished stream, prefix included,
        // and is left out when encryption failed.
        if (encrypted) hmac_value = hmac_digest(alg, hmac_key, *encrypted);
      });
  if (!encrypted) return Err(std::move(encrypted).error());
  Bytes encrypted_package = std::move(*encrypted);
  const Bytes iv_key = derive_block_iv(key_data_salt, view(kIntegrityKeyBlockKey), alg, kAesBlock);
  const Bytes iv_value = derive_block_iv(key_data_salt, view(kIntegrityValueBlockKey), alg, kAesBlock);

  AgileEncryptionInfo info;
  {
    TABVELL_TRY(enc, aes_cbc_encrypt(secret_key, iv_key, pad_to_block(hmac_key)));
    info.encrypted_hmac_key = std::move(enc);
  }
  {
    TABVELL_TRY(enc, aes_cbc_encrypt(secret_key, iv_value, pad_to_block(hmac_value)));
    info.encrypted_hmac_value = std::move(enc);
  }

  const Bytes key1 = finish_password_key(iterated, view(kVerifierInputBlockKey), alg, key_length);
  const Bytes key2 = finish_password_key(iterated, view(kVerifierValueBlockKey), alg, key_length);
  const Bytes key3 = finish_password_key(iterated, view(kKeyValueBlockKey), alg, key_length);

  TABVELL_TRY(verifier_input, random_salt(16));
  {
    TABVELL_TRY(enc, aes_cbc_encrypt(key1, key_encryptor_salt, verifier_input));
    info.encrypted_verifier_hash_input = std::move(enc);
  }
  {
    TABVELL_TRY(enc, aes_cbc_encrypt(key2, key_encryptor_salt, pad_to_block(hash_digest(alg, verifier_input))));
    info.encrypted_verifier_hash_value = std::move(enc);
  }
  {
    TABVELL_TRY(enc, aes_cbc_encrypt(key3, key_encryptor_salt, pad_to_block(secret_key)));
    info.encrypted_key_value = std::move(enc);
  }
  // The salts are moved out only now, after their last use as IV and as input to derive_block_iv.
  info.key_data_salt = std::move(key_data_salt);
  info.key_encryptor_salt = std::move(key_encryptor_salt);
  info.key_bits = key_bits;
  info.block_size = 16;
  info.hash_size = static_cast<std::uint32_t>(s);
  info.spin_count = options.spin_count;
  info.hash_algorithm = alg;

  AgileEncryptedStreams out;
  out.encryption_info = build_agile_encryption_info_stream(write_agile_encryption_info(info));
  out.encrypted_package = std::move(encrypted_package);
  out.data_space_streams = build_data_space_streams();
  return out;
}

}  // namespace tabvell::crypto
