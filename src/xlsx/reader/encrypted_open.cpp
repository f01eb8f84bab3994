/*
 * Chooses between two load paths by the leading bytes: a compound file is decrypted into a new
 * buffer and that buffer is loaded, while other input is loaded in place, and a failed decryption
 * is first turned into the reader's own error type.
 */
#include "xlsx/reader/encrypted_open.h"

#include <cstring>
#include <string>
#include <variant>

#include "cfb/compound_file.h"
#include "cfb/encrypted_envelope.h"
#include "opc/diagnostics.h"

namespace tabvell::xlsx {

namespace {

bool starts_with_cfb(std::string_view bytes) {
  // The size test comes first, so input shorter than the signature is never compared past its end.
  return bytes.size() >= sizeof cfb::kCfbSignature &&
         std::memcmp(bytes.data(), cfb::kCfbSignature, sizeof cfb::kCfbSignature) == 0;
}

}  // namespace

XlsxError xlsx_error_from_decrypt(const cfb::DecryptError& error) {
  if (const auto* envelope = std::get_if<cfb::EnvelopeError>(&error.cause)) {
    return XlsxError::InvalidFormat(envelope->message);
  }
  return xlsx_error_from_crypto(std::get<crypto::CryptoError>(error.cause));
}

XlsxResult<LoadedWorkbook> open_ooxml_maybe_encrypted(std::string_view bytes, const PasswordOpenOptions& options,
                                                      bool strict) {
  if (!starts_with_cfb(bytes)) return load_xlsx_workbook(opc::ByteSource::borrowed(bytes), strict);
  auto package = cfb::decrypt_envelope(bytes, options);
  if (!package) return Err(xlsx_error_from_decrypt(package.error()));
  // The decrypted bytes exist only in this function, so the source takes them over instead of
  // borrowing.
  return load_xlsx_workbook(opc::ByteSource::owned(std::move(package).value()), strict);
}

XlsxResult<core::Workbook> open_xlsx_with_password(std::string_view bytes, const PasswordOpenOptions& options) {
  TABVELL_TRY(loaded, open_ooxml_maybe_encrypted(bytes, options, false));
  opc::log_package_diagnostics(loaded.diagnostics);
  return std::move(loaded.workbook);
}

}  // namespace tabvell::xlsx
