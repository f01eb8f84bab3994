/*
 * Routes an encrypted package to the decryptor for its scheme, which it learns from the info
 * stream alone; a detection error returns before the password is used.
 */
#include "crypto/package_encryption.h"

#include "crypto/ooxml/binary_rc4.h"

namespace tabvell::crypto {

CryptoResult<Bytes> decrypt_package(ByteView encryption_info, ByteView encrypted_package, std::string_view password,
                                    const DecryptOptions& options) {
  TABVELL_TRY(kind, detect_encryption_info_kind(encryption_info));
  switch (kind) {
    case EncryptionInfoKind::Agile:
      // The integrity switch goes only to the Agile path; the other two take no such option.
      return agile_decrypt(encryption_info, encrypted_package, password, options.skip_integrity_check);
    case EncryptionInfoKind::Standard:
      return standard_decrypt(encryption_info, encrypted_package, password);
    case EncryptionInfoKind::Rc4CryptoApi:
      return rc4_cryptoapi_package_decrypt(encryption_info, encrypted_package, password);
  }
  return Err(CryptoError::InvalidFormat("unknown EncryptionInfo kind"));
}

}  // namespace tabvell::crypto
