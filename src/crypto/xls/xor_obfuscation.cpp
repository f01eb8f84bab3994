/*
 * Turns a password into a 16-bit key, a 16-bit verifier and a 16-byte array, and applies that
 * array to the transformed runs of a record plan. All three start from xor_password_bytes, whose
 * limit of 1 to 15 bytes keeps the table lookups in range. The key feeds the array, while the
 * verifier is computed separately and only compared. Saving writes key and verifier with
 * build_xor_filepass; opening derives the array again from the password, checks the verifier and
 * then transforms.
 */
#include "crypto/xls/xor_obfuscation.h"

#include "base/utf.h"

namespace tabvell::crypto {

namespace {

// The three tables of method 1, as published.
constexpr std::uint16_t kInitialCode[15] = {0xE1F0, 0x1D0F, 0xCC9C, 0x84C0, 0x110C, 0x0E10, 0xF1CE, 0x313E,
                                            0x1872, 0xE139, 0xD40F, 0x84F9, 0x280C, 0xA96A, 0x4EC3};

// Seven entries per password byte, used from the end backwards: the last byte takes 98 to 104, and
// only a 15-byte password reaches entry 0.
constexpr std::uint16_t kXorMatrix[105] = {
    0xAEFC, 0x4DD9, 0x9BB2, 0x2745, 0x4E8A, 0x9D14, 0x2A09, 0x7B61, 0xF6C2, 0xFDA5, 0xEB6B, 0xC6F7, 0x9DCF, 0x2BBF,
    0x4563, 0x8AC6, 0x05AD, 0x0B5A, 0x16B4, 0x2D68, 0x5AD0, 0x0375, 0x06EA, 0x0DD4, 0x1BA8, 0x3750, 0x6EA0, 0xDD40,
    0xD849, 0xA0B3, 0x5147, 0xA28E, 0x553D, 0xAA7A, 0x44D5, 0x6F45, 0xDE8A, 0xAD35, 0x4A4B, 0x9496, 0x390D, 0x721A,
    0xEB23, 0xC667, 0x9CEF, 0x29FF, 0x53FE, 0xA7FC, 0x5FD9, 0x47D3, 0x8FA6, 0x0F6D, 0x1EDA, 0x3DB4, 0x7B68, 0xF6D0,
    0xB861, 0x60E3, 0xC1C6, 0x93AD, 0x377B, 0x6EF6, 0xDDEC, 0x45A0, 0x8B40, 0x06A1, 0x0D42, 0x1A84, 0x3508, 0x6A10,
    0xAA51, 0x4483, 0x8906, 0x022D, 0x045A, 0x08B4, 0x1168, 0x76B4, 0xED68, 0xCAF1, 0x85C3, 0x1BA7, 0x374E, 0x6E9C,
    0x3730, 0x6E60, 0xDCC0, 0xA9A1, 0x4363, 0x86C6, 0x1DAD, 0x3331, 0x6662, 0xCCC4, 0x89A9, 0x0373, 0x06E6, 0x0DCC,
    0x1021, 0x2042, 0x4084, 0x8108, 0x1231, 0x2462, 0x48C4};

// Fills the array behind the password; 15 entries are enough because at least one of the 16 places
// holds a password byte.
constexpr std::uint8_t kPadArray[15] = {0xBB, 0xFF, 0xFF, 0xBA, 0xFF, 0xFF, 0xB9, 0x80,
                                        0x00, 0xBE, 0x0F, 0x00, 0xBF, 0x0F, 0x00};

std::uint8_t rotate_left(std::uint8_t b, int n) {
  return static_cast<std::uint8_t>((b << n) | (b >> (8 - n)));
}

// Rotates a ^ b right by one bit, so a result of 0x03 becomes 0x81.
std::uint8_t xor_ror(std::uint8_t a, std::uint8_t b) {
  const std::uint8_t x = static_cast<std::uint8_t>(a ^ b);
  return static_cast<std::uint8_t>((x >> 1) | (x << 7));
}

}  // namespace

CryptoResult<Bytes> xor_password_bytes(std::string_view password) {
  const std::u16string units = utf8_to_utf16(password);
  if (units.empty()) return Err(CryptoError::InvalidFormat("XOR Obfuscation does not accept empty passwords"));
  if (units.size() > kXorMaxPasswordLength) {
    return Err(CryptoError::InvalidFormat("XOR Obfuscation password must be \u2264 " +
                                          std::to_string(kXorMaxPasswordLength) + " characters (got " +
                                          std::to_string(units.size()) + ")"));
  }
  Bytes out;
  out.reserve(units.size());
  for (char16_t u : units) {
    const auto low = static_cast<std::uint8_t>(u & 0xFF);
    // U+0141 gives 0x41, while U+0400 has a zero low byte and gives 0x04.
    out.push_back(low != 0 ? low : static_cast<std::uint8_t>(u >> 8));
  }
  return out;
}

// Expects 1 to 15 bytes; an empty view would index before the table. Bits 6 to 0 of each byte are
// tested in turn by shifting left, and bit 7 has no effect. For the single byte 0x41, bits 6 and 0
// select entries 104 and 98: 0xE1F0 ^ 0x48C4 ^ 0x1021 = 0xB915.
std::uint16_t create_xor_key_method1(ByteView password) {
  std::uint16_t key = kInitialCode[password.size() - 1];
  int element = 104;
  for (std::size_t i = password.size(); i-- > 0;) {
    std::uint8_t c = password[i];
    for (int bit = 0; bit < 7; ++bit) {
      if (c & 0x40) key ^= kXorMatrix[element];
      c = static_cast<std::uint8_t>(c << 1);
      --element;
    }
  }
  return key;
}

std::uint16_t create_password_verifier_method1(ByteView password) {
  std::uint16_t v = 0;
  auto step = [&](std::uint8_t b) {
    // Rotates within 15 bits, bit 14 returning to bit 0, and then mixes in the byte. For the
    // password byte 0x41, v is 0x41, then the length step gives 0x82 ^ 1 = 0x83, and the final XOR
    // yields 0xCEC8.
    v = static_cast<std::uint16_t>((((v >> 14) & 1) | ((v << 1) & 0x7FFF)) ^ b);
  };
  for (std::size_t i = password.size(); i-- > 0;) step(password[i]);
  step(static_cast<std::uint8_t>(password.size()));
  return static_cast<std::uint16_t>(v ^ 0xCE4B);
}

XorArray create_xor_array_method1(ByteView password) {
  const std::uint16_t key = create_xor_key_method1(password);
  const auto high = static_cast<std::uint8_t>(key >> 8);
  const auto low = static_cast<std::uint8_t>(key & 0xFF);
  const std::size_t n = password.size();
  XorArray out{};
  for (std::size_t j = 0; j < out.size(); ++j) {
    const std::uint8_t b = j < n ? password[j] : kPadArray[j - n];
    // Even places use the key's low byte, odd places the high one. With password byte 0x41 and key
    // 0xB915, place 0 is 0x41 ^ 0x15 = 0x54, rotated to 0x2A; place 1 is 0xBB ^ 0xB9 = 0x02,
    // rotated to 0x01.
    out[j] = xor_ror(b, (j & 1) ? high : low);
  }
  return out;
}

bool verify_xor_password(const XorFilePass& filepass, std::string_view password) {
  auto bytes = xor_password_bytes(password);
  if (!bytes) return false;
  return create_password_verifier_method1(*bytes) == filepass.verifier;
}

CryptoResult<Bytes> build_xor_filepass(std::string_view password) {
  auto bytes = xor_password_bytes(password);
  if (!bytes) return Err(bytes.error());
  Bytes out;
  append_u16le(out, kXlsFilePass);
  // The size counts the body only: the zero type word that decrypt_xls_stream takes as XOR, then
  // key and verifier.
  append_u16le(out, 6);
  append_u16le(out, 0);
  append_u16le(out, create_xor_key_method1(*bytes));
  append_u16le(out, create_password_verifier_method1(*bytes));
  return out;
}

CryptoResult<XorArray> xor_array_for_password(std::string_view password) {
  auto bytes = xor_password_bytes(password);
  if (!bytes) return Err(bytes.error());
  return create_xor_array_method1(*bytes);
}

Bytes xor_transform(RecordCipherPlan&& plan, const XorArray& array, bool encrypt) {
  Bytes& w = plan.working;
  const auto& clear = plan.is_clear;
  const auto& values = plan.clear_values;
  const std::size_t n = w.size();
  std::size_t i = 0;
  while (i < n) {
    if (clear[i]) {
      w[i] = values[i];
      ++i;
      continue;
    }
    std::size_t k = i;
    while (k < n && !clear[k]) ++k;
    // The array index of a byte is its offset plus the record's body size,
    // modulo 16: counted from the end of the run, and for a BoundSheet8 from
    // the end of the whole body including its four clear bytes.
    std::size_t extra = 0;
    // Looks back over the 4-byte header and the 4 clear body bytes of a BoundSheet8. With its body
    // at 100 and size 12, the run is 104 to 112 and starts at index (112 + 4) % 16 = 4, the same
    // as (104 + 12) % 16.
    if (i >= 8 && clear[i - 8] && clear[i - 7] && values[i - 8] == 0x85 && values[i - 7] == 0x00 &&
        clear[i - 4] && clear[i - 3] && clear[i - 2] && clear[i - 1]) {
      extra = 4;
    }
    std::size_t index = (k + extra) % 16;
    for (std::size_t p = i; p < k; ++p) {
      const std::uint8_t a = array[index];
      // The two directions undo each other: rotations by 5 and 3 add up to 8, and the XOR comes
      // last when encrypting and first when decrypting.
      w[p] = encrypt ? static_cast<std::uint8_t>(rotate_left(w[p], 5) ^ a)
                     : rotate_left(static_cast<std::uint8_t>(w[p] ^ a), 3);
      index = (index + 1) % 16;
    }
    i = k;
  }
  // w is a reference into the plan, so without the move the whole stream would be copied.
  return std::move(w);
}

CryptoResult<Bytes> xor_decrypt_stream(ByteView stream, std::string_view password, const XorFilePass& filepass) {
  // Deriving the array first lets an empty or overlong password come back as InvalidFormat;
  // verify_xor_password would only say false, which is reported as IncorrectPassword.
  auto array = xor_array_for_password(password);
  if (!array) return Err(array.error());
  if (!verify_xor_password(filepass, password)) return Err(CryptoError::IncorrectPassword());
  auto plan = plan_record_cipher(stream, false);
  if (!plan) return Err(plan.error());
  return xor_transform(std::move(*plan), *array, false);
}

}  // namespace tabvell::crypto
