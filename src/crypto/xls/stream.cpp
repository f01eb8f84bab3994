/*
 * Routes a workbook stream to one of three ciphers and, for encryption, lays out the stream before
 * any byte is enciphered. Decryption finds the FilePass, reads its type and version words and
 * hands the whole stream to the matching scheme. Encryption builds the FilePass, splices it in,
 * corrects the sheet positions, and only then plans and enciphers. That order matters, because the
 * plan copies the bytes it will keep in clear and the ciphers depend on final offsets.
 */
#include "crypto/xls/stream.h"

#include "crypto/rc4_cryptoapi.h"
#include "crypto/xls/rc4_legacy.h"
#include "crypto/xls/record_walk.h"
#include "crypto/xls/xor_obfuscation.h"

namespace tabvell::crypto {

namespace {

CryptoError invalid(std::string text) { return CryptoError::InvalidFormat(std::move(text)); }

// Overwrites four existing bytes, lowest first, so 0x0000023A is stored as 3A 02 00 00; the caller
// makes sure that at + 4 lies within the buffer.
void put_u32le(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

CryptoResult<Bytes> decrypt_xls_stream(ByteView stream, std::string_view password) {
  TABVELL_TRY(filepass, find_filepass(stream));
  const ByteView body = filepass.body;
  if (body.size() < 2) return Err(invalid("FilePass body too short for wEncryptionType"));
  const std::uint16_t type = read_u16le(body, 0);
  if (type == 0) {
    // Type, key and verifier take two bytes each. The message leaves out the type word, so a
    // 4-byte body is reported as 2 (need 4).
    if (body.size() < 6) {
      return Err(invalid("XOR FilePass body too short: " + std::to_string(body.size() - 2) + " (need 4)"));
    }
    return xor_decrypt_stream(stream, password, XorFilePass{read_u16le(body, 2), read_u16le(body, 4)});
  }
  if (type != 1) return Err(CryptoError::Unsupported("FilePass wEncryptionType=" + hex_short(type)));
  if (body.size() < 6) return Err(invalid("RC4 FilePass missing vMajor/vMinor"));
  const std::uint16_t major = read_u16le(body, 2);
  const std::uint16_t minor = read_u16le(body, 4);
  // Version 1.1 goes to legacy RC4 and 2.2, 3.2 or 4.2 to CryptoAPI; a mix such as 2.1 is
  // Unsupported. The legacy parser takes the body after the version words, the CryptoAPI parser
  // the whole body.
  if (major == 1 && minor == 1) {
    TABVELL_TRY(parsed, parse_legacy_rc4_filepass_body(body.subspan(6)));
    return legacy_rc4_decrypt_stream(stream, password, parsed);
  }
  if (major >= 2 && major <= 4 && minor == 2) {
    TABVELL_TRY(parsed, parse_rc4_cryptoapi_filepass(body));
    return rc4_cryptoapi_decrypt_stream(stream, password, parsed);
  }
  return Err(CryptoError::Unsupported("RC4 FilePass vMajor=" + hex_short(major) + " vMinor=" + hex_short(minor)));
}

CryptoResult<Bytes> decrypt_xls_stream(ByteView stream, const PasswordOpenOptions& options) {
  // A supplied password is the only one tried: if it is wrong, its error is returned and the
  // default is not attempted.
  if (options.password) return decrypt_xls_stream(stream, *options.password);
  if (options.use_default_password) return decrypt_xls_stream(stream, kDefaultPassword);
  return Err(CryptoError::PasswordRequired());
}

CryptoResult<Bytes> encrypt_xls_stream(ByteView stream, std::string_view password, XlsEncryptionMethod method) {
  if (stream.size() < 4) return Err(invalid("Workbook stream too short for a record header"));
  const std::uint16_t first_type = read_u16le(stream, 0);
  if (first_type != kXlsBof) {
    return Err(invalid("Workbook stream must start with BOF (0x0809); found " + hex4(first_type)));
  }
  const std::size_t bof_end = 4 + static_cast<std::size_t>(read_u16le(stream, 2));
  if (bof_end > stream.size()) return Err(invalid("globals BOF size extends past stream end"));
  // Failure is the expected result here. A record that overruns the stream also lands in this
  // branch, and the position walk below reports it.
  if (find_filepass(stream)) return Err(invalid("plaintext stream already contains a FilePass record"));

  // Outlives the switch because its length shifts the sheet positions and its salt is read back
  // for the RC4 schemes.
  Bytes filepass;
  switch (method.kind) {
    case XlsEncryptionMethod::Kind::Rc4CryptoApi: {
      TABVELL_TRY(record, build_rc4_cryptoapi_filepass(password, method.key_bits));
      filepass = std::move(record);
      break;
    }
    case XlsEncryptionMethod::Kind::Rc4Legacy: {
      TABVELL_TRY(record, build_legacy_rc4_filepass(password));
      filepass = std::move(record);
      break;
    }
    case XlsEncryptionMethod::Kind::Xor: {
      TABVELL_TRY(record, build_xor_filepass(password));
      filepass = std::move(record);
      break;
    }
  }

  Bytes spliced;
  spliced.reserve(stream.size() + filepass.size());
  spliced.insert(spliced.end(), stream.begin(), stream.begin() + bof_end);
  spliced.insert(spliced.end(), filepass.begin(), filepass.end());
  spliced.insert(spliced.end(), stream.begin() + bof_end, stream.end());

  // Every sheet's substream moved by the FilePass's length.
  const std::size_t n = spliced.size();
  for (std::size_t at = 0; n - at >= 4;) {
    const std::uint16_t type = read_u16le(spliced, at);
    const std::uint16_t size = read_u16le(spliced, at + 2);
    if (size > n - at - 4) {
      return Err(invalid("record at offset " + hex_short(static_cast<std::uint32_t>(at)) + " extends past stream end"));
    }
    if (type == kXlsBoundSheet8 && size >= 4) {
      // Added in 64 bits so that overflow is seen: 0xFFFFFFFF plus a 58-byte FilePass would wrap
      // to 57 in 32 bits. Normally 0x0200 simply becomes 0x023A.
      const std::uint64_t moved = std::uint64_t{read_u32le(spliced, at + 4)} + filepass.size();
      if (moved > 0xFFFFFFFFu) return Err(invalid("BoundSheet8.lbPlyPos overflow on FilePass splice"));
      put_u32le(spliced, at + 4, static_cast<std::uint32_t>(moved));
    }
    at += 4 + static_cast<std::size_t>(size);
  }

  TABVELL_TRY(plan, plan_record_cipher(spliced, true));
  switch (method.kind) {
    case XlsEncryptionMethod::Kind::Xor: {
      TABVELL_TRY(array, xor_array_for_password(password));
      // xor_transform writes the clear bytes back itself, so this case returns without
      // restore_clear_bytes.
      return xor_transform(std::move(plan), array, true);
    }
    case XlsEncryptionMethod::Kind::Rc4Legacy: {
      // The salt comes from the record just spliced in; building a second FilePass would give a
      // fresh salt that does not match the stored one.
      TABVELL_TRY(parsed, parse_legacy_rc4_filepass_record(filepass));
      // The cipher runs over clear positions too, which keeps the keystream in step with the
      // stream offset. What it leaves there is replaced by restore_clear_bytes.
      legacy_rc4_crypt_blocks(password, parsed.salt, plan.working.data(), plan.working.size());
      break;
    }
    case XlsEncryptionMethod::Kind::Rc4CryptoApi: {
      TABVELL_TRY(salt, rc4_cryptoapi_filepass_salt(filepass));
      // key_bits must be the value given to build_rc4_cryptoapi_filepass above, so that the key
      // fits what the FilePass was built for.
      rc4_cryptoapi_crypt_blocks(password, salt, method.key_bits, kXlsCipherBlock, plan.working.data(),
                                 plan.working.size());
      break;
    }
  }
  return restore_clear_bytes(std::move(plan));
}

}  // namespace tabvell::crypto
