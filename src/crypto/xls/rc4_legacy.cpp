/*
 * Handles the older MD5-based RC4 scheme for workbook streams: FilePass parsing and writing,
 * password check and stream decipher. The password and salt are reduced once per call to an
 * intermediate digest, and each block's key comes from that digest and the block number.
 * Decryption verifies the password with block 0, then deciphers the plan's whole working buffer,
 * again from block 0, and passes the plan to restore_clear_bytes.
 */
#include "crypto/xls/rc4_legacy.h"

#include <algorithm>

#include "crypto/hash.h"
#include "crypto/rc4.h"
#include "crypto/xls/record_walk.h"

namespace tabvell::crypto {

namespace {

// MD5 of the password hash and the salt, repeated: the same for every block
// of one call.
Bytes intermediate_key(std::string_view password, ByteView salt) {
  const Bytes h0 = md5_digest(password_to_utf16le(password));
  Bytes t;
  t.reserve(16 * 21);
  // Sixteen copies of 5 hash bytes and the 16-byte salt, 336 bytes in all, are hashed in one go.
  // Only the first 5 bytes of the password's digest count.
  for (int i = 0; i < 16; ++i) {
    t.insert(t.end(), h0.begin(), h0.begin() + 5);
    t.insert(t.end(), salt.begin(), salt.end());
  }
  return md5_digest(t);
}

Bytes block_key_from(ByteView h1, std::uint32_t block) {
  // Five digest bytes and the 4-byte block number go in, and the whole 16-byte MD5 result keys the
  // cipher, with no zero filling as for the 40-bit keys of RC4 CryptoAPI.
  Bytes input(h1.begin(), h1.begin() + 5);
  append_u32le(input, block);
  return md5_digest(input);
}

}  // namespace

CryptoResult<LegacyRc4FilePass> parse_legacy_rc4_filepass_body(ByteView body) {
  if (body.size() < 48) {
    return Err(CryptoError::InvalidFormat("legacy RC4 FilePass body too short: " + std::to_string(body.size()) +
                                          " (need 48)"));
  }
  LegacyRc4FilePass out;
  out.salt.assign(body.begin(), body.begin() + 16);
  out.encrypted_verifier.assign(body.begin() + 16, body.begin() + 32);
  out.encrypted_verifier_hash.assign(body.begin() + 32, body.begin() + 48);
  return out;
}

CryptoResult<LegacyRc4FilePass> parse_legacy_rc4_filepass_record(ByteView record) {
  if (record.size() < 58) {
    return Err(CryptoError::InvalidFormat("legacy RC4 FilePass record too short: " + std::to_string(record.size()) +
                                          " (need 58)"));
  }
  // Skips the 4-byte record header and the 6 bytes of type and version, which are not checked
  // here; 10 + 48 gives the 58 required above.
  return parse_legacy_rc4_filepass_body(record.subspan(10));
}

Bytes legacy_rc4_block_key(std::string_view password, ByteView salt, std::uint32_t block) {
  return block_key_from(intermediate_key(password, salt), block);
}

void legacy_rc4_crypt_blocks(std::string_view password, ByteView salt, std::uint8_t* data, std::size_t length) {
  if (length == 0) return;
  const Bytes h1 = intermediate_key(password, salt);
  std::uint32_t block = 0;
  for (std::size_t pos = 0; pos < length; pos += kXlsCipherBlock, ++block) {
    Rc4 rc4(block_key_from(h1, block));
    rc4.apply(data + pos, std::min(kXlsCipherBlock, length - pos));
  }
}

bool legacy_rc4_verify(const LegacyRc4FilePass& filepass, std::string_view password) {
  Rc4 rc4(legacy_rc4_block_key(password, filepass.salt, 0));
  // Copies, because the cipher works in place and filepass must keep its enciphered values; the
  // hash continues the verifier's keystream at byte 16.
  Bytes verifier = filepass.encrypted_verifier;
  Bytes hash = filepass.encrypted_verifier_hash;
  rc4.apply(verifier.data(), verifier.size());
  rc4.apply(hash.data(), hash.size());
  return equal_constant_time(md5_digest(verifier), hash);
}

CryptoResult<Bytes> legacy_rc4_decrypt_stream(ByteView stream, std::string_view password,
                                              const LegacyRc4FilePass& filepass) {
  if (!legacy_rc4_verify(filepass, password)) return Err(CryptoError::IncorrectPassword());
  auto plan = plan_record_cipher(stream, false);
  if (!plan) return Err(plan.error());
  legacy_rc4_crypt_blocks(password, filepass.salt, plan->working.data(), plan->working.size());
  return restore_clear_bytes(std::move(*plan));
}

CryptoResult<Bytes> build_legacy_rc4_filepass(std::string_view password) {
  auto salt = random_salt(16);
  if (!salt) return Err(salt.error());
  auto verifier = random_salt(16);
  if (!verifier) return Err(verifier.error());
  Bytes hash = md5_digest(*verifier);
  Rc4 rc4(legacy_rc4_block_key(password, *salt, 0));
  rc4.apply(verifier->data(), verifier->size());
  rc4.apply(hash.data(), hash.size());
  Bytes out;
  out.reserve(58);
  append_u16le(out, kXlsFilePass);
  // 6 bytes for the three ones below plus three 16-byte fields make 54, and the 4-byte record
  // header brings the total to 58.
  append_u16le(out, 54);
  append_u16le(out, 1);
  append_u16le(out, 1);
  append_u16le(out, 1);
  out.insert(out.end(), salt->begin(), salt->end());
  out.insert(out.end(), verifier->begin(), verifier->end());
  out.insert(out.end(), hash.begin(), hash.end());
  return out;
}

}  // namespace tabvell::crypto
