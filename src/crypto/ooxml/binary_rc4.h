// Decryption of an OOXML package encrypted with RC4 CryptoAPI (a binary
// EncryptionInfo stream without the AES flag). Nothing writes this form.
#pragma once

#include <string_view>

#include "crypto/crypto_error.h"

namespace tabvell::crypto {

CryptoResult<Bytes> rc4_cryptoapi_package_decrypt(ByteView encryption_info, ByteView encrypted_package,
                                                  std::string_view password);

}  // namespace tabvell::crypto
