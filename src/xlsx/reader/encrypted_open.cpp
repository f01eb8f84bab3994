#include "xlsx/reader/encrypted_open.h"

#include <cstring>
#include <span>
#include <string>

#include "crypto/package.h"
#include "cfb/compound_file.h"
#include "cfb/encrypted_envelope.h"
#include "opc/diagnostics.h"

namespace tabvell::xlsx {

namespace {

bool starts_with_cfb(std::string_view bytes) {
  return bytes.size() >= sizeof cfb::kCfbSignature &&
         std::memcmp(bytes.data(), cfb::kCfbSignature, sizeof cfb::kCfbSignature) == 0;
}

// The plain package inside the envelope. The envelope's streams are gone
// when this returns, so only the file's bytes and the package are held
// while the package loads.
XlsxResult<std::string> decrypt_envelope(std::string_view bytes, std::string_view password,
                                         const PasswordOpenOptions& options) {
  auto envelope = cfb::read_encrypted_envelope(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  if (!envelope) return Err(XlsxError::InvalidFormat(std::move(envelope.error().message)));
  crypto::DecryptOptions decrypt_options;
  decrypt_options.skip_integrity_check = options.skip_integrity_check;
  auto package =
      crypto::decrypt_package(envelope->encryption_info, envelope->encrypted_package, password, decrypt_options);
  if (!package) {
    XlsxError error = xlsx_error_from_crypto(package.error());
    // Without a password of the user's the default one was tried: the file
    // has a password of its own, which the user did not give.
    if (error.kind() == XlsxError::Kind::IncorrectPassword && !options.password) {
      return Err(XlsxError::Encrypted(std::string(kNoPasswordText)));
    }
    return Err(std::move(error));
  }
  return std::string(reinterpret_cast<const char*>(package->data()), package->size());
}

}  // namespace

XlsxResult<LoadedWorkbook> open_ooxml_maybe_encrypted(std::string_view bytes, const PasswordOpenOptions& options,
                                                      bool strict) {
  if (!starts_with_cfb(bytes)) return load_xlsx_workbook(opc::ByteSource::borrowed(bytes), strict);
  // Only the given password, or without one the default password, is
  // tried; there is no second attempt.
  std::string_view password;
  if (options.password) {
    password = *options.password;
  } else if (options.use_default_password) {
    password = crypto::kDefaultPassword;
  } else {
    return Err(XlsxError::Encrypted(std::string(kNoPasswordText)));
  }
  TABVELL_TRY(package, decrypt_envelope(bytes, password, options));
  return load_xlsx_workbook(opc::ByteSource::owned(std::move(package)), strict);
}

XlsxResult<core::Workbook> open_xlsx_with_password(std::string_view bytes, const PasswordOpenOptions& options) {
  TABVELL_TRY(loaded, open_ooxml_maybe_encrypted(bytes, options, false));
  opc::log_package_diagnostics(loaded.diagnostics);
  return std::move(loaded.workbook);
}

}  // namespace tabvell::xlsx
