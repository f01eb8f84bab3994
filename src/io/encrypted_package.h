// The password save of an OOXML package: the plain package's bytes are
// encrypted (Agile or Standard) and wrapped in a compound file with the
// "EncryptionInfo" and "EncryptedPackage" streams (and, for Agile, the
// data-space storages and streams). Nothing touches the disk here; the
// caller writes the returned bytes. Opening goes the other way through the
// front door's decryption step (cfb::decrypt_envelope).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/file_error.h"

namespace tabvell::io {

struct OoxmlEncryptOptions {
  bool use_standard = false;           // false: Agile
  std::uint32_t key_bits = 256;        // 128, 192 or 256
  std::uint32_t spin_count = 100'000;  // Agile only; at most 10,000,000
};

// The bytes of the encrypted file. Agile keys are derived with SHA-512.
// Unsupported key sizes and spin counts fail before the compound file is
// built, in the XLSX words ("Unsupported XLSX encryption: ..."). The plain
// package is let go as soon as it is encrypted.
FileResult<std::vector<std::uint8_t>> encrypt_ooxml_package(std::string package, std::string_view password,
                                                         const OoxmlEncryptOptions& options);

}  // namespace tabvell::io
