// The password save of an XLSX-family file: the package is written into
// memory, encrypted (Agile or Standard) and wrapped in a compound file with
// the "EncryptionInfo" and "EncryptedPackage" streams (and, for Agile, the
// data-space storages and streams). Nothing touches the disk here; the
// caller writes the returned bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/workbook.h"
#include "xlsx/writer/xlsx_writer.h"
#include "xlsx/xlsx_error.h"

namespace tabvell::xlsx {

struct OoxmlEncryptOptions {
  bool use_standard = false;     // false: Agile
  std::uint32_t key_bits = 256;  // 128, 192 or 256
  std::uint32_t spin_count = 100'000;  // Agile only; at most 10,000,000
};

// The bytes of the encrypted file. Agile keys are derived with SHA-512.
// Unsupported key sizes and spin counts fail before the compound file is
// built, as UnsupportedEncryption with the encryption's own text.
Result<std::vector<std::uint8_t>, XlsxError> save_encrypted_ooxml(
    const core::Workbook& workbook, std::string_view password, const OoxmlEncryptOptions& options,
    WorkbookPackageKind kind = WorkbookPackageKind::Workbook);

}  // namespace tabvell::xlsx
