// Base64 (RFC 4648, standard alphabet) as Agile encryption carries byte
// strings in its XML attributes. Decoding is lenient about white space and
// "=" wherever they stand, strict about every other character.
#pragma once

#include <string>
#include <string_view>

#include "crypto/crypto_error.h"

namespace tabvell::crypto {

std::string base64_encode(ByteView data);
// The raw bytes of an attribute value (not unescaped).
CryptoResult<Bytes> base64_decode(std::string_view value);

}  // namespace tabvell::crypto
