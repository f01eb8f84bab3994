// The XLS writer: a core workbook as a BIFF8 workbook stream (the globals
// substream, then one substream per worksheet) in a compound file that
// holds that stream, "/Workbook", plain or with its records enciphered
// under a password, beside the document properties, the storages of its
// embedded documents and what the workbook keeps from the XLS file it was
// read from (its VBA project, its ActiveX controls' data). Everything is built in memory; the front door writes
// the finished bytes, so a failed build leaves any previous file alone.
//
// What BIFF8 cannot hold is left out or clamped (cells past row 65,536 or
// column 256, chart sheets, tab colours, ...), with a warning under the log
// target tabvell_xls::writer where data is lost; the limits the format
// names (sheet names of 31 units, strings of 65,535) end the save with an
// InvalidFormat error.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/drawing/image.h"
#include "core/workbook.h"
#include "crypto/xls/stream.h"
#include "xls/biff/biff_bytes.h"
#include "xls/xls_error.h"

namespace tabvell::xls {

// The workbook stream; never a partial one.
Result<Bytes, XlsError> write_biff8_workbook(const core::Workbook& workbook);
// What a compound file holds beside the workbook stream: the
// summary-information streams (the summary, the document summary; each
// written when not empty), and the streams and storages the workbook keeps
// (its ActiveX controls' data; its VBA project, its embedded documents) by
// their path, each storage as a compound file of its own.
struct FileParts {
  std::pair<Bytes, Bytes> properties;
  std::vector<std::pair<std::string, core::SharedBytes>> streams;
  std::vector<std::pair<std::string, core::SharedBytes>> storages;
};
// A finished workbook stream as the bytes of a compound file with its parts.
Result<Bytes, XlsError> write_workbook_cfb(Bytes stream, FileParts parts = {});
// The whole file, plain or encrypted.
Result<Bytes, XlsError> build_xls_file(const core::Workbook& workbook);
Result<Bytes, XlsError> build_encrypted_xls_file(const core::Workbook& workbook, std::string_view password,
                                                 crypto::XlsEncryptionMethod method);

}  // namespace tabvell::xls
