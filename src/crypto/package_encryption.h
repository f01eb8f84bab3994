// The front through which the rest of the system decrypts and encrypts a
// whole OOXML package. The loader reads "/EncryptionInfo" and
// "/EncryptedPackage" out of the compound file and calls decrypt_package;
// the writer calls agile_encrypt or standard_encrypt on the zip bytes and
// builds the compound file from the returned streams. No container is built
// here: the compound file has a component of its own (cfb).
#pragma once

#include <string_view>

#include "crypto/crypto_error.h"
#include "crypto/ooxml/agile.h"     // agile_encrypt, AgileEncryptOptions, AgileEncryptedStreams
#include "crypto/ooxml/standard.h"  // standard_encrypt, StandardEncryptedStreams

namespace tabvell::crypto {

// Dispatches on the EncryptionInfo version to Agile, Standard or RC4
// CryptoAPI decryption and returns the plain package (the zip bytes).
CryptoResult<Bytes> decrypt_package(ByteView encryption_info, ByteView encrypted_package, std::string_view password,
                                    const DecryptOptions& options = {});

}  // namespace tabvell::crypto
