// The error of the package layer is the XLSX-wide XlsxError (see
// xlsx/xlsx_error.h): opening, reading and writing a package fail with its
// I/O, zip archive, XML reader, invalid-content and missing-part kinds, so a
// package failure reaches the loader and the user unchanged.
#pragma once

#include <string>

#include "base/result.h"
#include "xlsx/xlsx_error.h"

namespace tabvell::xlsx::opc {

using tabvell::xlsx::XlsxError;
using tabvell::xlsx::XlsxResult;

inline Unexpected<XlsxError> invalid_format(std::string message) {
  return Unexpected<XlsxError>(XlsxError::InvalidFormat(std::move(message)));
}

}  // namespace tabvell::xlsx::opc
