/*
 * Turns the bytes of a plain package into those of a password-protected compound file in two
 * steps: encryption into streams, then wrapping the streams in an envelope. The Standard and Agile
 * branches each run both steps and return at the first that fails. An encryption failure keeps its
 * own code and text, put in the XLSX words, while an envelope failure becomes an I/O error.
 */
#include "io/encrypted_package.h"

#include <span>

#include "cfb/encrypted_envelope.h"
#include "crypto/package_encryption.h"
#include "xlsx/xlsx_error.h"

namespace tabvell::io {

namespace {

FileError encryption_error(const crypto::CryptoError& error) {
  return file_error(xlsx::xlsx_encryption_error(error.code(), error.text()));
}

// A failed step of building the compound file is an I/O failure naming the
// step ("add EncryptionInfo: ...").
FileResult<std::vector<std::uint8_t>> as_file(Result<std::vector<std::uint8_t>, std::string> built) {
  if (!built) return Err(file_error(xlsx::XlsxError::Io(std::move(built).error())));
  return std::move(*built);
}

}  // namespace

FileResult<std::vector<std::uint8_t>> encrypt_ooxml_package(std::string package, std::string_view password,
                                                         const OoxmlEncryptOptions& options) {
  // A view into `package`, not a copy: it dangles once the package is swapped away, so nothing
  // below that point may read it.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(package.data()), package.size());
  if (options.use_standard) {
    auto streams = crypto::standard_encrypt(bytes, password, options.key_bits);
    if (!streams) return Err(encryption_error(streams.error()));
    std::string().swap(package);  // the plain package is not needed past here
    return as_file(cfb::build_standard_envelope(std::move(*streams)));
  }
  crypto::AgileEncryptOptions agile;
  agile.key_bits = options.key_bits;
  agile.spin_count = options.spin_count;
  agile.hash_algorithm = crypto::HashAlgorithm::Sha512;
  auto streams = crypto::agile_encrypt(bytes, password, agile);
  if (!streams) return Err(encryption_error(streams.error()));
  // Swapping with an empty temporary frees the buffer before the envelope is built; clear() could
  // keep its capacity.
  std::string().swap(package);
  return as_file(cfb::build_agile_envelope(std::move(*streams)));
}

}  // namespace tabvell::io
