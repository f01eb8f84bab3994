// libFuzzer target for the EncryptionInfo readers and package decryption:
// the first two bytes give the length of the EncryptionInfo stream, the rest
// is the EncryptedPackage stream. Decryption runs with a fixed password; an
// Agile stream asking for more than a few spins is only parsed, so that each
// input stays fast.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "crypto/ooxml/agile_info.h"
#include "crypto/package_encryption.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace crypto = tabvell::crypto;
  if (size < 2) return 0;
  const std::size_t info_length = std::min<std::size_t>(size - 2, data[0] | (data[1] << 8));
  const std::span<const std::uint8_t> info(data + 2, info_length);
  const std::span<const std::uint8_t> package(data + 2 + info_length, size - 2 - info_length);
  auto kind = crypto::detect_encryption_info_kind(info);
  if (!kind) return 0;
  if (*kind == crypto::EncryptionInfoKind::Agile) {
    auto parsed = crypto::read_agile_encryption_info(info);
    if (!parsed || parsed->spin_count > 64) return 0;
  }
  crypto::DecryptOptions options;
  options.skip_integrity_check = (size & 1) != 0;
  (void)crypto::decrypt_package(info, package, "password", options);
  return 0;
}
