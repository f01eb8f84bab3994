/*
 * Exercises the AES-ECB Standard scheme for OOXML packages: round trips, header checks, the order
 * of errors and the key derivation. Most tests take streams written by standard_encrypt and
 * overwrite fields at known offsets, so they rely on its fixed layout of a 12-byte prefix, a
 * 140-byte header and a 72-byte verifier. Several cases carry two faults at once and depend on
 * which is reported first. The key derivation test computes its expected key step by step, since a
 * round trip alone would not notice a mistake made alike in both directions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/hash.h"
#include "crypto/ooxml/standard.h"
#include "crypto/package_encryption.h"
#include "test_util.h"

namespace tabvell::crypto {
namespace {

using testing::describe;
using testing::pattern;

StandardEncryptedStreams encrypt(ByteView package, std::string_view password, std::uint32_t key_bits = 128) {
  auto r = standard_encrypt(package, password, key_bits);
  EXPECT_TRUE(r) << describe(r);
  return std::move(*r);
}

// Writes v little-endian, so 0x660E becomes 0E 66 00 00. The at call throws on an offset past the
// end instead of writing there.
void put_u32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST(Standard, RoundTripsAndWritesTheFixedLayout) {
  for (std::uint32_t key_bits : {128u, 192u, 256u}) {
    for (std::size_t n : {0u, 1u, 17u, 4096u, 10000u}) {
      const Bytes package = pattern(n);
      const StandardEncryptedStreams s = encrypt(package, "Pässwörd", key_bits);
      // 12 for the prefix, 140 for the header and 4 + 16 + 16 + 4 + 32 for the verifier make 224.
      // The 20-byte SHA-1 hash takes 32 bytes once padded to AES blocks.
      ASSERT_EQ(s.encryption_info.size(), 224u);
      // Version 4.2, flags 0x24 and a header length of 0x8c = 140, all little-endian.
      EXPECT_EQ(testing::to_hex(ByteView(s.encryption_info).first(12)), "04000200240000008c000000");
      EXPECT_EQ(read_u32le(s.encryption_info, 12 + 16), key_bits);
      // Ciphertext is padded to whole 16-byte blocks behind the 8-byte size: 17 bytes give 8 + 32
      // = 40, and an empty package gives 8. The prefix holds the unpadded length, which tells the
      // reader where to cut.
      EXPECT_EQ(s.encrypted_package.size(), 8 + (n + 15) / 16 * 16);
      EXPECT_EQ(read_u64le(s.encrypted_package, 0), n);
      EXPECT_EQ(*decrypt_package(s.encryption_info, s.encrypted_package, "Pässwörd"), package);
    }
  }
  // Fresh salt and verifier every time.
  const Bytes package = pattern(100);
  EXPECT_NE(encrypt(package, "pw").encryption_info, encrypt(package, "pw").encryption_info);
  EXPECT_EQ(describe(standard_encrypt(package, "pw", 40)),
            "Unsupported(Standard keyBits=40 (only 128/192/256 supported))");
}

TEST(Standard, KeySizeComesFromAlgIdBeforeKeySize) {
  const Bytes package = pattern(50);
  struct Case {
    std::uint32_t encrypted_with, alg_id, key_size;
    std::string expected;
  };
  // Neither field simply wins. 0x660E opens a 128-bit file although the key size says 256, yet
  // 0x6610 with key size 128 opens one too. 0x6610 with size 0 means 256 bits, and AlgID 0 leaves
  // the choice to the key size.
  const std::vector<Case> cases = {
      {128, 0x660E, 256, "success"},
      {128, 0x6610, 128, "success"},
      {192, 0, 192, "success"},
      {256, 0x6610, 0, "success"},
      {128, 0x6801, 40, "Unsupported(Standard AES algId=0x00006801 keySize=40)"},
  };
  for (const Case& c : cases) {
    StandardEncryptedStreams s = encrypt(package, "pw", c.encrypted_with);
    put_u32(s.encryption_info, 12 + 8, c.alg_id);
    put_u32(s.encryption_info, 12 + 16, c.key_size);
    auto r = standard_decrypt(s.encryption_info, s.encrypted_package, "pw");
    EXPECT_EQ(describe(r), c.expected) << c.alg_id << "/" << c.key_size;
    if (r) {
      EXPECT_EQ(*r, package);
    }
  }
}

TEST(Standard, HeaderChecksUseWideArithmetic) {
  const StandardEncryptedStreams s = encrypt(pattern(10), "pw");
  struct Case {
    Bytes info;
    std::string expected;
  };
  auto with_header_size = [&](std::uint32_t h) {
    Bytes b = s.encryption_info;
    put_u32(b, 8, h);
    return b;
  };
  Bytes bad_salt = s.encryption_info;
  // The verifier starts at 12 + 140 with the salt size; the hash size lies 4 + 16 + 16 = 36 bytes
  // further on.
  put_u32(bad_salt, 12 + 140, 15);
  Bytes bad_hash = s.encryption_info;
  put_u32(bad_hash, 12 + 140 + 36, 32);
  // In 32 bits, 12 + 0xFFFFFFF8 would come to 4. A claim of 141 moves the verifier on by one byte
  // and leaves 224 - 12 - 141 = 71 of its 72 bytes.
  const std::vector<Case> cases = {
      {Bytes(s.encryption_info.begin(), s.encryption_info.begin() + 11),
       "InvalidFormat(Standard EncryptionInfo too short for header)"},
      // 12 + H must not wrap around in 32 bits.
      {with_header_size(0xFFFFFFFF), "InvalidFormat(Standard EncryptionHeader overruns stream: claims 4294967295 bytes)"},
      {with_header_size(0xFFFFFFF8), "InvalidFormat(Standard EncryptionHeader overruns stream: claims 4294967288 bytes)"},
      {with_header_size(31), "InvalidFormat(Standard EncryptionHeader too short: 31)"},
      {with_header_size(141), "InvalidFormat(Standard EncryptionVerifier too short: 71)"},
      {bad_salt, "InvalidFormat(Standard saltSize=15 (expected 16))"},
      {bad_hash, "InvalidFormat(Standard verifierHashSize=32 (expected 20))"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(standard_decrypt(c.info, s.encrypted_package, "pw")), c.expected);
}

TEST(Standard, PasswordIsCheckedBeforeThePackage) {
  const Bytes package = pattern(40);
  const StandardEncryptedStreams s = encrypt(package, "pw");
  // 8 bytes of prefix and 20 of ciphertext, which is no whole number of AES blocks.
  const Bytes short28(s.encrypted_package.begin(), s.encrypted_package.begin() + 28);
  EXPECT_EQ(describe(standard_decrypt(s.encryption_info, short28, "wrong")), "IncorrectPassword");
  EXPECT_EQ(describe(standard_decrypt(s.encryption_info, short28, "pw")),
            "InvalidFormat(AES-ECB ciphertext length 20 not a positive multiple of 16)");
  EXPECT_EQ(describe(standard_decrypt(s.encryption_info, Bytes(7), "pw")),
            "InvalidFormat(Standard EncryptedPackage shorter than 8-byte size prefix)");
  // The prefix still claims 40 bytes, but having no ciphertext at all counts as an empty package,
  // not an error.
  Bytes only_size(s.encrypted_package.begin(), s.encrypted_package.begin() + 8);
  EXPECT_TRUE(standard_decrypt(s.encryption_info, only_size, "pw")->empty());
  Bytes larger = s.encrypted_package;
  // The claim rises from 40 to 100 while the ciphertext holds 48 bytes, so the output stops at 48,
  // padding included.
  larger[0] = 100;
  EXPECT_EQ(standard_decrypt(s.encryption_info, larger, "pw")->size(), 48u);

  // A header without a CSP name (H = 32) reads, and bytes after the verifier
  // are ignored.
  Bytes compact(s.encryption_info.begin(), s.encryption_info.begin() + 12 + 32);
  put_u32(compact, 8, 32);
  compact.insert(compact.end(), s.encryption_info.begin() + 12 + 140, s.encryption_info.end());
  compact.push_back(0xAB);
  EXPECT_EQ(*standard_decrypt(compact, s.encrypted_package, "pw"), package);
}

TEST(Standard, KeyDerivation) {
  // Independent of the code under test: 50,000 rounds spelt out, then the
  // 0x36 / 0x5C expansion.
  const Bytes salt = pattern(16, 9);
  Hasher sha1(HashAlgorithm::Sha1);
  Bytes h = sha1.begin().update(salt).update(password_to_utf16le("x")).finish();
  for (std::uint32_t i = 0; i < 50000; ++i) {
    // The counter goes in front of the previous hash; the block number further down goes behind
    // it.
    Bytes input;
    append_u32le(input, i);
    input.insert(input.end(), h.begin(), h.end());
    h = hash_digest(HashAlgorithm::Sha1, input);
  }
  // Block number 0 as four bytes.
  h.insert(h.end(), 4, 0);
  const Bytes final_hash = hash_digest(HashAlgorithm::Sha1, h);
  // The hash changes the first 20 of the 64 bytes; the other 44 stay 0x36.
  Bytes buf(64, 0x36);
  for (int i = 0; i < 20; ++i) buf[i] ^= final_hash[i];
  const Bytes x1 = hash_digest(HashAlgorithm::Sha1, buf);
  // 16 key bytes fit into this one 20-byte digest. A 256-bit key needs 32, so it takes the 0x5C
  // half as well, and only its length is checked here.
  EXPECT_EQ(standard_derive_key("x", salt, 128), Bytes(x1.begin(), x1.begin() + 16));
  EXPECT_EQ(standard_derive_key("x", salt, 256).size(), 32u);
  // An unusable key size gives an empty key, which a caller can tell only by its length.
  EXPECT_TRUE(standard_derive_key("x", salt, 7).empty());
}

}  // namespace
}  // namespace tabvell::crypto
