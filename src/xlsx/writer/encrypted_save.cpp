/*
 * Saves a workbook as an encrypted file: the plain package is built in memory, encrypted by the
 * standard or the agile scheme, and wrapped in a compound file. A failure at any step returns at
 * once with an XlsxError.
 */
#include "xlsx/writer/encrypted_save.h"

#include <span>
#include <vector>

#include "crypto/package.h"
#include "cfb/encrypted_envelope.h"

namespace tabvell::xlsx {

namespace {

// A failed step of building the compound file is an I/O failure naming the
// step ("add EncryptionInfo: ...").
Result<std::vector<std::uint8_t>, XlsxError> as_file(Result<std::vector<std::uint8_t>, std::string> built) {
  if (!built) return Err(XlsxError::Io(std::move(built).error()));
  return std::move(*built);
}

}  // namespace

Result<std::vector<std::uint8_t>, XlsxError> save_encrypted_ooxml(
    const core::Workbook& workbook, std::string_view password, const OoxmlEncryptOptions& options,
    WorkbookPackageKind kind) {
  TABVELL_TRY(package, write_xlsx_bytes(workbook, kind));
  // A view into `package`, not a copy, so the string must stay untouched until encryption is done.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(package.data()), package.size());
  if (options.use_standard) {
    auto streams = crypto::standard_encrypt(bytes, password, options.key_bits);
    if (!streams) return Err(xlsx_error_from_crypto(streams.error()));
    // Swapping with a temporary gives the memory back before the envelope is built, which clear()
    // need not do; `bytes` dangles from here on.
    std::string().swap(package);  // the plain package is not needed past here
    return as_file(cfb::build_standard_envelope(std::move(*streams)));
  }
  crypto::AgileEncryptOptions agile;
  // The spin count is used on this path only.
  agile.key_bits = options.key_bits;
  agile.spin_count = options.spin_count;
  agile.hash_algorithm = crypto::HashAlgorithm::Sha512;
  auto streams = crypto::agile_encrypt(bytes, password, agile);
  if (!streams) return Err(xlsx_error_from_crypto(streams.error()));
  std::string().swap(package);
  return as_file(cfb::build_agile_envelope(std::move(*streams)));
}

}  // namespace tabvell::xlsx
