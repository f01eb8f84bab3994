// What an XLS workbook keeps for its own later save beyond the model: the
// summary-information streams as read, written back unchanged while the
// document properties they were read into stay as they were.
#pragma once

#include "core/document_properties.h"
#include "core/workbook.h"
#include "xls/biff/byte_cursor.h"

namespace tabvell::xls {

struct XlsFileExtras final : core::FileExtras {
  Bytes summary;           // "\005SummaryInformation"
  Bytes document_summary;  // "\005DocumentSummaryInformation"
  core::DocumentProperties read;  // what the two streams said
};

}  // namespace tabvell::xls
