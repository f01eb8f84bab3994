/*
 * Tests the building blocks under the encryption schemes one by one: telling the scheme from a
 * header, encoding passwords, salts, hashes, HMAC, AES, base64, RC4 and the helper that runs two
 * pieces of work side by side. Algorithms are held to published vectors, so agreement between the
 * project's own encrypting and decrypting halves is not the only evidence. The other cases pin
 * down edges such as empty input, odd lengths and the order of checks, with errors compared by
 * their full text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "crypto/aes.h"
#include "crypto/base64.h"
#include "crypto/beside.h"
#include "crypto/hash.h"
#include "crypto/rc4.h"
#include "test_util.h"

namespace tabvell::crypto {
namespace {

using testing::bytes_of;
using testing::describe;
using testing::from_hex;
using testing::to_hex;

// Builds the 8 bytes an EncryptionInfo stream starts with: two 16-bit version numbers and 32-bit
// flags, little-endian.
Bytes header(std::uint16_t major, std::uint16_t minor, std::uint32_t flags) {
  Bytes out;
  append_u16le(out, major);
  append_u16le(out, minor);
  append_u32le(out, flags);
  return out;
}

TEST(EncryptionInfoKind, VersionAndFlagsDecide) {
  struct Case {
    std::uint16_t major, minor;
    std::uint32_t flags;
    std::string expected;  // kind name or the error
  };
  // Version 4.4 is Agile whatever the flags, even 0. For minor version 2 the flags count: 0x24 is
  // 0x20 and 0x04 together, 0x04 alone gives Rc4CryptoApi, and 0x20 alone lacks the fCryptoAPI bit
  // and is refused. The version rows change one number at a time, so 4.3 and 3.4 show that major
  // and minor are judged as a pair.
  const std::vector<Case> cases = {
      {4, 4, 0, "Agile"},
      {4, 4, 0x24, "Agile"},
      {3, 2, 0x24, "Standard"},
      {2, 2, 0x24, "Standard"},
      {4, 2, 0x04, "Rc4CryptoApi"},
      {3, 2, 0x20, "InvalidFormat(EncryptionInfo flags 0x00000020 lack fCryptoAPI bit)"},
      {1, 2, 0x24, "InvalidFormat(unknown EncryptionInfo version vMajor=1 vMinor=2)"},
      {5, 2, 0x24, "InvalidFormat(unknown EncryptionInfo version vMajor=5 vMinor=2)"},
      {4, 3, 0x24, "InvalidFormat(unknown EncryptionInfo version vMajor=4 vMinor=3)"},
      {3, 4, 0x24, "InvalidFormat(unknown EncryptionInfo version vMajor=3 vMinor=4)"},
  };
  for (const Case& c : cases) {
    auto r = detect_encryption_info_kind(header(c.major, c.minor, c.flags));
    // Any kind other than the first two is printed as "Rc4CryptoApi".
    std::string got = r ? (*r == EncryptionInfoKind::Agile      ? "Agile"
                           : *r == EncryptionInfoKind::Standard ? "Standard"
                                                                : "Rc4CryptoApi")
                        : r.error().debug();
    EXPECT_EQ(got, c.expected) << c.major << "." << c.minor;
  }
  // One byte short of a full header, with a version that would otherwise be accepted.
  Bytes seven = header(4, 4, 0);
  seven.pop_back();
  EXPECT_EQ(describe(detect_encryption_info_kind(seven)), "InvalidFormat(EncryptionInfo too short for header)");
}

TEST(PasswordEncoding, Utf16LittleEndianWithoutTerminator) {
  EXPECT_TRUE(password_to_utf16le("").empty());
  // Two bytes per character with no byte order mark: "A" is 0x0041 and "é" is 0x00E9.
  EXPECT_EQ(to_hex(password_to_utf16le("Aé")), "4100e900");
  // U+1F600 becomes its surrogate pair D83D DE00, each unit low byte first.
  EXPECT_EQ(to_hex(password_to_utf16le("\xF0\x9F\x98\x80")), "3dd800de");
}

TEST(RandomSalt, DrawsTheRequestedLength) {
  // A length of zero succeeds with an empty salt and is not an error.
  EXPECT_TRUE(random_salt(0)->empty());
  auto a = random_salt(600);  // more than one request to the source
  auto b = random_salt(600);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 600u);
  // Two honest draws of 600 bytes are equal with negligible probability, so a match means the
  // source repeats itself or the buffer was not filled.
  EXPECT_NE(*a, *b);
}

TEST(Hash, NamesAreExactAndDigestsKnown) {
  EXPECT_EQ(*parse_hash_algorithm("SHA384"), HashAlgorithm::Sha384);
  // Letter case and hyphens count, and the refused name is quoted back unchanged, even when empty.
  for (const char* bad : {"sha256", "SHA-256", "", "MD5"}) {
    EXPECT_EQ(describe(parse_hash_algorithm(bad)), std::string("Unsupported(Agile hashAlgorithm=") + bad + ")");
  }
  const Bytes abc = bytes_of("abc");
  EXPECT_EQ(to_hex(hash_digest(HashAlgorithm::Sha1, abc)), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(to_hex(hash_digest(HashAlgorithm::Sha256, abc)),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Compares the first 16 of the 64 bytes.
  EXPECT_EQ(to_hex(hash_digest(HashAlgorithm::Sha512, abc)).substr(0, 32), "ddaf35a193617abacc417349ae204131");
  Hasher h(HashAlgorithm::Sha256);
  // Input fed in pieces must give the digest of the joined bytes, as callers hash salt and
  // password in separate updates.
  h.begin().update(bytes_of("a")).update(bytes_of("bc"));
  EXPECT_EQ(h.finish(), hash_digest(HashAlgorithm::Sha256, abc));
}

TEST(Hmac, Rfc4231Vectors) {
  // Test case 2 (short key) and 6 (a key longer than the block, hashed first).
  const Bytes key2 = bytes_of("Jefe");
  const Bytes msg2 = bytes_of("what do ya want for nothing?");
  EXPECT_EQ(to_hex(hmac_digest(HashAlgorithm::Sha256, key2, msg2)),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // 131 bytes is just over the 128-byte block of SHA-512, so the key is replaced by its digest.
  const Bytes key6(131, 0xAA);
  const Bytes msg6 = bytes_of("Test Using Larger Than Block-Size Key - Hash Key First");
  EXPECT_EQ(to_hex(hmac_digest(HashAlgorithm::Sha512, key6, msg6)),
            "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f73"
            "f63f0aec8b915a985d786598");
  // An empty key and an empty message are valid input.
  EXPECT_EQ(hmac_digest(HashAlgorithm::Sha1, {}, {}).size(), 20u);
}

TEST(Aes, CbcAndEcbMatchPublishedVectors) {
  // NIST SP 800-38A F.2.1 (CBC-AES128) and F.1.5 (ECB-AES256), first block.
  const Bytes key128 = from_hex("2b7e151628aed2a6abf7158809cf4f3c");
  const Bytes iv = from_hex("000102030405060708090a0b0c0d0e0f");
  // Two blocks, so the second ciphertext block also proves the chaining: it depends on the first.
  const Bytes plain = from_hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
  auto cbc = aes_cbc_encrypt(key128, iv, plain);
  ASSERT_TRUE(cbc) << describe(cbc);
  EXPECT_EQ(to_hex(*cbc), "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2");
  EXPECT_EQ(*aes_cbc_decrypt(key128, iv, *cbc), plain);
  // Bytes of the IV past the sixteenth are ignored.
  Bytes long_iv = iv;
  // A derived IV can be longer than a block, for example a whole 64-byte digest, and need not be
  // cut by the caller.
  long_iv.resize(64, 0xEE);
  EXPECT_EQ(*aes_cbc_encrypt(key128, long_iv, plain), *cbc);

  const Bytes key256 = from_hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  auto ecb = aes_ecb_encrypt(key256, ByteView(plain).first(16));
  EXPECT_EQ(to_hex(*ecb), "f3eed1bdb5d2a03c064b5a7e3db181f8");
  EXPECT_EQ(*aes_ecb_decrypt(key256, *ecb), Bytes(plain.begin(), plain.begin() + 16));
}

TEST(Aes, LengthIsCheckedBeforeTheKey) {
  // key20 has no valid AES length. Paired with bad data it shows which check comes first.
  const Bytes key16(16, 1), key20(20, 1), iv(16, 0);
  struct Case {
    CryptoResult<Bytes> result;
    std::string expected;
  };
  // With key20, 17 bytes of data give the length error, and only 32 bytes bring out the key error.
  // Empty input is refused by CBC decryption and by ECB encryption, but CBC encryption accepts it,
  // as the last line of the test shows.
  const std::vector<Case> cases = {
      {aes_cbc_decrypt(key16, iv, {}), "InvalidFormat(AES-CBC ciphertext length 0 not a positive multiple of 16)"},
      {aes_cbc_decrypt(key20, iv, Bytes(17)), "InvalidFormat(AES-CBC ciphertext length 17 not a positive multiple of 16)"},
      {aes_cbc_decrypt(key20, iv, Bytes(32)), "Unsupported(Agile AES key length 20 not in {16, 24, 32})"},
      {aes_cbc_encrypt(key16, iv, Bytes(15)), "InvalidFormat(AES-CBC plaintext length 15 not a multiple of 16)"},
      {aes_cbc_encrypt(key16, Bytes(8), Bytes(16)), "InvalidFormat(AES-CBC IV length 8 shorter than 16)"},
      {aes_ecb_decrypt(key16, Bytes(20)), "InvalidFormat(AES-ECB ciphertext length 20 not a positive multiple of 16)"},
      {aes_ecb_encrypt(key16, {}), "InvalidFormat(AES-ECB plaintext length 0 not a positive multiple of 16)"},
      {aes_ecb_encrypt(Bytes(8), Bytes(16)), "Unsupported(AES key length 8 not in {16, 24, 32})"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(c.result), c.expected);
  EXPECT_TRUE(aes_cbc_encrypt(key16, iv, {})->empty());
}

TEST(Aes, PadToBlock) {
  Bytes padded(32, 0);
  std::fill_n(padded.begin(), 20, 7);
  EXPECT_EQ(pad_to_block(Bytes(20, 7)), padded);
  // A length that is already a multiple of 16 gains no extra block. The padding therefore cannot
  // be recognised afterwards, and the true length has to be stored separately.
  EXPECT_EQ(pad_to_block(Bytes(32, 7)).size(), 32u);
  EXPECT_TRUE(pad_to_block({}).empty());
}

TEST(Base64, EncodesWithPaddingAndDecodesLeniently) {
  EXPECT_EQ(base64_encode(bytes_of("abc")), "YWJj");
  EXPECT_EQ(base64_encode(bytes_of("ab")), "YWI=");
  EXPECT_EQ(base64_encode(bytes_of("a")), "YQ==");
  EXPECT_EQ(base64_encode({}), "");
  const Bytes all = testing::pattern(300);
  EXPECT_EQ(*base64_decode(base64_encode(all)), all);

  // Line breaks, blanks and "=" are skipped wherever they stand, and missing padding is accepted.
  // In "YWJjZB" the last two characters hold 12 bits: the first 8 make "d", and the 4 left over
  // are dropped though not zero.
  for (const char* ok : {"YWJj\r\nZA==", "YWJjZA", "YW=Jj ZA\t=", "YWJjZB"}) {
    EXPECT_EQ(*base64_decode(ok), bytes_of("abcd")) << ok;  // leftover low bits ignored
  }
  EXPECT_EQ(describe(base64_decode("YW-j")), "InvalidFormat(invalid base64 char 0x2d)");
  EXPECT_EQ(describe(base64_decode("YW_j")), "InvalidFormat(invalid base64 char 0x5f)");
  // The fifth character brings only 6 bits, too few for a byte.
  EXPECT_EQ(describe(base64_decode("YWJjZ")), "InvalidFormat(truncated base64 input)");
  // Valid UTF-8 outside the alphabet is reported by its first byte. The 0xFF on the next line can
  // never occur in UTF-8 and gets a different error, so the encoding is checked before the
  // characters.
  EXPECT_EQ(describe(base64_decode("\xC3\xA9")), "InvalidFormat(invalid base64 char 0xc3)");
  EXPECT_EQ(describe(base64_decode("\xFF")), "InvalidFormat(attribute not utf8)");
}

TEST(Rc4, KnownKeystream) {
  // The classic vectors: key "Key" over "Plaintext", key "Wiki" over "pedia".
  Bytes data = bytes_of("Plaintext");
  // apply works in place, and a new Rc4 object starts the keystream from the beginning.
  Rc4(bytes_of("Key")).apply(data.data(), data.size());
  EXPECT_EQ(to_hex(data), "bbf316e8d940af0ad3");
  Bytes wiki = bytes_of("pedia");
  Rc4 rc4(bytes_of("Wiki"));
  rc4.apply(wiki.data(), 2);  // the keystream continues across calls
  rc4.apply(wiki.data() + 2, 3);
  EXPECT_EQ(to_hex(wiki), "1021bf0420");
}

// Running out of memory on the background thread is the caller's failure,
// raised once both pieces are done, never an end of the process.
TEST(RunBeside, WhatTheBackgroundThrowsReachesTheCaller) {
  // With a thread, the exception has to be carried over to the caller, since one that escapes a
  // thread ends the process, and the foreground piece still runs. Without one, the background
  // piece runs first on the caller's thread and its exception leaves before the foreground piece
  // starts. That is why foreground_ran must equal threaded.
  for (bool threaded : {true, false}) {
    bool foreground_ran = false;
    EXPECT_THROW(run_beside(
                     threaded, [] { throw std::bad_alloc(); }, [&] { foreground_ran = true; }),
                 std::bad_alloc);
    EXPECT_EQ(foreground_ran, threaded);
  }
}

}  // namespace
}  // namespace tabvell::crypto
