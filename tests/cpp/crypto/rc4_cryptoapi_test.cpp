/*
 * Checks RC4 CryptoAPI decryption of OOXML packages against packages enciphered by the tests
 * themselves. make_package writes the info and package streams with keys from block_key, so a
 * mistake in the library's key derivation cannot cancel itself out, though hashing, RC4 and the
 * header writers are the library's own. The tests open these packages through decrypt_package or
 * rc4_cryptoapi_package_decrypt, or first patch single fields of the info stream and compare the
 * exact error text. The patch offsets count from a 12-byte prefix, after which the header and then
 * the verifier follow.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/hash.h"
#include "crypto/ooxml/binary_rc4.h"
#include "crypto/ooxml/encryption_header.h"
#include "crypto/package_encryption.h"
#include "crypto/rc4.h"
#include "crypto/rc4_cryptoapi.h"
#include "test_util.h"

namespace tabvell::crypto {
namespace {

using testing::describe;
using testing::pattern;

// An RC4 CryptoAPI package built step by step from the published layout,
// with the key of each block computed here rather than by the code under
// test.
struct Rc4Package {
  Bytes info;
  Bytes package;
};

// SHA-1 over the salt and the UTF-16LE password is hashed again with the block number appended as
// four little-endian bytes, then cut to the key length. A 128-bit key is the first 16 of the 20
// digest bytes, a 56-bit key the first 7.
Bytes block_key(std::string_view password, ByteView salt, std::uint32_t key_bits, std::uint32_t block) {
  Bytes h0_input(salt.begin(), salt.end());
  const Bytes pw = password_to_utf16le(password);
  h0_input.insert(h0_input.end(), pw.begin(), pw.end());
  Bytes hb_input = hash_digest(HashAlgorithm::Sha1, h0_input);
  append_u32le(hb_input, block);
  Bytes key = hash_digest(HashAlgorithm::Sha1, hb_input);
  // A 40-bit key keeps 5 digest bytes but goes to RC4 as 16 bytes, the other 11 being zero. RC4's
  // key schedule depends on the key length, so a bare 5-byte key would give another keystream.
  if (key_bits == 40) {
    key.resize(5);
    key.resize(16, 0);
  } else {
    key.resize(key_bits / 8);
  }
  return key;
}

// The key size goes into the header as passed, but 0 is enciphered with 40-bit keys, so the reader
// has to make the same substitution.
Rc4Package make_package(ByteView plain, std::string_view password, std::uint32_t key_size_field,
                        std::uint32_t alg_id = kAlgIdRc4) {
  const std::uint32_t key_bits = key_size_field == 0 ? 40 : key_size_field;
  const Bytes salt = pattern(16, 77);
  Bytes verifier = pattern(16, 78);
  // The hash must be taken while the verifier is still plain, as the apply calls below overwrite
  // both buffers.
  Bytes hash = hash_digest(HashAlgorithm::Sha1, verifier);
  // One Rc4 object covers both fields: the verifier takes keystream bytes 0 to 15 and its hash
  // bytes 16 to 35.
  Rc4 rc4(block_key(password, salt, key_bits, 0));
  rc4.apply(verifier.data(), verifier.size());
  rc4.apply(hash.data(), hash.size());

  EncryptionHeader header;
  header.flags = 0x04;
  header.alg_id = alg_id;
  header.key_size = key_size_field;
  header.provider_type = 1;
  header.csp_name = "Microsoft Enhanced Cryptographic Provider v1.0";
  Rc4Package out;
  // Version 4.2, the flags and the header length take 2 + 2 + 4 + 4 = 12 bytes.
  append_u16le(out.info, 4);
  append_u16le(out.info, 2);
  append_u32le(out.info, 0x04);
  append_u32le(out.info, static_cast<std::uint32_t>(encryption_header_size(header)));
  append_encryption_header(out.info, header);
  EncryptionVerifier v;
  v.salt_size = 16;
  v.salt = salt;
  v.encrypted_verifier = verifier;
  v.verifier_hash_size = 20;
  v.encrypted_verifier_hash = hash;
  append_encryption_verifier(out.info, v);

  // The size prefix stays in clear and is not counted in the 512-byte blocks.
  append_u64le(out.package, plain.size());
  // Each block has its own key and a fresh keystream. 1500 bytes give blocks 0, 1 and 2 of 512,
  // 512 and 476 bytes; an empty package gives none.
  for (std::size_t pos = 0, block = 0; pos < plain.size(); pos += 512, ++block) {
    Bytes chunk(plain.begin() + pos, plain.begin() + std::min(plain.size(), pos + 512));
    Rc4(block_key(password, salt, key_bits, static_cast<std::uint32_t>(block))).apply(chunk.data(), chunk.size());
    out.package.insert(out.package.end(), chunk.begin(), chunk.end());
  }
  return out;
}

TEST(Rc4CryptoApi, PackagesDecryptAcrossBlocksAndKeySizes) {
  for (std::uint32_t key_size : {0u, 40u, 56u, 128u}) {
    // The lengths sit at the block edges: nothing, one byte, a full block, one byte into the
    // second block, and a partial third.
    for (std::size_t n : {0u, 1u, 512u, 513u, 1500u}) {
      const Bytes plain = pattern(n, static_cast<std::uint32_t>(n + key_size));
      const Rc4Package p = make_package(plain, "Pässwort", key_size);
      auto r = decrypt_package(p.info, p.package, "Pässwort");
      ASSERT_TRUE(r) << describe(r);
      EXPECT_EQ(*r, plain) << key_size << " bits, " << n << " bytes";
    }
  }
}

TEST(Rc4CryptoApi, BlockKeys) {
  const Bytes salt = pattern(16);
  // A nonzero block number shows up a wrong byte order, which block 0 would hide.
  const Bytes k40 = rc4_cryptoapi_block_key("pw", salt, 40, 3);
  ASSERT_EQ(k40.size(), 16u);
  EXPECT_EQ(Bytes(k40.begin() + 5, k40.end()), Bytes(11, 0));
  EXPECT_EQ(k40, block_key("pw", salt, 40, 3));
  EXPECT_EQ(rc4_cryptoapi_block_key("pw", salt, 56, 0).size(), 7u);
  EXPECT_EQ(rc4_cryptoapi_block_key("pw", salt, 128, 1), block_key("pw", salt, 128, 1));
}

TEST(Rc4CryptoApi, KeySizesOutsideTheSupportedSetAreRefused) {
  const Bytes plain = pattern(10);
  for (std::uint32_t key_size : {32u, 44u, 136u, 168u, 256u}) {
    Rc4Package p = make_package(plain, "pw", 128);
    // KeySize lies 16 bytes into the header. Its upper two bytes are already zero from 128, so two
    // writes are enough: 256 becomes 00 01.
    p.info[12 + 16] = static_cast<std::uint8_t>(key_size);
    p.info[12 + 17] = static_cast<std::uint8_t>(key_size >> 8);
    EXPECT_EQ(describe(decrypt_package(p.info, p.package, "pw")),
              "Unsupported(Binary RC4 keySize=" + std::to_string(key_size) +
                  " (only 40 and 48 to 128 bits in steps of 8 supported))");
  }
  EXPECT_TRUE(check_rc4_cryptoapi_key_bits(48, "RC4 CryptoAPI "));
  EXPECT_EQ(check_rc4_cryptoapi_key_bits(129, "RC4 CryptoAPI ").error().text(),
            "RC4 CryptoAPI keySize=129 (only 40 and 48 to 128 bits in steps of 8 supported)");
}

TEST(Rc4CryptoApi, RefusesMalformedStreamsAndWrongPasswords) {
  const Bytes plain = pattern(100);
  const Rc4Package p = make_package(plain, "pw", 128);
  // The header length depends on the CSP name, so the verifier's offset 12 + h is taken from the
  // stream.
  const std::size_t h = read_u32le(p.info, 8);
  auto edit = [&](std::size_t at, std::uint32_t v) {
    Bytes b = p.info;
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
  };
  struct Case {
    Bytes info;
    std::string expected;
  };
  // 0xFFFFFFF5 + 12 would wrap to 1 in 32 bits. Claiming one header byte more leaves 59 of the
  // verifier's 4 + 16 + 16 + 4 + 20 = 60 bytes. The hash size follows salt size, salt and
  // verifier, at 4 + 16 + 16 = 36.
  const std::vector<Case> cases = {
      {Bytes(p.info.begin(), p.info.begin() + 11), "InvalidFormat(Binary RC4 EncryptionInfo too short)"},
      {edit(8, 0xFFFFFFF5), "InvalidFormat(Binary RC4 EncryptionHeader overruns: claims 4294967285 bytes)"},
      {edit(8, 20), "InvalidFormat(Binary RC4 EncryptionHeader too short: 20)"},
      {edit(12 + 8, 0x660E), "Unsupported(Binary RC4 algId=0x0000660e (expected 0x6801 or 0))"},
      {edit(8, static_cast<std::uint32_t>(h + 1)), "InvalidFormat(Binary RC4 EncryptionVerifier too short: 59)"},
      {edit(12 + h, 8), "InvalidFormat(Binary RC4 saltSize=8 (expected 16))"},
      {edit(12 + h + 36, 16), "InvalidFormat(Binary RC4 verifierHashSize=16 (expected 20))"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(rc4_cryptoapi_package_decrypt(c.info, p.package, "pw")), c.expected);
  // The three-byte package is invalid too, but a wrong password is reported first.
  EXPECT_EQ(describe(rc4_cryptoapi_package_decrypt(p.info, Bytes(3), "PW")), "IncorrectPassword");
  EXPECT_EQ(describe(rc4_cryptoapi_package_decrypt(p.info, Bytes(3), "pw")),
            "InvalidFormat(Binary RC4 EncryptedPackage shorter than 8-byte size prefix)");
  // The prefix claims 2^64 - 1 bytes with no ciphertext behind it, and the result is cut to what
  // is there.
  EXPECT_TRUE(rc4_cryptoapi_package_decrypt(p.info, Bytes(8, 0xFF), "pw")->empty());
  // The package form ignores the provider type; AlgID 0 means RC4.
  Bytes provider = edit(12 + 20, 0x18);
  EXPECT_EQ(*rc4_cryptoapi_package_decrypt(provider, p.package, "pw"), plain);
  EXPECT_EQ(*rc4_cryptoapi_package_decrypt(edit(12 + 8, 0), p.package, "pw"), plain);
}

TEST(Package, DispatchesOnTheEncryptionInfoVersion) {
  const Bytes plain = pattern(30);
  // Version 3.2 with fCryptoAPI alone goes to RC4 CryptoAPI; with fAES too
  // to Standard, which wants a longer verifier than RC4 writes.
  Rc4Package p = make_package(plain, "pw", 128);
  p.info[0] = 3;
  EXPECT_EQ(*decrypt_package(p.info, p.package, "pw"), plain);
  // 0x24 sets 0x04 and 0x20 together. The 60 in the message is the RC4 verifier with its 20-byte
  // hash.
  p.info[4] = 0x24;
  EXPECT_EQ(describe(decrypt_package(p.info, p.package, "pw")),
            "InvalidFormat(Standard EncryptionVerifier too short: 60)");
  p.info[4] = 0x20;
  EXPECT_EQ(describe(decrypt_package(p.info, p.package, "pw")),
            "InvalidFormat(EncryptionInfo flags 0x00000020 lack fCryptoAPI bit)");
  // skip_integrity_check changes nothing for the binary schemes.
  p.info[4] = 0x04;
  DecryptOptions skip;
  skip.skip_integrity_check = true;
  EXPECT_EQ(*decrypt_package(p.info, p.package, "pw", skip), plain);
}

}  // namespace
}  // namespace tabvell::crypto
