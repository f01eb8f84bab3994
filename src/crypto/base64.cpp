/*
 * Turns bytes into base64 text and back, using one alphabet and a lookup table derived from it at
 * compile time. Encoding maps three bytes to four characters and fills up the tail with "=".
 * Decoding gathers six bits per character and writes three bytes for every four; the count left at
 * the end decides the last bytes.
 */
#include "crypto/base64.h"

#include <array>

#include "base/utf.h"

namespace tabvell::crypto {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Both markers lie above 63, the highest six-bit value, so they cannot be mistaken for a decoded
// character.
constexpr std::uint8_t kSkip = 0xFE;
constexpr std::uint8_t kBad = 0xFF;

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> t{};
  // Everything starts as bad, and the two loops below then overwrite the characters that are
  // accepted.
  for (auto& v : t) v = kBad;
  for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
  for (char c : {'\t', '\n', '\f', '\r', ' ', '='}) t[static_cast<unsigned char>(c)] = kSkip;
  return t;
}
constexpr std::array<std::uint8_t, 256> kTable = make_table();

}  // namespace

std::string base64_encode(ByteView data) {
  std::string out;
  // The division rounds up to whole groups before multiplying: 4 bytes give 6 / 3 * 4 = 8
  // characters.
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    // The bytes 4D 61 6E form 0x4D616E, which splits into 19, 22, 5 and 46: "TWFu".
    const std::uint32_t v = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = data.size() - i;
  // A single byte 4D gives 19 and 16, hence "TQ=="; the missing low bits count as zero.
  if (rest == 1) {
    const std::uint32_t v = std::uint32_t{data[i]} << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t v = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

CryptoResult<Bytes> base64_decode(std::string_view value) {
  if (!is_valid_utf8(value)) return Err(CryptoError::InvalidFormat("attribute not utf8"));
  Bytes out;
  out.reserve(value.size() / 4 * 3 + 3);
  std::uint32_t acc = 0;
  int held = 0;
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    const std::uint8_t v = kTable[c];
    if (v == kSkip) continue;
    // In a multi-byte character the message names its first byte.
    if (v == kBad) return Err(CryptoError::InvalidFormat("invalid base64 char " + hex_short(c)));
    acc = (acc << 6) | v;
    if (++held == 4) {
      out.push_back(static_cast<std::uint8_t>(acc >> 16));
      out.push_back(static_cast<std::uint8_t>(acc >> 8));
      out.push_back(static_cast<std::uint8_t>(acc));
      acc = 0;
      held = 0;
    }
  }
  // One left-over character carries six bits, too few for a byte. As "=" is skipped, it never
  // counts here.
  if (held == 1) return Err(CryptoError::InvalidFormat("truncated base64 input"));
  // Two characters hold 12 bits, one byte and four spare bits: "TQ" gives 1232, and 1232 >> 4 is
  // 0x4D. Three hold 18 bits, two bytes and two spare ones.
  if (held == 2) {
    out.push_back(static_cast<std::uint8_t>(acc >> 4));
  } else if (held == 3) {
    out.push_back(static_cast<std::uint8_t>(acc >> 10));
    out.push_back(static_cast<std::uint8_t>(acc >> 2));
  }
  return out;
}

}  // namespace tabvell::crypto
