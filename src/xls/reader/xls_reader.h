// The XLS reader: a BIFF8 workbook (the workbook stream of a compound file,
// plain or encrypted) into a new core workbook. The globals are read first;
// each worksheet is then read from where its BOUNDSHEET record says it
// begins, the worksheets side by side on the worker pool.
//
// Files of older BIFF versions are refused with an UnsupportedVersion error
// that names the version; encrypted streams are decrypted with the
// password of the options (or the default password when they allow it).
#pragma once

#include <string>

#include "base/result.h"
#include "core/workbook.h"
#include "crypto/password_options.h"
#include "xls/biff/biff_bytes.h"
#include "xls/xls_error.h"

namespace tabvell::xls {

// A compound file read from a path or from bytes in memory.
Result<core::Workbook, XlsError> read_xls_file(const std::string& path, const crypto::PasswordOpenOptions& options);
Result<core::Workbook, XlsError> read_xls_bytes(ByteView file, const crypto::PasswordOpenOptions& options);

struct FileStorages;

// The workbook stream itself, taken out of its compound file, with what the
// file holds beside it (read out of it by file_storages; none for a stream
// alone), which the workbook keeps.
Result<core::Workbook, XlsError> read_xls_stream(Bytes stream, const crypto::PasswordOpenOptions& options,
                                                 FileStorages* storages = nullptr);

}  // namespace tabvell::xls
