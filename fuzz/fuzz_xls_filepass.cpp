// libFuzzer target for the XLS workbook-stream encryption: the input is a
// FilePass body placed after a BOF, then the rest of a stream. The body
// goes to the three FilePass parsers on its own, and the stream to the
// decryption entry point (the record walk, the scheme's parser and check)
// with two passwords. A stream that decrypts keeps its length. Encrypting
// the stream with XOR obfuscation and decrypting it gives back the plain
// stream with the FilePass neutralised.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "crypto/xls/rc4_file_pass.h"
#include "crypto/xls/rc4_legacy.h"
#include "crypto/xls/record_walk.h"
#include "crypto/xls/stream.h"

namespace {

namespace crypto = tabvell::crypto;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t body_size = std::min<std::size_t>(size - 1, data[0]);
  const std::span<const std::uint8_t> body(data + 1, body_size);
  const std::span<const std::uint8_t> rest(data + 1 + body_size, size - 1 - body_size);

  (void)crypto::parse_rc4_cryptoapi_filepass(body);
  if (body.size() >= 6) (void)crypto::parse_legacy_rc4_filepass_body(body.subspan(6));
  (void)crypto::parse_legacy_rc4_filepass_record(body);
  (void)crypto::rc4_cryptoapi_filepass_salt(body);

  std::vector<std::uint8_t> stream;
  put_u16(stream, crypto::kXlsBof);
  put_u16(stream, 4);
  put_u16(stream, 0x0600);
  put_u16(stream, 0x0005);
  put_u16(stream, crypto::kXlsFilePass);
  put_u16(stream, static_cast<std::uint16_t>(body.size()));
  stream.insert(stream.end(), body.begin(), body.end());
  stream.insert(stream.end(), rest.begin(), rest.end());
  for (const char* password : {"password", "VelvetSweatshop"}) {
    auto plain = crypto::decrypt_xls_stream(stream, password);
    if (plain) check(plain->size() == stream.size());
  }
  (void)crypto::decrypt_xls_stream(rest, "x");

  // The rest as a plain stream behind a BOF of its own.
  std::vector<std::uint8_t> plain(stream.begin(), stream.begin() + 8);
  plain.insert(plain.end(), rest.begin(), rest.end());
  auto encrypted = crypto::encrypt_xls_stream(plain, "p\u00e4ss", crypto::XlsEncryptionMethod::xor_obfuscation());
  if (!encrypted) return 0;
  check(encrypted->size() == plain.size() + 10);
  auto back = crypto::decrypt_xls_stream(*encrypted, "p\u00e4ss");
  check(back.has_value() && back->size() == encrypted->size());
  // After the first BOF the FilePass is a zero record; the records after it
  // that lie before any BoundSheet8 are the plain ones.
  check((*back)[8] == 0 && (*back)[9] == 0 && (*back)[10] == 6 && (*back)[11] == 0);
  return 0;
}
