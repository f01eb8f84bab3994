// Encryption of XLS workbook streams: the record walk, the three schemes
// and the two entry points. Streams are built record by record here; the
// interop tests beside them hold our results against msoffcrypto-tool.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/hash.h"
#include "crypto/rc4.h"
#include "crypto/xls/rc4_file_pass.h"
#include "crypto/xls/rc4_legacy.h"
#include "crypto/xls/record_walk.h"
#include "crypto/xls/stream.h"
#include "crypto/xls/xor_obfuscation.h"
#include "test_util.h"
#include "xls_stream_util.h"

namespace tabvell::crypto {
namespace {

using testing::describe;
using testing::from_hex;
using testing::pattern;
using testing::to_hex;
using xlstest::record;
using xlstest::sample_stream;

template <class T>
std::string error_text(const CryptoResult<T>& r) {
  return r ? "success" : r.error().debug();
}

TEST(XlsRecordWalk, ClassifiesEveryByte) {
  // BOF in clear, a FilePass, a BoundSheet8 with its position in clear, an
  // ordinary record, a short BoundSheet8 and two trailing bytes.
  Bytes stream = record(kXlsBof, pattern(4, 1));
  const std::size_t filepass_at = stream.size();
  xlstest::append(stream, record(kXlsFilePass, pattern(6, 2)));
  const std::size_t sheet_at = stream.size();
  xlstest::append(stream, record(kXlsBoundSheet8, pattern(10, 3)));
  const std::size_t label_at = stream.size();
  xlstest::append(stream, record(0x0204, pattern(5, 4)));
  const std::size_t short_sheet_at = stream.size();
  xlstest::append(stream, record(kXlsBoundSheet8, pattern(3, 5)));
  stream.push_back(0xAB);
  stream.push_back(0xCD);

  auto dec = plan_record_cipher(stream, false);
  auto enc = plan_record_cipher(stream, true);
  ASSERT_TRUE(dec && enc) << describe(dec) << describe(enc);
  auto clear = [&](const RecordCipherPlan& p, std::size_t from, std::size_t count) {
    std::string out;
    for (std::size_t i = from; i < from + count; ++i) out += p.is_clear[i] ? 'c' : 't';
    return out;
  };
  EXPECT_EQ(clear(*dec, 0, 8), "cccccccc");
  // Decrypting turns the FilePass into a type-0 record with a zero body.
  EXPECT_EQ(clear(*dec, filepass_at, 10), "cccccccccc");
  Bytes neutral(dec->clear_values.begin() + filepass_at, dec->clear_values.begin() + filepass_at + 10);
  EXPECT_EQ(to_hex(neutral), "00000600000000000000");
  // Encrypting keeps it byte for byte.
  Bytes kept(enc->clear_values.begin() + filepass_at, enc->clear_values.begin() + filepass_at + 10);
  EXPECT_EQ(kept, Bytes(stream.begin() + filepass_at, stream.begin() + filepass_at + 10));
  EXPECT_EQ(clear(*dec, sheet_at, 14), "cccccccctttttt");
  EXPECT_EQ(clear(*dec, label_at, 9), "cccct" "tttt");
  EXPECT_EQ(clear(*dec, short_sheet_at, 7), "cccc" "ttt");
  EXPECT_EQ(clear(*dec, stream.size() - 2, 2), "tt");
  // Transformed positions carry the stream's bytes in the working copy,
  // clear ones 0.
  EXPECT_EQ(dec->working[label_at + 4], stream[label_at + 4]);
  EXPECT_EQ(dec->working[0], 0);

  // A stream of 3 bytes is transformed whole and has no FilePass.
  auto tiny = plan_record_cipher(Bytes{1, 2, 3}, false);
  ASSERT_TRUE(tiny);
  EXPECT_EQ(clear(*tiny, 0, 3), "ttt");
  EXPECT_EQ(error_text(find_filepass(Bytes{1, 2, 3})),
            "InvalidFormat(no FilePass record found in Workbook stream)");
}

TEST(XlsRecordWalk, RecordsRunningPastTheEnd) {
  Bytes stream = record(kXlsBof, pattern(4));
  xlstest::append(stream, record(0x0006, pattern(5)));
  EXPECT_TRUE(plan_record_cipher(stream, false));
  stream.pop_back();
  EXPECT_EQ(error_text(plan_record_cipher(stream, true)),
            "InvalidFormat(record at offset 0x8 extends past stream end: type=0x0006 size=5)");
  EXPECT_EQ(error_text(find_filepass(stream)), "InvalidFormat(record at 0x8 extends past stream end)");
}

TEST(XlsRecordWalk, FindsTheFilePassOfTheGlobalsOnly) {
  Bytes globals = record(kXlsBof, pattern(16));
  xlstest::append(globals, record(0x0031, pattern(20)));  // FONT
  Bytes found = globals;
  xlstest::append(found, record(kXlsFilePass, Bytes{0, 0, 1, 2, 3, 4}));
  auto r = find_filepass(found);
  ASSERT_TRUE(r) << describe(r);
  EXPECT_EQ(r->offset, 44u);
  EXPECT_EQ(r->size, 6);
  EXPECT_EQ(to_hex(r->body), "000001020304");

  Bytes later = globals;
  xlstest::append(later, record(kXlsEof, {}));
  xlstest::append(later, record(kXlsBof, pattern(16)));
  xlstest::append(later, record(kXlsFilePass, Bytes{0, 0, 1, 2, 3, 4}));
  EXPECT_FALSE(find_filepass(later));
  // A stream that starts with its FilePass finds it at offset 0.
  auto first = find_filepass(record(kXlsFilePass, Bytes{1, 0}));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->offset, 0u);
}

TEST(XorObfuscation, KeyVerifierAndArrayFollowMethod1) {
  // Method 1 worked by hand for "abc": the key from the initial code of
  // length 3 and the matrix rows of the set bits, the verifier over
  // (3, 'a', 'b', 'c') in reverse, the array from the bytes and the pad.
  const Bytes abc = {'a', 'b', 'c'};
  EXPECT_EQ(create_xor_key_method1(abc), 0x514A);
  const XorArray array = create_xor_array_method1(abc);
  EXPECT_EQ(to_hex(array), "95999475da577857da7465a87a2f2577");
  // array[3] comes from the pad's first byte and the key's high byte, the
  // others in turn from the password and the pad with alternating key bytes.
  auto xor_ror = [](std::uint8_t a, std::uint8_t b) {
    const std::uint8_t x = a ^ b;
    return static_cast<std::uint8_t>((x >> 1) | (x << 7));
  };
  EXPECT_EQ(array[3], xor_ror(0xBB, 0x51));
  EXPECT_EQ(array[2], xor_ror('c', 0x4A));
  EXPECT_EQ(array[1], xor_ror('b', 0x51));
  const XorArray four = create_xor_array_method1(Bytes{'a', 'b', 'c', 'd'});
  const std::uint16_t key4 = create_xor_key_method1(Bytes{'a', 'b', 'c', 'd'});
  EXPECT_EQ(four[4], xor_ror(0xBB, static_cast<std::uint8_t>(key4)));
  EXPECT_EQ(four[15], xor_ror(0x00, static_cast<std::uint8_t>(key4 >> 8)));  // pad byte 11

  // The published check value: "VelvetSweatshop" has the verifier 0x9A0A.
  EXPECT_TRUE(verify_xor_password(XorFilePass{0, 0x9A0A}, "VelvetSweatshop"));
  EXPECT_FALSE(verify_xor_password(XorFilePass{0, 0x9A0B}, "VelvetSweatshop"));
}

TEST(XorObfuscation, PasswordsOfOneToFifteenCharacters) {
  EXPECT_TRUE(build_xor_filepass("123456789012345"));
  EXPECT_EQ(error_text(build_xor_filepass("1234567890123456")),
            "InvalidFormat(XOR Obfuscation password must be \u2264 15 characters (got 16))");
  EXPECT_EQ(error_text(build_xor_filepass("")), "InvalidFormat(XOR Obfuscation does not accept empty passwords)");
  EXPECT_EQ(error_text(xor_array_for_password("")), "InvalidFormat(XOR Obfuscation does not accept empty passwords)");
  EXPECT_FALSE(verify_xor_password(XorFilePass{}, ""));
  EXPECT_FALSE(verify_xor_password(XorFilePass{}, "1234567890123456"));
  // Characters are counted, not UTF-8 bytes: fifteen accented letters are
  // a valid password, and each stands for one byte of method 1.
  const std::string accented = "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9";
  auto bytes = xor_password_bytes(accented);
  ASSERT_TRUE(bytes) << describe(bytes);
  EXPECT_EQ(*bytes, Bytes(15, 0xE9));
  // A character whose low byte is 0 gives its high byte.
  EXPECT_EQ(*xor_password_bytes("\u0100z"), (Bytes{0x01, 'z'}));
  auto filepass = build_xor_filepass("abc");
  ASSERT_TRUE(filepass);
  ASSERT_EQ(filepass->size(), 10u);
  EXPECT_EQ(to_hex(ByteView(*filepass).first(8)), "2f0006000000" "4a51");
  EXPECT_EQ(read_u16le(*filepass, 8), create_password_verifier_method1(Bytes{'a', 'b', 'c'}));
}

TEST(XorObfuscation, ArrayIndexFollowsTheEndOfTheRecord) {
  XorArray identity{};
  for (std::size_t i = 0; i < identity.size(); ++i) identity[i] = static_cast<std::uint8_t>(i);
  auto encrypt_zeros = [&](const Bytes& stream) {
    auto plan = plan_record_cipher(stream, true);
    EXPECT_TRUE(plan);
    return xor_transform(std::move(*plan), identity, true);
  };
  // A body of 7 bytes ending at offset 100 uses the indices 4 to 10: with a
  // zero input each output byte is its index.
  Bytes stream = record(kXlsBof, Bytes(85, 0));
  xlstest::append(stream, record(0x0001, Bytes(7, 0)));
  ASSERT_EQ(stream.size(), 100u);
  Bytes out = encrypt_zeros(stream);
  EXPECT_EQ(to_hex(ByteView(out).subspan(93)), "0405060708090a");
  // A BoundSheet8 of 12 bytes ending at 96 keeps its position in clear and
  // starts its transformed bytes at index (96 + 4) mod 16.
  Bytes sheet = record(kXlsBof, Bytes(76, 0));
  xlstest::append(sheet, record(kXlsBoundSheet8, Bytes(12, 0)));
  ASSERT_EQ(sheet.size(), 96u);
  out = encrypt_zeros(sheet);
  EXPECT_EQ(to_hex(ByteView(out).subspan(84)), "00000000" "0405060708090a0b");
  // Trailing bytes join the run of the last body.
  sheet = record(kXlsBof, Bytes(4, 0));
  xlstest::append(sheet, record(0x0001, Bytes(2, 0)));
  sheet.push_back(0);
  out = encrypt_zeros(sheet);
  EXPECT_EQ(to_hex(ByteView(out).subspan(12)), "0f0001");  // run 12..14, index (15) mod 16
}

TEST(LegacyRc4, BlockKeyAndFilePass) {
  // The key of block 0 for "password1" and a published salt.
  const Bytes salt = from_hex("e8772c1d91c56a37964761b280183217");
  EXPECT_EQ(to_hex(legacy_rc4_block_key("password1", salt, 0)), "20bf32ddf540858c513744af0f24e03c");

  EXPECT_EQ(error_text(parse_legacy_rc4_filepass_body(pattern(47))),
            "InvalidFormat(legacy RC4 FilePass body too short: 47 (need 48))");
  const Bytes body = pattern(54);
  auto longer = parse_legacy_rc4_filepass_body(body);
  ASSERT_TRUE(longer);
  EXPECT_EQ(longer->encrypted_verifier_hash, Bytes(body.begin() + 32, body.begin() + 48));
  EXPECT_EQ(error_text(parse_legacy_rc4_filepass_record(pattern(57))),
            "InvalidFormat(legacy RC4 FilePass record too short: 57 (need 58))");

  auto record = build_legacy_rc4_filepass("s\u00e9same");
  ASSERT_TRUE(record) << describe(record);
  ASSERT_EQ(record->size(), 58u);
  EXPECT_EQ(to_hex(ByteView(*record).first(10)), "2f003600010001000100");
  auto parsed = parse_legacy_rc4_filepass_record(*record);
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(legacy_rc4_verify(*parsed, "s\u00e9same"));
  EXPECT_FALSE(legacy_rc4_verify(*parsed, "sesame"));
}

TEST(LegacyRc4, BlocksRestartTheKeystreamEvery1024Bytes) {
  const Bytes salt = pattern(16, 9);
  Bytes data(1025, 0);
  legacy_rc4_crypt_blocks("pw", salt, data.data(), data.size());
  Bytes first(1, 0);
  Rc4(legacy_rc4_block_key("pw", salt, 1)).apply(first.data(), 1);
  EXPECT_EQ(data[1024], first[0]);
  Bytes zero(1, 0);
  Rc4(legacy_rc4_block_key("pw", salt, 0)).apply(zero.data(), 1);
  EXPECT_EQ(data[0], zero[0]);
}

// A FilePass body of the RC4 CryptoAPI form, fields patched by the cases.
Bytes cryptoapi_body(std::uint32_t header_size = 32, std::size_t verifier_bytes = 60) {
  Bytes body;
  append_u16le(body, 1);
  append_u16le(body, 4);
  append_u16le(body, 2);
  append_u32le(body, 4);
  append_u32le(body, header_size);
  Bytes header(header_size, 0);
  header[8] = 0x01;  // AlgID 0x6801
  header[9] = 0x68;
  header[16] = 128;  // KeySize
  header[20] = 1;    // ProviderType
  body.insert(body.end(), header.begin(), header.end());
  Bytes verifier(verifier_bytes, 0x11);
  if (verifier_bytes >= 40) {
    verifier[0] = 16;
    verifier[1] = verifier[2] = verifier[3] = 0;
    verifier[36] = 20;
    verifier[37] = verifier[38] = verifier[39] = 0;
  }
  body.insert(body.end(), verifier.begin(), verifier.end());
  return body;
}

TEST(Rc4CryptoApiFilePass, ParsesAndRefusesItsFields) {
  auto put32 = [](Bytes b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
  };
  struct Case {
    Bytes body;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {Bytes(13, 0), "InvalidFormat(RC4 CryptoAPI header missing flags+size prefix)"},
      {put32(cryptoapi_body(), 10, 93),
       "InvalidFormat(RC4 CryptoAPI EncryptionHeader claims 93 bytes but only 92 remain)"},
      {cryptoapi_body(31, 61), "InvalidFormat(RC4 CryptoAPI EncryptionHeader too short: 31)"},
      {put32(cryptoapi_body(), 22, 0x660E), "Unsupported(RC4 CryptoAPI header algId=0x0000660e (expected 0x6801 or 0))"},
      {put32(cryptoapi_body(), 34, 0x18), "Unsupported(RC4 CryptoAPI header providerType=0x00000018)"},
      {cryptoapi_body(32, 59), "InvalidFormat(RC4 CryptoAPI EncryptionVerifier too short: 59)"},
      {put32(cryptoapi_body(), 46, 8), "InvalidFormat(RC4 CryptoAPI saltSize=8 (expected 16))"},
      {put32(cryptoapi_body(), 82, 32), "InvalidFormat(RC4 CryptoAPI verifierHashSize=32 (expected 20))"},
      {put32(cryptoapi_body(), 30, 136), "Unsupported(RC4 CryptoAPI keySize=136 (only 40 and 48 to 128 bits in steps of 8 supported))"},
      {put32(cryptoapi_body(), 30, 44), "Unsupported(RC4 CryptoAPI keySize=44 (only 40 and 48 to 128 bits in steps of 8 supported))"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_text(parse_rc4_cryptoapi_filepass(c.body)), c.expected);

  auto ok = parse_rc4_cryptoapi_filepass(cryptoapi_body());
  ASSERT_TRUE(ok) << describe(ok);
  EXPECT_EQ(ok->key_bits, 128u);
  EXPECT_EQ(ok->salt, Bytes(16, 0x11));
  // Provider type 0, key size 0 (read as 40) and AlgID 0 are all accepted.
  auto zero = parse_rc4_cryptoapi_filepass(put32(put32(put32(cryptoapi_body(), 34, 0), 30, 0), 22, 0));
  ASSERT_TRUE(zero) << describe(zero);
  EXPECT_EQ(zero->key_bits, 40u);
}

TEST(Rc4CryptoApiFilePass, BuildsWhatReadsBack) {
  for (std::uint32_t bits : {40u, 48u, 56u, 64u, 120u, 128u}) {
    auto record = build_rc4_cryptoapi_filepass("Pa\u00dfwort", bits);
    ASSERT_TRUE(record) << bits << " " << describe(record);
    ASSERT_EQ(record->size(), kRc4CryptoApiFilePassLength);
    EXPECT_EQ(to_hex(ByteView(*record).first(18)), "2f00c80001000400020004000000" "7e000000");
    auto parsed = parse_rc4_cryptoapi_filepass(ByteView(*record).subspan(4));
    ASSERT_TRUE(parsed) << describe(parsed);
    EXPECT_EQ(parsed->key_bits, bits);
    EXPECT_TRUE(rc4_cryptoapi_verify_filepass(*parsed, "Pa\u00dfwort"));
    EXPECT_FALSE(rc4_cryptoapi_verify_filepass(*parsed, "Passwort"));
    auto salt = rc4_cryptoapi_filepass_salt(*record);
    ASSERT_TRUE(salt);
    EXPECT_EQ(*salt, parsed->salt);
  }
  // Sizes outside 40 to 128 bits in steps of 8 are refused on save.
  for (std::uint32_t bits : {0u, 32u, 41u, 127u, 136u, 256u}) {
    auto record = build_rc4_cryptoapi_filepass("x", bits);
    ASSERT_FALSE(record) << bits;
    EXPECT_EQ(record.error().kind(), CryptoError::Kind::Unsupported);
  }
  EXPECT_EQ(error_text(rc4_cryptoapi_filepass_salt(pattern(21))),
            "InvalidFormat(RC4 CryptoAPI FilePass record too short for header prefix)");
  EXPECT_EQ(error_text(rc4_cryptoapi_filepass_salt(record(kXlsFilePass, cryptoapi_body(32, 10)))),
            "InvalidFormat(RC4 CryptoAPI FilePass record truncated before salt)");
}

TEST(XlsStreamEncryption, RoundTripsUnderEveryMethod) {
  const Bytes plain = sample_stream();
  const std::vector<std::uint32_t> sheet_positions = xlstest::boundsheet_positions(plain);
  ASSERT_EQ(sheet_positions.size(), 2u);
  struct Case {
    XlsEncryptionMethod method;
    std::size_t filepass_length;
  };
  const std::vector<Case> cases = {
      {XlsEncryptionMethod::rc4_cryptoapi(), 204},
      {XlsEncryptionMethod::rc4_cryptoapi(40), 204},
      {XlsEncryptionMethod::rc4_legacy(), 58},
      {XlsEncryptionMethod::xor_obfuscation(), 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.method.kind));
    auto encrypted = encrypt_xls_stream(plain, "s\u00e9same", c.method);
    ASSERT_TRUE(encrypted) << describe(encrypted);
    ASSERT_EQ(encrypted->size(), plain.size() + c.filepass_length);
    // The FilePass sits right after the first BOF and every sheet moved.
    const std::size_t bof_end = 4 + xlstest::u16(plain, 2);
    EXPECT_EQ(xlstest::u16(*encrypted, bof_end), kXlsFilePass);
    const auto moved = xlstest::boundsheet_positions(*encrypted);
    ASSERT_EQ(moved.size(), sheet_positions.size());
    for (std::size_t i = 0; i < moved.size(); ++i) EXPECT_EQ(moved[i], sheet_positions[i] + c.filepass_length);
    // Bodies are enciphered: a label's text is no longer readable.
    EXPECT_EQ(std::string(encrypted->begin(), encrypted->end()).find("Quarterly"), std::string::npos);

    auto decrypted = decrypt_xls_stream(*encrypted, "s\u00e9same");
    ASSERT_TRUE(decrypted) << describe(decrypted);
    // The plain stream with the FilePass turned into a zero record and the
    // sheet positions kept as corrected.
    Bytes expected = xlstest::with_filepass(plain, c.filepass_length);
    EXPECT_EQ(*decrypted, expected);

    EXPECT_EQ(error_text(decrypt_xls_stream(*encrypted, "sesame")), "IncorrectPassword");
  }
}

TEST(XlsStreamEncryption, EntryPointErrors) {
  const Bytes plain = sample_stream();
  auto with_filepass_body = [&](Bytes body) {
    Bytes s = record(kXlsBof, pattern(16));
    xlstest::append(s, record(kXlsFilePass, std::move(body)));
    xlstest::append(s, record(0x0031, pattern(20)));
    return s;
  };
  EXPECT_EQ(error_text(decrypt_xls_stream(with_filepass_body({1}), "x")),
            "InvalidFormat(FilePass body too short for wEncryptionType)");
  EXPECT_EQ(error_text(decrypt_xls_stream(with_filepass_body({0, 0, 1, 2}), "x")),
            "InvalidFormat(XOR FilePass body too short: 2 (need 4))");
  EXPECT_EQ(error_text(decrypt_xls_stream(with_filepass_body({1, 0, 1, 0}), "x")),
            "InvalidFormat(RC4 FilePass missing vMajor/vMinor)");
  EXPECT_EQ(error_text(decrypt_xls_stream(with_filepass_body({1, 0, 1, 0, 2, 0}), "x")),
            "Unsupported(RC4 FilePass vMajor=0x1 vMinor=0x2)");
  EXPECT_EQ(error_text(decrypt_xls_stream(with_filepass_body({2, 0, 1, 0, 1, 0}), "x")),
            "Unsupported(FilePass wEncryptionType=0x2)");
  EXPECT_EQ(error_text(decrypt_xls_stream(plain, "x")), "InvalidFormat(no FilePass record found in Workbook stream)");

  const auto method = XlsEncryptionMethod::rc4_cryptoapi();
  EXPECT_EQ(error_text(encrypt_xls_stream(Bytes{9, 8, 0}, "x", method)),
            "InvalidFormat(Workbook stream too short for a record header)");
  EXPECT_EQ(error_text(encrypt_xls_stream(record(0x0010, pattern(2)), "x", method)),
            "InvalidFormat(Workbook stream must start with BOF (0x0809); found 0x0010)");
  Bytes short_bof = record(kXlsBof, pattern(16));
  short_bof.resize(10);
  EXPECT_EQ(error_text(encrypt_xls_stream(short_bof, "x", method)),
            "InvalidFormat(globals BOF size extends past stream end)");
  EXPECT_EQ(error_text(encrypt_xls_stream(with_filepass_body({0, 0, 1, 2, 3, 4}), "x", method)),
            "InvalidFormat(plaintext stream already contains a FilePass record)");
  Bytes broken = plain;
  broken.resize(broken.size() - 5);  // the last EOF and a byte of the body before it
  EXPECT_EQ(error_text(encrypt_xls_stream(broken, "x", method)).substr(0, 30), "InvalidFormat(record at offset");
  EXPECT_EQ(error_text(encrypt_xls_stream(plain, "x", XlsEncryptionMethod::rc4_cryptoapi(136))),
            "Unsupported(RC4 CryptoAPI keySize=136 (only 40 and 48 to 128 bits in steps of 8 supported))");
  EXPECT_EQ(error_text(encrypt_xls_stream(plain, "", XlsEncryptionMethod::xor_obfuscation())),
            "InvalidFormat(XOR Obfuscation does not accept empty passwords)");

  // A FilePass only in a later substream does not count: the globals get
  // one of their own.
  Bytes later = plain;
  xlstest::append(later, record(kXlsBof, pattern(16)));
  xlstest::append(later, record(kXlsFilePass, Bytes{0, 0, 1, 2, 3, 4}));
  xlstest::append(later, record(kXlsEof, {}));
  auto encrypted = encrypt_xls_stream(later, "x", XlsEncryptionMethod::xor_obfuscation());
  ASSERT_TRUE(encrypted) << describe(encrypted);
  EXPECT_EQ(encrypted->size(), later.size() + 10);

  // lbPlyPos that would pass 32 bits.
  Bytes overflow = record(kXlsBof, pattern(16));
  Bytes sheet = pattern(10);
  sheet[0] = sheet[1] = sheet[2] = sheet[3] = 0xFF;
  xlstest::append(overflow, record(kXlsBoundSheet8, sheet));
  EXPECT_EQ(error_text(encrypt_xls_stream(overflow, "x", XlsEncryptionMethod::xor_obfuscation())),
            "InvalidFormat(BoundSheet8.lbPlyPos overflow on FilePass splice)");
}

TEST(XlsStreamEncryption, PasswordOpenOptions) {
  const Bytes plain = sample_stream();
  auto with_default = encrypt_xls_stream(plain, kDefaultPassword, XlsEncryptionMethod::rc4_cryptoapi());
  ASSERT_TRUE(with_default);
  EXPECT_EQ(kDefaultPassword, "VelvetSweatshop");
  PasswordOpenOptions options;
  EXPECT_EQ(error_text(decrypt_xls_stream(*with_default, options)), "PasswordRequired");
  options.use_default_password = true;
  EXPECT_TRUE(decrypt_xls_stream(*with_default, options));
  options.password = "other";
  EXPECT_EQ(error_text(decrypt_xls_stream(*with_default, options)), "IncorrectPassword");
}

}  // namespace
}  // namespace tabvell::crypto
