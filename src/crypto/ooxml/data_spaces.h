// The data-space streams of an encrypted OOXML container: fixed structures
// that tell a reader the package stream went through the strong-encryption
// transform. They never depend on the package, the password or the keys.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "crypto/crypto_error.h"

namespace tabvell::crypto {

// One stream of the container: its absolute path ("/" separated, names may
// start with the control character U+0006) and its bytes.
struct ContainerStream {
  std::string path;
  Bytes bytes;
};

// The storages that hold the data-space streams, parents first.
inline constexpr std::string_view kDataSpaceStorages[4] = {
    "/\x06" "DataSpaces",
    "/\x06" "DataSpaces/DataSpaceInfo",
    "/\x06" "DataSpaces/TransformInfo",
    "/\x06" "DataSpaces/TransformInfo/StrongEncryptionTransform",
};

// A length-prefixed UTF-16LE string padded with zeros to a multiple of 4.
Bytes encode_unicode_lp_p4(std::string_view text);

Bytes build_data_space_version();     // 76 bytes
Bytes build_data_space_map();         // 112 bytes
Bytes build_data_space_definition();  // 64 bytes
Bytes build_transform_info_primary();  // 200 bytes

// The four streams with their paths: Version, DataSpaceMap,
// StrongEncryptionDataSpace, then U+0006 Primary.
std::vector<ContainerStream> build_data_space_streams();

}  // namespace tabvell::crypto
