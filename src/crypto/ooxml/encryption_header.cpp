/*
 * Converts between raw little-endian bytes and the header and verifier structures of the AES and
 * RC4 schemes. The reader returns views into the caller's bytes, which must therefore outlive the
 * result, and takes the hash length because the two schemes differ in it. Writers put
 * encryption_header_size into their length field, then append the header and the verifier.
 */
#include "crypto/ooxml/encryption_header.h"

namespace tabvell::crypto {

EncryptionVerifier read_encryption_verifier(ByteView data, std::size_t hash_bytes) {
  EncryptionVerifier v;
  v.salt_size = read_u32le(data, 0);
  v.salt = data.subspan(4, 16);
  v.encrypted_verifier = data.subspan(20, 16);
  v.verifier_hash_size = read_u32le(data, 36);
  v.encrypted_verifier_hash = data.subspan(40, hash_bytes);
  return v;
}

std::size_t encryption_header_size(const EncryptionHeader& header) {
  // Eight 32-bit fields make the fixed 32 bytes and the NUL adds one unit: a 53-character name
  // gives 32 + 54 * 2 = 140.
  return kMinEncryptionHeader + (header.csp_name.size() + 1) * 2;
}

void append_encryption_header(Bytes& out, const EncryptionHeader& header) {
  append_u32le(out, header.flags);
  append_u32le(out, header.size_extra);
  append_u32le(out, header.alg_id);
  append_u32le(out, header.alg_id_hash);
  append_u32le(out, header.key_size);
  append_u32le(out, header.provider_type);
  append_u32le(out, 0);  // Reserved1
  append_u32le(out, 0);  // Reserved2
  for (char c : header.csp_name) append_u16le(out, static_cast<unsigned char>(c));
  append_u16le(out, 0);
}

void append_encryption_verifier(Bytes& out, const EncryptionVerifier& verifier) {
  append_u32le(out, verifier.salt_size);
  out.insert(out.end(), verifier.salt.begin(), verifier.salt.end());
  out.insert(out.end(), verifier.encrypted_verifier.begin(), verifier.encrypted_verifier.end());
  append_u32le(out, verifier.verifier_hash_size);
  out.insert(out.end(), verifier.encrypted_verifier_hash.begin(), verifier.encrypted_verifier_hash.end());
}

}  // namespace tabvell::crypto
