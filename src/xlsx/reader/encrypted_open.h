// The password open of an XLSX-family file held in memory. A compound file
// is an encrypted package: its "/EncryptionInfo" and "/EncryptedPackage"
// streams are read, the package is decrypted with the given password (or,
// when asked for, the default one) and the plain package is loaded. Any
// other bytes are loaded as a plain package and the password plays no part.
//
// The front door decrypts by itself (cfb::decrypt_envelope) and hands the
// plain package to the reader its content calls for.
#pragma once

#include <string_view>

#include "cfb/encrypted_envelope.h"
#include "core/workbook.h"
#include "crypto/password_options.h"
#include "xlsx/reader/loader.h"
#include "xlsx/xlsx_error.h"

namespace tabvell::xlsx {

using PasswordOpenOptions = crypto::PasswordOpenOptions;

// A failed decryption in the XLSX words: an envelope fault is an invalid
// format with the envelope's message ("Invalid XLSX format: malformed OOXML
// envelope: ..."), a decryption fault as the encryption words it.
XlsxError xlsx_error_from_decrypt(const cfb::DecryptError& error);

// Decrypts when `bytes` start with the compound-file signature, then loads;
// returns the workbook with its package diagnostics. The plain package is
// read in place from `bytes`, which must outlive the call.
XlsxResult<LoadedWorkbook> open_ooxml_maybe_encrypted(std::string_view bytes, const PasswordOpenOptions& options,
                                                      bool strict);

// The same, lenient, with the package diagnostics logged under
// "tabvell_xlsx::reader" after a successful load.
XlsxResult<core::Workbook> open_xlsx_with_password(std::string_view bytes, const PasswordOpenOptions& options);

}  // namespace tabvell::xlsx
