/*
 * Pins the exact user-facing text of XLS errors, both those built directly and those converted
 * from encryption errors, by running one table of error and expected text through
 * xls_error_display.
 */
#include "xls/xls_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tabvell::xls {
namespace {

using crypto::CryptoError;

TEST(XlsError, DisplayTextsAndTheMappingOfEncryptionErrors) {
  struct Case {
    XlsError error;
    std::string display;
  };
  // The Core row takes its expected tail from display(), so rewording SheetNotFound does not break
  // it; the other texts are literal. A crypto InvalidFormat gains a "crypto: " prefix, so "bad
  // header" reads "Invalid XLS format: crypto: bad header", while a crypto Io message passes
  // through unprefixed.
  const std::vector<Case> cases = {
      {XlsError::Core(core::CoreError::SheetNotFound("Data")),
       "Core error: " + core::CoreError::SheetNotFound("Data").display()},
      {XlsError::Io("disk full"), "IO error: disk full"},
      {XlsError::InvalidFormat("BOF record too short"), "Invalid XLS format: BOF record too short"},
      {XlsError::UnsupportedVersion("BIFF5"), "Unsupported XLS version: BIFF5"},
      {XlsError::Parse("truncated"), "Parse error: truncated"},
      {xls_error_from_crypto(CryptoError::IncorrectPassword()), "Incorrect password for encrypted XLS file"},
      {xls_error_from_crypto(CryptoError::PasswordRequired()),
       "Encrypted XLS file: workbook is encrypted but no password was supplied"},
      {xls_error_from_crypto(CryptoError::Unsupported("RC4 FilePass vMajor=0x1 vMinor=0x2")),
       "Unsupported XLS encryption: RC4 FilePass vMajor=0x1 vMinor=0x2"},
      {xls_error_from_crypto(CryptoError::InvalidFormat("bad header")), "Invalid XLS format: crypto: bad header"},
      {xls_error_from_crypto(CryptoError::IntegrityCheckFailed()),
       "Encrypted XLS file failed integrity check (HMAC mismatch)"},
      {xls_error_from_crypto(CryptoError::Io("OS random source failed: x")),
       "IO error: OS random source failed: x"},
  };
  // EXPECT_EQ does not stop the loop, so one run reports every mismatched row.
  for (const Case& c : cases) EXPECT_EQ(xls_error_display(c.error), c.display);
}

}  // namespace
}  // namespace tabvell::xls
