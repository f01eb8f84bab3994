// The two entry points for password-protected XLS workbook streams.
// decrypt_xls_stream reads the FilePass of the globals substream, picks the
// scheme it names (XOR obfuscation, legacy RC4, RC4 CryptoAPI) and returns
// the deciphered stream: as long as the input, every offset valid, the
// FilePass turned into a record of type 0 with a zero body.
// encrypt_xls_stream inserts the FilePass of the chosen scheme right after
// the first BOF, moves every BoundSheet8 position by its length and
// enciphers the stream.
//
// The password is text: the RC4 schemes take it as UTF-16LE, XOR
// obfuscation one byte per character (xor_obfuscation.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "crypto/crypto_error.h"
#include "crypto/password_options.h"
#include "crypto/xls/rc4_file_pass.h"

namespace tabvell::crypto {

struct XlsEncryptionMethod {
  enum class Kind : std::uint8_t { Rc4CryptoApi = 0, Rc4Legacy = 1, Xor = 2 };
  Kind kind = Kind::Rc4CryptoApi;
  std::uint32_t key_bits = kXlsDefaultKeyBits;  // Rc4CryptoApi only

  static XlsEncryptionMethod rc4_cryptoapi(std::uint32_t key_bits = kXlsDefaultKeyBits) {
    return {Kind::Rc4CryptoApi, key_bits};
  }
  static XlsEncryptionMethod rc4_legacy() { return {Kind::Rc4Legacy, 0}; }
  static XlsEncryptionMethod xor_obfuscation() { return {Kind::Xor, 0}; }
};

CryptoResult<Bytes> decrypt_xls_stream(ByteView stream, std::string_view password);

// The same with the password a password open supplies: the user's, or the
// default password (kDefaultPassword) when none was given and the options
// ask for it; PasswordRequired otherwise.
CryptoResult<Bytes> decrypt_xls_stream(ByteView stream, const PasswordOpenOptions& options);

CryptoResult<Bytes> encrypt_xls_stream(ByteView stream, std::string_view password, XlsEncryptionMethod method);

}  // namespace tabvell::crypto
