/*
 * Exercises Agile encryption from its XML description up to whole packages: reading and writing
 * the EncryptionInfo, encrypting and decrypting, deriving keys, and building the container's fixed
 * streams. stream_of and xml_of convert between bare XML and the stream with its 8-byte header, so
 * a test can encrypt once, change one attribute with replace_first and decrypt with the altered
 * description. Errors are compared as the whole text describe gives, so rewording a message breaks
 * tests here. Where an input is wrong in two ways, the expected text also fixes which check comes
 * first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/ooxml/agile.h"
#include "crypto/ooxml/agile_info.h"
#include "crypto/package_encryption.h"
#include "test_util.h"

namespace tabvell::crypto {
namespace {

using testing::describe;
using testing::pattern;

Bytes stream_of(std::string_view xml) { return build_agile_encryption_info_stream(xml); }

// Drops the 8-byte header in front of the XML. The stream must hold at least 8 bytes, or the
// iterator range is invalid.
std::string xml_of(const Bytes& stream) { return std::string(stream.begin() + 8, stream.end()); }

// Replaces the first occurrence of `from` (which must be present).
std::string replace_first(std::string text, std::string_view from, std::string_view to) {
  // A missing `from` fails the test but does not end it, since ASSERT macros cannot be used in a
  // function that returns a value. The text then comes back unedited.
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Encrypts for tests that need a valid package to start from. The low default spin count keeps
// password hashing short. The result is dereferenced even after a failed expectation, so this
// helper is only for options that must succeed.
AgileEncryptedStreams encrypt(ByteView package, std::string_view password, std::uint32_t spins = 10,
                              std::uint32_t key_bits = 256) {
  AgileEncryptOptions options;
  options.spin_count = spins;
  options.key_bits = key_bits;
  auto r = agile_encrypt(package, password, options);
  EXPECT_TRUE(r) << describe(r);
  return std::move(*r);
}

// The smallest description the reader accepts, and the base for the edits below. It is only
// parsed, never used to decrypt: each "AAAA" decodes to just 3 bytes, while the 24-character
// keyData salt decodes to 16. hashAlgorithm occurs once, on keyData, so replacing it cannot touch
// encryptedKey.
constexpr std::string_view kMinimal =
    R"(<?xml version="1.0"?><encryption><keyData saltValue="AAAAAAAAAAAAAAAAAAAAAA==" keyBits="256" blockSize="16")"
    R"( hashAlgorithm="SHA512"/><keyEncryptors><keyEncryptor><encryptedKey spinCount="10" saltValue="AAAA")"
    R"( encryptedVerifierHashInput="AAAA" encryptedVerifierHashValue="AAAA" encryptedKeyValue="AAAA"/>)"
    R"(</keyEncryptor></keyEncryptors></encryption>)";

TEST(AgileInfo, RefusesWhatIsMissingOrMalformed) {
  struct Case {
    std::string xml;
    std::string expected;
  };
  // Each case starts from a fresh copy of kMinimal, so edits do not pile up and one fault is
  // tested at a time.
  auto with = [](std::string_view from, std::string_view to) { return replace_first(std::string(kMinimal), from, to); };
  // The spin counts probe the edges: 10000001 is one above the limit, and 4294967296 is 2^32, one
  // more than 32 bits hold, so it fails as a number and not as a limit. In the last case the cut
  // at 60 falls inside the salt, yet the error gives offset 42, where the attribute name starts:
  // 21 characters of declaration, 12 of <encryption> and 9 of "<keyData ".
  const std::vector<Case> cases = {
      {"", "InvalidFormat(Agile EncryptionInfo missing <keyData>)"},
      {with("<keyData", "<keyDatum"), "InvalidFormat(Agile EncryptionInfo missing <keyData>)"},
      {with("<encryptedKey", "<encryptedKeys"),
       "InvalidFormat(Agile EncryptionInfo missing <keyEncryptors>/<keyEncryptor>/<encryptedKey>)"},
      {with(R"(spinCount="10")", ""), "InvalidFormat(Agile encryptedKey missing spinCount)"},
      {with(R"(spinCount="10")", R"(spinCount="10000001")"),
       "InvalidFormat(Agile spinCount=10000001 exceeds MS-OFFCRYPTO §2.3.4.10 limit of 10000000)"},
      {with(R"(spinCount="10")", R"(spinCount="10 ")"), "InvalidFormat(spinCount not a number: 10 )"},
      {with(R"(spinCount="10")", R"(spinCount="-1")"), "InvalidFormat(spinCount not a number: -1)"},
      {with(R"(spinCount="10")", R"(spinCount="4294967296")"), "InvalidFormat(spinCount not a number: 4294967296)"},
      {with(R"(spinCount="10")", R"(spinCount="")"), "InvalidFormat(spinCount not a number: )"},
      {with(R"(keyBits="256")", R"(keyBits="25x")"), "InvalidFormat(attribute not a number: 25x)"},
      // The key-data group of encryptedKey is read before its spin count.
      {with(R"(spinCount="10" saltValue="AAAA")", R"(spinCount="x" saltValue="A")"),
       "InvalidFormat(truncated base64 input)"},
      {with(R"(hashAlgorithm="SHA512")", R"(hashAlgorithm="sha1")"), "Unsupported(Agile hashAlgorithm=sha1)"},
      {with(R"( encryptedVerifierHashInput="AAAA")", ""),
       "InvalidFormat(Agile encryptedKey missing encryptedVerifierHashInput)"},
      {with(R"( encryptedKeyValue="AAAA")", ""), "InvalidFormat(Agile encryptedKey missing encryptedKeyValue)"},
      {with(R"(encryptedKeyValue="AAAA")", R"(encryptedKeyValue="AA-A")"), "InvalidFormat(invalid base64 char 0x2d)"},
      {std::string(kMinimal.substr(0, 60)),
       "InvalidFormat(Agile EncryptionInfo XML parse error: XML error at offset 42: unterminated attribute value)"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(read_agile_encryption_info(stream_of(c.xml))), c.expected) << c.xml;
  // stream_of adds the header itself, so a stream one byte short of it has to be built by hand.
  EXPECT_EQ(describe(read_agile_encryption_info(Bytes(7))),
            "InvalidFormat(Agile EncryptionInfo missing 8-byte header)");
}

TEST(AgileInfo, ReadsLeniently) {
  // Any prefix and namespace, start and end tags, a plus sign on a number;
  // a repeated keyData replaces the earlier one whole; the first of two equal
  // attributes counts; no dataIntegrity gives empty HMAC values.
  std::string xml = replace_first(std::string(kMinimal), "<keyData saltValue=\"AAAAAAAAAAAAAAAAAAAAAA==\"",
                                  "<keyData cipherAlgorithm=\"DES\"/><x:keyData xmlns:x=\"urn:other\" "
                                  "saltValue=\"AAAAAAAAAAAAAAAAAAAAAA==\"");
  // Turns the self-closing tag into a start and end tag, and adds a second hashAlgorithm whose
  // value "x" would be refused if it were the one taken.
  xml = replace_first(xml, R"(hashAlgorithm="SHA512"/>)", R"(hashAlgorithm="SHA1" hashAlgorithm="x"></x:keyData>)");
  // With the sign and leading zeros removed this is 10000000, exactly the limit, which is still
  // accepted.
  xml = replace_first(xml, R"(spinCount="10")", R"(spinCount="+0010000000")");
  auto r = read_agile_encryption_info(stream_of(xml));
  ASSERT_TRUE(r) << describe(r);
  // Empty, not "DES": attributes of the first keyData do not carry over into the one that replaces
  // it.
  EXPECT_EQ(r->key_data.cipher_algorithm, "");
  EXPECT_EQ(r->key_data.hash_algorithm, HashAlgorithm::Sha1);
  EXPECT_EQ(r->key_data.key_bits, 256u);
  EXPECT_EQ(r->encrypted_key.hash_algorithm, HashAlgorithm::Sha512);  // absent: SHA-512
  EXPECT_EQ(r->spin_count, 10'000'000u);
  EXPECT_TRUE(r->encrypted_hmac_key.empty());
  EXPECT_EQ(r->encrypted_key_value.size(), 3u);
}

// Each byte field gets its own pattern seed, so that two fields of equal length, such as the two
// HMAC values, cannot be swapped by the writer or the reader unnoticed. The sizes and the hash
// differ from the SHA-512 and 256 bits used elsewhere, so a hard-coded value would show as well.
TEST(AgileInfo, WrittenFormReadsBack) {
  AgileEncryptionInfo info;
  info.key_data_salt = pattern(16, 1);
  info.key_encryptor_salt = pattern(16, 2);
  info.encrypted_hmac_key = pattern(64, 3);
  info.encrypted_hmac_value = pattern(64, 4);
  info.encrypted_verifier_hash_input = pattern(16, 5);
  info.encrypted_verifier_hash_value = pattern(32, 6);
  info.encrypted_key_value = pattern(32, 7);
  info.key_bits = 128;
  info.hash_size = 32;
  info.spin_count = 5;
  info.hash_algorithm = HashAlgorithm::Sha256;
  const std::string xml = write_agile_encryption_info(info);
  // The first 69 characters are the 55 of the XML declaration, a CR LF pair and the 12 of
  // "<encryption ". The check on the last 13 shows that nothing, not even a line break, follows
  // the closing tag.
  EXPECT_EQ(xml.substr(0, 69), "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<encryption ");
  EXPECT_EQ(xml.substr(xml.size() - 13), "</encryption>");
  const Bytes stream = build_agile_encryption_info_stream(xml);
  // Little-endian: version 4 and 4 as two 16-bit numbers, then the flags 0x40 as a 32-bit one.
  EXPECT_EQ(testing::to_hex(ByteView(stream).first(8)), "0400040040000000");
  auto r = read_agile_encryption_info(stream);
  ASSERT_TRUE(r) << describe(r);
  EXPECT_EQ(r->key_data.salt_value, info.key_data_salt);
  EXPECT_EQ(r->encrypted_key.salt_value, info.key_encryptor_salt);
  // The written info has one key_bits and one hash_algorithm, while the reader keeps them
  // separately for key_data and encrypted_key.
  EXPECT_EQ(r->encrypted_key.key_bits, 128u);
  EXPECT_EQ(r->key_data.hash_size, 32u);
  EXPECT_EQ(r->key_data.hash_algorithm, HashAlgorithm::Sha256);
  EXPECT_EQ(r->encrypted_key.cipher_chaining, "ChainingModeCBC");
  EXPECT_EQ(r->spin_count, 5u);
  EXPECT_EQ(r->encrypted_hmac_key, info.encrypted_hmac_key);
  EXPECT_EQ(r->encrypted_hmac_value, info.encrypted_hmac_value);
  EXPECT_EQ(r->encrypted_verifier_hash_input, info.encrypted_verifier_hash_input);
  EXPECT_EQ(r->encrypted_verifier_hash_value, info.encrypted_verifier_hash_value);
  EXPECT_EQ(r->encrypted_key_value, info.encrypted_key_value);
}

TEST(Agile, RoundTripsEveryLengthAndKeySize) {
  for (std::uint32_t key_bits : {128u, 192u, 256u}) {
    // The lengths sit on both sides of the 16-byte AES block and of the 4096-byte segment the
    // package is enciphered in, plus the empty package and two full segments.
    for (std::size_t n : {0u, 1u, 15u, 16u, 4095u, 4096u, 4097u, 8192u}) {
      const Bytes package = pattern(n, static_cast<std::uint32_t>(n));
      const AgileEncryptedStreams s = encrypt(package, "Pässwörd", 3, key_bits);
      // An 8-byte size, then the package rounded up to whole blocks: 4097 bytes give 8 + 4112 =
      // 4120, and an empty package gives the 8 bytes alone.
      EXPECT_EQ(s.encrypted_package.size(), 8 + (n + 15) / 16 * 16);
      // The non-ASCII password also takes the conversion to UTF-16 through both directions.
      auto plain = agile_decrypt(s.encryption_info, s.encrypted_package, "Pässwörd", false);
      ASSERT_TRUE(plain) << describe(plain);
      EXPECT_EQ(*plain, package) << key_bits << " bits, " << n << " bytes";
    }
  }
}

TEST(Agile, WrongPasswordAndDamage) {
  // 5000 bytes make one full segment and a shorter second one, which the ragged case below relies
  // on.
  const Bytes package = pattern(5000);
  const AgileEncryptedStreams s = encrypt(package, "secret");
  // A wrong password fails before the package is looked at.
  EXPECT_EQ(describe(agile_decrypt(s.encryption_info, Bytes(3), "Secret", false)), "IncorrectPassword");

  Bytes damaged = s.encrypted_package;
  // Byte 100 lies beyond the 8-byte size, so the ciphertext is damaged and the declared length is
  // not. With the check skipped, CBC still deciphers to the right length, but with wrong content.
  damaged[100] ^= 1;
  EXPECT_EQ(describe(agile_decrypt(s.encryption_info, damaged, "secret", false)), "IntegrityCheckFailed");
  auto skipped = agile_decrypt(s.encryption_info, damaged, "secret", true);
  ASSERT_TRUE(skipped);
  EXPECT_NE(*skipped, package);
  EXPECT_EQ(skipped->size(), package.size());

  // Skipping the integrity check does not skip the checks on the stream's shape.
  EXPECT_EQ(describe(agile_decrypt(s.encryption_info, Bytes(7), "secret", true)),
            "InvalidFormat(EncryptedPackage shorter than 8-byte size prefix)");
  // The 5000 bytes were padded to 5008. Less 3 that is 5005, and after the first 4096 the second
  // segment has 909 left, the length named in the error. The check is skipped here because the
  // HMAC would otherwise fail first.
  Bytes ragged(s.encrypted_package.begin(), s.encrypted_package.end() - 3);
  EXPECT_EQ(describe(agile_decrypt(s.encryption_info, ragged, "secret", true)),
            "InvalidFormat(AES-CBC ciphertext length 909 not a positive multiple of 16)");
}

TEST(Agile, LargePackagesRunTheBulkPassesSideBySide) {
  // Above a megabyte the HMAC runs beside the cipher; its verdict still wins.
  const Bytes package = pattern(1'500'000);
  const AgileEncryptedStreams s = encrypt(package, "big", 2000);
  EXPECT_EQ(*agile_decrypt(s.encryption_info, s.encrypted_package, "big", false), package);
  Bytes damaged = s.encrypted_package;
  // Changes the very last byte, so the HMAC has to cover the stream to its end.
  damaged[damaged.size() - 1] ^= 0x80;
  EXPECT_EQ(describe(agile_decrypt(s.encryption_info, damaged, "big", false)), "IntegrityCheckFailed");
  // Dropping the last byte also removes the changed one, so only the length is wrong now. Both the
  // HMAC and the cipher object to that, and the HMAC's error must be the one reported, whichever
  // finishes first.
  EXPECT_EQ(describe(agile_decrypt(s.encryption_info, Bytes(damaged.begin(), damaged.end() - 1), "big", false)),
            "IntegrityCheckFailed");
  // With no HMAC the cipher's own error comes through. 366 segments of 4096 leave 864 of the
  // 1500000 bytes, and one less is 863.
  EXPECT_EQ(describe(agile_decrypt(s.encryption_info, Bytes(damaged.begin(), damaged.end() - 1), "big", true)),
            "InvalidFormat(AES-CBC ciphertext length 863 not a positive multiple of 16)");
}

TEST(Agile, DeclaredSizeCutsButNeverExtends) {
  const Bytes package = pattern(100);
  const AgileEncryptedStreams s = encrypt(package, "pw");
  Bytes larger = s.encrypted_package;
  // The size is little-endian, so its first byte alone changes 100 to 200. The integrity check is
  // skipped in this test because the HMAC covers the size too.
  larger[0] = 200;  // 200 declared, 112 deciphered
  auto all = agile_decrypt(s.encryption_info, larger, "pw", true);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 112u);
  Bytes smaller = s.encrypted_package;
  smaller[0] = 10;
  EXPECT_EQ(*agile_decrypt(s.encryption_info, smaller, "pw", true), Bytes(package.begin(), package.begin() + 10));
  // The size still declares 100 bytes but no ciphertext follows. That gives an empty package, not
  // the length 0 error of the cipher, as there is no segment to decipher.
  Bytes only_size(s.encrypted_package.begin(), s.encrypted_package.begin() + 8);
  EXPECT_TRUE(agile_decrypt(s.encryption_info, only_size, "pw", true)->empty());
}

// Encrypts once, then edits the EncryptionInfo XML and decrypts with it.
class AgileEdited : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the tests share one encryption. They must
  // treat streams_ as read-only and edit copies.
  static void SetUpTestSuite() { streams_ = new AgileEncryptedStreams(encrypt(pattern(300), "pw")); }
  static void TearDownTestSuite() { delete streams_; }

  // Returns "success" or the error text. The HMAC covers the package and not the XML, so an edit
  // here does not by itself fail the integrity check. Only the first match changes, which for
  // attributes found on both elements is the one on keyData.
  static std::string decrypt_with(std::string_view from, std::string_view to, bool skip = false) {
    const std::string xml = replace_first(xml_of(streams_->encryption_info), from, to);
    return describe(agile_decrypt(stream_of(xml), streams_->encrypted_package, "pw", skip));
  }
  // Owned by the suite: created in SetUpTestSuite and deleted in TearDownTestSuite.
  static inline AgileEncryptedStreams* streams_ = nullptr;
};

TEST_F(AgileEdited, CipherNamesAndIntegrity) {
  // Cipher and chaining names match in any letter case, unlike hash names, where "sha1" is
  // refused.
  EXPECT_EQ(decrypt_with(R"(cipherAlgorithm="AES" cipherChaining="ChainingModeCBC")",
                         R"(cipherAlgorithm="aes" cipherChaining="chainingmodecbc")"),
            "success");
  EXPECT_EQ(decrypt_with(R"(cipherChaining="ChainingModeCBC")", R"(cipherChaining="ChainingModeCFB")"),
            "Unsupported(Agile keyData cipher=AES/ChainingModeCFB (only AES/CBC supported))");
  // Without dataIntegrity the empty HMAC key cannot be unwrapped, unless the
  // check is skipped.
  const std::string xml = xml_of(streams_->encryption_info);
  // Cuts out the whole element, from its opening to the end of its self-closing "/>".
  const std::size_t begin = xml.find("<dataIntegrity");
  const std::size_t end = xml.find("/>", begin) + 2;
  const std::string stripped = xml.substr(0, begin) + xml.substr(end);
  EXPECT_EQ(describe(agile_decrypt(stream_of(stripped), streams_->encrypted_package, "pw", false)),
            "InvalidFormat(AES-CBC ciphertext length 0 not a positive multiple of 16)");
  EXPECT_EQ(describe(agile_decrypt(stream_of(stripped), streams_->encrypted_package, "pw", true)), "success");
}

TEST_F(AgileEdited, RefusesKeysAndIvsItCannotHold) {
  // A key-encryptor salt shorter than an AES block, a key longer than the
  // digest, a key-data block size under 16: refused instead of read past.
  const std::string xml = xml_of(streams_->encryption_info);
  // The search starts at encryptedKey because keyData has a saltValue of its own further up.
  const std::size_t salt_at = xml.find("saltValue=", xml.find("encryptedKey"));
  // Takes the whole attribute, quotes included: 11 is the length of saltValue=" and leads past the
  // opening quote to find the closing one. With the value in the search text, decrypt_with cannot
  // hit the keyData salt instead.
  const std::string salt = xml.substr(salt_at, xml.find('"', salt_at + 11) + 1 - salt_at);
  EXPECT_EQ(decrypt_with(salt, R"(saltValue="AAAAAAAAAAAAAAAAAAAA")"),
            "InvalidFormat(Agile encryptedKey saltValue is 15 bytes, need at least 16)");
  const std::size_t ek = xml.find("encryptedKey");
  // The text is split at encryptedKey so that the keyBits of keyData stays at 256. 1024 bits would
  // need 128 bytes, twice what SHA-512 yields.
  const std::string edited = xml.substr(0, ek) + replace_first(xml.substr(ek), R"(keyBits="256")", R"(keyBits="1024")");
  EXPECT_EQ(describe(agile_decrypt(stream_of(edited), streams_->encrypted_package, "pw", false)),
            "InvalidFormat(Agile encryptedKey keyBits=1024 exceeds the 64-byte SHA512 digest)");
  EXPECT_EQ(decrypt_with(R"(blockSize="16")", R"(blockSize="8")"),
            "InvalidFormat(Agile keyData blockSize=8 below the AES block of 16)");
  // The largest 32-bit block size still decrypts and passes the integrity check, since AES uses
  // only the first 16 bytes of an IV.
  EXPECT_EQ(decrypt_with(R"(blockSize="16")", R"(blockSize="4294967295")"), "success");
}

TEST(Agile, KeyDerivation) {
  // Spin count 0: the key is the digest of the salted password and the block
  // key only; a key longer than the digest is completed with 0x36.
  const Bytes salt = pattern(16);
  const Bytes block(kKeyValueBlockKey, kKeyValueBlockKey + 8);
  // One hasher serves all the digests below, as begin starts a new one each time.
  Hasher sha1(HashAlgorithm::Sha1);
  const Bytes h0 = sha1.begin().update(salt).update(password_to_utf16le("pw")).finish();
  const Bytes expected = sha1.begin().update(h0).update(block).finish();
  // 24 bytes are asked of the 20-byte SHA-1 digest, which leaves 4 to fill.
  Bytes key = derive_password_key("pw", salt, 0, block, HashAlgorithm::Sha1, 24);
  EXPECT_EQ(Bytes(key.begin(), key.begin() + 20), expected);
  EXPECT_EQ(Bytes(key.begin() + 20, key.end()), Bytes(4, 0x36));
  // One spin: H1 = digest(0 as 4 bytes, H0), then the block key.
  const std::uint8_t zero[4] = {0, 0, 0, 0};
  const Bytes h1 = sha1.begin().update(zero, 4).update(h0).finish();
  Bytes one_spin = sha1.begin().update(h1).update(block).finish();
  // A key shorter than the digest is its beginning: 16 of the 20 bytes.
  one_spin.resize(16);
  EXPECT_EQ(derive_password_key("pw", salt, 1, block, HashAlgorithm::Sha1, 16), one_spin);
  // An IV longer than the digest is completed with zeros, not with the 0x36 used for keys: 32 - 20
  // = 12 of them.
  Bytes iv = derive_block_iv(salt, block, HashAlgorithm::Sha1, 32);
  EXPECT_EQ(Bytes(iv.begin() + 20, iv.end()), Bytes(12, 0));
}

// The options object is carried from step to step. Each step first puts right the field that was
// refused before, so one fault is left for the next message.
TEST(Agile, EncryptionRefusesBeforeDrawingKeys) {
  const Bytes package(10);
  AgileEncryptOptions o;
  o.key_bits = 512;
  EXPECT_EQ(describe(agile_encrypt(package, "pw", o)), "Unsupported(Agile keyBits=512 (only 128/192/256 supported))");
  o.key_bits = 128;
  o.spin_count = 10'000'001;
  EXPECT_EQ(describe(agile_encrypt(package, "pw", o)),
            "Unsupported(Agile spinCount=10000001 exceeds MS-OFFCRYPTO limit of 10000000)");
  o.spin_count = 1;
  o.key_bits = 256;
  o.hash_algorithm = HashAlgorithm::Sha1;
  EXPECT_EQ(describe(agile_encrypt(package, "pw", o)),
            "Unsupported(Agile keyBits=256 needs a hash of at least 32 bytes; SHA1 has 20)");
  // The same SHA-1 suits 128 bits, which need 16 of its 20 bytes.
  o.key_bits = 128;
  auto s = agile_encrypt(package, "pw", o);
  ASSERT_TRUE(s) << describe(s);
  // decrypt_package is told neither the scheme nor the hash, so it has to take both from the info
  // stream.
  EXPECT_EQ(*decrypt_package(s->encryption_info, s->encrypted_package, "pw"), package);
}

TEST(DataSpaces, FixedStreams) {
  const std::vector<ContainerStream> streams = build_data_space_streams();
  ASSERT_EQ(streams.size(), 4u);
  // The literal is split after \x06 because a hex escape runs on through every hex digit, and the
  // "Da" of "DataSpaces" would be read as part of it.
  EXPECT_EQ(streams[0].path, "/\x06" "DataSpaces/Version");
  EXPECT_EQ(streams[3].path, "/\x06" "DataSpaces/TransformInfo/StrongEncryptionTransform/\x06" "Primary");
  const std::size_t sizes[4] = {76, 112, 64, 200};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(streams[i].bytes.size(), sizes[i]) << streams[i].path;
  // Read as little-endian 32-bit numbers, the first 8 and the third, 0x68 or 104, add up to the
  // 112 bytes of the stream.
  EXPECT_EQ(testing::to_hex(ByteView(streams[1].bytes).first(24)),
            "080000000100000068000000010000000000000020000000");
  EXPECT_EQ(testing::to_hex(ByteView(streams[3].bytes).first(12)), "58000000010000004c000000");
  // The length counts bytes of UTF-16, not characters, and leaves out the padding: "abc" is
  // written as 6, then gets 2 zero bytes to reach a multiple of 4.
  EXPECT_EQ(testing::to_hex(encode_unicode_lp_p4("ab")), "0400000061006200");
  EXPECT_EQ(testing::to_hex(encode_unicode_lp_p4("abc")), "06000000610062006300" "0000");
}

}  // namespace
}  // namespace tabvell::crypto
